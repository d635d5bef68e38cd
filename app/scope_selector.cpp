// The SCOPE choice of the top bar's second row: whose traffic Start
// conditions, and for routed devices the interface they are on.
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/editor.h"
#include "ui/gui_item_hooks.h"

namespace rivulo {

namespace {

// Wide enough for `text` beside the arrow in the font in use, at least `atLeast`.
float comboWidthFor(const char* text, float atLeast) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return std::max(atLeast, ImGui::CalcTextSize(text).x + 2 * style.FramePadding.x + ImGui::GetFrameHeight());
}

}  // namespace

void Editor::drawScopeSelector(bool compact) {
  ImGui::TextDisabled("SCOPE");
  ImGui::SameLine(0, 7);
  SimulationScope scope = simulation.scope();
  int kind = static_cast<int>(scope.kind);
  ImGui::SetNextItemWidth(comboWidthFor(scopeKindLabel(SimulationScope::Kind::RoutedDevices), compact ? 124 : 138));
  const auto label = [](void*, int index) { return scopeKindLabel(static_cast<SimulationScope::Kind>(index)); };
  const ImGuiID comboId = ImGui::GetID("##Scope");
  if (ImGui::Combo("##Scope", &kind, label, nullptr, SimulationScope::kKindCount)) {
    scope.kind = static_cast<SimulationScope::Kind>(kind);
    chooseScope(scope);
  }
  announceItem(comboId, "##Scope");
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("Whose traffic Start conditions: this machine's, the devices routed through it, or both.");
  }
  if (simulation.scope().routesDevices()) {
    ImGui::SameLine(0, 7);
    drawGatewayInterfaceSelector(compact);
  }
}

void Editor::drawGatewayInterfaceSelector(bool compact) {
  SimulationScope scope = simulation.scope();
  const char* preview = scope.gatewayInterface.empty() ? "interface..." : scope.gatewayInterface.c_str();
  ImGui::SetNextItemWidth(comboWidthFor(preview, compact ? 96 : 112));
  const ImGuiID comboId = ImGui::GetID("##GatewayInterface");
  if (!ImGui::BeginCombo("##GatewayInterface", preview)) {
    announceItem(comboId, "##GatewayInterface");
    view.interfaceListOpen = false;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("The interface the routed devices are on (a hotspot, a second card).");
    return;
  }
  // Listed afresh each time it opens: a tether or hotspot may have just come up.
  if (!view.interfaceListOpen) {
    view.interfaceNames = services.listInterfaces ? services.listInterfaces() : std::vector<std::string>{};
    view.interfaceListOpen = true;
  }
  if (view.interfaceNames.empty()) ImGui::TextDisabled("No interfaces found");
  for (const std::string& name : view.interfaceNames) {
    const bool selected = name == scope.gatewayInterface;
    if (ImGui::Selectable(name.c_str(), selected)) {
      scope.gatewayInterface = name;
      chooseScope(scope);
    }
    if (selected) ImGui::SetItemDefaultFocus();
  }
  ImGui::EndCombo();
  announceItem(comboId, "##GatewayInterface");
}

}  // namespace rivulo

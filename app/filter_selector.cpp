// The FILTER choice of the top bar's second row and, for Custom, the text
// field that is checked as it is typed.
#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/editor.h"
#include "app/top_bar_widgets.h"
#include "core/platform_names.h"
#include "ui/gui_item_hooks.h"
#include "ui/theme_colours.h"

namespace rivulo {

const char* Editor::widestFilterLabel() const {
  const char* widest = filterModeLabel(FilterMode::All);
  for (int i = 0; i < kFilterModeCount; ++i) {
    const char* label = filterModeLabel(static_cast<FilterMode>(i));
    if (ImGui::CalcTextSize(label).x > ImGui::CalcTextSize(widest).x) widest = label;
  }
  return widest;
}

float Editor::customFilterWidth(bool compact) const {
  return std::max(pickSize(compact, 145, 220),
                  ImGui::CalcTextSize(kCustomFilterHint).x + 2.0f * ImGui::GetStyle().FramePadding.x);
}

void Editor::drawFilterSelector(bool compact) {
  ImGui::TextDisabled("FILTER");
  ImGui::SameLine(0, 7);
  FilterChoice choice = simulation.filterChoice();
  bool changed = false;
  bool finished = false;
  ImGui::SetNextItemWidth(comboWidthFor(widestFilterLabel(), pickSize(compact, 92, 108)));
  const ImGuiID comboId = ImGui::GetID("##Filter");
  if (ImGui::BeginCombo("##Filter", filterModeLabel(choice.mode))) {
    for (int i = 0; i < kFilterModeCount; ++i) {
      const FilterMode mode = static_cast<FilterMode>(i);
      const bool selected = mode == choice.mode;
      if (ImGui::Selectable(filterModeLabel(mode), selected)) {
        choice.mode = mode;
        changed = finished = true;
      }
      if (ImGui::IsItemHovered()) {
        if (mode == FilterMode::Custom) {
          ImGui::SetTooltip("Your own filter text, checked as you type");
        } else {
          ImGui::SetTooltip("Filter: %s", filterText(FilterChoice{mode, {}}).c_str());
        }
      }
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  announceItem(comboId, "##Filter");
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("Which packets are conditioned.\nFilter: %s", simulation.filterText().c_str());
  }
  if (choice.mode == FilterMode::Custom) {
    ImGui::SameLine(0, 7);
    drawCustomFilterField(compact, choice, changed, finished);
  }
  // While LIVE a typed filter is put in force when the field is left (Enter,
  // a click elsewhere), not at every keystroke.
  if (finished || (changed && !simulation.active())) {
    chooseFilter(std::move(choice));
  } else if (changed) {
    simulation.setFilterChoice(std::move(choice));
  }
}

// The custom filter text, checked as it is typed: while it does not parse,
// the field is framed in the alarm colour and the parser's message hangs
// under it.
void Editor::drawCustomFilterField(bool compact, FilterChoice& choice, bool& changed, bool& finished) {
  const bool faulty = !simulation.filterError().empty();
  const TextColours& text = textColours(view.darkTheme);
  if (faulty) {
    ImGui::PushStyleColor(ImGuiCol_Border, text.alarm);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
  }
  ImGui::SetNextItemWidth(customFilterWidth(compact));
  if (ImGui::InputTextWithHint("##CustomFilter", kCustomFilterHint, view.customFilter, sizeof(view.customFilter))) {
    choice.customText = view.customFilter;
    changed = true;
  }
  if (ImGui::IsItemDeactivatedAfterEdit()) finished = true;
  if (faulty) {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  }
  // The message follows the text as it is now, this very frame.
  const std::string problem = filterProblem(choice);
  if (problem.empty()) return;
  const ImVec2 fieldMin = ImGui::GetItemRectMin();
  const ImVec2 fieldMax = ImGui::GetItemRectMax();
  ImGui::SetNextWindowPos(ImVec2(fieldMin.x, fieldMax.y + 6.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
  ImGui::PushStyleColor(ImGuiCol_Border, text.alarm);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 5));
  constexpr ImGuiWindowFlags kMessageFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                             ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("##CustomFilterProblem", nullptr, kMessageFlags)) {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26.0f);
    ImGui::TextColored(text.alarm, "%s", problem.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

}  // namespace rivulo

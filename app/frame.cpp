#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/editor.h"
#include "app/frame_layout.h"
#include "app/top_bar_layout.h"
#include "ui/draw_kit.h"

namespace rivulo {

PanelSizes panelSizesFor(float workWidth, float workHeight) {
  PanelSizes sizes;
  sizes.sidebarWidth = std::clamp(0.165f * workWidth, 184.0f, 228.0f);
  sizes.propertiesWidth = std::clamp(0.235f * workWidth, 258.0f, 326.0f);
  sizes.bottomHeight = std::clamp(0.19f * workHeight, 116.0f, 168.0f);
  return sizes;
}

namespace {

constexpr const char* kRightTabs[] = {"PROPERTIES", "NETWORK", "PROJECTS"};

// The right-hand panel wide enough for its three tab labels side by side.
float rightTabsWidth() {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The panel's padding, its border and the pixel its neighbour overlaps.
  float width = 2.0f * style.WindowPadding.x + 4.0f;
  for (const char* label : kRightTabs) width += ImGui::CalcTextSize(label).x + 2.0f * style.FramePadding.x;
  return width + style.ItemInnerSpacing.x * static_cast<float>(std::size(kRightTabs) - 1);
}

// A tab's content scrolls under the tab bar, which stays put.
template <typename Draw>
void tabContent(const char* id, Draw draw) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_None);
  ImGui::PopStyleColor();
  draw();
  ImGui::EndChild();
}

}  // namespace

float activityWidthFor(float propertiesWidth, float availableWidth) {
  return std::min(propertiesWidth, std::max(230.0f, 0.28f * availableWidth));
}

void Editor::drawFrame() {
  monitor.poll();
  if (simulation.engine().isPipelineActive()) syncEffects();
  simulation.sampleActivity();
  applyStyle();
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  pollHotkey();

  bool minimized = services.window != nullptr && services.window->isMinimized();
  if (minimized || viewport->WorkSize.x < 320.0f || viewport->WorkSize.y < 240.0f) return;
  drawLayout();
}

void Editor::drawLayout() {
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always, ImVec2(0, 0));
  ImGui::SetNextWindowSize(viewport->WorkSize, ImGuiCond_Always);
  ImGuiWindowFlags rootFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                               ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                               ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##RivuloRoot", nullptr, rootFlags);

  drawTopBar();

  PanelSizes sizes = panelSizesFor(viewport->WorkSize.x, viewport->WorkSize.y);
  // Never so narrow that a tab label is cut.
  sizes.propertiesWidth = std::max(sizes.propertiesWidth, rightTabsWidth());
  updateMinimumWindowWidth();
  const float sidebarWidth = sizes.sidebarWidth;
  const float propertiesWidth = sizes.propertiesWidth;
  const float bottomHeight = sizes.bottomHeight;
  const float mainHeight = std::max(100.0f, ImGui::GetContentRegionAvail().y - bottomHeight - 6.0f);

  ImGui::BeginChild("##Sidebar", ImVec2(sidebarWidth, mainHeight), ImGuiChildFlags_Borders);
  drawNodeLibrary();
  ImGui::EndChild();
  ImGui::SameLine();

  const float canvasWidth = std::max(100.0f, ImGui::GetContentRegionAvail().x - propertiesWidth - 6.0f);
  ImGui::BeginChild("##CanvasHost", ImVec2(canvasWidth, mainHeight), ImGuiChildFlags_Borders,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  drawCanvas();
  ImGui::EndChild();
  ImGui::SameLine();

  ImGui::BeginChild("##Properties", ImVec2(0, mainHeight), ImGuiChildFlags_Borders,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  drawRightPanel();
  ImGui::EndChild();

  ImGui::Dummy(ImVec2(0, 2));

  const float available = ImGui::GetContentRegionAvail().x;
  const float activityWidth = activityWidthFor(propertiesWidth, available);
  const float logWidth = std::max(120.0f, available - activityWidth - 6.0f);
  ImGui::BeginChild("##Logs", ImVec2(logWidth, 0), ImGuiChildFlags_Borders);
  drawEventLog();
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##ModuleLoad", ImVec2(0, 0), ImGuiChildFlags_Borders);
  drawModuleActivity();
  ImGui::EndChild();

  drawProjectFileDialog();
  drawClosePrompt();
  ImGui::End();
}

// What the top bar, the library, the canvas's badge and toolbar and the
// right-hand tabs need side by side in the font in use.
void Editor::updateMinimumWindowWidth() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float padding = 2.0f * style.WindowPadding.x;
  const PanelSizes smallest = panelSizesFor(0.0f, 0.0f);
  const float panels = smallest.sidebarWidth + style.ItemSpacing.x + canvasMinimumWidth() + 6.0f +
                       std::max(smallest.propertiesWidth, rightTabsWidth());
  const float topBar = topBarMinimumWidth(measureTopBar(true));
  minimumWindowWidth_ = std::ceil(std::max({720.0f, padding + panels, padding + topBar}));
}

void Editor::drawRightPanel() {
  panelFrame(rgba(0.05f, 0.83f, 0.98f, 1.0f), rgba(0.96f, 0.18f, 0.72f, 1.0f), view.darkTheme ? 0.95f : 0.55f);
  if (ImGui::BeginTabBar("##RightPanelTabs")) {
    auto tabFlags = [this](RightTab tab) {
      return view.requestedTab == tab ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None;
    };
    if (ImGui::BeginTabItem(kRightTabs[0], nullptr, tabFlags(RightTab::Properties))) {
      tabContent("##PropertiesContent", [this] { drawPropertiesPanel(); });
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(kRightTabs[1], nullptr, tabFlags(RightTab::Network))) {
      tabContent("##NetworkContent", [this] { drawNetworkPanel(); });
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(kRightTabs[2], nullptr, tabFlags(RightTab::Projects))) {
      tabContent("##ProjectsContent", [this] { drawProjectsPanel(); });
      ImGui::EndTabItem();
    }
    view.requestedTab = RightTab::None;
    ImGui::EndTabBar();
  }
}

void Editor::drawEventLog() {
  panelFrame(rgba(0.05f, 0.83f, 0.98f, 1.0f), rgba(0.55f, 0.36f, 0.98f, 1.0f), view.darkTheme ? 0.85f : 0.5f);
  ImGui::TextUnformatted("EVENT LOG");
  ImGui::SameLine();
  if (ImGui::SmallButton("Clear")) eventLog.clear();
  ImGui::Separator();
  // As high as a whole number of lines and the scrollbar under them: the
  // view that follows the newest line then starts with a whole line too.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float pitch = ImGui::GetTextLineHeightWithSpacing();
  const float lines = std::max(
      1.0f, std::floor((ImGui::GetContentRegionAvail().y - style.ScrollbarSize + style.ItemSpacing.y) / pitch));
  const float height = lines * pitch - style.ItemSpacing.y + style.ScrollbarSize;
  ImGui::BeginChild("##LogScroll", ImVec2(0, height), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar);
  for (const LogEntry& entry : eventLog.entries()) ImGui::TextUnformatted(formatLogLine(entry).c_str());
  // Without the scrollbar the list is that much higher; as much blank
  // under the last line keeps the top line whole.
  if (!ImGui::GetCurrentWindow()->ScrollbarX && style.ScrollbarSize > style.ItemSpacing.y) {
    ImGui::Dummy(ImVec2(0.0f, style.ScrollbarSize - style.ItemSpacing.y));
  }
  // Follow new lines only while the view is at the bottom.
  if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4.0f) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
}

}  // namespace rivulo

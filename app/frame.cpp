/*
 * Draws one editor frame. drawFrame first does the per-frame work that must run even when nothing
 * is laid out: the monitor poll, the effect sync while the pipeline is active, the activity
 * sample, the style and the hotkey poll. It then skips layout when the window is minimized or its
 * work area is under 320x240. drawLayout fills the work area with one fixed, borderless root
 * window holding the top bar, then a row of sidebar, canvas and tabbed right panel, then a row of
 * event log and module activity. Those panels are sized by panelSizesFor and activityWidthFor.
 */
#include <imgui.h>

#include <algorithm>

#include "app/editor.h"
#include "app/frame_layout.h"
#include "ui/draw_kit.h"

namespace rivulo {

// Each size is a share of the work area held to a range. At 1280x720 the sidebar is 0.165*1280 =
// 211.2, properties 0.235*1280 = 300.8 and the bottom row 0.19*720 = 136.8, all inside their
// ranges; at 1920 wide the sidebar's 316.8 is held to 228.
PanelSizes panelSizesFor(float workWidth, float workHeight) {
  PanelSizes sizes;
  sizes.sidebarWidth = std::clamp(0.165f * workWidth, 184.0f, 228.0f);
  sizes.propertiesWidth = std::clamp(0.235f * workWidth, 258.0f, 326.0f);
  sizes.bottomHeight = std::clamp(0.19f * workHeight, 116.0f, 168.0f);
  return sizes;
}

// At least 230 or 28% of the bottom row, whichever is larger, but never wider than the properties
// column: properties 300 with 1000 available gives min(300, max(230, 280)) = 280; with 600
// available it gives 230.
float activityWidthFor(float propertiesWidth, float availableWidth) {
  return std::min(propertiesWidth, std::max(230.0f, 0.28f * availableWidth));
}

void Editor::drawFrame() {
  monitor.poll();
  if (simulation.engine().isPipelineActive()) syncEffects();
  simulation.sampleActivity();
  applyStyle();
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Polled before the size check below, so the Start/Stop hotkey keeps working while the window is
  // minimized or too small to draw.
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

  const PanelSizes sizes = panelSizesFor(viewport->WorkSize.x, viewport->WorkSize.y);
  const float sidebarWidth = sizes.sidebarWidth;
  const float propertiesWidth = sizes.propertiesWidth;
  const float bottomHeight = sizes.bottomHeight;
  // The main row gets what the top bar leaves, less the bottom row and a 6-pixel gap, and never
  // less than 100 pixels.
  const float mainHeight = std::max(100.0f, ImGui::GetContentRegionAvail().y - bottomHeight - 6.0f);

  ImGui::BeginChild("##Sidebar", ImVec2(sidebarWidth, mainHeight), ImGuiChildFlags_Borders);
  drawNodeLibrary();
  ImGui::EndChild();
  ImGui::SameLine();

  // The canvas takes what is left beside the sidebar after reserving the properties column and a
  // gap; the properties child, given width 0, then fills the rest of the row.
  const float canvasWidth = std::max(100.0f, ImGui::GetContentRegionAvail().x - propertiesWidth - 6.0f);
  ImGui::BeginChild("##CanvasHost", ImVec2(canvasWidth, mainHeight), ImGuiChildFlags_Borders,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  drawCanvas();
  ImGui::EndChild();
  ImGui::SameLine();

  ImGui::BeginChild("##Properties", ImVec2(0, mainHeight), ImGuiChildFlags_Borders);
  drawRightPanel();
  ImGui::EndChild();

  ImGui::Dummy(ImVec2(0, 2));

  const float available = ImGui::GetContentRegionAvail().x;
  const float activityWidth = activityWidthFor(propertiesWidth, available);
  // The log gets the row less the activity panel and a 6-pixel gap, at least 120; the activity
  // child's zero size fills the remaining width and height.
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

void Editor::drawRightPanel() {
  panelFrame(rgba(0.05f, 0.83f, 0.98f, 1.0f), rgba(0.96f, 0.18f, 0.72f, 1.0f), view.darkTheme ? 0.95f : 0.55f);
  if (ImGui::BeginTabBar("##RightPanelTabs")) {
    auto tabFlags = [this](RightTab tab) {
      return view.requestedTab == tab ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None;
    };
    if (ImGui::BeginTabItem("PROPERTIES", nullptr, tabFlags(RightTab::Properties))) {
      drawPropertiesPanel();
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("NETWORK", nullptr, tabFlags(RightTab::Network))) {
      drawNetworkPanel();
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("PROJECTS", nullptr, tabFlags(RightTab::Projects))) {
      drawProjectsPanel();
      ImGui::EndTabItem();
    }
    // The request is cleared after one pass, so SetSelected picks the tab once and the user can
    // switch away afterwards; left set, it would force the same tab every frame.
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
  ImGui::BeginChild("##LogScroll", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar);
  for (const LogEntry& entry : eventLog.entries()) ImGui::TextUnformatted(formatLogLine(entry).c_str());
  // Follow new lines only while the view is at the bottom.
  if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4.0f) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
}

}  // namespace rivulo

// The top bar: logo and title (the drag handle of the borderless window), the
// canvas mode buttons, Start/Stop with its timer, the theme and window
// buttons, and the FILTER / SCOPE / HOTKEY / PROJECT row; what the bar has
// no room for at its width waits in its More menu (app/top_bar_layout.h).
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/editor.h"
#include "app/hotkey_table.h"
#include "app/top_bar_layout.h"
#include "app/top_bar_widgets.h"
#include "core/text.h"
#include "ui/draw_kit.h"
#include "ui/gui_item_hooks.h"
#include "ui/theme_colours.h"

namespace rivulo {

namespace {

constexpr float kPi = 3.14159265358979f;

void toggleMaximised(WindowActions* window) {
  if (window == nullptr) return;
  if (window->isMaximized()) {
    window->restore();
  } else {
    window->maximize();
  }
}

struct TopBarColours {
  uint32_t cyan = rgba(0.08f, 0.83f, 1.0f, 1.0f);
  uint32_t blue = rgba(0.12f, 0.40f, 1.0f, 1.0f);
  uint32_t magenta = rgba(0.98f, 0.12f, 0.68f, 1.0f);
  uint32_t orange = rgba(1.0f, 0.34f, 0.08f, 1.0f);
};

ImVec4 colourOf(ImGuiCol slot) { return ImGui::GetStyle().Colors[slot]; }

// One logo arc around the logo's centre: a wide faint stroke under a thin bright one.
struct WifiArc {
  ImDrawList* drawList;
  ImVec2 centre;
  void operator()(float radius, uint32_t glow, uint32_t core, float thickness) const {
    constexpr float arcStart = -2.46f;
    constexpr float arcEnd = -0.68f;
    drawList->PathArcTo(centre, radius, arcStart, arcEnd, 24);
    drawList->PathStroke(glow, ImDrawFlags_None, thickness + 5.0f);
    drawList->PathArcTo(centre, radius, arcStart, arcEnd, 24);
    drawList->PathStroke(core, ImDrawFlags_None, thickness);
  }
};

// Fill, hover, press and text colours of a button that brings its own.
void pushButtonColours(const ButtonColours& colours) {
  ImGui::PushStyleColor(ImGuiCol_Button, colours.fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colours.hovered);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colours.pressed);
  ImGui::PushStyleColor(ImGuiCol_Text, colours.text);
}
constexpr int kButtonColourCount = 4;

// Row-two buttons are as high as the combos and fields beside them.
float rowTwoHeight() { return std::max(28.0f, ImGui::GetFrameHeight()); }

struct ModeButton {
  const char* label;
  EditMode mode;
  float compactWidth;
  float normalWidth;
  const char* tooltip;
};
constexpr ModeButton kModes[] = {
    {"Select", EditMode::Select, 58, 66, "Select, drag and edit nodes"},
    {"Out Wire", EditMode::WireOut, 67, 78, "Draw an OUT wire (cyan): traffic leaving this machine"},
    {"In Wire", EditMode::WireIn, 63, 72, "Draw an IN wire (red): traffic arriving at this machine"},
    {"Delete", EditMode::Delete, 58, 66, "Click a node to delete it"},
};

const char* kStartTooltip = "Start the simulation: the wired chains condition real traffic";
const char* kStopTooltip = "Stop the simulation: held packets are sent at once";

// A canvas mode button; true when clicked.
struct ToolButton {
  ImDrawList* drawList;
  const TopBarColours& colours;
  bool dark;
  bool operator()(const char* label, bool active, float width) const {
    if (active) {
      pushButtonColours(textColours(dark).activeMode);
      ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.08f, 0.86f, 1.0f, 0.95f));
    }
    const bool clicked = ImGui::Button(label, ImVec2(width, 32));
    if (active) ImGui::PopStyleColor(kButtonColourCount + 1);
    const bool hovered = ImGui::IsItemHovered();
    if (active || hovered) {
      const ImVec2 min = ImGui::GetItemRectMin();
      const ImVec2 max = ImGui::GetItemRectMax();
      glowFrame(drawList, min, max, active ? colours.cyan : colours.magenta, 9.0f, active ? 0.75f : 0.4f);
      runningLight(drawList, min, max, colours.cyan, colours.magenta, width * 1.3f, 150.0f, 42.0f);
    }
    return clicked;
  }
};

enum class ThemeGlyph { Sun, Moon };

// The sun and moon buttons; true when clicked.
struct ThemeIcon {
  ImDrawList* drawList;
  const TopBarColours& colours;
  bool operator()(const char* label, ThemeGlyph glyph, bool selected) const {
    const ImVec4 selectedFill(0.035f, 0.25f, 0.39f, 0.96f);
    if (selected) ImGui::PushStyleColor(ImGuiCol_Button, selectedFill);
    const bool clicked = ImGui::Button(label, ImVec2(34, 32));
    if (selected) ImGui::PopStyleColor();
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    const uint32_t icon = selected ? colours.cyan : ImGui::GetColorU32(ImGuiCol_Text);
    // The moon is cut with the colour the button is filled with right now.
    ImVec4 background = colourOf(ImGuiCol_Button);
    if (held) {
      background = colourOf(ImGuiCol_ButtonActive);
    } else if (hovered) {
      background = colourOf(ImGuiCol_ButtonHovered);
    } else if (selected) {
      background = selectedFill;
    }
    if (selected || hovered) glowFrame(drawList, min, max, selected ? colours.cyan : colours.magenta, 9.0f, 0.45f);
    if (glyph == ThemeGlyph::Moon) {
      drawList->AddCircleFilled(c, 8.0f, icon, 24);
      drawList->AddCircleFilled(ImVec2(c.x + 4.0f, c.y - 3.0f), 6.5f, ImGui::ColorConvertFloat4ToU32(background), 24);
    } else {
      drawList->AddCircle(c, 5.0f, icon, 20, 1.5f);
      for (int i = 0; i < 8; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / 8.0f;
        const ImVec2 dir(std::cos(a), std::sin(a));
        drawList->AddLine(ImVec2(c.x + 8.0f * dir.x, c.y + 8.0f * dir.y),
                          ImVec2(c.x + 11.0f * dir.x, c.y + 11.0f * dir.y), icon, 1.4f);
      }
    }
    return clicked;
  }
};

enum class WindowGlyph { Minimise, Maximise, Close };

// Minimise, maximise/restore and close; true when clicked.
struct WindowButton {
  ImDrawList* drawList;
  const TopBarColours& colours;
  bool operator()(const char* label, WindowGlyph glyph) const {
    const bool isClose = glyph == WindowGlyph::Close;
    if (isClose) {
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.055f, 0.19f, 1.0f));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1.0f, 0.10f, 0.25f, 1.0f));
    }
    const bool clicked = ImGui::Button(label, ImVec2(34, 32));
    if (isClose) ImGui::PopStyleColor(2);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered()) {
      glowFrame(drawList, min, max, isClose ? rgba(1.0f, 0.12f, 0.30f, 1.0f) : colours.cyan, 9.0f, 0.42f);
    }
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    const uint32_t ink = ImGui::GetColorU32(ImGuiCol_Text);
    switch (glyph) {
      case WindowGlyph::Minimise:
        drawList->AddLine(ImVec2(c.x - 6, c.y + 4), ImVec2(c.x + 6, c.y + 4), ink, 1.5f);
        break;
      case WindowGlyph::Maximise:
        drawList->AddRect(ImVec2(c.x - 6, c.y - 5), ImVec2(c.x + 6, c.y + 5), ink, 1.0f, 0, 1.5f);
        break;
      case WindowGlyph::Close:
        drawList->AddLine(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), ink, 1.5f);
        drawList->AddLine(ImVec2(c.x + 5, c.y - 5), ImVec2(c.x - 5, c.y + 5), ink, 1.5f);
        break;
    }
    return clicked;
  }
};

}  // namespace

std::string projectFieldText(const std::string& path, bool unsaved) {
  const std::string name = fileNameOf(path);
  return (name.empty() ? std::string("No project selected") : name) + (unsaved ? " *" : "");
}

TopBarWidths Editor::measureTopBar(bool compact) const {
  TopBarWidths w;
  w.compact = compact;
  w.titleRight = 56.0f + std::max(ImGui::CalcTextSize("Rivulo").x, ImGui::CalcTextSize("V1.0.5").x);
  for (size_t i = 0; i < std::size(kModes); ++i) {
    w.modes += (i > 0 ? 5.0f : 0.0f) +
               buttonWidthFor(kModes[i].label, pickSize(compact, kModes[i].compactWidth, kModes[i].normalWidth));
  }
  // Start and Stop take the same room, so the bar does not shift as it flips.
  w.startStop = std::max(buttonWidthFor("Start", pickSize(compact, 61, 72)), buttonWidthFor("Stop", 0));
  char timerText[32] = {};
  formatSimulationTime(simulation.shownTime(), timerText, sizeof(timerText));
  w.timer = buttonWidthFor(timerText, pickSize(compact, 70, 78));
  w.indicator = std::max(buttonWidthFor("IDLE", 58), buttonWidthFor("LIVE", 58));

  const float filterCombo = comboWidthFor(widestFilterLabel(), pickSize(compact, 92, 108));
  const float filterLabel = ImGui::CalcTextSize("FILTER").x + 7.0f;
  w.filter = filterLabel + filterCombo;
  w.filterWidest = w.filter + 7.0f + customFilterWidth(compact);
  if (simulation.filterChoice().mode == FilterMode::Custom) w.filter = w.filterWidest;
  w.scope = scopeSelectorWidth(compact);
  w.hotkey = ImGui::CalcTextSize("HOTKEY").x + 6.0f + hotkeyComboWidth(compact);
  w.projectLabel = ImGui::CalcTextSize("PROJECT").x;
  w.fileButtons =
      buttonWidthFor("Save As", pickSize(compact, 66, 74)) + 5.0f + buttonWidthFor("Open", pickSize(compact, 58, 64));
  return w;
}

void Editor::drawTopBar() {
  ImGui::BeginChild("##Topbar", ImVec2(0, kTopBarHeight), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 barSize = ImGui::GetWindowSize();
  const ImVec2 max(min.x + barSize.x, min.y + barSize.y);
  const bool compact = barSize.x < kTopBarCompactBelow;
  const float pulse = 0.5f + 0.5f * std::sin(2.7f * static_cast<float>(guiTime()));
  const TopBarWidths widths = measureTopBar(compact);
  const TopBarPlan plan = planTopBar(widths, barSize.x);

  drawTopBarBackground(drawList, min, max, pulse);
  handleWindowGrip(plan.gripWidth);

  // First row: modes, Start/Stop, timer, indicator, theme, window buttons.
  ImGui::SetCursorPos(ImVec2(plan.left, 8));
  drawModeButtons(drawList, compact);
  drawStartStop(drawList, compact, pulse, plan.timerInBar);
  drawThemeAndWindowButtons(drawList, plan);

  // Second row: FILTER, SCOPE, HOTKEY, PROJECT; and More for what did not fit.
  ImGui::SetCursorPos(ImVec2(plan.left, 48));
  drawSettingsRow(compact, plan);
  if (plan.hasMore()) drawTopBarMore(drawList, compact, plan);

  ImGui::EndChild();
}

// Background and logo, under every widget.
void Editor::drawTopBarBackground(ImDrawList* drawList, const ImVec2& min, const ImVec2& max, float pulse) {
  const TopBarColours colours;
  const uint32_t fill = view.darkTheme ? rgba(0.01f, 0.022f, 0.047f, 0.985f) : rgba(0.94f, 0.97f, 1.0f, 0.985f);
  panelCard(drawList, min, max, fill, colours.cyan, colours.magenta, 15.0f);
  drawList->AddRectFilledMultiColor(ImVec2(min.x + 15, min.y + 1), ImVec2(max.x - 15, min.y + 4), colours.cyan,
                                    colours.blue, colours.magenta, colours.orange);
  glowLine(drawList, ImVec2(min.x + 22, max.y - 4), ImVec2(max.x - 22, max.y - 4), withAlpha(colours.cyan, 0.72f), 1.0f,
           4.0f);
  const ImVec2 wifiCenter(min.x + 31, min.y + 31);
  drawList->AddCircleFilled(ImVec2(wifiCenter.x, wifiCenter.y - 6), 18.5f, rgba(0.012f, 0.035f, 0.073f, 0.96f), 36);
  drawList->AddCircle(ImVec2(wifiCenter.x, wifiCenter.y - 6), 18.5f, withAlpha(colours.cyan, 0.48f), 36, 1.2f);
  const WifiArc wifiArc{drawList, wifiCenter};
  wifiArc(7.0f, withAlpha(colours.cyan, 0.16f), colours.cyan, 2.2f);
  wifiArc(12.0f, withAlpha(colours.cyan, 0.14f), rgba(0.34f, 0.91f, 1.0f, 1.0f), 2.1f);
  wifiArc(17.0f, withAlpha(colours.magenta, 0.14f), rgba(0.42f, 0.80f, 1.0f, 1.0f), 2.0f);
  radialGlow(drawList, wifiCenter, 12.0f, withAlpha(colours.magenta, 0.44f + 0.16f * pulse), 5);
  drawList->AddCircleFilled(wifiCenter, 3.2f, colours.magenta);
  drawList->AddCircleFilled(ImVec2(wifiCenter.x - 0.7f, wifiCenter.y - 0.8f), 1.25f, rgba(1.0f, 0.90f, 0.98f, 1.0f));
  drawList->AddText(ImVec2(min.x + 56, min.y + 9), ImGui::GetColorU32(ImGuiCol_Text), "Rivulo");
  drawList->AddText(ImVec2(min.x + 56, min.y + 28), ImGui::GetColorU32(textColours(view.darkTheme).version), "V1.0.5");
}

// The logo and title move the borderless window; a double click maximises
// or restores it. The handle stops short of the mode buttons, which would
// otherwise lose clicks to it where they overlap.
void Editor::handleWindowGrip(float width) {
  WindowActions* window = services.window;
  ImGui::SetCursorPos(ImVec2(7, 5));
  ImGui::InvisibleButton("##WindowDragGrip", ImVec2(std::max(1.0f, width), 38));
  if (ImGui::IsItemActivated() && window != nullptr && !window->isMaximized()) {
    view.windowDragMouseStart = window->globalMousePosition();
    view.windowDragRectStart = window->windowRect();
    view.windowDragging = true;
  }
  if (view.windowDragging && ImGui::IsItemActive() && window != nullptr && window->leftButtonDown() &&
      ImGui::IsMouseDragging(ImGuiMouseButton_Left, 3.0f)) {
    const ScreenPoint mouse = window->globalMousePosition();
    window->moveWindow(view.windowDragRectStart.left + mouse.x - view.windowDragMouseStart.x,
                       view.windowDragRectStart.top + mouse.y - view.windowDragMouseStart.y);
  }
  if (!ImGui::IsItemActive() || (window != nullptr && !window->leftButtonDown())) view.windowDragging = false;
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) toggleMaximised(window);
}

void Editor::drawModeButtons(ImDrawList* drawList, bool compact) {
  const TopBarColours colours;
  const ToolButton toolButton{drawList, colours, view.darkTheme};
  for (size_t i = 0; i < std::size(kModes); ++i) {
    if (i > 0) ImGui::SameLine(0, 5);
    const ModeButton& m = kModes[i];
    const float width = buttonWidthFor(m.label, pickSize(compact, m.compactWidth, m.normalWidth));
    if (toolButton(m.label, view.editMode == m.mode, width)) {
      // A mode change never leaves a half-drawn wire behind.
      view.editMode = m.mode;
      graph.dropWireStart();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m.tooltip);
  }
}

// Start/Stop and the simulation timer beside it.
void Editor::drawStartStop(ImDrawList* drawList, bool compact, float pulse, bool withTimer) {
  const TopBarColours colours;
  const bool live = simulation.active();
  const TextColours& text = textColours(view.darkTheme);
  ImGui::SameLine(0, pickSize(compact, 7, 12));
  {
    const uint32_t accent = live ? rgba(1.0f, 0.22f, 0.34f, 1.0f) : rgba(0.10f, 0.96f, 0.67f, 1.0f);
    pushButtonColours(live ? text.stop : text.start);
    ImGui::PushStyleColor(ImGuiCol_Border,
                          live ? ImVec4(1.0f, 0.25f, 0.38f, 0.95f) : ImVec4(0.10f, 0.96f, 0.67f, 0.92f));
    const float width = std::max(buttonWidthFor("Start", pickSize(compact, 61, 72)), buttonWidthFor("Stop", 0));
    const bool clicked = ImGui::Button(live ? "Stop" : "Start", ImVec2(width, 32));
    ImGui::PopStyleColor(kButtonColourCount + 1);
    glowFrame(drawList, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), accent, 9.0f, 0.68f + 0.18f * pulse);
    runningLight(drawList, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), accent, colours.cyan, 210.0f, 175.0f,
                 44.0f);
    if (ImGui::IsItemHovered()) {
      const int row = view.hotkeyIndex;
      if (row > 0 && row < kHotkeyRowCount) {
        ImGui::SetTooltip("%s\nHotkey: %s", live ? kStopTooltip : kStartTooltip,
                          hotkeyTable()[static_cast<size_t>(row)].name);
      } else {
        ImGui::SetTooltip("%s", live ? kStopTooltip : kStartTooltip);
      }
    }
    if (clicked) toggleSimulation();
  }
  if (!withTimer) return;
  ImGui::SameLine(0, 5);
  drawSimulationTimer(drawList, compact);
}

void Editor::drawSimulationTimer(ImDrawList* drawList, bool compact) {
  const bool live = simulation.active();
  char timerText[32] = {};
  formatSimulationTime(simulation.shownTime(), timerText, sizeof(timerText));
  pushButtonColours(textColours(view.darkTheme).timer);
  ImGui::PushStyleColor(ImGuiCol_Border, live ? ImVec4(0.10f, 0.96f, 0.67f, 0.46f) : ImVec4(0.08f, 0.83f, 1.0f, 0.3f));
  // The id stays fixed while the shown time changes.
  char timerLabel[64];
  std::snprintf(timerLabel, sizeof(timerLabel), "%s###SimulationTimer", timerText);
  ImGui::Button(timerLabel, ImVec2(buttonWidthFor(timerText, pickSize(compact, 70, 78)), 32));
  ImGui::PopStyleColor(kButtonColourCount + 1);
  if (live) {
    glowFrame(drawList, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), rgba(0.10f, 0.96f, 0.67f, 1.0f), 7.0f, 0.28f);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Simulation time (HH:MM:SS)");
}

// The IDLE/LIVE indicator, the sun and moon, minimise, maximise and close.
void Editor::drawThemeAndWindowButtons(ImDrawList* drawList, const TopBarPlan& plan) {
  const TopBarColours colours;
  WindowActions* window = services.window;
  const bool live = simulation.active();
  const TextColours& text = textColours(view.darkTheme);
  ImGui::SetCursorPos(ImVec2(plan.indicatorX, 8));
  pushButtonColours(live ? text.live : text.idle);
  ImGui::Button(live ? "LIVE" : "IDLE", ImVec2(std::max(buttonWidthFor("IDLE", 58), buttonWidthFor("LIVE", 58)), 32));
  ImGui::PopStyleColor(kButtonColourCount);
  if (ImGui::IsItemHovered()) {
    if (live) {
      ImGui::SetTooltip("LIVE: the wired chains condition real traffic.\nFilter: %s", simulation.filterText().c_str());
    } else {
      ImGui::SetTooltip("IDLE: no traffic is conditioned. Start applies the wired chains.");
    }
  }

  if (plan.themeInBar) {
    ImGui::SameLine(0, 7);
    drawThemeButtons(drawList);
  }

  const WindowButton windowButton{drawList, colours};
  ImGui::SameLine(0, 10);
  if (windowButton("##WinMin", WindowGlyph::Minimise) && window != nullptr) window->minimize();
  ImGui::SameLine(0, 4);
  if (windowButton("##WinMax", WindowGlyph::Maximise)) toggleMaximised(window);
  ImGui::SameLine(0, 4);
  // Closing ends the frame loop exactly as the window manager's close does.
  if (windowButton("##WinClose", WindowGlyph::Close) && window != nullptr) window->requestClose();
}

void Editor::drawThemeButtons(ImDrawList* drawList) {
  const TopBarColours colours;
  const ThemeIcon themeIcon{drawList, colours};
  if (themeIcon("##LightTheme", ThemeGlyph::Sun, !view.darkTheme)) {
    view.darkTheme = false;
    applyStyle();
    addLog("Theme switched to LIGHT.");
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Light theme");
  ImGui::SameLine(0, 5);
  if (themeIcon("##DarkTheme", ThemeGlyph::Moon, view.darkTheme)) {
    view.darkTheme = true;
    applyStyle();
    addLog("Theme switched to DARK.");
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Dark theme");
}

void Editor::drawSettingsRow(bool compact, const TopBarPlan& plan) {
  ImGui::AlignTextToFramePadding();
  drawFilterSelector(compact);
  if (plan.scopeInBar) {
    ImGui::SameLine(0, 10);
    drawScopeSelector(compact);
  }
  if (plan.hotkeyInBar) {
    ImGui::SameLine(0, 10);
    ImGui::TextDisabled("HOTKEY");
    ImGui::SameLine(0, 6);
    drawHotkeySelector(hotkeyComboWidth(compact));
  }
  if (plan.projectInBar) {
    ImGui::SameLine(0, 11);
    ImGui::TextDisabled("PROJECT");
    ImGui::SameLine(0, 7);
    // The bar's own rule, unless the row (with Save As, Open and More
    // measured in the font in use) leaves less.
    const float standard = ImGui::GetContentRegionAvail().x - pickSize(compact, 156, 170);
    drawProjectField(
        std::clamp(std::min(standard, plan.projectFieldRoom), kProjectFieldMin, pickSize(compact, 230, 340)));
  }
  if (plan.projectInBar && plan.fileButtonsInBar) {
    ImGui::SameLine(0, 6);
    drawFileButtons(compact);
  }
}

void Editor::drawProjectField(float width) {
  const bool unsaved = graph.hasUnsavedChanges();
  char displayPath[260] = {};
  copyToBuffer(displayPath, projectFieldText(projectPath(), unsaved));
  ImGui::SetNextItemWidth(width);
  ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, kReadOnlyFieldAlpha);
  ImGui::BeginDisabled();
  ImGui::InputText("##ProjectPathDisplay", displayPath, sizeof(displayPath), ImGuiInputTextFlags_ReadOnly);
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s%s", projectPath().c_str(), unsaved ? "\nUnsaved changes: Ctrl+S saves them here." : "");
  }
}

// Save As and Open; true when one of them was pressed.
bool Editor::drawFileButtons(bool compact) {
  bool pressed = false;
  if (ImGui::Button("Save As", ImVec2(buttonWidthFor("Save As", pickSize(compact, 66, 74)), rowTwoHeight()))) {
    openProjectDialog(true);
    pressed = true;
  }
  ImGui::SameLine(0, 5);
  if (ImGui::Button("Open", ImVec2(buttonWidthFor("Open", pickSize(compact, 58, 64)), rowTwoHeight()))) {
    openProjectDialog(false);
    pressed = true;
  }
  return pressed;
}

// The pieces the bar has no room for at this width, in a menu under a
// button at the second row's end.
void Editor::drawTopBarMore(ImDrawList* drawList, bool compact, const TopBarPlan& plan) {
  ImGui::SetCursorPos(ImVec2(plan.moreX, 48));
  const bool open = ImGui::Button("##TopBarMore", ImVec2(kMoreButtonWidth, rowTwoHeight()));
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  for (int i = -1; i <= 1; ++i)
    drawList->AddCircleFilled(ImVec2(c.x + 6.0f * i, c.y), 1.8f, ImGui::GetColorU32(ImGuiCol_Text));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("More: what the top bar has no room for at this width");
  if (open) ImGui::OpenPopup("##TopBarMoreMenu");
  if (!ImGui::BeginPopup("##TopBarMoreMenu")) return;
  bool close = false;
  if (!plan.timerInBar) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("TIME");
    ImGui::SameLine();
    drawSimulationTimer(ImGui::GetWindowDrawList(), compact);
  }
  if (!plan.themeInBar) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("THEME");
    ImGui::SameLine();
    drawThemeButtons(ImGui::GetWindowDrawList());
  }
  if (!plan.scopeInBar) {
    ImGui::AlignTextToFramePadding();
    drawScopeSelector(compact);
  }
  if (!plan.hotkeyInBar) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("HOTKEY");
    ImGui::SameLine(0, 6);
    drawHotkeySelector(hotkeyComboWidth(compact));
  }
  if (!plan.projectInBar) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("PROJECT");
    ImGui::SameLine(0, 7);
    const std::string shown = projectFieldText(projectPath(), graph.hasUnsavedChanges());
    drawProjectField(
        std::max(kProjectFieldMin, ImGui::CalcTextSize(shown.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x));
  }
  if (!plan.projectInBar || !plan.fileButtonsInBar) close = drawFileButtons(compact);
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace rivulo

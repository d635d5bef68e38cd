// The top bar: logo and title (the drag handle of the borderless window), the
// canvas mode buttons, Start/Stop with its timer, the theme and window
// buttons, and the FILTER / HOTKEY / PROJECT row.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/editor.h"
#include "core/platform_names.h"
#include "core/text.h"
#include "ui/draw_kit.h"
#include "ui/gui_item_hooks.h"

namespace rivulo {

namespace {

// Fixed height of the top bar child; its two rows start at y 8 and y 48.
constexpr float kTopBarHeight = 88.0f;
// Bars narrower than this use the compact size of every piece.
constexpr float kCompactBelow = 1180.0f;
constexpr float kPi = 3.14159265358979f;

// The compact (narrow window) or the normal size of a piece.
float pick(bool compact, float compactValue, float normalValue) { return compact ? compactValue : normalValue; }

// Does nothing without a window; otherwise flips between maximized and restored.
void toggleMaximised(WindowActions* window) {
  if (window == nullptr) return;
  if (window->isMaximized()) {
    window->restore();
  } else {
    window->maximize();
  }
}

// Fixed accent colours, built on the stack by each drawing method that needs them.
struct TopBarColours {
  uint32_t cyan = rgba(0.08f, 0.83f, 1.0f, 1.0f);
  uint32_t blue = rgba(0.12f, 0.40f, 1.0f, 1.0f);
  uint32_t magenta = rgba(0.98f, 0.12f, 0.68f, 1.0f);
  uint32_t orange = rgba(1.0f, 0.34f, 0.08f, 1.0f);
};

// Reads the live style, so it reflects whichever theme applyStyle last set.
ImVec4 colourOf(ImGuiCol slot) { return ImGui::GetStyle().Colors[slot]; }

// One logo arc around the logo's centre: a wide faint stroke under a thin bright one.
struct WifiArc {
  ImDrawList* drawList;
  ImVec2 centre;
  // The path is built twice because PathStroke consumes it: first the glow, 5 pixels thicker, then
  // the core on top. The angles are radians with y pointing down, and their midpoint, (-2.46 +
  // -0.68) / 2 = -1.57, points straight up, so each arc opens upward over the centre.
  void operator()(float radius, uint32_t glow, uint32_t core, float thickness) const {
    constexpr float arcStart = -2.46f;
    constexpr float arcEnd = -0.68f;
    drawList->PathArcTo(centre, radius, arcStart, arcEnd, 24);
    drawList->PathStroke(glow, ImDrawFlags_None, thickness + 5.0f);
    drawList->PathArcTo(centre, radius, arcStart, arcEnd, 24);
    drawList->PathStroke(core, ImDrawFlags_None, thickness);
  }
};

// A canvas mode button; true when clicked.
struct ToolButton {
  ImDrawList* drawList;
  const TopBarColours& colours;
  // Active buttons get the selected fill, hover and border colours; the three colours are pushed
  // and popped in the same branch, so the style stack stays balanced. The glow and running light
  // are drawn only when the button is active (cyan, stronger) or hovered (magenta, fainter), over
  // the button just drawn.
  bool operator()(const char* label, bool active, float width) const {
    if (active) {
      ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.025f, 0.24f, 0.38f, 0.96f));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.04f, 0.40f, 0.56f, 1.0f));
      ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.08f, 0.86f, 1.0f, 0.95f));
    }
    const bool clicked = ImGui::Button(label, ImVec2(width, 32));
    if (active) ImGui::PopStyleColor(3);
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
  // Both icons are 34x32 buttons with a hidden label; the glyph is drawn on top after the button,
  // centred on its rectangle.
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
    // Same priority as the button's own fill: held, then hovered, then the selected fill,
    // otherwise the normal button colour.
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
      // A smaller disc in the fill colour, 4 pixels right and 3 up, covers part of the icon disc
      // and leaves a crescent; if its colour differed from the fill, it would show as a second
      // disc.
      drawList->AddCircleFilled(ImVec2(c.x + 4.0f, c.y - 3.0f), 6.5f, ImGui::ColorConvertFloat4ToU32(background), 24);
    } else {
      drawList->AddCircle(c, 5.0f, icon, 20, 1.5f);
      // Eight rays at 45-degree steps, each running from radius 8 to 11 outside a ring of radius
      // 5. With y pointing down, i = 2 gives a = pi/2 and a ray straight below the centre.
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
    // Only the close button gets red hover and active fills; its two colours are popped right
    // after the button.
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
    // Glyphs are drawn after the button and its glow, in the text colour, around the button's
    // centre; the maximise square is the same whether the window is maximized or not.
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

// Shows the file name of the project path, or a placeholder when that name is empty; " *" marks
// unsaved changes in both cases, for example "No project selected *".
std::string projectFieldText(const std::string& path, bool unsaved) {
  const std::string name = fileNameOf(path);
  return (name.empty() ? std::string("No project selected") : name) + (unsaved ? " *" : "");
}

void Editor::drawTopBar() {
  ImGui::BeginChild("##Topbar", ImVec2(0, kTopBarHeight), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 barSize = ImGui::GetWindowSize();
  const ImVec2 max(min.x + barSize.x, min.y + barSize.y);
  // Compact is decided from the bar's own width, which follows the root window.
  const bool compact = barSize.x < kCompactBelow;
  // One shared pulse from 0 to 1 drives the logo glow and the Start/Stop glow together. It is a
  // sine at 2.7 radians per second, about 2.3 seconds per cycle.
  const float pulse = 0.5f + 0.5f * std::sin(2.7f * static_cast<float>(guiTime()));

  // The background is added to the bar's draw list before any widget, so every widget draws over
  // it.
  drawTopBarBackground(drawList, min, max, pulse);
  handleWindowGrip();

  // First row: modes, Start/Stop, timer, indicator, theme, window buttons.
  ImGui::SetCursorPos(ImVec2(pick(compact, 160, 190), 8));
  // drawStartStop continues this line with SameLine, while the theme and window buttons set their
  // own cursor from the right edge.
  drawModeButtons(drawList, compact);
  drawStartStop(drawList, compact, pulse);
  drawThemeAndWindowButtons(drawList, barSize.x, compact);

  // Second row: FILTER, HOTKEY, PROJECT.
  ImGui::SetCursorPos(ImVec2(pick(compact, 160, 190), 48));
  drawSettingsRow(compact);

  ImGui::EndChild();
}

// Background and logo, under every widget.
void Editor::drawTopBarBackground(ImDrawList* drawList, const ImVec2& min, const ImVec2& max, float pulse) {
  const TopBarColours colours;
  const uint32_t fill = view.darkTheme ? rgba(0.01f, 0.022f, 0.047f, 0.985f) : rgba(0.94f, 0.97f, 1.0f, 0.985f);
  panelCard(drawList, min, max, fill, colours.cyan, colours.magenta, 15.0f);
  // ImGui's corner order gives this 3-pixel band under the top edge cyan at upper left, blue at
  // upper right, magenta at lower right and orange at lower left.
  drawList->AddRectFilledMultiColor(ImVec2(min.x + 15, min.y + 1), ImVec2(max.x - 15, min.y + 4), colours.cyan,
                                    colours.blue, colours.magenta, colours.orange);
  glowLine(drawList, ImVec2(min.x + 22, max.y - 4), ImVec2(max.x - 22, max.y - 4), withAlpha(colours.cyan, 0.72f), 1.0f,
           4.0f);
  // The logo centre is 31 pixels in and 31 down. Its dark backing disc sits 6 pixels higher with
  // radius 18.5, so the upward arcs of radius 7, 12 and 17 stay inside it.
  const ImVec2 wifiCenter(min.x + 31, min.y + 31);
  drawList->AddCircleFilled(ImVec2(wifiCenter.x, wifiCenter.y - 6), 18.5f, rgba(0.012f, 0.035f, 0.073f, 0.96f), 36);
  drawList->AddCircle(ImVec2(wifiCenter.x, wifiCenter.y - 6), 18.5f, withAlpha(colours.cyan, 0.48f), 36, 1.2f);
  const WifiArc wifiArc{drawList, wifiCenter};
  wifiArc(7.0f, withAlpha(colours.cyan, 0.16f), colours.cyan, 2.2f);
  wifiArc(12.0f, withAlpha(colours.cyan, 0.14f), rgba(0.34f, 0.91f, 1.0f, 1.0f), 2.1f);
  wifiArc(17.0f, withAlpha(colours.magenta, 0.14f), rgba(0.42f, 0.80f, 1.0f, 1.0f), 2.0f);
  // The centre glow's alpha pulses between 0.44 and 0.60.
  radialGlow(drawList, wifiCenter, 12.0f, withAlpha(colours.magenta, 0.44f + 0.16f * pulse), 5);
  drawList->AddCircleFilled(wifiCenter, 3.2f, colours.magenta);
  // A small highlight, offset up and left, on the magenta dot.
  drawList->AddCircleFilled(ImVec2(wifiCenter.x - 0.7f, wifiCenter.y - 0.8f), 1.25f, rgba(1.0f, 0.90f, 0.98f, 1.0f));
  drawList->AddText(ImVec2(min.x + 56, min.y + 9), ImGui::GetColorU32(ImGuiCol_Text), "Rivulo");
  drawList->AddText(ImVec2(min.x + 56, min.y + 28), withAlpha(colours.cyan, 0.72f), "V1.0.5");
}

// The logo and title move the borderless window; a double click maximises
// or restores it.
void Editor::handleWindowGrip() {
  // A drag starts only when the grip is pressed while the window is not maximized. The mouse and
  // window rectangle are recorded in screen coordinates, which stay put while the window moves
  // under the cursor.
  WindowActions* window = services.window;
  ImGui::SetCursorPos(ImVec2(7, 5));
  ImGui::InvisibleButton("##WindowDragGrip", ImVec2(170, 38));
  if (ImGui::IsItemActivated() && window != nullptr && !window->isMaximized()) {
    view.windowDragMouseStart = window->globalMousePosition();
    view.windowDragRectStart = window->windowRect();
    view.windowDragging = true;
  }
  if (view.windowDragging && ImGui::IsItemActive() && window != nullptr && window->leftButtonDown() &&
      ImGui::IsMouseDragging(ImGuiMouseButton_Left, 3.0f)) {
    const ScreenPoint mouse = window->globalMousePosition();
    // The window goes to its start corner plus the mouse's movement since the press: starting at
    // left 100 with the mouse at x 300, the mouse at 350 puts the left edge at 150. It moves only
    // after a 3-pixel drag, so a click or double click does not shift it.
    window->moveWindow(view.windowDragRectStart.left + mouse.x - view.windowDragMouseStart.x,
                       view.windowDragRectStart.top + mouse.y - view.windowDragMouseStart.y);
  }
  // Ends the drag when the grip is no longer active or the window reports the left button up.
  if (!ImGui::IsItemActive() || (window != nullptr && !window->leftButtonDown())) view.windowDragging = false;
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) toggleMaximised(window);
}

void Editor::drawModeButtons(ImDrawList* drawList, bool compact) {
  const TopBarColours colours;
  const ToolButton toolButton{drawList, colours};
  struct ModeButton {
    const char* label;
    EditMode mode;
    float compactWidth;
    float normalWidth;
  };
  // Labels, modes and compact and normal widths of the four mode buttons, drawn left to right 5
  // pixels apart.
  const ModeButton modes[] = {{"Select", EditMode::Select, 58, 66},
                              {"Out Wire", EditMode::WireOut, 67, 78},
                              {"In Wire", EditMode::WireIn, 63, 72},
                              {"Delete", EditMode::Delete, 58, 66}};
  for (size_t i = 0; i < std::size(modes); ++i) {
    if (i > 0) ImGui::SameLine(0, 5);
    const ModeButton& m = modes[i];
    if (toolButton(m.label, view.editMode == m.mode, pick(compact, m.compactWidth, m.normalWidth))) {
      // A mode change never leaves a half-drawn wire behind.
      view.editMode = m.mode;
      graph.dropWireStart();
    }
  }
}

// Start/Stop and the simulation timer beside it.
void Editor::drawStartStop(ImDrawList* drawList, bool compact, float pulse) {
  const TopBarColours colours;
  const bool live = simulation.active();
  ImGui::SameLine(0, pick(compact, 7, 12));
  {
    // LIVE shows a red Stop and IDLE a green Start; each branch pushes three colours, popped
    // together after the button.
    const uint32_t accent = live ? rgba(1.0f, 0.22f, 0.34f, 1.0f) : rgba(0.10f, 0.96f, 0.67f, 1.0f);
    if (live) {
      ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.55f, 0.055f, 0.16f, 0.97f));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.78f, 0.08f, 0.22f, 1.0f));
      ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1.0f, 0.25f, 0.38f, 0.95f));
    } else {
      ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.025f, 0.39f, 0.27f, 0.97f));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.04f, 0.58f, 0.39f, 1.0f));
      ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.10f, 0.96f, 0.67f, 0.92f));
    }
    const bool clicked = ImGui::Button(live ? "Stop" : "Start", ImVec2(pick(compact, 61, 72), 32));
    ImGui::PopStyleColor(3);
    // The glow's alpha pulses between 0.68 and 0.86.
    glowFrame(drawList, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), accent, 9.0f, 0.68f + 0.18f * pulse);
    runningLight(drawList, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), accent, colours.cyan, 210.0f, 175.0f,
                 44.0f);
    // Toggled after the button's colours are popped and its glow drawn, so this frame still shows
    // the state the click acted on; the new label appears on the next frame.
    if (clicked) toggleSimulation();
  }

  ImGui::SameLine(0, 5);
  char timerText[32] = {};
  formatSimulationTime(simulation.shownTime(), timerText, sizeof(timerText));
  const bool dark = view.darkTheme;
  ImGui::PushStyleColor(ImGuiCol_Button,
                        dark ? ImVec4(0.025f, 0.055f, 0.095f, 0.96f) : ImVec4(0.88f, 0.94f, 0.99f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                        dark ? ImVec4(0.035f, 0.075f, 0.125f, 0.98f) : ImVec4(0.83f, 0.91f, 0.98f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Border, live ? ImVec4(0.10f, 0.96f, 0.67f, 0.46f) : ImVec4(0.08f, 0.83f, 1.0f, 0.3f));
  // The id stays fixed while the shown time changes.
  char timerLabel[64];
  std::snprintf(timerLabel, sizeof(timerLabel), "%s###SimulationTimer", timerText);
  // The timer is a button only for its frame and colours; its click is ignored, and its border
  // turns green while LIVE.
  ImGui::Button(timerLabel, ImVec2(pick(compact, 70, 78), 32));
  ImGui::PopStyleColor(3);
  if (live) {
    glowFrame(drawList, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), rgba(0.10f, 0.96f, 0.67f, 1.0f), 7.0f, 0.28f);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Simulation time (HH:MM:SS)");
}

// The IDLE/LIVE indicator, the sun and moon, minimise, maximise and close.
void Editor::drawThemeAndWindowButtons(ImDrawList* drawList, float barWidth, bool compact) {
  const TopBarColours colours;
  WindowActions* window = services.window;
  const bool live = simulation.active();
  // Placed from the right edge. The indicator, two theme icons and three window buttons take
  // 58+7+34+5+34+10+34+4+34+4+34 = 258 pixels, leaving 34 (compact) or 64 of the 292 or 322
  // reserved.
  ImGui::SetCursorPos(ImVec2(barWidth - pick(compact, 292, 322), 8));
  if (live) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.02f, 0.30f, 0.22f, 0.82f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.52f, 1.0f, 0.80f, 1.0f));
  } else {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.08f, 0.12f, 0.21f, 0.88f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.48f, 0.64f, 0.80f, 1.0f));
  }
  // A button only for its look; its click does nothing.
  ImGui::Button(live ? "LIVE" : "IDLE", ImVec2(58, 32));
  ImGui::PopStyleColor(2);

  const ThemeIcon themeIcon{drawList, colours};
  ImGui::SameLine(0, 7);
  // Either icon re-applies the style and logs on every click, also when its theme is already in
  // force.
  if (themeIcon("##LightTheme", ThemeGlyph::Sun, !view.darkTheme)) {
    view.darkTheme = false;
    applyStyle();
    addLog("Theme switched to LIGHT.");
  }
  ImGui::SameLine(0, 5);
  if (themeIcon("##DarkTheme", ThemeGlyph::Moon, view.darkTheme)) {
    view.darkTheme = true;
    applyStyle();
    addLog("Theme switched to DARK.");
  }

  const WindowButton windowButton{drawList, colours};
  ImGui::SameLine(0, 10);
  // Minimise needs a window; maximise goes through toggleMaximised, which handles a missing one.
  if (windowButton("##WinMin", WindowGlyph::Minimise) && window != nullptr) window->minimize();
  ImGui::SameLine(0, 4);
  if (windowButton("##WinMax", WindowGlyph::Maximise)) toggleMaximised(window);
  ImGui::SameLine(0, 4);
  // Closing ends the frame loop exactly as the window manager's close does.
  if (windowButton("##WinClose", WindowGlyph::Close) && window != nullptr) window->requestClose();
}

void Editor::drawSettingsRow(bool compact) {
  // Lines the text labels up with the combo frames that follow on this row.
  ImGui::AlignTextToFramePadding();
  drawFilterSelector(compact);
  ImGui::SameLine(0, 10);
  drawScopeSelector(compact);

  ImGui::SameLine(0, 10);
  ImGui::TextDisabled("HOTKEY");
  ImGui::SameLine(0, 6);
  drawHotkeySelector(pick(compact, 112, 138));

  ImGui::SameLine(0, 11);
  ImGui::TextDisabled("PROJECT");
  ImGui::SameLine(0, 7);
  const float fieldWidth =
      std::clamp(ImGui::GetContentRegionAvail().x - pick(compact, 156, 170), 120.0f, pick(compact, 230, 340));
  const bool unsaved = graph.hasUnsavedChanges();
  char displayPath[260] = {};
  copyToBuffer(displayPath, projectFieldText(projectPath(), unsaved));
  ImGui::SetNextItemWidth(fieldWidth);
  // Shown as a disabled read-only field that cannot be edited; AllowWhenDisabled below still lets
  // its tooltip show the full path.
  ImGui::BeginDisabled();
  ImGui::InputText("##ProjectPathDisplay", displayPath, sizeof(displayPath), ImGuiInputTextFlags_ReadOnly);
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s%s", projectPath().c_str(), unsaved ? "\nUnsaved changes: Ctrl+S saves them here." : "");
  }
  ImGui::SameLine(0, 6);
  // true opens the dialog to save, false to open.
  if (ImGui::Button("Save As", ImVec2(pick(compact, 66, 74), 28))) openProjectDialog(true);
  ImGui::SameLine(0, 5);
  if (ImGui::Button("Open", ImVec2(pick(compact, 58, 64), 28))) openProjectDialog(false);
}

void Editor::drawFilterSelector(bool compact) {
  ImGui::TextDisabled("FILTER");
  ImGui::SameLine(0, 7);
  // Works on a copy of the stored choice; it is written back only at the end, and only when
  // something changed.
  FilterChoice choice = simulation.filterChoice();
  bool changed = false;
  bool finished = false;
  int mode = static_cast<int>(choice.mode);
  ImGui::SetNextItemWidth(pick(compact, 92, 108));
  const auto label = [](void*, int index) { return filterModeLabel(static_cast<FilterMode>(index)); };
  const ImGuiID comboId = ImGui::GetID("##Filter");
  if (ImGui::Combo("##Filter", &mode, label, nullptr, kFilterModeCount)) {
    choice.mode = static_cast<FilterMode>(mode);
    // A mode picked from the combo is final at once.
    changed = finished = true;
  }
  announceItem(comboId, "##Filter");
  // Checked after the combo, so switching to Custom shows the text field in the same frame.
  if (choice.mode == FilterMode::Custom) {
    ImGui::SameLine(0, 7);
    ImGui::SetNextItemWidth(pick(compact, 145, 220));
    // The typed text lives in view.customFilter across frames; each edit copies it into the
    // choice.
    if (ImGui::InputTextWithHint("##CustomFilter", kCustomFilterHint, view.customFilter, sizeof(view.customFilter))) {
      choice.customText = view.customFilter;
      changed = true;
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) finished = true;
  }
  // While LIVE a typed filter is put in force when the field is left (Enter,
  // a click elsewhere), not at every keystroke.
  if (finished || (changed && !simulation.active())) {
    chooseFilter(std::move(choice));
  } else if (changed) {
    // LIVE and still typing: the choice is stored for later without reopening the engine, which
    // chooseFilter would do.
    simulation.setFilterChoice(std::move(choice));
  }
}

}  // namespace rivulo

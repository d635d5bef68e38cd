// The screen at the widths people use, in the program's own font at the
// smallest and the largest size it takes: nothing overlaps, nothing leaves
// its region, no label is cut.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/editor.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

using test::UiHarness;

// Window widths each parameterised test walks through; 720 is the editor's minimum at the smallest
// font, as MinimumWidthFollowsTheFont expects.
constexpr float kWidths[] = {720, 900, 1180, 1500};
// INSTANTIATE_TEST_SUITE_P below runs every ScreenLayout TEST_P once per entry, so each width is
// tried at both sizes.
constexpr float kFontSizes[] = {test::kSmallestProgramFont, test::kLargestProgramFont};

// Formats a rect for failure messages; std::to_string prints each coordinate with six decimals.
std::string describe(const ImRect& r) {
  return "(" + std::to_string(r.Min.x) + ", " + std::to_string(r.Min.y) + ")-(" + std::to_string(r.Max.x) + ", " +
         std::to_string(r.Max.y) + ")";
}

// The window at `width`, or at the editor's own minimum where that is wider.
float openAt(UiHarness& ui, float width) {
  // Frames run before minimumWindowWidth is read, and three more after resizing so the checks see
  // the layout at the new size.
  ui.frame(2);
  // At the largest font the minimum can exceed 720, so a requested 720 yields the editor's
  // minimum, and messages report that width.
  const float shown = std::max(width, ui.editor().minimumWindowWidth());
  ui.setDisplaySize(ImVec2(shown, 820));
  ui.frame(3);
  return shown;
}

// Checks each unordered pair once, since b starts after a. Rects that only share an edge, or
// overlap by at most half a pixel in either direction, pass, which allows for sub-pixel rounding.
void expectApart(const std::map<std::string, ImRect>& items, const std::string& where) {
  for (auto a = items.begin(); a != items.end(); ++a) {
    for (auto b = std::next(a); b != items.end(); ++b) {
      ImRect overlap = a->second;
      // ClipWithFull shrinks the copy to the intersection; disjoint rects leave a non-positive
      // width or height, so the check passes.
      overlap.ClipWithFull(b->second);
      EXPECT_FALSE(overlap.GetWidth() > 0.5f && overlap.GetHeight() > 0.5f)
          << where << ": " << a->first << " " << describe(a->second) << " overlaps " << b->first << " "
          << describe(b->second);
    }
  }
}

// ImRect::Contains is inclusive, so an item flush with the area's border still counts as inside.
void expectInside(const std::map<std::string, ImRect>& items, const ImRect& area, const std::string& where) {
  for (const auto& [label, rect] : items) {
    EXPECT_TRUE(area.Contains(rect)) << where << ": " << label << " " << describe(rect) << " leaves " << describe(area);
  }
}

// The parameter is the font size, passed as the third UiHarness argument.
class ScreenLayout : public ::testing::TestWithParam<float> {};

// The top bar in both filter states: every piece either sits in the bar,
// clear of the others, or waits in the More menu.
TEST_P(ScreenLayout, TopBarPiecesNeitherOverlapNorLeaveTheBar) {
  // Labels beginning with "##" show no text; these eleven must be in the bar at every width and in
  // both filter states.
  const std::vector<std::string> alwaysInBar = {"##WindowDragGrip", "Select",     "Out Wire", "In Wire",
                                                "Delete",           "Start",      "IDLE",     "##WinMin",
                                                "##WinMax",         "##WinClose", "##Filter"};
  // These may instead move to the More menu when the bar is short of room; being in neither place
  // fails.
  const std::vector<std::string> inBarOrMore = {
      "00:00:00###SimulationTimer", "##LightTheme",         "##DarkTheme", "##Scope",
      "##SimulationHotkey",         "##ProjectPathDisplay", "Save As",     "Open"};
  for (float width : kWidths) {
    // With custom set, a Custom filter of "udp" adds ##CustomFilter to the bar, which takes width
    // from the other pieces.
    for (bool custom : {false, true}) {
      // A fresh harness for each combination, so no state carries over from an earlier width or
      // filter.
      UiHarness ui(ImVec2(width, 820), {}, GetParam());
      // GTEST_SKIP returns from the whole test, not just this iteration.
      if (!ui.hasProgramFont()) GTEST_SKIP() << "the program's font is not installed: " << test::kProgramFontPath;
      if (custom) ui.editor().simulation.setFilterChoice({FilterMode::Custom, "udp"});
      const float shown = openAt(ui, width);
      const std::string where =
          "font " + std::to_string(GetParam()) + ", width " + std::to_string(shown) + (custom ? ", custom filter" : "");
      ImVec2 barMin, barMax;
      ASSERT_TRUE(ui.windowRect("##Topbar", barMin, barMax)) << where;
      // Every item touching the bar is collected, so stray items are also held to the inside and
      // apart checks.
      std::map<std::string, ImRect> items = ui.itemsTouching(barMin, barMax);
      expectInside(items, ImRect(barMin, barMax), where);
      expectApart(items, where);
      for (const std::string& label : alwaysInBar) EXPECT_TRUE(items.count(label)) << where << ": " << label;
      if (custom) {
        EXPECT_TRUE(items.count("##CustomFilter")) << where;
      }

      std::vector<std::string> waiting;
      for (const std::string& label : inBarOrMore) {
        if (!items.count(label)) waiting.push_back(label);
      }
      // When all optional pieces fit, there must be no More button at all.
      if (waiting.empty()) {
        EXPECT_FALSE(items.count("##TopBarMore")) << where;
        continue;
      }
      // ASSERT ends the test here, so later widths go unchecked once a piece is lost.
      ASSERT_TRUE(items.count("##TopBarMore")) << where << ": " << waiting.front() << " is nowhere";
      // The menu's items exist only after the click and one more frame.
      ui.click(ui.itemCenter("##TopBarMore"));
      ui.frame();
      for (const std::string& label : waiting) EXPECT_TRUE(ui.hasItem(label)) << where << ": " << label;
    }
  }
}

TEST_P(ScreenLayout, RightHandTabsShowTheirWholeLabels) {
  for (float width : kWidths) {
    UiHarness ui(ImVec2(width, 820), {}, GetParam());
    if (!ui.hasProgramFont()) GTEST_SKIP() << "the program's font is not installed: " << test::kProgramFontPath;
    const float shown = openAt(ui, width);
    ImVec2 panelMin, panelMax;
    ASSERT_TRUE(ui.windowRect("##Properties", panelMin, panelMax));
    std::map<std::string, ImRect> tabs;
    for (const char* label : {"PROPERTIES", "NETWORK", "PROJECTS"}) {
      ImVec2 min, max;
      ASSERT_TRUE(ui.itemRect(label, min, max)) << label;
      tabs[label] = ImRect(min, max);
      // A tab needs its text width plus FramePadding on both sides; for example, 70 px of text
      // with 8 px padding needs 86 px. The 0.5 below allows for rounding.
      const float whole = ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x;
      EXPECT_GE(max.x - min.x + 0.5f, whole) << label << " is cut at width " << shown;
    }
    // The tabs must also stay inside ##Properties and clear of each other.
    expectInside(tabs, ImRect(panelMin, panelMax), "width " + std::to_string(shown));
    expectApart(tabs, "width " + std::to_string(shown));
  }
}

TEST_P(ScreenLayout, CanvasToolbarKeepsClearOfTheModeBadge) {
  for (float width : kWidths) {
    for (EditMode mode : {EditMode::Select, EditMode::WireOut, EditMode::Delete}) {
      UiHarness ui(ImVec2(width, 820), {}, GetParam());
      if (!ui.hasProgramFont()) GTEST_SKIP() << "the program's font is not installed: " << test::kProgramFontPath;
      // The mode is set before openAt, so the first frames already draw its badge.
      ui.editor().view.editMode = mode;
      const float shown = openAt(ui, width);
      const std::string where = "width " + std::to_string(shown) + ", mode " + std::to_string(static_cast<int>(mode));
      ImVec2 canvasMin, canvasMax;
      ASSERT_TRUE(ui.itemRect("##Canvas", canvasMin, canvasMax)) << where;
      std::map<std::string, ImRect> overlays;
      // All six overlays must exist, stay within the canvas item and not overlap.
      for (const char* label : {"##ModeBadge", "FREE", "SNAP GRID", "UNDO", "REDO", "CLEAR"}) {
        ImVec2 min, max;
        ASSERT_TRUE(ui.itemRect(label, min, max)) << where << ": " << label;
        overlays[label] = ImRect(min, max);
      }
      expectInside(overlays, ImRect(canvasMin, canvasMax), where);
      expectApart(overlays, where);
    }
  }
}

// The PROPERTIES fields of every kind with settings, and the NETWORK and
// PROJECTS tabs: fields with their labels stay within the panel's width.
TEST_P(ScreenLayout, RightHandPanelKeepsItsFieldsWithinItsWidth) {
  // Only these seven kinds are tried.
  const NodeType kinds[] = {NodeType::Latency, NodeType::Drop,      NodeType::Throttle, NodeType::HoldGate,
                            NodeType::Burst,   NodeType::Duplicate, NodeType::NthDrop};
  // Only the narrowest and widest widths are tried here.
  for (float width : {720.0f, 1500.0f}) {
    for (RightTab tab : {RightTab::Properties, RightTab::Network, RightTab::Projects}) {
      for (NodeType kind : kinds) {
        UiHarness ui(ImVec2(width, 820), {}, GetParam());
        if (!ui.hasProgramFont()) GTEST_SKIP() << "the program's font is not installed: " << test::kProgramFontPath;
        ui.editor().graph.addNode(kind, Vec2f{40, 40});
        ui.editor().graph.selectNode(ui.editor().graph.nodes().back().id);
        ui.editor().view.requestedTab = tab;
        const float shown = openAt(ui, width);
        ImVec2 panelMin, panelMax;
        ASSERT_TRUE(ui.windowRect("##Properties", panelMin, panelMax));
        const std::string where = "width " + std::to_string(shown) + ", tab " + std::to_string(static_cast<int>(tab)) +
                                  ", kind " + std::to_string(static_cast<int>(kind));
        // Only horizontal edges are checked, and the right side keeps a 10 px margin inside the
        // panel.
        for (const auto& [label, rect] : ui.itemsTouching(panelMin, panelMax)) {
          EXPECT_GE(rect.Min.x, panelMin.x) << where << ": " << label << " " << describe(rect);
          EXPECT_LE(rect.Max.x, panelMax.x - 10.0f) << where << ": " << label << " " << describe(rect);
        }
        // For NETWORK and PROJECTS the kind loop stops after the first kind.
        if (tab != RightTab::Properties) break;  // the node's kind shows only there
      }
    }
  }
}

// Runs each ScreenLayout TEST_P under the prefix ProgramFont, once per font size.
INSTANTIATE_TEST_SUITE_P(ProgramFont, ScreenLayout, ::testing::ValuesIn(kFontSizes));

// 720 px is the least the window may be; a larger font asks for more, and
// the widest it asks for still fits a 900 px window.
TEST(ScreenLayout, MinimumWidthFollowsTheFont) {
  // Only this harness checks that the font is installed; the large one relies on the same check.
  UiHarness small(ImVec2(1500, 820), {}, test::kSmallestProgramFont);
  if (!small.hasProgramFont()) GTEST_SKIP() << "the program's font is not installed: " << test::kProgramFontPath;
  small.frame(2);
  // Exact equality: at the smallest font the minimum is the 720 px floor itself.
  EXPECT_EQ(small.editor().minimumWindowWidth(), 720.0f);
  UiHarness large(ImVec2(1500, 820), {}, test::kLargestProgramFont);
  large.frame(2);
  EXPECT_GT(large.editor().minimumWindowWidth(), 720.0f);
  EXPECT_LE(large.editor().minimumWindowWidth(), 900.0f);
}

// The tab bar stays where it is while the NETWORK tab's content scrolls.
TEST(ScreenLayout, NetworkContentScrollsUnderFixedTabs) {
  // Default font and a 700 px tall window, shorter than the 820 px used above.
  UiHarness ui(ImVec2(1500, 700));
  ui.editor().view.requestedTab = RightTab::Network;
  ui.frame(3);
  ImVec2 tabMin, tabMax, buttonBefore, unused;
  ASSERT_TRUE(ui.itemRect("NETWORK", tabMin, tabMax));
  ASSERT_TRUE(ui.itemRect("RESET DRIVER STATS", buttonBefore, unused));
  // The pointer is placed just inside the button so the wheel applies to the scrolling content.
  ui.moveMouse(ImVec2(buttonBefore.x + 5, buttonBefore.y + 5));
  // A negative wheel moves content up, so the button's y must drop by more than 20 px.
  ui.wheel(-2);
  ui.frame(2);
  ImVec2 tabMinAfter, tabMaxAfter, buttonAfter;
  ASSERT_TRUE(ui.itemRect("NETWORK", tabMinAfter, tabMaxAfter));
  // The tab's top must not move at all.
  EXPECT_EQ(tabMinAfter.y, tabMin.y);
  ASSERT_TRUE(ui.itemRect("RESET DRIVER STATS", buttonAfter, unused));
  EXPECT_LT(buttonAfter.y, buttonBefore.y - 20) << "the content did not scroll";
  // What scrolls away goes under the tabs, not over them.
  ImVec2 contentMin, contentMax;
  ASSERT_TRUE(ui.windowRect("##NetworkContent", contentMin, contentMax));
  // The scrolling window starts at or below the tab bar's bottom, so scrolled content is clipped
  // beneath the tabs.
  EXPECT_GE(contentMin.y, tabMaxAfter.y);
}

}  // namespace
}  // namespace rivulo

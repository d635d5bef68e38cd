/*
 * Tests the event log and the frame layout through a UI harness. It covers the nine lines written
 * at start-up, the Clear button, and scrolling that keeps a whole top line while following the
 * newest line. It also covers the region sizes chosen for a viewport and the smallest viewport
 * that draws.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "app/editor.h"
#include "app/frame_layout.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

TEST(EventLog, StartupWritesNineLinesAtTimeZero) {
  test::UiHarness ui;
  const auto& log = ui.editor().eventLog.entries();
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log.front().text, "interface ready.");
  EXPECT_EQ(log[1].text, "Live network monitor started. Default ping target: 8.8.8.8.");
  EXPECT_EQ(log.back().text, "v1.0.5 loaded Modules");
  // Every start-up line carries time zero, shown as the ten characters "[0000.00] ".
  for (const LogEntry& entry : log) EXPECT_EQ(formatLogLine(entry).substr(0, 10), "[0000.00] ");
}

TEST(EventLog, ClearEmptiesThePanelAndLogsNothing) {
  test::UiHarness ui;
  ui.frame(2);
  ui.click(ui.itemCenter("Clear"));
  EXPECT_TRUE(ui.editor().eventLog.empty());
}

// Following the newest line, the log starts with a whole line too, with or
// without a line long enough to need the horizontal scrollbar.
TEST(EventLog, FollowingTheNewestLineShowsAWholeTopLine) {
  for (bool longLine : {false, true}) {
    // Three window heights, each run with and without a 400-character line that brings up the
    // horizontal scrollbar.
    for (float height : {700.0f, 713.0f, 760.0f}) {
      test::UiHarness ui(ImVec2(1200, height));
      for (int i = 0; i < 60; ++i) ui.editor().addLog("line " + std::to_string(i));
      if (longLine) ui.editor().addLog(std::string(400, 'x'));
      ui.frame(4);
      const ImGuiWindow* list = ui.findWindow("##LogScroll");
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->ScrollbarX, longLine);
      const float pitch = ImGui::GetTextLineHeightWithSpacing();
      EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y) << "follows the newest line";
      // A scroll offset that is a whole number of line pitches puts a full line at the top; fmod
      // near zero checks that.
      EXPECT_NEAR(std::fmod(list->Scroll.y, pitch), 0.0f, 0.01f)
          << "height " << height << (longLine ? ", long line" : "");
    }
  }
}

TEST(FrameLayout, RegionSizesForAViewport) {
  PanelSizes small = panelSizesFor(720, 480);
  EXPECT_FLOAT_EQ(small.sidebarWidth, 184.0f);
  EXPECT_FLOAT_EQ(small.propertiesWidth, 258.0f);
  EXPECT_FLOAT_EQ(small.bottomHeight, 116.0f);
  PanelSizes mid = panelSizesFor(1200, 700);
  EXPECT_FLOAT_EQ(mid.sidebarWidth, 198.0f);
  EXPECT_FLOAT_EQ(mid.propertiesWidth, 282.0f);
  EXPECT_FLOAT_EQ(mid.bottomHeight, 133.0f);
  PanelSizes big = panelSizesFor(2400, 1400);
  EXPECT_FLOAT_EQ(big.sidebarWidth, 228.0f);
  EXPECT_FLOAT_EQ(big.propertiesWidth, 326.0f);
  EXPECT_FLOAT_EQ(big.bottomHeight, 168.0f);
  // Both arguments matter: 326 gives 230 at 700 and 280 at 1000, while 258 at 1000 stays at 258
  // rather than the 280 that 326 gets.
  EXPECT_FLOAT_EQ(activityWidthFor(326, 700), 230.0f);
  EXPECT_FLOAT_EQ(activityWidthFor(326, 1000), 280.0f);
  EXPECT_FLOAT_EQ(activityWidthFor(258, 1000), 258.0f);
}

TEST(FrameLayout, TooSmallAViewportDrawsNothing) {
  // 319 wide draws nothing at all; at 320 by 240 the panels are drawn and Clear appears.
  test::UiHarness ui(ImVec2(319, 600));
  ui.frame(2);
  EXPECT_FALSE(ui.hasItem("Clear"));
  ui.setDisplaySize(ImVec2(320, 240));
  ui.frame(2);
  EXPECT_TRUE(ui.hasItem("Clear"));
}

}  // namespace
}  // namespace rivulo

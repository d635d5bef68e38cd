/*
 * Drives the editor's top bar through a UiHarness that runs real frames and synthesises clicks,
 * typing, key taps, hovers and drags, then checks the editor state, log lines and item rectangles
 * that result. Each test builds its own harness and runs frame(2) first, so that the bar's items
 * exist and have rectangles before itemCenter or itemRect looks them up. Tests that need a packet
 * driver or a window pass EditorServices into the harness. FakeNetwork records each driver open,
 * and FakeWindowActions records minimise, maximise, restore, move and close calls. WindowedUi ties
 * a harness to its own fake window.
 */
#include <gtest/gtest.h>

#include "app/editor.h"
#include "tests/support/fake_packet_driver.h"
#include "tests/support/fake_window_actions.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

using test::FakeWindowActions;
using test::UiHarness;

// Each mode button, clicked while a wire is half drawn from node 7, must set the mode and also
// reset wireStartNodeId to -1. Select is listed twice, so clicking the mode already in force is
// covered too.
TEST(TopBar, ModeButtonsSetTheModeAndCancelAHalfDrawnWire) {
  UiHarness ui;
  ui.frame(2);
  const struct {
    const char* label;
    EditMode mode;
  } cases[] = {{"Out Wire", EditMode::WireOut},
               {"In Wire", EditMode::WireIn},
               {"Delete", EditMode::Delete},
               {"Select", EditMode::Select},
               {"Select", EditMode::Select}};
  for (const auto& c : cases) {
    // The wire is begun again before every click, because the previous click has already cancelled
    // it.
    ui.editor().graph.beginWire(7);
    ui.click(ui.itemCenter(c.label));
    EXPECT_EQ(ui.editor().view.editMode, c.mode) << c.label;
    EXPECT_EQ(ui.editor().graph.wireStartNodeId(), -1) << c.label;
  }
}

// 1179 and 1180 sit on either side of the compact threshold. One pixel narrower, Start shrinks
// from 72 to 61, the timer from 78 to 70, and the first mode button moves from x 190 to 160.
TEST(TopBar, CompactWidthsBelow1180) {
  // The root window's padding takes 10 px on each side of the bar.
  const struct {
    float barWidth;
    float start, timer, indicatorFromRight, firstModeX;
  } cases[] = {{1179, 61, 70, 292, 160}, {1180, 72, 78, 322, 190}};
  for (const auto& c : cases) {
    // The harness window is the bar width plus the root window's 2 x 10 px padding, so 1180 gives
    // a 1200 px window.
    UiHarness ui(ImVec2(c.barWidth + 20, 800));
    ui.frame(2);
    ImVec2 gripMin, gripMax, min, max;
    ASSERT_TRUE(ui.itemRect("##WindowDragGrip", gripMin, gripMax));
    // Positions below are measured from the bar's left edge, taken as 7 px left of the grip, not
    // from the window.
    const float barLeft = gripMin.x - 7;
    ASSERT_TRUE(ui.itemRect("Start", min, max));
    EXPECT_FLOAT_EQ(max.x - min.x, c.start) << c.barWidth;
    // The timer is looked up by its full label, shown text and the stable ### id together.
    ASSERT_TRUE(ui.itemRect("00:00:00###SimulationTimer", min, max));
    // Never narrower than the bar's size, wider where the font needs it.
    const float timerText = ImGui::CalcTextSize("00:00:00").x + 2 * ImGui::GetStyle().FramePadding.x;
    EXPECT_FLOAT_EQ(max.x - min.x, std::max(c.timer, timerText)) << c.barWidth;
    ASSERT_TRUE(ui.itemRect("IDLE", min, max));
    // IDLE is placed from the right: at 1180 its left edge is 1180 - 322 = 858 px from the bar's
    // left.
    EXPECT_FLOAT_EQ(min.x - barLeft, c.barWidth - c.indicatorFromRight) << c.barWidth;
    ASSERT_TRUE(ui.itemRect("Select", min, max));
    EXPECT_FLOAT_EQ(min.x - barLeft, c.firstModeX) << c.barWidth;
  }
}

// Clicking LIGHT while already light still logs, so two clicks give two identical lines and
// darkTheme stays false.
TEST(TopBar, ThemeButtonsSwitchAndLogEveryClick) {
  UiHarness ui;
  ui.frame(2);
  ui.click(ui.itemCenter("##LightTheme"));
  EXPECT_FALSE(ui.editor().view.darkTheme);
  ui.click(ui.itemCenter("##LightTheme"));
  EXPECT_EQ(ui.logCount("Theme switched to LIGHT."), 2);
  ui.click(ui.itemCenter("##DarkTheme"));
  EXPECT_TRUE(ui.editor().view.darkTheme);
  EXPECT_EQ(ui.lastLog(), "Theme switched to DARK.");
}

// The field is submitted only while the mode is Custom. Its text outlives the switch away, both in
// view.customFilter and in the choice's customText.
TEST(TopBar, CustomFilterFieldShowsOnlyForCustomAndKeepsItsText) {
  UiHarness ui;
  ui.frame(2);
  EXPECT_FALSE(ui.hasItem("##CustomFilter"));
  Simulation& simulation = ui.editor().simulation;
  simulation.setFilterChoice({FilterMode::Custom, ""});
  // A frame is needed after setFilterChoice before hasItem can see the newly submitted field.
  ui.frame();
  ASSERT_TRUE(ui.hasItem("##CustomFilter"));
  ui.click(ui.itemCenter("##CustomFilter"));
  ui.typeText("udp");
  EXPECT_EQ(simulation.filterText(), "udp");
  FilterChoice choice = simulation.filterChoice();
  choice.mode = FilterMode::Tcp;
  simulation.setFilterChoice(choice);
  ui.frame();
  EXPECT_FALSE(ui.hasItem("##CustomFilter"));
  EXPECT_STREQ(ui.editor().view.customFilter, "udp");
  EXPECT_EQ(simulation.filterChoice().customText, "udp");
}

// The custom filter is parsed as it is typed: while it does not parse, the
// parser's message with its position hangs under the field, and Start is
// refused with that very text before any driver is opened.
TEST(TopBar, CustomFilterIsCheckedAsItIsTyped) {
  auto packets = test::FakeNetwork::create();
  EditorServices services;
  services.packetDrivers = packets->factory();
  UiHarness ui(ImVec2(1600, 900), std::move(services));
  ui.frame(2);
  // The FILTER combo is opened and a frame run so that its Custom choice exists to be clicked.
  ui.click(ui.itemCenter("##Filter"));
  ui.frame();
  ui.click(ui.itemCenter("Custom"));
  ASSERT_TRUE(ui.hasItem("##CustomFilter"));
  EXPECT_EQ(ui.editor().simulation.filterChoice().mode, FilterMode::Custom);
  ImVec2 fieldMin, fieldMax, messageMin, messageMax;
  // windowRect returns false when the problem message window is not shown at all.
  EXPECT_FALSE(ui.windowRect("##CustomFilterProblem", messageMin, messageMax)) << "an empty filter takes everything";

  ui.click(ui.itemCenter("##CustomFilter"));
  ui.typeText("tcp and");
  // Compared whole, position included, because Start must repeat exactly this text.
  const std::string problem = "Invalid filter at 8: expected a field, a number or \"(\"";
  EXPECT_EQ(ui.editor().simulation.filterError(), problem);
  ASSERT_TRUE(ui.itemRect("##CustomFilter", fieldMin, fieldMax));
  ASSERT_TRUE(ui.windowRect("##CustomFilterProblem", messageMin, messageMax));
  // The message starts at the field's left edge, below its bottom and within 12 px of it.
  EXPECT_EQ(messageMin.x, fieldMin.x);
  EXPECT_GT(messageMin.y, fieldMax.y);
  EXPECT_LT(messageMin.y, fieldMax.y + 12);

  ui.click(ui.itemCenter("Start"));
  EXPECT_EQ(ui.lastLog(), "Could not start active simulation: " + problem);
  EXPECT_FALSE(ui.editor().simulation.active());
  // No recorded opens shows the refusal comes before the driver factory is used.
  EXPECT_TRUE(packets->opens().empty());

  // Mended, the message goes and Start runs the text as typed.
  ui.click(ui.itemCenter("##CustomFilter"));
  // End puts the caret after "tcp and", so " udp" is appended wherever the click put it.
  ui.tapKey(ImGuiKey_End);
  ui.typeText(" udp");
  EXPECT_EQ(ui.editor().simulation.filterError(), "");
  EXPECT_FALSE(ui.windowRect("##CustomFilterProblem", messageMin, messageMax));
  ui.click(ui.itemCenter("Start"));
  ASSERT_TRUE(ui.editor().simulation.active()) << ui.lastLog();
  ASSERT_EQ(packets->opens().size(), 1u);
  EXPECT_EQ(packets->opens()[0].filter, "tcp and udp");
  // A frame runs before Stop so that the Stop label is on screen to be found, leaving no running
  // simulation behind.
  ui.frame();
  ui.click(ui.itemCenter("Stop"));
}

// Hovering the top bar's controls and the FILTER choices explains them.
TEST(TopBar, ControlsExplainThemselvesOnHover) {
  UiHarness ui;
  ui.frame(2);
  ImVec2 min, max;
  // The mouse leaves to (0, 0) between items so each hover starts fresh and the tooltip seen
  // belongs to the new item.
  for (const char* label : {"Select", "Out Wire", "In Wire", "Delete", "Start", "IDLE", "##Filter", "##LightTheme"}) {
    ui.moveMouse(ImVec2(0, 0));
    ui.moveMouse(ui.itemCenter(label));
    ui.frame();
    EXPECT_TRUE(ui.windowRect("##Tooltip_00", min, max)) << label;
  }
  // The FILTER popup is opened and a frame run so its choices can be hovered.
  ui.click(ui.itemCenter("##Filter"));
  ui.frame();
  for (const char* choice : {"All", "UDP", "Outbound", "Custom"}) {
    ui.moveMouse(ui.itemCenter(choice));
    ui.frame();
    EXPECT_TRUE(ui.windowRect("##Tooltip_00", min, max)) << choice;
  }
}

// SCOPE: routed devices need their interface, chosen from the machine's
// interfaces as listed when the list opens; Start opens the driver for them.
TEST(TopBar, ScopeChoosesRoutedDevicesAndTheirInterface) {
  // listInterfaces counts its calls and gives wlan0 on the first and usb0 after, so the test can
  // tell whether the list is fetched again.
  auto packets = test::FakeNetwork::create();
  int listed = 0;
  EditorServices services;
  services.packetDrivers = packets->factory();
  services.listInterfaces = [&listed] {
    ++listed;
    return std::vector<std::string>{"eth0", listed == 1 ? "wlan0" : "usb0"};
  };
  UiHarness ui(ImVec2(1600, 900), std::move(services));
  ui.frame(2);
  // The interface field is absent until the scope is Routed devices.
  EXPECT_FALSE(ui.hasItem("##GatewayInterface"));
  ui.click(ui.itemCenter("##Scope"));
  ui.frame();
  ui.click(ui.itemCenter("Routed devices"));
  EXPECT_EQ(ui.lastLog(), "Simulation scope set to: Routed devices.");
  ASSERT_TRUE(ui.hasItem("##GatewayInterface"));

  // Without an interface Start says what is missing.
  ui.click(ui.itemCenter("Start"));
  EXPECT_EQ(ui.lastLog(),
            "Could not start active simulation: Choose the interface the routed devices are on (SCOPE) before "
            "starting.");
  EXPECT_FALSE(ui.editor().simulation.active());

  ui.click(ui.itemCenter("##GatewayInterface"));
  ui.frame();
  // wlan0 comes from the listing made when the field opened.
  ASSERT_TRUE(ui.hasItem("wlan0"));
  ui.click(ui.itemCenter("wlan0"));
  EXPECT_EQ(ui.lastLog(), "Simulation scope set to: Routed devices via wlan0.");
  EXPECT_EQ(ui.editor().monitor.chosenInterface(), "wlan0");
  // Opened again, the list is asked for again: a tether may have come up.
  ui.click(ui.itemCenter("##GatewayInterface"));
  ui.frame();
  // Two calls after two openings: the list is fetched on each opening, not kept.
  EXPECT_EQ(listed, 2);
  EXPECT_TRUE(ui.hasItem("usb0"));
  // Escape closes the list without changing the chosen wlan0.
  ui.tapKey(ImGuiKey_Escape);

  ui.click(ui.itemCenter("Start"));
  ASSERT_TRUE(ui.editor().simulation.active()) << ui.lastLog();
  ASSERT_EQ(packets->opens().size(), 1u);
  // The driver's scope carries the interface chosen in the bar.
  EXPECT_EQ(packets->opens()[0].params.scope, (DriverScope{false, "wlan0"}));
  ui.frame();
  ui.click(ui.itemCenter("Stop"));
  EXPECT_FALSE(ui.editor().simulation.active());

  // Back to this machine: the monitor shows the totals only, as before.
  ui.click(ui.itemCenter("##Scope"));
  ui.frame();
  ui.click(ui.itemCenter("This machine"));
  EXPECT_EQ(ui.lastLog(), "Simulation scope set to: This machine.");
  // Choosing This machine clears the chosen interface to an empty string.
  EXPECT_EQ(ui.editor().monitor.chosenInterface(), "");
  ui.frame();
  EXPECT_FALSE(ui.hasItem("##GatewayInterface"));
}

// ui is built from a lambda that stores &window, which works only because window is declared first
// and so is constructed first.
struct WindowedUi {
  FakeWindowActions window;
  UiHarness ui{ImVec2(1600, 900), [this] {
                 EditorServices services;
                 services.window = &window;
                 return services;
               }()};
};

// A 2 px press stays a click; a 40 x 10 drag moves the window by exactly that offset from its
// restored rectangle.
TEST(TopBar, GripMovesTheWindowOnlyPastThreeRestoredPixels) {
  WindowedUi w;
  w.ui.frame(2);
  const ImVec2 grip = w.ui.itemCenter("##WindowDragGrip");

  // A press that moves 2 px is a click, not a drag.
  w.ui.drag(grip, ImVec2(grip.x + 2, grip.y), 2);
  EXPECT_TRUE(w.window.moves.empty());

  // Half a second apart, so that two presses are never taken for a double click.
  w.ui.frame(30);
  w.ui.drag(grip, ImVec2(grip.x + 40, grip.y + 10), 4);
  EXPECT_FALSE(w.window.maximized);
  ASSERT_FALSE(w.window.moves.empty());
  // The move target is the window's own rect plus the mouse delta, e.g. left + 40.
  EXPECT_EQ(w.window.moves.back().x, w.window.rect.left + 40);
  EXPECT_EQ(w.window.moves.back().y, w.window.rect.top + 10);

  // A maximised window stays put; a double click on the grip restores it.
  w.window.moves.clear();
  // Maximised is set on the fake directly; the drag that follows must leave moves empty.
  w.window.maximized = true;
  w.ui.frame(30);
  w.ui.drag(grip, ImVec2(grip.x + 40, grip.y + 10), 4);
  EXPECT_TRUE(w.window.moves.empty());
  w.ui.frame(30);
  // Double clicks toggle: the first restores, counted once in restoreCalls, and the second
  // maximises again.
  w.ui.doubleClick(grip);
  EXPECT_FALSE(w.window.maximized);
  EXPECT_EQ(w.window.restoreCalls, 1);
  w.ui.frame(30);
  w.ui.doubleClick(grip);
  EXPECT_TRUE(w.window.maximized);
}

TEST(TopBar, WindowButtons) {
  WindowedUi w;
  w.ui.frame(2);
  w.ui.click(w.ui.itemCenter("##WinMin"));
  EXPECT_EQ(w.window.minimizeCalls, 1);
  // WinMax toggles, so the second click restores.
  w.ui.click(w.ui.itemCenter("##WinMax"));
  EXPECT_TRUE(w.window.maximized);
  w.ui.click(w.ui.itemCenter("##WinMax"));
  EXPECT_FALSE(w.window.maximized);
  w.ui.click(w.ui.itemCenter("##WinClose"));
  EXPECT_EQ(w.window.closeCalls, 1);
}

// Without services.window every window control and the grip drag do nothing, and the close button
// does not request quitting.
TEST(TopBar, WindowActionsAreSkippedWithoutAWindow) {
  UiHarness bare;
  bare.frame(2);
  for (const char* label : {"##WinMin", "##WinMax", "##WinClose"}) bare.click(bare.itemCenter(label));
  bare.drag(bare.itemCenter("##WindowDragGrip"), ImVec2(400, 300));
  EXPECT_FALSE(bare.editor().quitRequested());
}

}  // namespace
}  // namespace rivulo

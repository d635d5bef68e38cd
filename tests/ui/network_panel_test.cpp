// The NETWORK tab: the ping target, the driver's buttons and the module
// activity sampled from the engine's counters.
#include <gtest/gtest.h>

#include <cstring>

#include "app/editor.h"
#include "core/text.h"
#include "tests/support/fake_packet_driver.h"
#include "tests/support/graph_fixtures.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

TEST(NetworkPanel, TargetButtonsAndDriverStart) {
  test::UiHarness ui(ImVec2(1600, 900));
  ui.editor().view.requestedTab = RightTab::Network;
  ui.frame(3);
  copyToBuffer(ui.editor().view.targetInput, "   ");
  ui.click(ui.itemCenter("APPLY"));
  EXPECT_EQ(ui.lastLog(), "Ping target cannot be empty.");
  ui.click(ui.itemCenter("1.1.1.1"));
  EXPECT_EQ(ui.lastLog(), "Ping target changed to 1.1.1.1.");
  EXPECT_STREQ(ui.editor().view.targetInput, "1.1.1.1");
  EXPECT_EQ(ui.editor().monitor.target(), "1.1.1.1");
  // Without a packet driver the passive monitor cannot start; the reason is logged.
  ui.click(ui.itemCenter("START MONITOR"));
  EXPECT_EQ(ui.lastLog().rfind("Passive monitor failed: ", 0), 0u) << ui.lastLog();
  EXPECT_GT(ui.lastLog().size(), std::strlen("Passive monitor failed: "));
  EXPECT_FALSE(ui.editor().simulation.engine().isRunning());
}

TEST(NetworkPanel, PassiveMonitorStartsAndStops) {
  auto packets = test::FakeNetwork::create();
  EditorServices services;
  services.packetDrivers = packets->factory();
  test::UiHarness ui(ImVec2(1600, 900), std::move(services));
  ui.editor().view.requestedTab = RightTab::Network;
  ui.frame(3);
  ui.click(ui.itemCenter("START MONITOR"));
  EXPECT_EQ(ui.lastLog(), "Passive monitor started with filter: true");
  EXPECT_EQ(ui.editor().simulation.engine().currentMode(), EngineMode::PassiveMonitor);
  ASSERT_EQ(packets->opens().size(), 1u);
  EXPECT_EQ(packets->opens()[0].mode, DriverMode::PassiveMonitor);

  ui.editor().monitor.setPingTimeout(9000);
  ui.frame();  // the button now reads STOP DRIVER
  ui.click(ui.itemCenter("STOP DRIVER"));
  EXPECT_EQ(ui.lastLog(), "NFQUEUE stopped. Any held packets were flushed.");
  EXPECT_FALSE(ui.editor().simulation.engine().isRunning());
  EXPECT_EQ(ui.editor().monitor.pingTimeout(), 1500u);
  ui.frame();
  EXPECT_TRUE(ui.hasItem("START MONITOR"));
}

// The activity rates follow the engine's counters on the GUI clock.
TEST(ModuleActivity, SmoothedRatesScaleAndCounterReset) {
  auto packets = test::FakeNetwork::create();
  EditorServices services;
  services.packetDrivers = packets->factory();
  test::UiHarness ui(ImVec2(1600, 900), std::move(services));
  Editor& editor = ui.editor();
  // PC -IN-> Block -IN-> Router: every inbound packet is blocked.
  GraphContents graph;
  graph.nodes = {test::makeNode(1, NodeType::PC), test::makeNode(2, NodeType::Block),
                 test::makeNode(3, NodeType::Router)};
  graph.connections = {{1, 1, 2, WireDirection::Inbound}, {2, 2, 3, WireDirection::Inbound}};
  editor.graph.replace(graph);
  editor.view.requestedTab = RightTab::Network;
  ASSERT_TRUE(editor.startSimulation()) << editor.simulation.engine().stats().lastError;
  const ModuleActivity& activity = editor.simulation.activity();
  ui.frame(1, 0.25f);  // baseline
  auto feed = [&](int count) {
    for (int i = 0; i < count; ++i) packets->feed(static_cast<uint32_t>(i), false);
    ASSERT_TRUE(packets->waitIdle());
  };
  const int blocked = 4;  // index of BLOCKED

  feed(100);
  ui.frame(1, 0.1f);  // too soon after the baseline: no sample
  EXPECT_EQ(activity.rates()[blocked], 0.0f);
  ui.frame(1, 0.15f);  // 100 packets in 0.25 s = 400/s, smoothed to 220
  EXPECT_NEAR(activity.rates()[blocked], 220.0f, 0.01f);
  EXPECT_EQ(activity.scale(), 500.0f);  // 1.15 x 220 = 253 rounds up to the next nice step
  ui.frame(1, 0.25f);                   // quiet: 0.45 x 220 = 99
  EXPECT_NEAR(activity.rates()[blocked], 99.0f, 0.01f);
  EXPECT_FLOAT_EQ(activity.scale(), 470.0f);

  // A counter reset under the sampler: the new count is the delta, not a wrap.
  editor.simulation.engine().resetCounters();
  feed(10);
  ui.frame(1, 0.25f);
  EXPECT_NEAR(activity.rates()[blocked], 0.45f * 99.0f + 0.55f * 40.0f, 0.01f);

  ui.click(ui.itemCenter("RESET DRIVER STATS"));
  EXPECT_EQ(editor.simulation.engine().stats().blockedActivity, 0u);
  EXPECT_EQ(activity.rates()[blocked], 0.0f);
  EXPECT_EQ(activity.scale(), 100.0f);
  EXPECT_EQ(activity.lastSampleTime(), 0.0);
  editor.stopSimulation();
}

}  // namespace
}  // namespace rivulo

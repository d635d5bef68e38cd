/*
 * Drives the editor's active simulation through a UI harness backed by a fake packet network. The
 * tests check start and stop, the shown timer, and the per-frame hand-off of resolved effects to
 * the engine. They also check filter and scope changes made while the simulation is live and while
 * it is idle. Each SimulationTest builds one FakeNetwork and a 1600 x 900 harness whose editor
 * gets that network's driver factory, so net->opens(), sent() and feed() observe and drive the
 * same driver the editor uses. LiveChoiceTest builds on this by leaving a live run with two
 * outbound packets held behind a 20 s latency. Log lines are compared as exact text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/editor.h"
#include "tests/support/driver_texts.h"
#include "tests/support/fake_packet_driver.h"
#include "tests/support/graph_fixtures.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

using test::makeNode;

// The exact log line for a successful start; logCount of it proves that a start happened once, or
// not at all.
const char* const kStarted = "ACTIVE simulation started. Timer reset to 00:00:00.";
// The exact log line for a stop, which the tests expect even when the simulation was already idle.
const char* const kStopped = "Simulation stopped. Timer paused and held packets were flushed.";

// Formats the editor's shown simulation time into a zero-filled 32-byte buffer and returns it as
// text such as "00:01:15", so tests compare times as strings.
std::string shown(const Editor& editor) {
  char buffer[32] = {};
  formatSimulationTime(editor.simulation.shownTime(), buffer, sizeof(buffer));
  return buffer;
}

// With a null network, packetDrivers stays as EditorServices leaves it, which the "no driver"
// failed-start case relies on; autoload is switched off for every harness built here.
EditorServices withDriver(const std::shared_ptr<test::FakeNetwork>& net) {
  EditorServices services;
  if (net) services.packetDrivers = net->factory();
  services.openAutoload = false;
  return services;
}

// Base fixture: one fake network shared by the editor's driver factory and the test's own
// assertions.
class SimulationTest : public ::testing::Test {
 protected:
  // Declared before ui because members initialise in declaration order, so the network exists when
  // withDriver(net) runs for the harness.
  std::shared_ptr<test::FakeNetwork> net = test::FakeNetwork::create();
  test::UiHarness ui{ImVec2(1600, 900), withDriver(net)};
  Editor& editor = ui.editor();
};

TEST_F(SimulationTest, StartOpensThePipelineWithTheChosenFilter) {
  // The Tcp choice is expected to reach the driver as the filter text "tcp".
  editor.simulation.setFilterChoice({FilterMode::Tcp, ""});
  ui.frame();
  EXPECT_TRUE(editor.startSimulation());
  EXPECT_TRUE(editor.simulation.active());
  EXPECT_TRUE(editor.simulation.engine().isPipelineActive());
  // A single open proves that start opened the pipeline exactly once.
  ASSERT_EQ(net->opens().size(), 1u);
  EXPECT_EQ(net->opens()[0].filter, "tcp");
  EXPECT_EQ(ui.logCount(kStarted), 1);

  // A second start while LIVE changes nothing and says nothing.
  ui.frame(3, 0.5f);
  // Captured after three half-second frames (1.5 s, shown as 00:00:01), so a restart that reset
  // the timer would show 00:00:00 and differ.
  const std::string time = shown(editor);
  size_t lines = editor.eventLog.size();
  // Starting again while live still reports success.
  EXPECT_TRUE(editor.startSimulation());
  EXPECT_EQ(shown(editor), time);
  EXPECT_EQ(editor.eventLog.size(), lines);
  EXPECT_EQ(net->opens().size(), 1u);
}

TEST_F(SimulationTest, TimerCountsWhileLiveAndPausesOnStop) {
  ui.frame();
  editor.toggleSimulation();
  ASSERT_TRUE(editor.simulation.active());
  EXPECT_EQ(shown(editor), "00:00:00");
  ui.frame(2, 37.7f);  // 75.4 s
  // The shown time drops the fraction: 75.4 s is 1 min 15.4 s, shown as 00:01:15.
  EXPECT_EQ(shown(editor), "00:01:15");

  editor.toggleSimulation();
  EXPECT_FALSE(editor.simulation.active());
  EXPECT_FALSE(editor.simulation.engine().isRunning());
  EXPECT_EQ(ui.lastLog(), kStopped);
  // Thirty more seconds of frames after the stop must leave the paused 00:01:15 untouched.
  ui.frame(3, 10.0f);
  EXPECT_EQ(shown(editor), "00:01:15");

  // A fresh start resets the paused timer to zero rather than resuming it.
  ASSERT_TRUE(editor.startSimulation());
  EXPECT_EQ(shown(editor), "00:00:00");
}

TEST_F(SimulationTest, StopRestoresTheDefaultPingTimeoutAndAlwaysLogs) {
  ui.frame();
  ASSERT_TRUE(editor.startSimulation());
  ui.frame(1, 12.0f);
  // A raised timeout set during the run; the stop is expected to put back the default 1500 ms
  // whatever was set.
  editor.monitor.setPingTimeout(30000);
  editor.stopSimulation();
  EXPECT_EQ(editor.monitor.pingTimeout(), 1500u);

  // Stopping while IDLE keeps the paused time and still logs its line.
  editor.stopSimulation();
  // The 12-second frame before the first stop is the time that stays shown.
  EXPECT_EQ(shown(editor), "00:00:12");
  // One line from each stop, the second made while already idle.
  EXPECT_EQ(ui.logCount(kStopped), 2);
}

TEST_F(SimulationTest, EveryFrameWhileLiveHandsTheResolvedPairToTheEngine) {
  // A marker value, so the test can tell whether a frame replaced the engine's effects.
  ActiveEffects stale;
  stale.inbound.latencyMs = 777;
  editor.simulation.engine().applyEffects(stale);
  ui.frame(2);
  EXPECT_EQ(editor.simulation.engine().currentEffects(), stale);  // IDLE: the engine is left alone

  ASSERT_TRUE(editor.startSimulation());
  // Stale effects are put back after the start, so the next frame must be what replaces them with
  // the resolved pair.
  editor.simulation.engine().applyEffects(stale);
  ui.frame();
  EXPECT_EQ(editor.simulation.engine().currentEffects(), editor.resolveEffects());
  EXPECT_EQ(net->opens().size(), 1u);  // no restart of the driver
}

// Edits of a live design reach the engine on the next frame without a new
// driver start, and only the module whose driving setting changed starts
// over: the Nth Drop count shows whether its state survived.
TEST_F(SimulationTest, LiveEditsReachTheEngineNextFrameAndResetOnlyTheirModule) {
  GraphContents graph;
  graph.nodes = {makeNode(1, NodeType::PC), makeNode(2, NodeType::Latency), makeNode(3, NodeType::NthDrop),
                 makeNode(4, NodeType::Throttle), makeNode(5, NodeType::Server)};
  // graph.nodes is indexed from 0, so nodes[1] is Latency node 2 (120 ms), nodes[2] is Nth Drop
  // node 3 (every 3rd) and nodes[3] is Throttle node 4 (100000 KB/s).
  graph.nodes[1].delayMs = 120;
  graph.nodes[2].dropEveryNth = 3;
  graph.nodes[3].limitKBps = 100000;
  // Wire i runs outbound from node i to node i+1 for i = 1..4, giving the chain PC -> Latency ->
  // Nth Drop -> Throttle -> Server.
  for (int32_t id = 1; id < 5; ++id) graph.connections.push_back({id, id, id + 1, WireDirection::Outbound});
  editor.graph.replace(graph);
  ui.frame();
  ASSERT_TRUE(editor.startSimulation());
  EffectConfig out = editor.simulation.engine().currentEffects().outbound;
  ASSERT_EQ(out.latencyMs, 120u);
  ASSERT_EQ(out.everyN, 3u);
  // Packet ids keep counting across feed calls, so each fed packet is distinct.
  uint32_t id = 1;
  // Feeds count leaving packets and waits for the driver to go idle; a failed ASSERT here only
  // returns from the lambda, so the test goes on.
  auto feed = [&](int count) {
    for (int i = 0; i < count; ++i) net->feed(id++, true);
    ASSERT_TRUE(net->waitIdle());
  };
  // Packets 1 and 2: neither is a third, so nothing is dropped yet.
  feed(2);

  // Changing Latency must not reset Nth Drop; its count stays at 2, so packet 3 below is the
  // dropped third.
  editor.graph.findNode(2)->delayMs = 150;
  ui.frame();
  EXPECT_EQ(editor.simulation.engine().currentEffects().outbound.latencyMs, 150u);
  feed(1);  // third packet since start
  EXPECT_EQ(editor.simulation.engine().stats().dropped, 1u);

  // 50000 KB/s reaches the engine as 50000 x 1024 = 51,200,000 bytes/s.
  editor.graph.findNode(4)->limitKBps = 50000;
  ui.frame();
  EXPECT_EQ(editor.simulation.engine().currentEffects().outbound.throttleBytesPerSecond, 50000u * 1024u);
  feed(3);  // sixth
  // Packets 4 to 6 make six since start; the sixth is dropped only if the throttle edit left the
  // Nth Drop count alone.
  EXPECT_EQ(editor.simulation.engine().stats().dropped, 2u);

  // Changing Nth Drop's own setting restarts its count: packets 7 to 9 are its first three, and
  // packet 10 is its fourth and is dropped.
  editor.graph.findNode(3)->dropEveryNth = 4;
  ui.frame();
  feed(3);  // the count starts over: none of these is the fourth
  EXPECT_EQ(editor.simulation.engine().stats().dropped, 2u);
  feed(1);
  EXPECT_EQ(editor.simulation.engine().stats().dropped, 3u);
  // Every edit was applied without reopening the driver.
  EXPECT_EQ(net->opens().size(), 1u);
}

TEST_F(SimulationTest, HeldPacketsAreSentWhenTheSimulationStops) {
  ui.frame();
  ASSERT_TRUE(editor.startSimulation());
  ActiveEffects effects;
  // A 20 s latency keeps the packet held for longer than the test runs.
  effects.outbound.latencyMs = 20000;
  editor.simulation.engine().applyEffects(effects);  // as a resolved chain would
  net->feed(1, true);
  ASSERT_TRUE(net->waitIdle());
  editor.stopSimulation();
  // Stopping sends the held packet to the driver instead of losing it.
  EXPECT_EQ(net->sent().size(), 1u);
}

// LIVE with a PC -> 20 s Latency -> Router OUT chain, two leaving packets
// held, the NETWORK tab in front.
class LiveChoiceTest : public SimulationTest {
 protected:
  void SetUp() override {
    GraphContents graph;
    graph.nodes = {makeNode(1, NodeType::PC), makeNode(2, NodeType::Latency), makeNode(3, NodeType::Router)};
    // Index 1 is Latency node 2; its 20 s delay keeps both fed packets held, which the empty
    // sent() confirms.
    graph.nodes[1].delayMs = 20000;
    graph.connections = {{1, 1, 2, WireDirection::Outbound}, {2, 2, 3, WireDirection::Outbound}};
    editor.graph.replace(graph);
    // The NETWORK tab is put in front so that frameText() shows its Filter and Scope lines.
    editor.view.requestedTab = RightTab::Network;
    ui.frame(2);
    ASSERT_TRUE(editor.startSimulation());
    net->feed(1, true);
    net->feed(2, true);
    ASSERT_TRUE(net->waitIdle());
    ASSERT_TRUE(net->sent().empty());
    ui.frame(3, 0.5f);
    // The half-second frames above move the timer off zero, and from marks the log length so that
    // newLines() holds only the lines a test itself causes.
    from = editor.eventLog.size();
  }
  std::vector<std::string> newLines() const { return editor.eventLog.textsSince(from); }
  // Each click is followed by a frame so the harness acts on it: the first click opens the combo
  // and the second picks the item.
  void chooseInCombo(const char* combo, const char* item) {
    ui.click(ui.itemCenter(combo));
    ui.frame();
    ui.click(ui.itemCenter(item));
    ui.frame();
  }
  // The filter text of the driver's most recent open.
  std::string lastFilterOpened() const { return net->opens().back().filter; }

  size_t from = 0;
};

TEST_F(LiveChoiceTest, AFilterChosenWhileLiveIsInForceAtOnce) {
  const std::string time = shown(editor);
  chooseInCombo("##Filter", "UDP");
  ASSERT_EQ(net->opens().size(), 2u);
  EXPECT_EQ(lastFilterOpened(), "udp");
  EXPECT_EQ(net->opens().back().mode, DriverMode::EffectPipeline);
  EXPECT_EQ(net->sent().size(), 2u) << "held packets are sent before the new filter";
  EXPECT_EQ(newLines(),
            (std::vector<std::string>{"Filter set to: udp. Held packets were flushed; the new filter is in force."}));
  EXPECT_TRUE(editor.simulation.active());
  // The zero-padded HH:MM:SS texts sort like the times they show, so a timer reset would fail this
  // string comparison.
  EXPECT_GE(shown(editor), time) << "the timer goes on";
  // capturedOut still holds the two packets counted before the filter change.
  EXPECT_EQ(editor.simulation.engine().stats().capturedOut, 2u) << "so do the counters";
  const std::string panel = ui.frameText();
  EXPECT_NE(panel.find("Filter: udp\n"), std::string::npos) << panel;

  // The same choice again changes nothing.
  chooseInCombo("##Filter", "UDP");
  // Choosing the filter already in force reopens nothing and adds no log line.
  EXPECT_EQ(net->opens().size(), 2u);
  EXPECT_EQ(newLines().size(), 1u);
}

// A typed filter is put in force when the field is left, not at every
// keystroke; one that does not parse leaves the running filter alone.
TEST_F(LiveChoiceTest, ATypedFilterIsPutInForceWhenTheFieldIsLeft) {
  chooseInCombo("##Filter", "Custom");  // an empty custom filter is "true", already in force
  EXPECT_EQ(net->opens().size(), 1u);
  // Typing alone opens nothing; only Enter, which leaves the field, puts tcp in force.
  ui.click(ui.itemCenter("##CustomFilter"));
  ui.typeText("tcp");
  EXPECT_EQ(net->opens().size(), 1u);
  ui.tapKey(ImGuiKey_Enter);
  ASSERT_EQ(net->opens().size(), 2u);
  EXPECT_EQ(lastFilterOpened(), "tcp");

  ui.click(ui.itemCenter("##CustomFilter"));
  // Ctrl+A selects the old text, so the typing replaces it with a filter that does not parse.
  ui.tapKey(ImGuiKey_A, ImGuiKey_LeftCtrl);
  ui.typeText("tcp and");
  ui.tapKey(ImGuiKey_Enter);
  EXPECT_EQ(net->opens().size(), 2u) << "the running pipeline is not touched";
  // The rejection carries a position detail, so only the prefix and the trailing "still in force"
  // part are matched.
  EXPECT_EQ(ui.lastLog().rfind("Filter set to: tcp and. Not applied (Packet filter rejected: at ", 0), 0u)
      << ui.lastLog();
  EXPECT_NE(ui.lastLog().find("); still in force: tcp."), std::string::npos) << ui.lastLog();
  // The engine's stats still report the old filter.
  EXPECT_EQ(editor.simulation.engine().stats().filter, "tcp");
  const std::string panel = ui.frameText();
  EXPECT_NE(panel.find("Filter: tcp\n"), std::string::npos) << panel;
}

TEST_F(LiveChoiceTest, AFilterTheDriverRefusesLeavesTheOneBeforeOrStops) {
  net->rejectFilter("udp", "not today");
  // The fake driver refuses "udp", so the opens are the start with "true", the refused udp, then
  // "true" again as the fallback.
  editor.chooseFilter({FilterMode::Udp, ""});
  ASSERT_EQ(net->opens().size(), 3u);  // udp refused, true again
  EXPECT_EQ(lastFilterOpened(), "true");
  EXPECT_TRUE(editor.simulation.engine().isPipelineActive());
  EXPECT_EQ(newLines(),
            (std::vector<std::string>{
                "Filter set to: udp. Not applied (Packet filter rejected: not today); still in force: true."}));

  // Nothing opens any more: the simulation stops and says why.
  net->failOpen(DriverError{DriverErrorKind::AccessDenied, 0, ""});
  // Reset so newLines() holds only the lines from this second choice.
  from = editor.eventLog.size();
  editor.chooseFilter({FilterMode::Tcp, ""});
  EXPECT_FALSE(editor.simulation.active());
  ASSERT_EQ(newLines().size(), 2u);
  // Only the prefix is matched because the rest comes from the error the fake driver returns.
  EXPECT_EQ(newLines()[0].rfind("Filter set to: tcp. Not applied (", 0), 0u) << newLines()[0];
  EXPECT_EQ(newLines()[1], kStopped);
}

TEST_F(LiveChoiceTest, AScopeChosenWhileLiveIsInForceOnceItIsComplete) {
  // Routed devices without a gateway interface is incomplete, so nothing is reopened and the log
  // names This machine as still in force.
  SimulationScope scope{SimulationScope::Kind::RoutedDevices, ""};
  editor.chooseScope(scope);
  EXPECT_EQ(net->opens().size(), 1u);
  EXPECT_EQ(ui.lastLog(),
            "Simulation scope set to: Routed devices. It applies once their interface is chosen; still in force: This "
            "machine.");
  // Naming the interface completes the scope: the driver reopens with scope {false, "wlan0"}, and
  // the two held packets are sent first.
  scope.gatewayInterface = "wlan0";
  editor.chooseScope(scope);
  ASSERT_EQ(net->opens().size(), 2u);
  EXPECT_EQ(net->opens().back().params.scope, (DriverScope{false, "wlan0"}));
  EXPECT_EQ(net->sent().size(), 2u);
  EXPECT_EQ(ui.lastLog(),
            "Simulation scope set to: Routed devices via wlan0. Held packets were flushed; the new scope is in force.");
  const std::string panel = ui.frameText();
  EXPECT_NE(panel.find("Scope: Routed devices via wlan0\n"), std::string::npos) << panel;
}

// IDLE, a choice waits for the next Start, and the NETWORK tab says so.
TEST_F(SimulationTest, WhileIdleTheNetworkTabShowsWhatTheNextStartUses) {
  editor.view.requestedTab = RightTab::Network;
  ui.frame(2);
  const size_t lines = editor.eventLog.size();
  // While idle, a choice is stored for the next start, with no log line and no driver open.
  editor.chooseFilter({FilterMode::Udp, ""});
  EXPECT_EQ(editor.eventLog.size(), lines);
  EXPECT_TRUE(net->opens().empty());
  const std::string panel = ui.frameText();
  EXPECT_NE(panel.find("Filter: udp (next start)"), std::string::npos) << panel;
  // Scope was never chosen, so the default This machine is shown for the next start.
  EXPECT_NE(panel.find("Scope: This machine (next start)"), std::string::npos) << panel;
}

// Each case builds its own harness with its own driver setup, and sets the custom filter "tcp and"
// and a 4000 ms ping timeout before starting.
TEST(Simulation, FailedStartLogsTheReasonAndStaysIdle) {
  struct Case {
    const char* name;
    std::shared_ptr<test::FakeNetwork> net;
    std::string reason;
  };
  auto rejecting = test::FakeNetwork::create();
  // Only this network refuses "tcp and", with a reason that the expected log line must repeat.
  rejecting->rejectFilter("tcp and", "position 8: expected a field or a value");
  const Case cases[] = {
      {"no driver", nullptr, test::kNoDriverText},
      {"bad filter", rejecting, test::filterRejectedText("position 8: expected a field or a value")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::UiHarness ui(ImVec2(1600, 900), withDriver(c.net));
    Editor& editor = ui.editor();
    editor.simulation.setFilterChoice({FilterMode::Custom, "tcp and"});
    // A non-default timeout that a failed start must leave as it is.
    editor.monitor.setPingTimeout(4000);
    ui.frame();
    EXPECT_FALSE(editor.startSimulation());
    EXPECT_EQ(ui.lastLog(), "Could not start active simulation: " + c.reason);
    EXPECT_FALSE(editor.simulation.active());
    EXPECT_EQ(editor.monitor.pingTimeout(), 4000u);
    EXPECT_EQ(ui.logCount(kStarted), 0);
  }
}

}  // namespace
}  // namespace rivulo

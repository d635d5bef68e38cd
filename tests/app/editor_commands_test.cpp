// The Editor's own commands: those that cross the graph, the projects folder,
// the monitor and the simulation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/editor.h"
#include "tests/support/fake_packet_driver.h"
#include "tests/support/graph_fixtures.h"
#include "tests/support/temp_folder.h"

namespace rivulo {
namespace {

using test::makeNode;

constexpr auto Out = WireDirection::Outbound;
constexpr auto In = WireDirection::Inbound;

// The packet driver factory comes from a fake network, so startSimulation can succeed without a
// real driver.
EditorServices withDriver(const std::shared_ptr<test::FakeNetwork>& net) {
  EditorServices services;
  services.packetDrivers = net->factory();
  return services;
}

// A ping target given at start is in force before the worker's first echo,
// so no request ever goes to the default target.
TEST(EditorStartup, FirstPingTargetReplacesTheDefaultBeforeTheWorkerStarts) {
  // The target is given through the services before the Editor is built, and both the monitor and
  // the target text field show it at once.
  EditorServices services;
  services.pingTarget = "127.0.0.1";
  Editor editor(services);
  EXPECT_EQ(editor.monitor.target(), "127.0.0.1");
  EXPECT_STREQ(editor.view.targetInput, "127.0.0.1");

  Editor plain;
  EXPECT_EQ(plain.monitor.target(), "8.8.8.8");
  EXPECT_STREQ(plain.view.targetInput, "8.8.8.8");
}

TEST(EditorCommands, SyncHandsTheEngineThePairAndSetsThePingTimeout) {
  Editor editor;
  // 1500 before any sync; the first sync, with an empty graph, already sets 2500.
  EXPECT_EQ(editor.monitor.pingTimeout(), 1500u);
  editor.syncEffects();
  EXPECT_EQ(editor.monitor.pingTimeout(), 2500u) << "no delaying effect";

  Node latency = makeNode(2, NodeType::Latency);
  latency.delayMs = 100;
  Node hold = makeNode(5, NodeType::HoldGate);
  hold.holdMs = 5000;
  GraphContents contents;
  contents.nodes = {makeNode(1, NodeType::PC), latency, makeNode(3, NodeType::Router), hold};
  // Latency node 2 is joined only by the two inbound wires and HoldGate node 5 only by the two
  // outbound ones, so the latency is expected inbound and the hold outbound.
  contents.connections = {{1, 1, 2, In}, {2, 2, 3, In}, {3, 1, 5, Out}, {4, 5, 3, Out}};
  editor.graph.replace(contents);
  editor.syncEffects();
  // 7600 equals 2500 plus the 5000 ms hold plus the 100 ms latency.
  EXPECT_EQ(editor.monitor.pingTimeout(), 7600u);
  const ActiveEffects inForce = editor.simulation.engine().currentEffects();
  // After syncEffects the engine holds exactly what resolveEffects gives for the current graph.
  EXPECT_EQ(inForce, editor.resolveEffects());
  EXPECT_EQ(inForce.inbound.latencyMs, 100u);
  EXPECT_EQ(inForce.outbound.holdMs, 5000u);

  editor.graph.findNode(2)->delayMs = 30000;
  editor.graph.findNode(2)->jitterMs = 30000;
  editor.syncEffects();
  // Two 30000 ms settings still give 30000, not a sum of them.
  EXPECT_EQ(editor.monitor.pingTimeout(), 30000u);
}

TEST(EditorCommands, ClearingStopsARunningSimulationFirst) {
  auto net = test::FakeNetwork::create();
  Editor editor(withDriver(net));
  editor.graph.addNode(NodeType::PC, {0, 0});
  ASSERT_TRUE(editor.startSimulation());
  const size_t from = editor.eventLog.size();
  // With a run going, the stop line is logged before the clear line.
  editor.clearCanvas();
  EXPECT_FALSE(editor.simulation.active());
  EXPECT_FALSE(editor.simulation.engine().isRunning());
  EXPECT_EQ(editor.eventLog.textsSince(from),
            (std::vector<std::string>{"Simulation stopped. Timer paused and held packets were flushed.",
                                      "Canvas cleared. Use Undo to restore it."}));

  // An empty canvas says so and leaves a running simulation alone.
  ASSERT_TRUE(editor.startSimulation());
  // With nothing to clear, only the empty-canvas line is logged and the run goes on.
  editor.clearCanvas();
  EXPECT_EQ(editor.eventLog.lastText(), "Canvas is already empty.");
  EXPECT_TRUE(editor.simulation.active());
  // Leaves the engine stopped when the test ends.
  editor.stopSimulation();
}

TEST(EditorCommands, ASuccessfulLoadReplacesStateInOrder) {
  test::TempFolder folder;
  const std::string path = folder.write("example.lwv", test::kWorkedExampleProject);
  auto net = test::FakeNetwork::create();
  Editor editor(withDriver(net));
  // Two adds and an undo leave one step on each history stack; the wire begun from node 1 and the
  // light theme are state the load must reset.
  editor.graph.addNode(NodeType::PC, {0, 0});
  editor.graph.addNode(NodeType::PC, {0, 0});
  editor.graph.undo();
  editor.graph.beginWire(1);
  editor.view.darkTheme = false;
  ASSERT_TRUE(editor.startSimulation());
  const size_t from = editor.eventLog.size();

  ASSERT_TRUE(editor.loadProject(path));
  // The stop line comes first, so the run ends before the graph is replaced.
  EXPECT_EQ(editor.eventLog.textsSince(from),
            (std::vector<std::string>{"Simulation stopped. Timer paused and held packets were flushed.",
                                      "Loaded project from " + path}));
  EXPECT_FALSE(editor.simulation.active());
  EXPECT_TRUE(editor.graph.canUndo());  // the load itself is a step; redo ends with it
  EXPECT_FALSE(editor.graph.canRedo());
  // -1 means no selected node and no wire in progress.
  EXPECT_EQ(editor.graph.selectedNodeId(), -1);
  EXPECT_EQ(editor.graph.wireStartNodeId(), -1);
  EXPECT_EQ(editor.graph.nodes().size(), 3u);
  EXPECT_TRUE(editor.view.darkTheme);  // the file's theme
  EXPECT_EQ(editor.projectPath(), path);
}

TEST(EditorCommands, ARefusedLoadOrSaveLeavesEverythingAsItWas) {
  test::TempFolder folder;
  Editor editor;
  editor.graph.addNode(NodeType::Cloud, {0, 0});
  editor.graph.addNode(NodeType::PC, {0, 0});
  editor.graph.undo();  // one step on each stack
  editor.view.darkTheme = false;
  // Taken before the failing calls and compared with the graph after them.
  const EditSnapshot before = editor.graph.captureSnapshot();
  // A header and a wire between nodes the file never declares; the loop expects loading it to
  // fail.
  folder.write("bad.lwv", "LINKWEAVE 3\nWIRE 1 1 2 2\n");
  // A directory under a project name, so saving to that path fails.
  std::filesystem::create_directory(folder.path() / "folder.lwv");

  for (const char* file : {"bad.lwv", "missing.lwv"}) {
    const size_t from = editor.eventLog.size();
    EXPECT_FALSE(editor.loadProject(folder.file(file)));
    // Each failure adds exactly one line, beginning with "Load failed: ".
    ASSERT_EQ(editor.eventLog.size(), from + 1);
    EXPECT_EQ(editor.eventLog.lastText().rfind("Load failed: ", 0), 0u);
  }
  const size_t from = editor.eventLog.size();
  editor.saveProject(folder.file("folder.lwv"));
  ASSERT_EQ(editor.eventLog.size(), from + 1);
  EXPECT_EQ(editor.eventLog.lastText().rfind("Save failed: ", 0), 0u);

  EXPECT_EQ(editor.graph.nodes().size(), before.nodes.size());
  EXPECT_EQ(editor.graph.nextNodeId(), before.nextNodeId);
  EXPECT_TRUE(editor.graph.canUndo());
  EXPECT_TRUE(editor.graph.canRedo());
  EXPECT_FALSE(editor.view.darkTheme);
  // A refused load or save keeps the path the editor started with.
  EXPECT_EQ(editor.projectPath(), "projects/last_project.lwv");

  // A good save takes the path and leaves the history alone.
  const std::string good = folder.file("good.lwv");
  editor.saveProject(good);
  EXPECT_EQ(editor.eventLog.lastText(), "Saved project to " + good);
  EXPECT_EQ(editor.projectPath(), good);
  EXPECT_TRUE(editor.graph.canUndo());
  EXPECT_TRUE(editor.graph.canRedo());
}

}  // namespace
}  // namespace rivulo

/*
 * Tests GraphDocument, the editable network graph: placing, wiring, deleting, duplicating and
 * clearing node cards, together with its undo history, snap grid and file bookkeeping. Each test
 * drives the document only through its public calls. It then checks the resulting nodes and
 * connections, the lines written to the shared EventLog, and how many undo or redo steps were
 * recorded. The later tests show that each history step also carries its design's file path. So
 * undo and redo can move the document between files and change whether it counts as unsaved.
 */
#include "graph/graph_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace rivulo {
namespace {

// A document on a large canvas with an empty log, so every test sees only
// the lines it caused.
class GraphDocumentTest : public ::testing::Test {
 protected:
  // The large canvas keeps clamping out of tests that place cards near the origin; tests that want
  // clamping set a smaller size themselves.
  GraphDocumentTest() { graph.setCanvasSize({2000.0f, 2000.0f}); }

  // Every line the log holds, in the order written, since textsSince(0) starts at the first entry.
  std::vector<std::string> lines() const { return log.textsSince(0); }
  void add(NodeType type, float x = 0, float y = 0) { graph.addNode(type, Vec2f{x, y}); }
  // Mimics the two clicks of the wiring tool: the first picks the start node, the second picks the
  // end and the direction the wire is drawn in.
  void wire(int32_t from, int32_t to, WireDirection direction) {
    graph.beginWire(from);
    graph.finishWire(to, direction);
  }
  // at() throws on a bad index, so a test that miscounts fails with an exception instead of
  // reading past the vector.
  const Node& node(size_t index) const { return graph.nodes().at(index); }
  // Both counts read the history directly, so tests can check whether an action recorded a step
  // and not just its visible effect.
  size_t undoSteps() const { return graph.history().undoSteps().size(); }
  size_t redoSteps() const { return graph.history().redoSteps().size(); }

  // Declared before graph so it is constructed first; graph is given a reference to it in its
  // initializer.
  EventLog log;
  GraphDocument graph{log};
};

// Ids come from a counter starting at 1, and the default name is the type's label plus the id.
// Each add selects the new node, logs one line and records one undo step. The stored type of a
// Latency node is the integer 5.
TEST_F(GraphDocumentTest, AddNodeNamesSelectsAndLogs) {
  add(NodeType::PC, 10, 10);
  add(NodeType::Latency, 10, 10);
  add(NodeType::Latency, 10, 10);
  ASSERT_EQ(graph.nodes().size(), 3u);
  EXPECT_EQ(node(2).id, 3);
  EXPECT_EQ(node(2).name, "Latency 3");
  EXPECT_EQ(node(2).type, 5);
  // A new node keeps every parameter default, whatever its kind.
  EXPECT_EQ(node(0).delayMs, 120.0f);
  EXPECT_EQ(node(0).dropPercent, 10.0f);
  // The counter stays one past the last id handed out.
  EXPECT_EQ(graph.selectedNodeId(), 3);
  EXPECT_EQ(graph.nextNodeId(), 4);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Added PC 1.", "Added Latency 2.", "Added Latency 3."}));
  EXPECT_EQ(undoSteps(), 3u);
}

// The default card is 110 by 68: on a 400 by 300 canvas its top-left corner can reach at most 290,
// 232. Snapping rounds to the 20 px grid before clamping. For example, 29 is 1.45 cells and
// becomes 20, and 31 is 1.55 cells and becomes 40. -31 snaps to -40 and is then clamped to 0. With
// snap off, a fractional 17.5 is kept.
TEST_F(GraphDocumentTest, PlacementSnapsThenClampsWithTheDefaultCardSize) {
  struct Case {
    float x, y;
    bool snap;
    Vec2f canvas;
    Vec2f expected;
  };
  const Case cases[] = {
      {29, 31, true, {2000, 2000}, {20, 40}},
      {30, 50, true, {2000, 2000}, {40, 60}},  // halves round away from zero
      {-5, 500, false, {400, 300}, {0, 232}},
      {-5, 500, true, {400, 300}, {0, 232}},
      {395, 17.5f, false, {400, 300}, {290, 17.5f}},
      {80, 80, false, {50, 40}, {0, 0}},  // canvas smaller than a card
      {-31, -29, true, {2000, 2000}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " snap " << c.snap);
    // Only switched when it differs, because a real switch also moves existing cards onto the grid
    // and records a step.
    if (graph.snapToGrid() != c.snap) graph.setSnapToGrid(c.snap);
    graph.setCanvasSize(c.canvas);
    add(NodeType::Router, c.x, c.y);
    EXPECT_EQ(graph.nodes().back().position.x, c.expected.x);
    EXPECT_EQ(graph.nodes().back().position.y, c.expected.y);
  }
}

// The log shows the rule for each attempt. A second identical wire is refused. The reversed pair 5
// -> 3, and the same pair drawn in the other direction, both count as new wires. A wire from a
// node to itself is cancelled. Connection ids are handed out only for wires actually made.
TEST_F(GraphDocumentTest, WireRules) {
  for (int i = 0; i < 5; ++i) add(NodeType::PC);
  // Cleared after setup so the expected lines begin with the first wire; steps are counted now so
  // only wiring steps are compared.
  log.clear();
  const size_t stepsBefore = undoSteps();

  wire(3, 5, WireDirection::Inbound);
  wire(3, 5, WireDirection::Inbound);
  wire(5, 3, WireDirection::Inbound);
  wire(3, 5, WireDirection::Outbound);
  wire(3, 3, WireDirection::Outbound);
  wire(1, 2, WireDirection::Outbound);

  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Wire start set to node 3.",
                         "Inbound wire: 3 -> 5.",
                         "Wire start set to node 3.",
                         "That wire already exists.",
                         "Wire start set to node 5.",
                         "Inbound wire: 5 -> 3.",
                         "Wire start set to node 3.",
                         "Outbound wire: 3 -> 5.",
                         "Wire start set to node 3.",
                         "Wire cancelled.",
                         "Wire start set to node 1.",
                         "Outbound wire: 1 -> 2.",
                     }));
  // The four wires are inbound 3 -> 5, inbound 5 -> 3, outbound 3 -> 5 and outbound 1 -> 2, so
  // index 2 is the first outbound one.
  ASSERT_EQ(graph.connections().size(), 4u);
  EXPECT_EQ(graph.connections()[0].id, 1);
  EXPECT_EQ(graph.connections()[0].direction, WireDirection::Inbound);
  EXPECT_EQ(graph.connections()[2].direction, WireDirection::Outbound);
  EXPECT_EQ(graph.connections()[3].id, 4);
  EXPECT_EQ(graph.nextConnectionId(), 5);
  // Every finish, whether it made a wire or cancelled, resets the start to -1.
  EXPECT_EQ(graph.wireStartNodeId(), -1);
  EXPECT_EQ(graph.selectedNodeId(), 1);  // the first click selects
  // Only the four real wires were undo steps.
  EXPECT_EQ(undoSteps(), stepsBefore + 4);

  // Finishing without a start does nothing rather than wiring to node -1.
  log.clear();
  graph.finishWire(2, WireDirection::Outbound);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(graph.connections().size(), 4u);

  // Escape gives up a started wire with a line; a change of tool silently.
  graph.beginWire(2);
  graph.cancelWire();
  // A second cancel with no wire started writes nothing; the expected lines hold only one "Wire
  // cancelled.".
  graph.cancelWire();
  graph.beginWire(2);
  // Clears the start without a log line, as a tool change does.
  graph.dropWireStart();
  EXPECT_EQ(graph.wireStartNodeId(), -1);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"Wire start set to node 2.", "Wire cancelled.", "Wire start set to node 2."}));
}

// Wires 1 -> 3, 3 -> 2 and 4 -> 3 touch node 3 at either end and go with it, leaving only 1 -> 2.
// beginWire(4) selected node 4 and set it as the wire start. Deleting node 3 still resets both the
// selection and the wire start to -1.
TEST_F(GraphDocumentTest, DeleteRemovesTheNodeAndEveryWireAtIt) {
  for (int i = 0; i < 4; ++i) add(NodeType::PC);
  graph.createConnection(1, 3, WireDirection::Outbound);
  graph.createConnection(3, 2, WireDirection::Inbound);
  graph.createConnection(1, 2, WireDirection::Outbound);
  graph.createConnection(4, 3, WireDirection::Outbound);
  graph.beginWire(4);
  graph.deleteNode(3);

  ASSERT_EQ(graph.nodes().size(), 3u);
  for (const Node& n : graph.nodes()) EXPECT_NE(n.id, 3);
  ASSERT_EQ(graph.connections().size(), 1u);
  EXPECT_EQ(graph.connections()[0].fromId, 1);
  EXPECT_EQ(graph.connections()[0].toId, 2);
  EXPECT_EQ(graph.selectedNodeId(), -1);
  EXPECT_EQ(graph.wireStartNodeId(), -1);
  EXPECT_EQ(log.lastText(), "Deleted node 3.");

  // Nothing selected: nothing happens, nothing is logged or recorded.
  const size_t lineCount = log.size(), steps = undoSteps();
  // Each of these needs a target: nothing is selected after the delete, and no node has id 99.
  graph.deleteSelectedNode();
  graph.duplicateSelectedNode();
  graph.toggleEnabled(99);
  EXPECT_EQ(log.size(), lineCount);
  EXPECT_EQ(undoSteps(), steps);
}

TEST_F(GraphDocumentTest, DuplicateCopiesEverythingButIdNameAndPlace) {
  add(NodeType::PC);
  add(NodeType::Latency, 100, 50);
  graph.findNode(2)->delayMs = 333.0f;
  // Disables the source so the test can check that the copy keeps the flag.
  graph.toggleEnabled(2);
  graph.selectNode(2);
  // The copy takes the next counter id (3), the name with " Copy" appended, and a place 20, 20
  // from the source (100, 50 becomes 120, 70). It also takes the source's parameters and enabled
  // flag. The selection moves to the copy.
  graph.duplicateSelectedNode();

  ASSERT_EQ(graph.nodes().size(), 3u);
  const Node& copy = graph.nodes().back();
  EXPECT_EQ(copy.id, 3);
  EXPECT_EQ(copy.name, "Latency 2 Copy");
  EXPECT_EQ(copy.position.x, 120.0f);
  EXPECT_EQ(copy.position.y, 70.0f);
  EXPECT_EQ(copy.delayMs, 333.0f);
  EXPECT_FALSE(copy.enabled);
  EXPECT_EQ(graph.selectedNodeId(), 3);
  EXPECT_EQ(graph.nextNodeId(), 4);
  EXPECT_EQ(log.lastText(), "Duplicated node 2 as node 3.");
}

TEST_F(GraphDocumentTest, DuplicateClampsWithTheCopysMeasuredSize) {
  // Ten pixels a character of the name: the copy's longer name makes it wider.
  graph.setCardSizer([](const Node& n) { return Vec2f{10.0f * static_cast<float>(n.name.size()), 86.0f}; });
  graph.setCanvasSize({400, 300});
  add(NodeType::Latency, 290, 232);  // bottom-right corner for a default card
  // The copy would sit at 310, 252; with its own 140 by 86 card it is clamped to 260, 214 rather
  // than by the default card size.
  graph.duplicateSelectedNode();
  const Node& copy = graph.nodes().back();
  EXPECT_EQ(copy.size.x, 140.0f);  // "Latency 1 Copy"
  EXPECT_EQ(copy.position.x, 400.0f - 140.0f);
  EXPECT_EQ(copy.position.y, 300.0f - 86.0f);

  // Remeasures existing cards with the installed sizer: "Latency 1" is 9 characters, so 90 wide.
  graph.refreshCardSizes();
  EXPECT_EQ(node(0).size.x, 90.0f);
}

// clear returns whether there was anything to clear. A real clear is one undo step that also
// resets the selection. Undo brings back the nodes, the wires and both id counters.
TEST_F(GraphDocumentTest, ClearAndUndoOfIt) {
  add(NodeType::PC);
  add(NodeType::Router);
  graph.createConnection(1, 2, WireDirection::Outbound);
  graph.selectNode(2);
  EXPECT_TRUE(graph.clear());
  EXPECT_TRUE(graph.nodes().empty());
  EXPECT_TRUE(graph.connections().empty());
  EXPECT_EQ(graph.selectedNodeId(), -1);
  EXPECT_EQ(log.lastText(), "Canvas cleared. Use Undo to restore it.");

  const size_t steps = undoSteps();
  // A clear on an empty canvas returns false and logs its own line, but records no step.
  EXPECT_FALSE(graph.clear());
  EXPECT_EQ(log.lastText(), "Canvas is already empty.");
  EXPECT_EQ(undoSteps(), steps);

  graph.undo();
  EXPECT_EQ(graph.nodes().size(), 2u);
  EXPECT_EQ(graph.connections().size(), 1u);
  EXPECT_EQ(graph.nextNodeId(), 3);
  EXPECT_EQ(graph.nextConnectionId(), 2);

  // Clearing resets the node id counter, so the next node is 1 again rather than 3.
  graph.clear();
  add(NodeType::Cloud);
  EXPECT_EQ(graph.nodes().back().id, 1);
}

// A drag records one step when the node first really moves. Further drag calls before endDrag add
// nothing. The x of 900 is clamped to 500 minus the card width.
TEST_F(GraphDocumentTest, DragSnapsClampsAndRecordsOneStepPerDrag) {
  add(NodeType::PC);
  graph.setCanvasSize({500, 400});
  const size_t steps = undoSteps();
  // The node already sits at 0, 0, so this drag changes nothing.
  graph.dragNode(1, {0, 0});  // no real move: nothing recorded
  EXPECT_EQ(undoSteps(), steps);
  graph.dragNode(1, {33, 47});
  graph.dragNode(1, {900, 47});
  EXPECT_EQ(undoSteps(), steps + 1);
  EXPECT_EQ(node(0).position.x, 500.0f - node(0).size.x);
  graph.endDrag();
  EXPECT_FALSE(graph.dragUndoArmed());

  // After endDrag the next real move arms and records again; the snap switch itself is one more
  // step.
  graph.setSnapToGrid(true);
  graph.dragNode(1, {33, 47});
  EXPECT_EQ(undoSteps(), steps + 3);  // the snap switch and the new drag
  // 33 and 47 are 1.65 and 2.35 cells, both rounding to 2 cells, so 40.
  EXPECT_EQ(node(0).position.x, 40.0f);
  EXPECT_EQ(node(0).position.y, 40.0f);
}

// Switching snap on moves every card onto the grid and then clamps it. Asking for the mode already
// set is still logged but records no step. Undoing the switch restores both free movement and the
// old positions.
TEST_F(GraphDocumentTest, SnapSwitchMovesCardsOntoTheGridAndLogsEveryPress) {
  graph.setCanvasSize({400, 300});
  add(NodeType::PC, 33, 47);
  // Clamped on add to 290, 232 on this 400 by 300 canvas.
  add(NodeType::PC, 395, 295);
  log.clear();
  const size_t steps = undoSteps();
  graph.setSnapToGrid(false);  // already free: logged, nothing recorded
  graph.setSnapToGrid(true);
  graph.setSnapToGrid(true);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Canvas movement: FREE.", "Canvas movement: SNAP GRID (20 px).",
                                               "Canvas movement: SNAP GRID (20 px)."}));
  EXPECT_EQ(undoSteps(), steps + 1);
  EXPECT_EQ(node(0).position.x, 40.0f);
  EXPECT_EQ(node(0).position.y, 40.0f);
  EXPECT_EQ(node(1).position.x, 290.0f);  // snapped to 300, then kept inside
  // 232 is 11.6 cells, snaps to 240, and is clamped back to 232.
  EXPECT_EQ(node(1).position.y, 232.0f);
  graph.undo();
  EXPECT_FALSE(graph.snapToGrid());
  EXPECT_EQ(node(0).position.x, 33.0f);
}

// The counter does not wrap past INT32_MAX: after two adds the last node has INT32_MAX and the
// counter stays there.
TEST_F(GraphDocumentTest, IdCountersStopAtTheTopOfTheRange) {
  GraphContents contents;
  contents.nextNodeId = INT32_MAX;
  graph.replace(contents);
  add(NodeType::PC);
  add(NodeType::PC);
  EXPECT_EQ(graph.nodes().back().id, INT32_MAX);
  EXPECT_EQ(graph.nextNodeId(), INT32_MAX);
}

TEST_F(GraphDocumentTest, ReplaceStartsAFreshHistoryAndForgetsTheSelection) {
  add(NodeType::PC);
  graph.beginWire(1);
  // Arms a wire start and a drag so the test can see replace drop them.
  graph.dragNode(1, {50, 50});
  GraphContents contents;
  Node loaded;
  loaded.id = 7;
  contents.nodes = {loaded};
  contents.nextNodeId = 8;
  contents.snapToGrid = true;
  // replace loads the contents without an undo step: the history is emptied, all gesture state is
  // reset, and snap comes from the contents.
  graph.replace(contents);
  EXPECT_EQ(graph.nodes().size(), 1u);
  EXPECT_TRUE(graph.snapToGrid());
  EXPECT_FALSE(graph.canUndo());
  EXPECT_FALSE(graph.canRedo());
  EXPECT_EQ(graph.selectedNodeId(), -1);
  EXPECT_EQ(graph.wireStartNodeId(), -1);
  EXPECT_FALSE(graph.dragUndoArmed());
}

// --- Edit history ---

TEST_F(GraphDocumentTest, UndoAndRedoMoveOneStepAtATime) {
  // Two undos leave one node and roll the id counter back with it, so the counters are part of
  // each step.
  for (int i = 0; i < 3; ++i) add(NodeType::PC);
  graph.undo();
  graph.undo();
  EXPECT_EQ(graph.nodes().size(), 1u);
  EXPECT_EQ(graph.nextNodeId(), 2);
  graph.redo();
  EXPECT_EQ(graph.nodes().size(), 2u);
  EXPECT_EQ(graph.nextNodeId(), 3);
  EXPECT_EQ(redoSteps(), 1u);
  const std::vector<std::string> all = lines();
  // Each undo or redo that does something writes one line.
  EXPECT_EQ(std::count(all.begin(), all.end(), "Undo."), 2);
  EXPECT_EQ(std::count(all.begin(), all.end(), "Redo."), 1);

  // A new step ends the redo branch.
  add(NodeType::Router);
  EXPECT_EQ(redoSteps(), 0u);
  const size_t lineCount = log.size();
  // Nothing is left to redo, so the graph and the log stay as they are.
  graph.redo();
  EXPECT_EQ(log.size(), lineCount);  // nothing to redo: silent
  EXPECT_EQ(graph.nodes().size(), 3u);
}

TEST_F(GraphDocumentTest, EmptyStacksAreSilentNoOps) {
  graph.undo();
  graph.redo();
  EXPECT_TRUE(log.empty());
}

// The history holds at most 80 steps, so the 81st add drops the oldest, the empty canvas. Each
// step stores the graph as it was before its action, so the front step holds one node. Undoing
// everything stops at one node, and all 80 undone steps can be redone.
TEST_F(GraphDocumentTest, KeepsTheNewestEightySteps) {
  for (int i = 0; i < 81; ++i) add(NodeType::PC);
  ASSERT_EQ(undoSteps(), 80u);
  // The oldest kept step is the graph after the first add.
  EXPECT_EQ(graph.history().undoSteps().front().nodes.size(), 1u);
  while (graph.canUndo()) graph.undo();
  EXPECT_EQ(graph.nodes().size(), 1u);  // the empty start is gone
  EXPECT_EQ(redoSteps(), 80u);
}

// Snap was switched on before the add, so the add's step holds snap on; only undoing the switch
// itself turns it off. Each undo also clears the selection, the wire start and any armed drag or
// property gesture.
TEST_F(GraphDocumentTest, UndoRestoresSnappingAndForgetsGestures) {
  graph.setSnapToGrid(true);
  add(NodeType::PC);
  graph.beginWire(1);
  graph.dragNode(1, {100, 100});
  // Arms a property gesture as a widget grab would, so the undo can be seen disarming it.
  graph.trackPropertyEdit(graph.captureSnapshot(), true, false);

  graph.undo();  // the drag
  graph.undo();  // the add
  EXPECT_TRUE(graph.snapToGrid());
  EXPECT_EQ(graph.selectedNodeId(), -1);
  EXPECT_EQ(graph.wireStartNodeId(), -1);
  EXPECT_FALSE(graph.dragUndoArmed());
  EXPECT_FALSE(graph.propertyEditArmed());
  graph.undo();
  EXPECT_FALSE(graph.snapToGrid());
}

// trackPropertyEdit takes three things: the snapshot captured before this frame's change, whether
// the widget began the edit this frame, and whether it ended it. The snapshot from the grab frame
// is what gets recorded, once a value has changed. Here 120 plus three changes of 10 gives 150,
// and one undo returns to 120.
TEST_F(GraphDocumentTest, APropertyGestureIsOneStepHoldingTheStateBeforeIt) {
  add(NodeType::Latency);
  const size_t steps = undoSteps();

  // Frame 1 grabs the slider, frames 2-4 change the value, frame 5 lets go.
  for (int frame = 1; frame <= 5; ++frame) {
    // Captured at the start of every frame, before that frame changes anything.
    const EditSnapshot before = graph.captureSnapshot();
    if (frame > 1 && frame < 5) graph.findNode(1)->delayMs += 10.0f;
    graph.trackPropertyEdit(before, frame == 1, frame == 5);
  }
  ASSERT_EQ(undoSteps(), steps + 1);
  EXPECT_FALSE(graph.propertyEditArmed());
  EXPECT_EQ(node(0).delayMs, 150.0f);
  graph.undo();
  EXPECT_EQ(node(0).delayMs, 120.0f);

  // Grabbed and released without an edit: nothing recorded.
  graph.trackPropertyEdit(graph.captureSnapshot(), true, false);
  graph.trackPropertyEdit(graph.captureSnapshot(), false, false);
  EXPECT_EQ(undoSteps(), steps);

  // An edit finished in the very frame it began records the widget's own "before".
  graph.undo();
  // Undo and redo leave no gesture armed, so the next edit starts fresh.
  graph.redo();
  EXPECT_FALSE(graph.propertyEditArmed());
  EditSnapshot before = graph.captureSnapshot();
  graph.findNode(1)->name = "Edge";
  graph.trackPropertyEdit(before, false, true);
  ASSERT_EQ(undoSteps(), steps + 1);
  // The recorded step holds the name from before the edit, not "Edge".
  EXPECT_EQ(graph.history().undoSteps().back().nodes[0].name, "Latency 1");
}

// --- The file ---

// A design with one PC named `name` at x.
GraphContents designWith(const std::string& name, float x) {
  GraphContents contents;
  Node node;
  node.id = 1;
  node.name = name;
  node.position = {x, 10};
  contents.nodes = {node};
  // One past the only id, as the document keeps the counter.
  contents.nextNodeId = 2;
  return contents;
}

// A document counts as unsaved when its design differs from what its file holds, not merely after
// an edit: an add followed by its undo is clean again.
TEST_F(GraphDocumentTest, UnsavedChangesAreTheDifferenceFromWhatTheFileHolds) {
  EXPECT_FALSE(graph.hasUnsavedChanges()) << "a design never saved starts clean";
  add(NodeType::PC, 10, 10);
  EXPECT_TRUE(graph.hasUnsavedChanges());
  graph.undo();
  EXPECT_FALSE(graph.hasUnsavedChanges()) << "back to what it started as";
  graph.redo();
  // Records the path and the current design as what that file holds.
  graph.markSaved("a.lwv");
  EXPECT_EQ(graph.filePath(), "a.lwv");
  EXPECT_FALSE(graph.hasUnsavedChanges());
  // Card sizes follow the font and live values; they are no edit.
  graph.setCardSizer([](const Node&) { return Vec2f{200, 90}; });
  graph.refreshCardSizes();
  EXPECT_FALSE(graph.hasUnsavedChanges());

  // Every kind of edit counts, and its undo makes the design clean again.
  const struct {
    const char* name;
    std::function<void(GraphDocument&)> edit;
  } edits[] = {
      {"move",
       [](GraphDocument& g) {
         g.dragNode(1, {60, 10});
       }},
      {"rename",
       [](GraphDocument& g) {
         g.pushUndo();
         g.findNode(1)->name = "Desk";
       }},
      {"parameter",
       [](GraphDocument& g) {
         g.pushUndo();
         g.findNode(2)->delayMs = 121;
       }},
      {"disable", [](GraphDocument& g) { g.toggleEnabled(1); }},
      {"snap", [](GraphDocument& g) { g.setSnapToGrid(true); }},
      {"wire", [](GraphDocument& g) { g.createConnection(2, 1, WireDirection::Inbound); }},
      {"delete", [](GraphDocument& g) { g.deleteNode(2); }},
      {"clear", [](GraphDocument& g) { g.clear(); }},
  };
  // Two PCs with ids 1 and 2 and one wire between them.
  GraphContents saved = designWith("PC", 10);
  saved.nodes.push_back(saved.nodes[0]);
  saved.nodes[1].id = 2;
  saved.connections = {Connection{1, 1, 2, WireDirection::Outbound}};
  for (const auto& e : edits) {
    GraphDocument document(log);
    document.setCanvasSize({2000, 2000});
    // Passing false makes the open start the history rather than be an undoable step.
    document.open(saved, "a.lwv", false);
    e.edit(document);
    // Called after every edit so the move edit is a finished drag.
    document.endDrag();
    EXPECT_TRUE(document.hasUnsavedChanges()) << e.name;
    document.undo();
    EXPECT_FALSE(document.hasUnsavedChanges()) << e.name;
  }
}

// The third argument of open chooses whether opening is an undo step. An opened step keeps the
// design that was replaced together with its file path. It also keeps whether that design was
// unsaved.
TEST_F(GraphDocumentTest, OpeningIsOneStepThatBringsThePreviousDesignAndItsFileBack) {
  graph.open(designWith("X", 10), "x.lwv", false);
  EXPECT_FALSE(graph.canUndo()) << "the design opened at start-up begins the history";
  EXPECT_FALSE(graph.hasUnsavedChanges());
  graph.dragNode(1, {80, 10});
  graph.endDrag();
  ASSERT_TRUE(graph.hasUnsavedChanges());

  // Recorded this time, giving two steps: the drag and the open.
  graph.open(designWith("Y", 30), "y.lwv", true);
  EXPECT_EQ(graph.filePath(), "y.lwv");
  EXPECT_FALSE(graph.hasUnsavedChanges());
  EXPECT_EQ(undoSteps(), 2u);

  graph.undo();  // the moved X, still unsaved, in its own file
  EXPECT_EQ(graph.filePath(), "x.lwv");
  EXPECT_EQ(node(0).name, "X");
  EXPECT_EQ(node(0).position.x, 80.0f);
  EXPECT_TRUE(graph.hasUnsavedChanges());
  graph.undo();
  EXPECT_EQ(node(0).position.x, 10.0f);
  EXPECT_FALSE(graph.hasUnsavedChanges());
  // The two redos replay the drag and then the open of Y.
  graph.redo();
  graph.redo();
  EXPECT_EQ(graph.filePath(), "y.lwv");
  EXPECT_EQ(node(0).name, "Y");
  EXPECT_FALSE(graph.hasUnsavedChanges());
}

// Saving Y over X's file makes every X in the history unsaved again: the
// file holds Y now.
TEST_F(GraphDocumentTest, ASaveIsSeenByEveryDesignKeptInThatFile) {
  graph.open(designWith("X", 10), "a.lwv", false);
  graph.open(designWith("Y", 30), "b.lwv", true);
  // Y is saved into a.lwv, so a.lwv now holds Y and the X kept in history differs from it.
  graph.markSaved("a.lwv");
  graph.undo();
  EXPECT_EQ(node(0).name, "X");
  EXPECT_EQ(graph.filePath(), "a.lwv");
  EXPECT_TRUE(graph.hasUnsavedChanges());
  // X is saved back into a.lwv. The Y step also names a.lwv, so after redo Y is unsaved.
  graph.markSaved("a.lwv");
  graph.redo();
  EXPECT_TRUE(graph.hasUnsavedChanges()) << "a.lwv holds X again";

  // A rename moves every design kept in the file along.
  graph.renameFile("a.lwv", "c.lwv");
  EXPECT_EQ(graph.filePath(), "c.lwv");
  // The X step's path moved to c.lwv too, and X is what c.lwv now holds.
  graph.undo();
  EXPECT_EQ(graph.filePath(), "c.lwv");
  EXPECT_FALSE(graph.hasUnsavedChanges());
}

}  // namespace
}  // namespace rivulo

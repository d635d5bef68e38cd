// The canvas and its cards driven through the real frame: clicks, drags,
// wiring, shortcuts, the library drop and the toolbar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "app/editor.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

using test::UiHarness;

// Drives the real editor frame through one harness. ed refers into the harness's editor, and at()
// and centreOf() turn canvas coordinates into the screen points the harness's mouse takes.
class CanvasTest : public ::testing::Test {
 protected:
  // Two frames run before every test, so the item rectangles behind itemCenter are recorded and
  // the canvas is drawn before at() reads its origin.
  void SetUp() override { ui.frame(2); }

  // Adds a node at a canvas position and forgets the history it made.
  int32_t add(NodeType type, float x, float y) {
    // The node is added through the graph, not the UI. Replacing the graph with its own contents
    // drops the undo step and selection this made, so a test's undo counts and canUndo checks see
    // only its own edits.
    ed.graph.addNode(type, {x, y});
    ed.graph.replace(ed.graph.contents());  // a fresh history, nothing selected
    ui.frame();
    // This relies on addNode appending, so the newest node is last.
    return ed.graph.nodes().back().id;
  }
  // An empty canvas, free or snapping.
  void reset(bool snap = false) {
    GraphContents empty;
    empty.snapToGrid = snap;
    ed.graph.replace(empty);
  }
  // Canvas to screen by adding the canvas origin: with the origin at (250, 110), canvas point
  // (200, 200) is screen point (450, 310).
  ImVec2 at(float x, float y) const { return ImVec2(ed.view.canvasOrigin.x + x, ed.view.canvasOrigin.y + y); }
  ImVec2 centreOf(int32_t id) {
    const Node* node = ed.graph.findNode(id);
    EXPECT_NE(node, nullptr);
    return node ? at(node->position.x + node->size.x / 2, node->position.y + node->size.y / 2) : ImVec2();
  }

  // ui is declared before ed, whose initializer calls ui.editor(); in the other order ed would
  // read a harness not yet constructed.
  UiHarness ui;
  Editor& ed = ui.editor();
};

TEST_F(CanvasTest, ClickOnACardSelectsAndOnEmptyCanvasDeselectsOnlyInSelectMode) {
  const int32_t a = add(NodeType::PC, 200, 200);
  add(NodeType::Router, 500, 200);
  ui.click(centreOf(a));
  EXPECT_EQ(ed.graph.selectedNodeId(), a);
  EXPECT_TRUE(!ed.graph.canUndo()) << "a click without movement is no edit";

  // In the wire and Delete modes, a click on empty canvas keeps the selection and removes nothing,
  // as the node count afterwards shows.
  for (EditMode mode : {EditMode::WireOut, EditMode::WireIn, EditMode::Delete}) {
    ed.view.editMode = mode;
    ui.click(at(700, 420));
    EXPECT_EQ(ed.graph.selectedNodeId(), a);
  }
  EXPECT_EQ(ed.graph.nodes().size(), 2u);
  ed.view.editMode = EditMode::Select;
  ui.click(at(700, 420));
  EXPECT_EQ(ed.graph.selectedNodeId(), -1);
}

TEST_F(CanvasTest, DragMovesSnapsAndClampsInOneUndoStep) {
  // Worked cases: a free drag by (37, 23) from (200, 200) ends at (237, 223). On the 20 px grid,
  // 237 and 223 snap to 240 and 220. A drag by (-500, -500) is clamped at the corner (0, 0).
  const struct {
    bool snap;
    ImVec2 by;
    Vec2f expected;  // (-1, -1): the far corner the card may reach
  } cases[] = {
      {false, {37, 23}, {237, 223}},
      {true, {37, 23}, {240, 220}},
      {false, {-500, -500}, {0, 0}},
      {false, {2000, 2000}, {-1, -1}},
  };
  for (const auto& c : cases) {
    reset(c.snap);
    const int32_t id = add(NodeType::Latency, 200, 200);
    const ImVec2 from = centreOf(id);
    ui.drag(from, ImVec2(from.x + c.by.x, from.y + c.by.y));
    const Node& node = *ed.graph.findNode(id);
    Vec2f expected = c.expected;
    // The (-1, -1) marker becomes the canvas size less the card's size, which puts the card's far
    // edge on the canvas's far edge.
    if (expected.x < 0) expected = {ed.graph.canvasSize().x - node.size.x, ed.graph.canvasSize().y - node.size.y};
    EXPECT_FLOAT_EQ(node.position.x, expected.x) << c.by.x;
    EXPECT_FLOAT_EQ(node.position.y, expected.y) << c.by.x;
    EXPECT_EQ(ed.graph.selectedNodeId(), id);
    // However many frames the drag spans (eight moves by default), it leaves exactly one undo
    // step, and undoing it puts the card back at (200, 200).
    ASSERT_EQ(ed.graph.history().undoSteps().size(), 1u) << c.by.x;
    EXPECT_FALSE(ed.graph.dragUndoArmed());
    ed.graph.undo();
    EXPECT_FLOAT_EQ(ed.graph.nodes().front().position.x, 200);
    EXPECT_FLOAT_EQ(ed.graph.nodes().front().position.y, 200);
    ui.frame(30);  // keep the next press from being a double click
  }
}

TEST_F(CanvasTest, DeleteModeClickRemovesTheCardAfterTheCardsAreDrawn) {
  const int32_t a = add(NodeType::PC, 200, 200);
  const int32_t b = add(NodeType::Router, 500, 200);
  ed.graph.createConnection(a, b, WireDirection::Outbound);
  ed.view.editMode = EditMode::Delete;
  ui.click(centreOf(a));
  ASSERT_EQ(ed.graph.nodes().size(), 1u);
  EXPECT_EQ(ed.graph.nodes().front().id, b);
  EXPECT_TRUE(ed.graph.connections().empty());
  EXPECT_EQ(ed.graph.selectedNodeId(), -1);
  EXPECT_EQ(ui.logCount("Deleted node " + std::to_string(a) + "."), 1);
}

TEST_F(CanvasTest, TwoClicksInAWireModeMakeAWireOfThatDirection) {
  const struct {
    EditMode mode;
    WireDirection direction;
    const char* word;
  } cases[] = {{EditMode::WireOut, WireDirection::Outbound, "Outbound"},
               {EditMode::WireIn, WireDirection::Inbound, "Inbound"}};
  for (const auto& c : cases) {
    reset();
    const int32_t a = add(NodeType::PC, 200, 200);
    const int32_t b = add(NodeType::Router, 500, 300);
    ed.view.editMode = c.mode;
    ui.click(centreOf(a));
    EXPECT_EQ(ed.graph.wireStartNodeId(), a);
    ui.moveMouse(at(400, 420));  // the preview follows the mouse
    // The second click, on another card, makes the wire from the first card to this one in the
    // mode's direction and clears the start.
    ui.click(centreOf(b));
    ASSERT_EQ(ed.graph.connections().size(), 1u) << c.word;
    EXPECT_EQ(ed.graph.connections()[0].fromId, a);
    EXPECT_EQ(ed.graph.connections()[0].toId, b);
    EXPECT_EQ(ed.graph.connections()[0].direction, c.direction);
    EXPECT_EQ(ed.graph.wireStartNodeId(), -1);
    EXPECT_EQ(ui.lastLog(), std::string(c.word) + " wire: " + std::to_string(a) + " -> " + std::to_string(b) + ".");
    ui.frame(30);
  }
}

// A tap (the pointer arrives, presses and releases between two frames, as a
// touchpad gives) reaches what lies on top at that point, as a click does,
// wherever the pointer rested before.
TEST_F(CanvasTest, ATapArrivingWithThePointerReachesWhatLiesOnTop) {
  const int32_t a = add(NodeType::PC, 200, 200);
  const int32_t b = add(NodeType::Router, 260, 220);  // over a's lower right
  const int32_t c = add(NodeType::Server, 600, 320);
  // Cards grow right and down from their positions. onlyA, 10 px into a, lies left of and above b.
  // empty, at height 120, lies above all three cards. overlap is where b, added after a, is drawn
  // over a.
  const ImVec2 onlyA = at(210, 210), overlap = at(300, 245), empty = at(500, 120);
  // The pointer rests elsewhere for thirty frames first, so the tap's own move to pos falls
  // between the same two frames as its press and release.
  auto tapFrom = [&](ImVec2 rest, ImVec2 pos) {
    ui.moveMouse(rest);
    ui.frame(30);  // no double click with the tap before
    ui.tap(pos);
  };

  const struct {
    const char* from;
    ImVec2 rest;
  } rests[] = {{"the top bar", ui.itemCenter("Select")}, {"the empty canvas", empty}, {"the card below", onlyA}};
  for (const auto& r : rests) {
    SCOPED_TRACE(r.from);
    tapFrom(r.rest, centreOf(c));
    EXPECT_EQ(ed.graph.selectedNodeId(), c);
    tapFrom(r.rest, overlap);
    EXPECT_EQ(ed.graph.selectedNodeId(), b) << "the later card is on top";
    tapFrom(centreOf(c), empty);
    EXPECT_EQ(ed.graph.selectedNodeId(), -1);
  }
  EXPECT_FALSE(ed.graph.canUndo()) << "a tap moves nothing";

  ed.view.editMode = EditMode::WireOut;
  tapFrom(empty, onlyA);
  EXPECT_EQ(ed.graph.wireStartNodeId(), a);
  tapFrom(empty, centreOf(c));
  ASSERT_EQ(ed.graph.connections().size(), 1u);
  EXPECT_EQ(ed.graph.connections()[0].fromId, a);
  EXPECT_EQ(ed.graph.connections()[0].toId, c);

  ed.view.editMode = EditMode::Delete;
  tapFrom(empty, centreOf(c));
  EXPECT_EQ(ed.graph.findNode(c), nullptr);

  // The toolbar lies over a card at the top right and takes the tap itself.
  ed.view.editMode = EditMode::Select;
  ImVec2 snapMin, snapMax;
  ASSERT_TRUE(ui.itemRect("SNAP GRID", snapMin, snapMax));
  // The Cloud card is placed at the top of the canvas with its left edge 20 px left of the SNAP
  // GRID button's left edge, in canvas coordinates. The two assertions then check that the
  // button's centre lies inside the card.
  const int32_t under = add(NodeType::Cloud, snapMin.x - ed.view.canvasOrigin.x - 20, 0);
  const ImVec2 button = ui.itemCenter("SNAP GRID");
  const ImVec2 card = centreOf(under);
  const Node& cloud = *ed.graph.findNode(under);
  ASSERT_LT(std::fabs(button.x - card.x), cloud.size.x / 2);
  ASSERT_LT(std::fabs(button.y - card.y), cloud.size.y / 2);
  // The pointer rests on the card, then taps the button. Snapping turning on shows that the button
  // took the tap, and the card stays unselected.
  tapFrom(card, button);
  EXPECT_TRUE(ed.graph.snapToGrid());
  EXPECT_NE(ed.graph.selectedNodeId(), under);
}

TEST_F(CanvasTest, RightClickSelectsInEveryModeWithoutWiringOrDeleting) {
  const int32_t a = add(NodeType::PC, 200, 200);
  const int32_t b = add(NodeType::Block, 500, 200);
  for (EditMode mode : {EditMode::Select, EditMode::WireOut, EditMode::WireIn, EditMode::Delete}) {
    ed.view.editMode = mode;
    // Selecting a first makes the switch to b observable.
    ed.graph.selectNode(a);
    ui.click(centreOf(b), 1);
    ui.frame();
    EXPECT_EQ(ed.graph.selectedNodeId(), b) << static_cast<int>(mode);
    EXPECT_EQ(ed.graph.wireStartNodeId(), -1);
    EXPECT_EQ(ed.graph.nodes().size(), 2u);
    EXPECT_TRUE(ed.graph.connections().empty());
    ui.tapKey(ImGuiKey_Escape);  // closes the menu
    ui.frame(30);
  }
}

TEST_F(CanvasTest, ContextMenuTogglesEnabledAsOneSilentUndoStepAndDeletes) {
  const int32_t a = add(NodeType::Block, 300, 200);
  const size_t lines = ed.eventLog.size();
  // A right click opens the card's context menu, and its Disable item is then clicked at its
  // recorded centre.
  ui.click(centreOf(a), 1);
  ui.click(ui.itemCenter("Disable"));
  EXPECT_FALSE(ed.graph.findNode(a)->enabled);
  // The toggle is one undo step, and it adds no log line.
  EXPECT_EQ(ed.graph.history().undoSteps().size(), 1u);
  EXPECT_EQ(ed.eventLog.size(), lines);
  ui.frame(30);
  ui.click(centreOf(a), 1);
  ui.click(ui.itemCenter("Delete"));
  EXPECT_TRUE(ed.graph.nodes().empty());
}

TEST_F(CanvasTest, EscapeCancelsAStartedWireOnce) {
  const int32_t a = add(NodeType::PC, 200, 200);
  ui.tapKey(ImGuiKey_Escape);
  EXPECT_FALSE(ui.logContains("Wire cancelled."));
  ed.view.editMode = EditMode::WireIn;
  ui.click(centreOf(a));
  ASSERT_EQ(ed.graph.wireStartNodeId(), a);
  // The first Escape cancels the wire and the second finds nothing to cancel, so one cancel line
  // is logged and the wire mode stays.
  ui.tapKey(ImGuiKey_Escape);
  ui.tapKey(ImGuiKey_Escape);
  EXPECT_EQ(ed.graph.wireStartNodeId(), -1);
  EXPECT_EQ(ed.view.editMode, EditMode::WireIn);
  EXPECT_EQ(ui.logCount("Wire cancelled."), 1);
}

TEST_F(CanvasTest, DeleteKeyRemovesTheSelectionOnlyInSelectMode) {
  const int32_t a = add(NodeType::PC, 200, 200);
  ed.view.editMode = EditMode::WireOut;
  ed.graph.selectNode(a);
  ui.tapKey(ImGuiKey_Delete);
  EXPECT_EQ(ed.graph.nodes().size(), 1u);
  ed.view.editMode = EditMode::Select;
  ui.tapKey(ImGuiKey_Delete);
  EXPECT_TRUE(ed.graph.nodes().empty());
}

TEST_F(CanvasTest, CtrlShortcutsActButStaySilentWhileTextIsTyped) {
  // The file lies in the test framework's temporary directory, so Ctrl+S writes nowhere else.
  const std::string path = ::testing::TempDir() + "rivulo_canvas_shortcut.lwv";
  ed.graph.markSaved(path);  // where Ctrl+S saves
  const int32_t a = add(NodeType::Latency, 200, 200);
  ed.graph.selectNode(a);

  ui.tapKey(ImGuiKey_D, ImGuiKey_LeftCtrl);
  ASSERT_EQ(ed.graph.nodes().size(), 2u);
  EXPECT_EQ(ed.graph.nodes().back().name, "Latency 1 Copy");
  // Ctrl+Z undoes the duplicate and Ctrl+Shift+Z redoes it. After another Ctrl+Z, Ctrl+Y redoes it
  // again, leaving two nodes.
  ui.tapKey(ImGuiKey_Z, ImGuiKey_LeftCtrl);
  EXPECT_EQ(ed.graph.nodes().size(), 1u);
  ui.tapKey(ImGuiKey_Z, ImGuiKey_LeftCtrl, ImGuiKey_LeftShift);
  EXPECT_EQ(ed.graph.nodes().size(), 2u);
  ui.tapKey(ImGuiKey_Z, ImGuiKey_LeftCtrl);
  ui.tapKey(ImGuiKey_Y, ImGuiKey_LeftCtrl);
  EXPECT_EQ(ed.graph.nodes().size(), 2u);
  ui.tapKey(ImGuiKey_S, ImGuiKey_LeftCtrl);
  EXPECT_TRUE(ui.logContains(path));

  // While the Name field takes text, none of them acts; Delete still does.
  ed.graph.replace(ed.graph.contents());
  // A fresh history with exactly one step, so a count of one afterwards shows that no shortcut
  // added or removed a step.
  ed.graph.pushUndo();
  ed.graph.selectNode(a);
  ui.frame();
  ui.click(ui.itemCenter("Name"));
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  const size_t lines = ed.eventLog.size();
  // Every shortcut is sent while the Name field holds keyboard focus; node count, undo steps and
  // log size must all stay as they were.
  for (ImGuiKey key : {ImGuiKey_D, ImGuiKey_Z, ImGuiKey_Y, ImGuiKey_S}) ui.tapKey(key, ImGuiKey_LeftCtrl);
  ui.tapKey(ImGuiKey_Z, ImGuiKey_LeftCtrl, ImGuiKey_LeftShift);
  EXPECT_EQ(ed.graph.nodes().size(), 2u);
  EXPECT_EQ(ed.graph.history().undoSteps().size(), 1u);
  EXPECT_EQ(ed.eventLog.size(), lines);
  ui.tapKey(ImGuiKey_Delete);
  EXPECT_EQ(ed.graph.nodes().size(), 1u);
}

TEST_F(CanvasTest, LibraryPayloadDroppedOnTheCanvasAddsANode) {
  // With the offset the first case shows, where mouse (60, 40) gives position (5, 6), the snapping
  // case's mouse (95, 75) would give (40, 41), which the 20 px grid takes to (40, 40).
  const struct {
    const char* payloadType;
    int32_t kind;
    bool snap;
    ImVec2 mouse;
    size_t nodes;
    Vec2f position;
  } cases[] = {
      {"LINKWEAVE_NODE", 8, false, {60, 40}, 1, {5, 6}},
      {"LINKWEAVE_NODE", 8, true, {95, 75}, 1, {40, 40}},
      {"SOMETHING_ELSE", 8, false, {60, 40}, 0, {}},
      {"LINKWEAVE_NODE", 21, false, {60, 40}, 0, {}},  // no such kind
  };
  for (const auto& c : cases) {
    reset(c.snap);
    bool dragging = true;
    // While dragging is set, every frame opens an external drag source holding the case's kind;
    // the extern flag lets it start without a hovered item.
    ui.beforeDraw = [&dragging, &c] {
      if (!dragging) return;
      if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
        ImGui::SetDragDropPayload(c.payloadType, &c.kind, sizeof(c.kind));
        ImGui::EndDragDropSource();
      }
    };
    // The press happens 30 px right of and below the drop point, and the pointer then moves onto
    // the point and is released there. Each step runs a frame with the source still held.
    ui.moveMouse(at(c.mouse.x + 30, c.mouse.y + 30));
    ui.pressMouse();
    ui.moveMouse(at(c.mouse.x, c.mouse.y));
    ui.releaseMouse();
    dragging = false;
    ui.frame();
    // The callback captures dragging and c by reference, and both go out of scope after this
    // iteration, so it is cleared before the next one.
    ui.beforeDraw = nullptr;
    ASSERT_EQ(ed.graph.nodes().size(), c.nodes) << c.payloadType << " " << c.kind;
    if (c.nodes == 0) continue;
    EXPECT_EQ(ed.graph.nodes()[0].type, c.kind);
    EXPECT_FLOAT_EQ(ed.graph.nodes()[0].position.x, c.position.x);
    EXPECT_FLOAT_EQ(ed.graph.nodes()[0].position.y, c.position.y);
    EXPECT_EQ(ed.graph.selectedNodeId(), ed.graph.nodes()[0].id);
  }
}

TEST_F(CanvasTest, SnapGridSnapsEveryNodeAndRecordsOnlyRealChanges) {
  add(NodeType::PC, 30, 110);
  add(NodeType::PC, 50, 250);
  // On the 20 px grid: 30 / 20 = 1.5 becomes 2, so x is 40. Likewise 110 becomes 120, 50 becomes
  // 60 and 250 becomes 260.
  ui.click(ui.itemCenter("SNAP GRID"));
  ASSERT_TRUE(ed.graph.snapToGrid());
  EXPECT_FLOAT_EQ(ed.graph.nodes()[0].position.x, 40);
  EXPECT_FLOAT_EQ(ed.graph.nodes()[0].position.y, 120);  // exact halves go away from zero
  EXPECT_FLOAT_EQ(ed.graph.nodes()[1].position.x, 60);
  EXPECT_FLOAT_EQ(ed.graph.nodes()[1].position.y, 260);
  EXPECT_EQ(ed.graph.history().undoSteps().size(), 1u);
  ed.graph.findNode(ed.graph.nodes()[0].id)->position.x = 33;
  // A second click while snapping is already on puts 33 back on 40 but adds no undo step. Both
  // clicks are logged.
  ui.click(ui.itemCenter("SNAP GRID"));
  EXPECT_FLOAT_EQ(ed.graph.nodes()[0].position.x, 40);
  EXPECT_EQ(ed.graph.history().undoSteps().size(), 1u);
  EXPECT_EQ(ui.logCount("Canvas movement: SNAP GRID (20 px)."), 2);

  // FREE is clicked twice: the mode changes once, which makes the second undo step, and both
  // clicks are logged.
  ui.click(ui.itemCenter("FREE"));
  ui.click(ui.itemCenter("FREE"));
  EXPECT_FALSE(ed.graph.snapToGrid());
  EXPECT_EQ(ed.graph.history().undoSteps().size(), 2u);
  EXPECT_EQ(ui.logCount("Canvas movement: FREE."), 2);
  ui.click(ui.itemCenter("UNDO"));
  EXPECT_TRUE(ed.graph.snapToGrid());
}

TEST_F(CanvasTest, ToolbarUndoRedoAndClear) {
  ui.click(ui.itemCenter("UNDO"));  // disabled: nothing to undo
  EXPECT_FALSE(ui.logContains("Undo."));
  add(NodeType::PC, 200, 200);
  // CLEAR empties the canvas as one undoable step, which UNDO then restores and REDO clears again.
  ui.click(ui.itemCenter("CLEAR"));
  EXPECT_TRUE(ed.graph.nodes().empty());
  EXPECT_EQ(ui.lastLog(), "Canvas cleared. Use Undo to restore it.");
  ui.click(ui.itemCenter("UNDO"));
  EXPECT_EQ(ed.graph.nodes().size(), 1u);
  ui.click(ui.itemCenter("REDO"));
  EXPECT_TRUE(ed.graph.nodes().empty());
  ui.click(ui.itemCenter("REDO"));  // disabled again
  EXPECT_EQ(ui.logCount("Redo."), 1);
}

}  // namespace
}  // namespace rivulo

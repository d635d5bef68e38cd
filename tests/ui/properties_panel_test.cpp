// The PROPERTIES tab: one undo step per gesture, and names kept whole.
#include <gtest/gtest.h>

#include <string>

#include "app/editor.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

using test::UiHarness;

class PropertiesPanelTest : public ::testing::Test {
 protected:
  // Two frames, so the panel is drawn before any test clicks in it.
  void SetUp() override { ui.frame(2); }

  // Adds a node of `type`, selected, with a fresh history.
  Node& select(NodeType type) {
    // addNode selects the new node, which the next line reads. Replacing the graph with its own
    // contents clears the history, so tests start with no undo steps. The selection is then set
    // again.
    ed.graph.addNode(type, {200, 200});
    const int32_t id = ed.graph.selectedNodeId();
    ed.graph.replace(ed.graph.contents());
    ed.graph.selectNode(id);
    ui.frame(2);
    // The reference points into the graph's node storage.
    return *ed.graph.findNode(id);
  }

  UiHarness ui;
  Editor& ed = ui.editor();
};

TEST_F(PropertiesPanelTest, ADelayDragIsOneUndoStep) {
  select(NodeType::Latency);
  const ImVec2 from = ui.itemCenter("Delay (ms)");
  ui.drag(from, ImVec2(from.x + 180, from.y), 12);
  // An 180 px drag from the 120 ms default gives about 300 ms.
  EXPECT_NEAR(ed.graph.nodes().back().delayMs, 300.0f, 1.0f);
  ASSERT_EQ(ed.graph.history().undoSteps().size(), 1u);
  // Releasing the drag disarms the edit, so the next gesture starts a new step.
  EXPECT_FALSE(ed.graph.propertyEditArmed());
  ed.graph.undo();
  EXPECT_FLOAT_EQ(ed.graph.nodes().back().delayMs, 120.0f);
}

TEST_F(PropertiesPanelTest, ARenameTypedLetterByLetterIsOneUndoStep) {
  select(NodeType::PC);
  ui.click(ui.itemCenter("Name"));
  ui.typeText("-lab");
  ui.tapKey(ImGuiKey_Enter);
  EXPECT_EQ(ed.graph.nodes().back().name, "PC 1-lab");
  ASSERT_EQ(ed.graph.history().undoSteps().size(), 1u);
  ed.graph.undo();
  EXPECT_EQ(ed.graph.nodes().back().name, "PC 1");
}

TEST_F(PropertiesPanelTest, ALongNameStaysWholeUntilItIsEdited) {
  Node& node = select(NodeType::Note);
  // Assigning directly bypasses history.
  node.name = std::string(200, 'n');
  ui.click(ui.itemCenter("Name"));
  ui.tapKey(ImGuiKey_Enter);
  EXPECT_EQ(ed.graph.nodes().back().name.size(), 200u);
  // Enter with nothing typed changes nothing and records no step, keeping all 200 characters.
  EXPECT_TRUE(!ed.graph.canUndo());

  // The field only ever held the first 127 characters; an edit writes them back.
  ui.frame(30);
  ui.click(ui.itemCenter("Name"));
  ui.tapKey(ImGuiKey_End);
  ui.tapKey(ImGuiKey_Backspace);
  ui.tapKey(ImGuiKey_Enter);
  // 127 characters held minus one Backspace leaves 126.
  EXPECT_EQ(ed.graph.nodes().back().name, std::string(126, 'n'));
  EXPECT_EQ(ed.graph.history().undoSteps().size(), 1u);
}

TEST_F(PropertiesPanelTest, DuplicateAndDeleteActOnTheSelection) {
  select(NodeType::Drop);
  ui.click(ui.itemCenter("Duplicate"));
  ASSERT_EQ(ed.graph.nodes().size(), 2u);
  EXPECT_EQ(ed.graph.selectedNodeId(), ed.graph.nodes().back().id);
  ui.frame(30);
  ui.click(ui.itemCenter("Delete node"));
  ui.frame();
  ASSERT_EQ(ed.graph.nodes().size(), 1u);
  // Deleting clears the selection to -1, and the Name field disappears.
  EXPECT_EQ(ed.graph.selectedNodeId(), -1);
  EXPECT_FALSE(ui.hasItem("Name"));
}

}  // namespace
}  // namespace rivulo

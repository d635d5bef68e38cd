// What the canvas leaves out of its drawing, and the parts of cards it
// copies from stamps, change no pixel: the same scene drawn with and without
// the shortcuts gives the renderer the same visible triangles, frame after
// frame and through every kind of change.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/editor.h"
#include "tests/support/fake_packet_driver.h"
#include "tests/support/graph_fixtures.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

using test::UiHarness;

// Two editors on the same scene, one drawing everything; every step is
// done to both and the frames they give the renderer are compared.
class CanvasDrawing : public ::testing::Test {
 protected:
  CanvasDrawing() {
    for (int i = 0; i < 2; ++i) {
      EditorServices services;
      services.packetDrivers = packets[i]->factory();
      ui[i] = std::make_unique<UiHarness>(ImVec2(1600, 900), std::move(services));
      // The real renderers take more than 64 K vertices a window.
      ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    ui[0]->editor().view.canvasShortcuts = false;
    both([](UiHarness& h) { h.frame(); });
    const GraphContents graph = scene(canvasClip());
    both([&graph](UiHarness& h) { h.editor().graph.replace(graph); });
  }

  // The clip rectangle of the canvas in canvas coordinates, from the last
  // frame: the renderer shows nothing outside it.
  ImVec4 canvasClip() {
    ImGui::SetCurrentContext(ui[1]->context());
    const Vec2f origin = ui[1]->editor().view.canvasOrigin;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
      if (std::string(list->_OwnerName).find("##CanvasHost") == std::string::npos) continue;
      const ImVec4 clip = list->CmdBuffer[0].ClipRect;
      return ImVec4(clip.x - origin.x, clip.y - origin.y, clip.z - origin.x, clip.w - origin.y);
    }
    ADD_FAILURE() << "no canvas drawn";
    return ImVec4();
  }

  // Cards inside, across the edges, just outside with only their glows
  // reaching in, and far outside; wires in lanes, across the canvas between
  // two cards outside it, and beside it with only their glow reaching in.
  // Cards named "Node n" without a value line are 132 x 72.
  static GraphContents scene(ImVec4 clip) {
    GraphContents graph;
    auto add = [&graph](int32_t id, NodeType type, float x, float y) {
      Node node = test::makeNode(id, type);
      node.name = "Node " + std::to_string(id);
      node.position = {x, y};
      graph.nodes.push_back(node);
    };
    add(1, NodeType::PC, 100, 100);
    add(2, NodeType::Latency, 400, 250);
    add(3, NodeType::Router, clip.z - 60, 200);  // across the right edge
    add(4, NodeType::Drop, 300, clip.w - 30);    // across the bottom edge
    add(5, NodeType::Switch, clip.x - 60, -30);  // across the top-left corner
    add(6, NodeType::Laptop, clip.z + 200, 80);  // far off to the right
    add(7, NodeType::Phone, 120, clip.w + 170);  // far below
    add(8, NodeType::Cloud, clip.z + 300, 500);  // far off to the right
    add(9, NodeType::PingProbe, 600, 400);
    // Just outside, only the faint edge of a glow reaching in: the IN
    // port's (radius 11), the glow frame's (10.5 px out), the OUT port's.
    add(10, NodeType::Laptop, clip.z + 11, 150);
    add(11, NodeType::Phone, 500, clip.w + 10);
    add(12, NodeType::Cloud, clip.x - 132 - 11, 300);
    add(13, NodeType::Router, -500, clip.w + 9.5f - 36);  // a wire between these two runs 9.5 px
    add(14, NodeType::Router, 1600, clip.w + 9.5f - 36);  // under the bottom edge, its glow 10 px wide
    const auto out = WireDirection::Outbound;
    const auto in = WireDirection::Inbound;
    graph.connections = {
        {1, 1, 2, out}, {2, 2, 3, in}, {3, 2, 1, in},  // a pair in two lanes
        {4, 6, 7, out},                                // both ends outside, crossing the canvas
        {5, 6, 8, out},                                // both ends outside, beside it
        {6, 3, 6, out}, {7, 4, 7, in}, {8, 9, 5, out}, {9, 13, 14, out}, {10, 11, 10, in},
    };
    graph.nextNodeId = 15;
    graph.nextConnectionId = 11;
    return graph;
  }

  void both(const std::function<void(UiHarness&)>& step) {
    for (auto& h : ui) step(*h);
  }

  // The canvas only: the panels around it show wall-clock times.
  void expectSamePicture(const char* when) {
    const std::vector<test::DrawnTriangle> full = ui[0]->visibleTriangles("##CanvasHost");
    const std::vector<test::DrawnTriangle> fast = ui[1]->visibleTriangles("##CanvasHost");
    ASSERT_GT(full.size(), 0u) << when;
    ASSERT_EQ(full.size(), fast.size()) << when;
    // The parts of cards drawn from stamps are moved into place by adding
    // their offset, which may round a position's last bits differently.
    constexpr float kTolerance = 1.0f / 1024.0f;
    for (size_t i = 0; i < full.size(); ++i) {
      ASSERT_TRUE(test::nearlyEqual(full[i], fast[i], kTolerance))
          << when << ", triangle " << i << "\n  full: " << full[i] << "\n  fast: " << fast[i];
    }
  }

  ImVec2 cardCentre(int32_t id) {
    const Editor& editor = ui[1]->editor();
    const Node* node = editor.graph.findNode(id);
    EXPECT_NE(node, nullptr);
    if (node == nullptr) return ImVec2();
    return ImVec2(editor.view.canvasOrigin.x + node->position.x + node->size.x / 2,
                  editor.view.canvasOrigin.y + node->position.y + node->size.y / 2);
  }

  std::shared_ptr<test::FakeNetwork> packets[2] = {test::FakeNetwork::create(), test::FakeNetwork::create()};
  std::unique_ptr<UiHarness> ui[2];
};

TEST_F(CanvasDrawing, LeavesOutOnlyWhatCannotShow) {
  both([](UiHarness& h) { h.frame(3); });
  expectSamePicture("first frames");
  both([](UiHarness& h) { h.frame(7, 0.11f); });
  expectSamePicture("pulses and running lights moved on");

  both([this](UiHarness& h) { h.moveMouse(cardCentre(2)); });
  expectSamePicture("a card hovered");
  both([this](UiHarness& h) { h.click(cardCentre(2)); });
  expectSamePicture("a card selected");
  both([this](UiHarness& h) { h.drag(cardCentre(2), ImVec2(cardCentre(2).x + 45, cardCentre(2).y + 33)); });
  expectSamePicture("a card dragged");

  both([](UiHarness& h) {
    h.editor().graph.selectNode(1);
    h.frame();
  });
  expectSamePicture("another card selected, away from the mouse");

  both([](UiHarness& h) {
    Node* node = h.editor().graph.findNode(1);
    node->name = "A much longer name than fits";
    h.editor().graph.findNode(2)->delayMs = 480;
    h.editor().graph.toggleEnabled(9);
    h.frame();
  });
  expectSamePicture("a name, a value and an enabled flag changed");

  // A wider window shows more of the card across the right edge.
  both([](UiHarness& h) {
    h.setDisplaySize(ImVec2(1700, 900));
    h.frame(2);
  });
  expectSamePicture("the window widened");

  both([](UiHarness& h) {
    h.editor().view.darkTheme = false;
    h.frame(2);
  });
  expectSamePicture("light theme");

  both([](UiHarness& h) {
    ASSERT_TRUE(h.editor().startSimulation()) << h.editor().simulation.engine().stats().lastError;
    h.frame(4, 0.2f);
  });
  expectSamePicture("packet flow on the wires");
  both([](UiHarness& h) { h.editor().stopSimulation(); });

  both([this](UiHarness& h) {
    h.editor().view.editMode = EditMode::WireOut;
    h.moveMouse(cardCentre(4));
  });
  expectSamePicture("a wire target hinted");
}

TEST_F(CanvasDrawing, SkipsWhatLiesOffTheCanvas) {
  both([](UiHarness& h) { h.frame(2); });
  auto vertices = [](UiHarness& h) {
    h.frame();
    int count = 0;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) count += list->VtxBuffer.Size;
    return count;
  };
  const int full = vertices(*ui[0]);
  const int fast = vertices(*ui[1]);
  // Three cards and a wire lie far outside.
  EXPECT_LT(fast, full);
}

}  // namespace
}  // namespace rivulo

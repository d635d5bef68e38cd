// One whole headless frame of the editor (layout, canvas, cards, wires,
// panels; no renderer) on large designs.
#include <benchmark/benchmark.h>

#include <random>

#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

void fillDesign(Editor& editor, int nodeCount, int wireCount) {
  std::mt19937 random(7);
  GraphContents graph;
  for (int i = 0; i < nodeCount; ++i) {
    Node node;
    node.id = i + 1;
    node.type = i % 21;
    node.name = "Node " + std::to_string(i + 1);
    node.position = {static_cast<float>((i % 20) * 50), static_cast<float>((i / 20) * 40)};
    graph.nodes.push_back(node);
  }
  std::uniform_int_distribution<int> pick(1, nodeCount);
  for (int i = 0; i < wireCount; ++i) {
    int from = pick(random);
    int to = pick(random);
    if (to == from) to = from % nodeCount + 1;
    graph.connections.push_back({i + 1, from, to, i % 2 == 0 ? WireDirection::Outbound : WireDirection::Inbound});
  }
  graph.nextNodeId = nodeCount + 1;
  graph.nextConnectionId = wireCount + 1;
  editor.graph.replace(std::move(graph));
}

void runFrames(benchmark::State& state, bool shortcuts) {
  test::UiHarness ui(ImVec2(1600, 900));
  ui.editor().view.canvasShortcuts = shortcuts;
  fillDesign(ui.editor(), static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  ui.frame(3);
  for (auto _ : state) ui.frame();
  state.SetLabel("us per frame");
}

// The same frame with every card and wire drawn in place, none skipped:
// measured in the same run, it is the yardstick for the frame as drawn, whose
// time alone moves with the machine's speed.
void headlessFrameInPlace(benchmark::State& state) { runFrames(state, false); }
void headlessFrame(benchmark::State& state) { runFrames(state, true); }

BENCHMARK(headlessFrameInPlace)->Args({300, 50})->Args({300, 100})->Args({300, 600})->Unit(benchmark::kMicrosecond);
BENCHMARK(headlessFrame)->Args({300, 50})->Args({300, 100})->Args({300, 600})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rivulo

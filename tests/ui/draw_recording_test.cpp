/*
 * Checks that geometry kept by DrawRecording between begin and end, then replayed into another
 * list, matches drawing the same calls straight into that list. emptyList builds each list the
 * same way, and fill pushes the vertex count so that the replay starts at 0, 1000 or 65000
 * vertices in. The second test starts the stretch after 65400 vertices, where it opens a new
 * vertex range, and expects the recording to keep nothing.
 */
#include "ui/draw_recording.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <memory>

#include "tests/support/ui_harness.h"
#include "ui/draw_kit.h"

namespace rivulo {
namespace {

std::unique_ptr<ImDrawList> emptyList() {
  // Each list gets the same clip rectangle and texture, so lists built here differ only in what is
  // drawn into them afterwards.
  auto list = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
  list->_ResetForNewFrame();
  list->Flags |= ImDrawListFlags_AllowVtxOffset;  // as the real renderers allow
  list->PushClipRectFullScreen();
  list->PushTexture(ImGui::GetIO().Fonts->TexRef);
  return list;
}

// `vertices` vertices' worth of small squares, to start a stretch further on.
void fill(ImDrawList* list, int vertices) {
  // Each square adds four vertices, so the count rounds down: fill(1000) draws 250 squares, and
  // fill(65000) draws 16250.
  for (int i = 0; i < vertices / 4; ++i) {
    // Squares repeat every 100 along one row, so x stays within 0 to 297 however many are drawn.
    const float x = static_cast<float>(i % 100) * 3.0f;
    list->AddRectFilled(ImVec2(x, 1), ImVec2(x + 2, 3), rgba(0.2f, 0.4f, 0.6f, 1));
  }
}

void drawStretch(ImDrawList* list) {
  radialGlow(list, ImVec2(120, 80), 30, rgba(0.1f, 0.8f, 0.9f, 1), 7);
  glowFrame(list, ImVec2(40, 40), ImVec2(200, 120), rgba(0.9f, 0.2f, 0.6f, 1), 11, 0.72f);
  list->AddLine(ImVec2(10, 10), ImVec2(90, 30), rgba(1, 1, 1, 1), 1.1f);
  list->AddCircle(ImVec2(60, 60), 19, rgba(1, 0.5f, 0, 0.65f), 32, 1.0f);
}

// Kept geometry copied in anywhere gives the triangles drawing it there
// gives, also where the copy opens a new vertex range.
TEST(DrawRecording, ReplayDrawsWhatWasRecorded) {
  test::UiHarness ui;
  ui.frame();
  DrawRecording recording;
  auto source = emptyList();
  // The 400 vertices in front make begin start partway into the list, so the recording must keep
  // only the stretch and not what came before it.
  fill(source.get(), 400);
  recording.begin(source.get());
  drawStretch(source.get());
  recording.end(source.get());
  ASSERT_TRUE(recording.holdsGeometry());

  // At 0 the copy starts at the list's beginning, at 1000 it starts mid-range, and at 65000 it
  // runs into a new vertex range.
  for (int before : {0, 1000, 65000}) {
    auto copied = emptyList();
    auto drawn = emptyList();
    fill(copied.get(), before);
    fill(drawn.get(), before);
    recording.replay(copied.get());
    drawStretch(drawn.get());
    EXPECT_EQ(test::visibleTriangles(*copied), test::visibleTriangles(*drawn)) << before;
    // Equal vertex counts show the replay adds no more and no fewer vertices than drawing does.
    EXPECT_EQ(copied->VtxBuffer.Size, drawn->VtxBuffer.Size) << before;
  }
}

// With 65400 vertices already in the list, the stretch opens a new vertex range inside the
// recording.
TEST(DrawRecording, KeepsNothingWhenTheStretchOpensANewVertexRange) {
  test::UiHarness ui;
  ui.frame();
  auto list = emptyList();
  fill(list.get(), 65400);
  DrawRecording recording;
  recording.begin(list.get());
  drawStretch(list.get());
  recording.end(list.get());
  EXPECT_FALSE(recording.holdsGeometry());
}

}  // namespace
}  // namespace rivulo

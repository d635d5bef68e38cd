#include "ui/draw_stamps.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ui_harness.h"
#include "ui/draw_kit.h"

namespace rivulo {
namespace {

constexpr float kTolerance = 1.0f / 1024.0f;

// A bit of everything a card part draws: a glow, discs, a closed outline
// on the line texture and one with a solid core, a straight glowing line.
void drawSample(ImDrawList* list, ImVec2 at) {
  radialGlow(list, ImVec2(at.x + 28, at.y + 36), 29.0f, rgba(0.1f, 0.8f, 1, 0.64f), 7);
  fillCircle(list, ImVec2(at.x + 28, at.y + 36), 19.0f, rgba(0.05f, 0.08f, 0.13f, 1), 32);
  strokeCircle(list, ImVec2(at.x + 28, at.y + 36), 19.0f, rgba(0.1f, 0.8f, 1, 0.65f), 32, 1.0f);
  strokeRect(list, at, ImVec2(at.x + 150, at.y + 72), rgba(1, 0.3f, 0.4f, 0.2f), 11.0f, 2.0f);
  strokeRect(list, ImVec2(at.x - 3, at.y - 3), ImVec2(at.x + 153, at.y + 75), rgba(1, 0.3f, 0.4f, 0.1f), 14.0f, 1.4f);
  glowLine(list, ImVec2(at.x + 12, at.y + 2.2f), ImVec2(at.x + 138, at.y + 3.0f), rgba(0.1f, 0.8f, 1, 0.62f), 0.8f,
           2.5f);
}

std::unique_ptr<ImDrawList> listClippedTo(ImVec2 min, ImVec2 max, int verticesBefore = 0) {
  auto list = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
  list->_ResetForNewFrame();
  list->Flags |= ImDrawListFlags_AllowVtxOffset;  // as the real renderers allow
  list->PushClipRect(min, max);
  if (verticesBefore > 0) {
    list->PrimReserve(0, verticesBefore);
    for (int i = 0; i < verticesBefore; ++i) list->_VtxWritePtr[i] = ImDrawVert{};
    list->_VtxWritePtr += verticesBefore;
    list->_VtxCurrentIdx += static_cast<unsigned int>(verticesBefore);
  }
  return list;
}

void expectNearlySame(const ImDrawList& drawn, const ImDrawList& stamped, const std::string& what) {
  const std::vector<test::DrawnTriangle> expected = test::visibleTriangles(drawn);
  const std::vector<test::DrawnTriangle> got = test::visibleTriangles(stamped);
  ASSERT_FALSE(expected.empty()) << what;
  ASSERT_EQ(expected.size(), got.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(test::nearlyEqual(expected[i], got[i], kTolerance))
        << what << ", triangle " << i << "\n  drawn:   " << expected[i] << "\n  stamped: " << got[i];
  }
}

// A stamp drawn anywhere shows what drawing there shows: at whole and
// fractional places, far from the origin, across a clip edge, and where
// the list must open a new vertex range for it.
TEST(DrawStamps, ShowWhatDrawingInPlaceShows) {
  test::UiHarness ui;
  ui.frame();
  struct Case {
    ImVec2 at;
    int before;  // vertices already in the list
  };
  const Case cases[] = {{{200, 150}, 0},     {{200.25f, 150.75f}, 0}, {{1234.4f, 871.6f}, 0}, {{130, 250.5f}, 0},
                        {{200, 150}, 65300}, {{-20.5f, 320.25f}, 0},  {{333.3f, 99.9f}, 7}};
  DrawStamps stamps;
  for (const Case& c : cases) {
    auto drawn = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900), c.before);
    auto stamped = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900), c.before);
    drawSample(drawn.get(), c.at);
    stamps.draw(stamped.get(), StampKey().add(1u), c.at, drawSample);
    expectNearlySame(
        *drawn, *stamped,
        "at " + std::to_string(c.at.x) + ", " + std::to_string(c.at.y) + " after " + std::to_string(c.before));
  }
  EXPECT_EQ(stamps.size(), 1u);
}

// A stamp that cannot show is left out whole; one whose faint edge reaches
// in is drawn.
TEST(DrawStamps, LeaveOutOnlyWhatCannotShow) {
  test::UiHarness ui;
  ui.frame();
  const ImVec2 clipMin(300, 300), clipMax(600, 500);
  struct Case {
    ImVec2 at;
    bool shows;
  };
  // The sample reaches about 4 px left of and above its place (the outer
  // frame and its line) and to 153 px right of it, 75 px below it.
  const Case cases[] = {{{400, 350}, true},  {{148, 350}, true},   {{140, 350}, false}, {{598, 350}, true},
                        {{620, 350}, false}, {{400, 226}, true},   {{400, 220}, false}, {{400, 499}, true},
                        {{400, 510}, false}, {{-900, -900}, false}};
  DrawStamps stamps;
  for (const Case& c : cases) {
    auto drawn = listClippedTo(clipMin, clipMax);
    auto stamped = listClippedTo(clipMin, clipMax);
    drawSample(drawn.get(), c.at);
    stamps.draw(stamped.get(), StampKey().add(1u), c.at, drawSample);
    const std::string at = std::to_string(c.at.x) + ", " + std::to_string(c.at.y);
    EXPECT_EQ(!test::visibleTriangles(*drawn).empty(), c.shows) << at;
    EXPECT_EQ(stamped->VtxBuffer.Size > 0, c.shows) << at;
    if (c.shows) expectNearlySame(*drawn, *stamped, at);
  }
}

// Stamps are made again when what their vertices were worked out for
// changes (the fringe, anti-aliasing), and one key never stands for two
// drawings; what switches the clip rectangle on the way is drawn as it is.
TEST(DrawStamps, AreMadeAgainForNewSurroundingsAndNeverStandForOthers) {
  test::UiHarness ui;
  ui.frame();
  DrawStamps stamps;
  const ImVec2 at(210.5f, 160.25f);
  struct Setting {
    float fringe;
    bool antiAliased;
  };
  for (const Setting setting : {Setting{1.0f, true}, Setting{1.5f, true}, Setting{1.0f, false}, Setting{1.0f, true}}) {
    auto drawn = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900));
    auto stamped = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900));
    for (ImDrawList* list : {drawn.get(), stamped.get()}) {
      list->_FringeScale = setting.fringe;
      if (!setting.antiAliased) list->Flags &= ~(ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AntiAliasedLines);
    }
    drawSample(drawn.get(), at);
    stamps.draw(stamped.get(), StampKey().add(1u), at, drawSample);
    expectNearlySame(*drawn, *stamped,
                     "fringe " + std::to_string(setting.fringe) + (setting.antiAliased ? "" : ", not anti-aliased"));
  }

  // Two keys, two drawings.
  auto drawn = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900));
  auto stamped = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900));
  auto red = [](ImDrawList* list, ImVec2 p) { fillCircle(list, p, 10.0f, rgba(1, 0, 0, 1), 16); };
  auto green = [](ImDrawList* list, ImVec2 p) { fillCircle(list, p, 10.0f, rgba(0, 1, 0, 1), 16); };
  for (ImVec2 p : {ImVec2(100, 100), ImVec2(300, 100)}) {
    red(drawn.get(), p);
    green(drawn.get(), ImVec2(p.x, p.y + 50));
    stamps.draw(stamped.get(), StampKey().add(2u).add(rgba(1, 0, 0, 1)), p, red);
    stamps.draw(stamped.get(), StampKey().add(2u).add(rgba(0, 1, 0, 1)), ImVec2(p.x, p.y + 50), green);
  }
  expectNearlySame(*drawn, *stamped, "two keys");

  // A drawing with a clip rectangle of its own is not stamped.
  auto clipped = [](ImDrawList* list, ImVec2 p) {
    list->PushClipRect(p, ImVec2(p.x + 10, p.y + 10), true);
    fillCircle(list, p, 10.0f, rgba(1, 1, 0, 1), 16);
    list->PopClipRect();
  };
  const size_t before = stamps.size();
  auto own = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900));
  auto viaStamps = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900));
  clipped(own.get(), ImVec2(400, 400));
  stamps.draw(viaStamps.get(), StampKey().add(3u), ImVec2(400, 400), clipped);
  EXPECT_EQ(stamps.size(), before);
  EXPECT_EQ(test::visibleTriangles(*viaStamps), test::visibleTriangles(*own));
}

// Stamps keep to their room: when it is full they are let go and made
// anew, and when it is soon full again, drawings with new keys are drawn as
// they are, and still show what they should.
TEST(DrawStamps, KeepToTheirRoom) {
  test::UiHarness ui;
  ui.frame();
  DrawStamps stamps;
  auto big = [](ImDrawList* list, ImVec2 at) { radialGlow(list, at, 300.0f, rgba(0.1f, 0.8f, 1, 1), 40); };
  size_t last = 0;
  size_t most = 0;
  bool letGo = false;
  uint32_t key = 0;
  for (; key < 4000; ++key) {
    auto list = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900));
    stamps.draw(list.get(), StampKey().add(key), ImVec2(400, 400), big);
    if (stamps.size() == last) break;
    letGo = letGo || stamps.size() < last;
    last = stamps.size();
    most = std::max(most, last);
  }
  ASSERT_LT(key, 4000u) << "no end to the room";
  EXPECT_TRUE(letGo);
  EXPECT_GT(most, 10u);
  auto drawn = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900));
  auto stamped = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900));
  drawSample(drawn.get(), ImVec2(300.5f, 200.25f));
  stamps.draw(stamped.get(), StampKey().add(key + 1), ImVec2(300.5f, 200.25f), drawSample);
  expectNearlySame(*drawn, *stamped, "past the room");
  EXPECT_EQ(stamps.size(), last);

  // Some seconds of frames later, stamps are made again.
  for (int i = 0; i < 600; ++i) {
    ImGui::NewFrame();
    ImGui::EndFrame();
  }
  auto later = listClippedTo(ImVec2(0, 0), ImVec2(1600, 900));
  stamps.draw(later.get(), StampKey().add(key + 2), ImVec2(400, 400), big);
  EXPECT_NE(stamps.size(), last);
}

}  // namespace
}  // namespace rivulo

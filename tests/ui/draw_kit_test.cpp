#include "ui/draw_kit.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <memory>
#include <string>

#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

TEST(DrawKit, ColourPacking) {
  EXPECT_EQ(rgba(0.5f, 0.5f, 0.5f, 1.0f), 0xFF808080u);
  EXPECT_EQ(rgba(1.0f, 0.0f, 0.0f, 1.0f), 0xFF0000FFu);   // red in the low byte
  EXPECT_EQ(rgba(-1.0f, 2.0f, 0.0f, 0.0f), 0x0000FF00u);  // clamped
  EXPECT_EQ(withAlpha(rgba(1, 0, 0, 0.5f), 4.0f) >> 24, 255u);
  EXPECT_EQ(withAlpha(rgba(1, 0, 0, 1.0f), 0.5f), rgba(1, 0, 0, 0.5f));
  EXPECT_EQ(lerpColor(rgba(0, 0, 0, 1), rgba(1, 1, 1, 1), 0.5f), rgba(0.5f, 0.5f, 0.5f, 1));
}

TEST(DrawKit, Vectors) {
  ImVec2 n = vecNormalize(ImVec2(3, 4));
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.y, 0.8f);
  n = vecNormalize(ImVec2(0.0005f, 0));
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_EQ(n.y, 0.0f);
  ImVec2 p0(0, 0), p1(0, 10), p2(10, 10), p3(10, 0);
  EXPECT_FLOAT_EQ(bezierPoint(p0, p1, p2, p3, 0.0f).x, 0.0f);
  EXPECT_FLOAT_EQ(bezierPoint(p0, p1, p2, p3, 1.0f).x, 10.0f);
  EXPECT_FLOAT_EQ(bezierPoint(p0, p1, p2, p3, 0.5f).y, 7.5f);
  EXPECT_FLOAT_EQ(bezierTangent(p0, p1, p2, p3, 0.0f).y, 30.0f);
}

TEST(DrawKit, PerimeterPointWalksClockwise) {
  struct Case {
    float d;
    ImVec2 expected;
  };
  const Case cases[] = {{3, {3, 0}}, {12, {10, 2}}, {17, {8, 5}}, {27, {0, 3}}, {-2, {0, 2}}, {33, {3, 0}}};
  for (const Case& c : cases) {
    ImVec2 p = perimeterPoint(ImVec2(0, 0), ImVec2(10, 5), c.d);
    EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.d;
    EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.d;
  }
}

TEST(DrawKit, LightThemeKeepsTheDarkValueOfDashedSlots) {
  ImGuiStyle style;
  applyThemeStyle(style, true);
  const ImVec4 scrollbar = style.Colors[ImGuiCol_ScrollbarGrab];
  const ImVec4 plot = style.Colors[ImGuiCol_PlotLines];
  applyThemeStyle(style, false);
  EXPECT_EQ(style.Colors[ImGuiCol_ScrollbarGrab].x, scrollbar.x);
  EXPECT_EQ(style.Colors[ImGuiCol_PlotLines].z, plot.z);
  EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_SliderGrabActive].x, 0.55f);
  EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_WindowBg].x, 0.925f);
  EXPECT_FLOAT_EQ(style.WindowRounding, 16.0f);
  EXPECT_FLOAT_EQ(style.FramePadding.y, 7.0f);
}

TEST(DrawKit, CachedCirclesDrawExactlyWhatTheLibraryDraws) {
  test::UiHarness ui;
  ui.frame();
  for (int segments : {3, 16, 20, 32, 48, 64, 90}) {
    ImDrawList library(ImGui::GetDrawListSharedData());
    ImDrawList ours(ImGui::GetDrawListSharedData());
    library._ResetForNewFrame();
    ours._ResetForNewFrame();
    library.PushClipRectFullScreen();
    ours.PushClipRectFullScreen();
    library.AddCircleFilled(ImVec2(123.25f, 77.5f), 17.3f, rgba(1, 0, 0, 0.5f), segments);
    fillCircle(&ours, ImVec2(123.25f, 77.5f), 17.3f, rgba(1, 0, 0, 0.5f), segments);
    ASSERT_EQ(library.VtxBuffer.Size, ours.VtxBuffer.Size) << segments;
    for (int i = 0; i < library.VtxBuffer.Size; ++i) {
      EXPECT_EQ(library.VtxBuffer[i].pos.x, ours.VtxBuffer[i].pos.x) << segments << " vertex " << i;
      EXPECT_EQ(library.VtxBuffer[i].pos.y, ours.VtxBuffer[i].pos.y) << segments << " vertex " << i;
      EXPECT_EQ(library.VtxBuffer[i].col, ours.VtxBuffer[i].col);
    }
  }
}

// Discs and glows outside the clip rectangle are left out; those whose
// anti-aliased edge still reaches in are drawn in full.
TEST(DrawKit, CirclesOutsideTheClipRectangleAreLeftOut) {
  test::UiHarness ui;
  ui.frame();
  const ImVec2 clipMin(100, 100), clipMax(300, 200);
  const float radius = 20.0f;
  struct Case {
    ImVec2 centre;
    bool shows;    // its edge reaches the clip rectangle
    bool leftOut;  // not even tessellated
  };
  const Case cases[] = {
      {{200, 150}, true, false},   {{80.5f, 150}, true, false},  {{319.5f, 150}, true, false},
      {{200, 80.5f}, true, false}, {{200, 219.5f}, true, false}, {{78, 150}, false, false},
      {{200, 222}, false, false},  {{70, 150}, false, true},     {{330, 150}, false, true},
      {{200, 70}, false, true},    {{200, 230}, false, true},    {{-500, -500}, false, true},
  };
  auto listClippedTo = [&]() {
    auto list = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    list->_ResetForNewFrame();
    list->PushClipRect(clipMin, clipMax);
    return list;
  };
  for (const Case& c : cases) {
    auto library = listClippedTo();
    auto ours = listClippedTo();
    auto glow = listClippedTo();
    library->AddCircleFilled(c.centre, radius, rgba(1, 0, 0, 0.5f), 48);
    fillCircle(ours.get(), c.centre, radius, rgba(1, 0, 0, 0.5f), 48);
    radialGlow(glow.get(), c.centre, radius, rgba(1, 0, 0, 1), 4);
    const std::string at = std::to_string(c.centre.x) + ", " + std::to_string(c.centre.y);
    EXPECT_EQ(test::visibleTriangles(*ours), test::visibleTriangles(*library)) << at;
    EXPECT_EQ(test::visibleTriangles(*library).empty(), !c.shows) << at;
    EXPECT_EQ(test::visibleTriangles(*glow).empty(), !c.shows) << at;
    EXPECT_EQ(ours->VtxBuffer.Size == 0, c.leftOut) << at;
    EXPECT_EQ(glow->VtxBuffer.Size == 0, c.leftOut) << at;
  }
}

}  // namespace
}  // namespace rivulo

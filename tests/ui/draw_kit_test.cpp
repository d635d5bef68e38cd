/*
 * Checks that the drawing helpers of ui/draw_kit.h produce what the GUI library's own draw-list
 * calls produce. Colour packing, vector maths and the perimeter walk are checked against worked
 * values, and the theme against fixed style values. Each drawing test first runs a harness frame
 * so that the library's shared draw data is current. It then builds two fresh draw lists
 * configured alike (flags, fringe scale, vertices already used) and draws the same shape once with
 * the library and once with the helper. It compares either the raw vertex and index bytes, or only
 * the triangles that can put a pixel inside their clip rectangle where the helper may lay out
 * vertices its own way.
 */
#include "ui/draw_kit.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

// Puts `count` blank vertices into `list`, so that what follows starts
// further on in its vertex range.
void skipVertices(ImDrawList* list, int count) {
  // A count of zero returns at once. Otherwise the reserved vertices are zeroed so the byte
  // comparison later sees equal bytes in both lists, and the write pointer and current index move
  // on as if they had been drawn.
  if (count == 0) return;
  list->PrimReserve(0, count);
  std::memset(static_cast<void*>(list->_VtxWritePtr), 0, sizeof(ImDrawVert) * static_cast<size_t>(count));
  list->_VtxWritePtr += count;
  list->_VtxCurrentIdx += static_cast<unsigned int>(count);
}

// The two lists hold the same vertices and indices, byte for byte.
void expectSameBuffers(const ImDrawList& library, const ImDrawList& ours, const std::string& what) {
  // Sizes are asserted before the byte comparisons, so memcmp never reads past the shorter buffer.
  ASSERT_EQ(library.VtxBuffer.Size, ours.VtxBuffer.Size) << what;
  ASSERT_EQ(library.IdxBuffer.Size, ours.IdxBuffer.Size) << what;
  EXPECT_EQ(std::memcmp(library.VtxBuffer.Data, ours.VtxBuffer.Data,
                        static_cast<size_t>(library.VtxBuffer.Size) * sizeof(ImDrawVert)),
            0)
      << what;
  EXPECT_EQ(std::memcmp(library.IdxBuffer.Data, ours.IdxBuffer.Data,
                        static_cast<size_t>(library.IdxBuffer.Size) * sizeof(ImDrawIdx)),
            0)
      << what;
}

TEST(DrawKit, ColourPacking) {
  // Channels become bytes with red lowest and alpha highest: 0.5 * 255 = 127.5 gives 0x80, and
  // values outside 0..1 are clamped, so -1 gives 0 and 2 gives 0xFF.
  EXPECT_EQ(rgba(0.5f, 0.5f, 0.5f, 1.0f), 0xFF808080u);
  EXPECT_EQ(rgba(1.0f, 0.0f, 0.0f, 1.0f), 0xFF0000FFu);   // red in the low byte
  EXPECT_EQ(rgba(-1.0f, 2.0f, 0.0f, 0.0f), 0x0000FF00u);  // clamped
  // An alpha of 0.5 multiplied by 4 would be 2, which is clamped to 255.
  EXPECT_EQ(withAlpha(rgba(1, 0, 0, 0.5f), 4.0f) >> 24, 255u);
  EXPECT_EQ(withAlpha(rgba(1, 0, 0, 1.0f), 0.5f), rgba(1, 0, 0, 0.5f));
  EXPECT_EQ(lerpColor(rgba(0, 0, 0, 1), rgba(1, 1, 1, 1), 0.5f), rgba(0.5f, 0.5f, 0.5f, 1));
}

// Scaling the alpha leaves red, green and blue exactly as unpacking and
// packing all four would.
TEST(DrawKit, WithAlphaScalesOnlyAlpha) {
  for (uint32_t v = 0; v < 256; ++v) {
    for (float factor : {0.0f, 0.09f, 0.55f, 1.0f, 3.0f}) {
      // Each channel gets its own byte from v: for v = 20, red is 20, green 235, blue 140 and
      // alpha 260 & 0xFF = 4. Factors 0 and 3 reach both ends of the clamp.
      const uint32_t colour = v | ((255 - v) << 8) | (((v * 7) & 0xFF) << 16) | (((v * 13) & 0xFF) << 24);
      const ImVec4 c = unpackColor(colour);
      EXPECT_EQ(withAlpha(colour, factor), rgba(c.x, c.y, c.z, c.w * factor)) << v << " x " << factor;
    }
  }
}

TEST(DrawKit, Vectors) {
  ImVec2 n = vecNormalize(ImVec2(3, 4));
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.y, 0.8f);
  // A vector this short normalizes to (0, 0), not to a unit vector.
  n = vecNormalize(ImVec2(0.0005f, 0));
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_EQ(n.y, 0.0f);
  // For these control points, y at t = 0.5 is 0.375 * 10 + 0.375 * 10 = 7.5, and the tangent at t
  // = 0 is 3 * (p1 - p0) = (0, 30).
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
  // The 10 x 5 rectangle has a 30 px outline, walked from the top-left corner. 12 is 10 along the
  // top and 2 down the right edge; 17 is 2 back along the bottom from (10, 5); 27 is 2 up the left
  // edge. -2 and 33 wrap to 28 and 3.
  const Case cases[] = {{3, {3, 0}}, {12, {10, 2}}, {17, {8, 5}}, {27, {0, 3}}, {-2, {0, 2}}, {33, {3, 0}}};
  for (const Case& c : cases) {
    ImVec2 p = perimeterPoint(ImVec2(0, 0), ImVec2(10, 5), c.d);
    EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.d;
    EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.d;
  }
}

TEST(DrawKit, LightThemeKeepsTheDarkValueOfDashedSlots) {
  ImGuiStyle style;
  // The same style is filled by this call and refilled by the next. The two checked slots must
  // keep exactly the value this call gave, while the other values checked are the ones the second
  // call sets.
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

// Filled circles come out as the library's, vertex for vertex and index for
// index, anti-aliased with either fringe or not, wherever the vertex range
// of the draw list stands.
TEST(DrawKit, CirclesDrawExactlyWhatTheLibraryDraws) {
  // One frame makes the harness's context current, and the lists below take their shared draw data
  // from it.
  test::UiHarness ui;
  ui.frame();
  struct Setting {
    bool antiAliased;
    float fringe;
    int before;  // vertices already in the list
  };
  // The starts of 777 and 65500 vertices put the circle partway into the list's vertex range and
  // at its end. Fringe 1.5 widens the anti-aliased edge.
  const Setting settings[] = {
      {true, 1.0f, 0}, {true, 1.0f, 777}, {true, 1.0f, 65500}, {true, 1.5f, 0}, {false, 1.0f, 0}};
  for (const Setting& setting : settings) {
    for (int segments : {3, 16, 20, 23, 32, 48, 64, 90}) {
      // Both lists are built fresh for each case on the same shared data, so only the drawing call
      // differs between them.
      ImDrawList library(ImGui::GetDrawListSharedData());
      ImDrawList ours(ImGui::GetDrawListSharedData());
      for (ImDrawList* list : {&library, &ours}) {
        // The reset gives each list its first command, and the full-screen clip keeps the shape
        // inside it.
        list->_ResetForNewFrame();
        list->PushClipRectFullScreen();
        // Clearing this flag makes the library fill without an anti-aliased fringe.
        if (!setting.antiAliased) list->Flags &= ~ImDrawListFlags_AntiAliasedFill;
        list->Flags |= ImDrawListFlags_AllowVtxOffset;  // as the real renderers allow
        list->_FringeScale = setting.fringe;
        skipVertices(list, setting.before);
      }
      library.AddCircleFilled(ImVec2(123.25f, 77.5f), 17.3f, rgba(1, 0, 0, 0.5f), segments);
      fillCircle(&ours, ImVec2(123.25f, 77.5f), 17.3f, rgba(1, 0, 0, 0.5f), segments);
      const std::string what = std::to_string(segments) + " segments, fringe " + std::to_string(setting.fringe) +
                               (setting.antiAliased ? "" : ", not anti-aliased") + ", after " +
                               std::to_string(setting.before);
      expectSameBuffers(library, ours, what);
      // Equal bytes alone do not show that the indices fall into the same command; the last
      // command's element count does.
      EXPECT_EQ(library.CmdBuffer.back().ElemCount, ours.CmdBuffer.back().ElemCount) << what;
    }
  }
}

// Circle outlines come out as the library's, vertex for vertex, in both of
// its line kinds (textured whole widths and solid cores).
TEST(DrawKit, CircleOutlinesDrawExactlyWhatTheLibraryDraws) {
  test::UiHarness ui;
  ui.frame();
  for (int segments : {3, 16, 24, 32, 64, 90}) {
    for (float radius : {0.8f, 5.0f, 12.0f, 19.0f}) {
      for (float thickness : {1.0f, 1.4f, 2.0f}) {
        ImDrawList library(ImGui::GetDrawListSharedData());
        ImDrawList ours(ImGui::GetDrawListSharedData());
        for (ImDrawList* list : {&library, &ours}) {
          list->_ResetForNewFrame();
          list->PushClipRectFullScreen();
        }
        library.AddCircle(ImVec2(40.25f, 60.5f), radius, rgba(0.2f, 0.9f, 1, 0.65f), segments, thickness);
        strokeCircle(&ours, ImVec2(40.25f, 60.5f), radius, rgba(0.2f, 0.9f, 1, 0.65f), segments, thickness);
        const std::string what = std::to_string(segments) + " segments, radius " + std::to_string(radius) +
                                 ", thickness " + std::to_string(thickness);
        ASSERT_EQ(library.VtxBuffer.Size, ours.VtxBuffer.Size) << what;
        if (library.VtxBuffer.Size == 0) continue;  // too small to draw, for both
        EXPECT_EQ(std::memcmp(library.VtxBuffer.Data, ours.VtxBuffer.Data,
                              static_cast<size_t>(library.VtxBuffer.Size) * sizeof(ImDrawVert)),
                  0)
            << what;
        // Beyond the vertex bytes, the triangle comparison also covers each command's texture and
        // clip rectangle.
        EXPECT_EQ(test::visibleTriangles(ours), test::visibleTriangles(library)) << what;
      }
    }
  }
}

// Closed outlines (rounded rectangles, the card octagon, a two-point
// outline) come out as the library's: textured whole widths and solid cores,
// another fringe, a list past the end of its vertex range.
TEST(DrawKit, OutlinesDrawExactlyWhatTheLibraryDraws) {
  test::UiHarness ui;
  ui.frame();
  struct Setting {
    float fringe;
    int before;
  };
  // 65530 leaves only a few vertices before the range ends, so a thick outline's vertices run past
  // that end.
  const Setting settings[] = {{1.0f, 0}, {1.5f, 0}, {1.0f, 65530}};
  const ImVec2 octagon[8] = {{51, 20},      {129, 20}, {140, 31}, {140, 85.95f},
                             {133.95f, 92}, {51, 92},  {40, 81},  {40, 26.05f}};
  // A closed outline of two points runs from the first point to the second and back.
  const ImVec2 pair[2] = {{10, 10}, {60, 25}};
  for (const Setting& setting : settings) {
    for (float thickness : {1.0f, 1.15f, 2.0f, 4.4f, 6.0f, 10.0f}) {
      for (int shape = 0; shape < 5; ++shape) {
        ImDrawList library(ImGui::GetDrawListSharedData());
        ImDrawList ours(ImGui::GetDrawListSharedData());
        for (ImDrawList* list : {&library, &ours}) {
          list->_ResetForNewFrame();
          list->PushClipRectFullScreen();
          list->Flags |= ImDrawListFlags_AllowVtxOffset;
          list->_FringeScale = setting.fringe;
          skipVertices(list, setting.before);
        }
        const uint32_t colour = rgba(0.1f, 0.8f, 1.0f, 0.3f);
        switch (shape) {
          case 0:  // a glow frame's widest rectangle
            library.AddRect(ImVec2(35, 15), ImVec2(155, 97), colour, 16, 0, thickness);
            strokeRect(&ours, ImVec2(35, 15), ImVec2(155, 97), colour, 16, thickness);
            break;
          case 1:  // the canvas frame
            library.AddRect(ImVec2(255.5f, 115.25f), ImVec2(1248, 706), colour, 14, 0, thickness);
            strokeRect(&ours, ImVec2(255.5f, 115.25f), ImVec2(1248, 706), colour, 14, thickness);
            break;
          case 2:  // square corners
            library.AddRect(ImVec2(3, 4), ImVec2(50, 9), colour, 0, 0, thickness);
            strokeRect(&ours, ImVec2(3, 4), ImVec2(50, 9), colour, 0, thickness);
            break;
          case 3:
            library.AddPolyline(octagon, 8, colour, ImDrawFlags_Closed, thickness);
            strokeClosed(&ours, octagon, 8, colour, thickness);
            break;
          default:
            library.AddPolyline(pair, 2, colour, ImDrawFlags_Closed, thickness);
            strokeClosed(&ours, pair, 2, colour, thickness);
            break;
        }
        const std::string what = "shape " + std::to_string(shape) + ", thickness " + std::to_string(thickness) +
                                 ", fringe " + std::to_string(setting.fringe) + ", after " +
                                 std::to_string(setting.before);
        expectSameBuffers(library, ours, what);
        EXPECT_EQ(test::visibleTriangles(ours), test::visibleTriangles(library)) << what;
      }
    }
  }
}

// Every branch of the library's anti-aliased line: textured whole widths,
// solid cores with fringes, thin lines, with and without the line texture,
// another fringe, lines of no length; and the library's own plain lines.
TEST(DrawKit, LinesDrawExactlyWhatTheLibraryDraws) {
  test::UiHarness ui;
  ui.frame();
  // The ends give a slanted line, a vertical one, a line of no length, a long leftward line with
  // fractional ends, and one shorter than a pixel.
  const ImVec2 ends[][2] = {{{10, 10}, {90, 30}},
                            {{123.25f, 77.5f}, {123.25f, 7.5f}},
                            {{5, 5}, {5, 5}},
                            {{300, 40}, {12.7f, 41.3f}},
                            {{0.1f, 0.2f}, {0.3f, 0.1f}}};
  const float widths[] = {0.55f, 1.0f, 1.1f, 1.8f, 2.0f, 2.15f, 2.5f, 6.0f, 12.0f, 17.6f, 62.0f, 63.0f, 80.0f};
  struct Setting {
    bool lineTexture;
    bool antiAliased;
    float fringe;
    int before;  // vertices already in the list; 65534 makes the line open a new vertex range
  };
  // Each setting changes one thing from the first: the line texture, the fringe scale,
  // anti-aliasing, or the starting vertex. The last two combine the start with texture on and off.
  const Setting settings[] = {{true, true, 1.0f, 0},  {false, true, 1.0f, 0},    {true, true, 1.5f, 0},
                              {true, false, 1.0f, 0}, {true, true, 1.0f, 65534}, {false, true, 1.0f, 65534}};
  for (const Setting& setting : settings) {
    for (const auto& end : ends) {
      for (float width : widths) {
        ImDrawList library(ImGui::GetDrawListSharedData());
        ImDrawList ours(ImGui::GetDrawListSharedData());
        for (ImDrawList* list : {&library, &ours}) {
          list->_ResetForNewFrame();
          list->PushClipRectFullScreen();
          // With the texture flag cleared, the library builds anti-aliased lines from solid cores
          // and fringes; with the anti-aliasing flag cleared, it draws plain lines.
          if (!setting.lineTexture) list->Flags &= ~ImDrawListFlags_AntiAliasedLinesUseTex;
          if (!setting.antiAliased) list->Flags &= ~ImDrawListFlags_AntiAliasedLines;
          list->Flags |= ImDrawListFlags_AllowVtxOffset;  // as the real renderers allow
          list->_FringeScale = setting.fringe;
          skipVertices(list, setting.before);
        }
        library.AddLine(end[0], end[1], rgba(0.9f, 0.3f, 0.6f, 0.7f), width);
        strokeLine(&ours, end[0], end[1], rgba(0.9f, 0.3f, 0.6f, 0.7f), width);
        const std::string what = "width " + std::to_string(width) + " from " + std::to_string(end[0].x) +
                                 (setting.lineTexture ? "" : ", no line texture") +
                                 (setting.antiAliased ? "" : ", not anti-aliased") + ", fringe " +
                                 std::to_string(setting.fringe) + ", after " + std::to_string(setting.before);
        expectSameBuffers(library, ours, what);
        EXPECT_EQ(library.CmdBuffer.back().ElemCount, ours.CmdBuffer.back().ElemCount) << what;
        EXPECT_EQ(test::visibleTriangles(ours), test::visibleTriangles(library)) << what;
      }
    }
  }
}

// The running light, its segments worked out once per point, draws what
// the segment-by-segment algorithm draws with the library's lines.
TEST(DrawKit, RunningLightDrawsEverySegmentAsTheLibraryWould) {
  test::UiHarness ui;
  // Seven frames give ImGui::GetTime a nonzero value, and the reconstruction below uses it to
  // place the head.
  ui.frame(7);
  const uint32_t a = rgba(0.05f, 0.83f, 1, 1);
  const uint32_t b = rgba(0.96f, 0.12f, 0.68f, 1);
  struct Case {
    ImVec2 min, max;
    float phase, speed, trail;
  };
  // The third outline is 20 x 12, so 64 px round, while its trail is 150 px.
  const Case cases[] = {{{10, 10}, {142, 82}, 79, 66, 58},
                        {{300.5f, 20.25f}, {700, 420}, 0, 145, 92},
                        {{0, 0}, {20, 12}, 13, 105, 150}};  // a trail longer than the outline
  for (const Case& c : cases) {
    ImDrawList library(ImGui::GetDrawListSharedData());
    ImDrawList ours(ImGui::GetDrawListSharedData());
    for (ImDrawList* list : {&library, &ours}) {
      list->_ResetForNewFrame();
      list->PushClipRectFullScreen();
    }
    runningLight(&ours, c.min, c.max, a, b, c.phase, c.speed, c.trail);
    const float w = c.max.x - c.min.x;
    const float h = c.max.y - c.min.y;
    // The head is the distance walked along the outline, wrapped to its length; for the first case
    // that length is 2 * (132 + 72) = 408 px.
    const float head = std::fmod(static_cast<float>(ImGui::GetTime()) * c.speed + c.phase, 2.0f * (w + h));
    for (int i = 0; i < 28; ++i) {
      const float t0 = static_cast<float>(i) / 28;
      const float t1 = static_cast<float>(i + 1) / 28;
      // Each of the 28 segments lies between trail * (1 - t0) and trail * (1 - t1) behind the
      // head. Distances below zero wrap round the outline, as the perimeter test shows.
      const ImVec2 q0 = perimeterPoint(c.min, c.max, head - c.trail * (1.0f - t0));
      const ImVec2 q1 = perimeterPoint(c.min, c.max, head - c.trail * (1.0f - t1));
      // A segment whose ends lie more than 30 px apart (900 is 30 squared) is not drawn.
      if ((q1.x - q0.x) * (q1.x - q0.x) + (q1.y - q0.y) * (q1.y - q0.y) > 900.0f) continue;
      const ImVec4 from = unpackColor(a);
      const ImVec4 to = unpackColor(b);
      // The colour is blended from a towards b by t1, then its alpha is scaled by 0.1 + 0.9 * t1 *
      // t1: about 0.101 for the first segment and 1 for the last.
      const uint32_t lerped = rgba(from.x + (to.x - from.x) * t1, from.y + (to.y - from.y) * t1,
                                   from.z + (to.z - from.z) * t1, from.w + (to.w - from.w) * t1);
      const ImVec4 l = unpackColor(lerped);
      const uint32_t colour = rgba(l.x, l.y, l.z, l.w * (0.1f + 0.9f * t1 * t1));
      const ImVec4 k = unpackColor(colour);
      // Each segment gets three strokes: a 12 px halo at 9 % of that alpha, a 6 px one at 22 %,
      // and the core, 1.8 + 1.1 * t1 * t1 px wide, which reaches 2.9 px at the head.
      library.AddLine(q0, q1, rgba(k.x, k.y, k.z, k.w * 0.09f), 12.0f);
      library.AddLine(q0, q1, rgba(k.x, k.y, k.z, k.w * 0.22f), 6.0f);
      library.AddLine(q0, q1, colour, 1.8f + 1.1f * t1 * t1);
    }
    EXPECT_GT(ours.VtxBuffer.Size, 0);
    // The two sides are compared by visible triangles rather than bytes, since runningLight works
    // its points out once and its buffers need not match the library's.
    EXPECT_EQ(test::visibleTriangles(ours), test::visibleTriangles(library)) << c.min.x;
  }
}

// A glow, its discs written in one go, shows what its discs drawn one by
// one with the library show: whole, cut by the clip rectangle (inner discs
// left out), so faint that its outer discs have no alpha, and past the end
// of a vertex range.
TEST(DrawKit, GlowsShowWhatTheirDiscsShow) {
  test::UiHarness ui;
  ui.frame();
  struct Case {
    ImVec2 centre;
    float radius;
    uint32_t colour;
    int rings;
    int before;
  };
  // The second glow's innermost disc has radius 34 * (0.42 + 0.58 / 7), about 17.1, and spans x
  // 52.9 to 87.1, wholly left of the clip. In the third glow, the outermost disc's alpha is 0.03 *
  // 0.26 * 0.13, about 0.001, under half of 1/255, so it packs to zero.
  const Case cases[] = {{{150, 150}, 29, rgba(0.1f, 0.8f, 1, 0.64f), 7, 0},
                        {{70, 150}, 34, rgba(1, 0.3f, 0.4f, 1), 7, 0},
                        {{150, 150}, 11, rgba(0.1f, 0.8f, 1, 0.03f), 4, 0},
                        {{150, 150}, 300, rgba(0.05f, 0.83f, 1, 0.38f), 10, 65000}};
  for (const Case& c : cases) {
    ImDrawList library(ImGui::GetDrawListSharedData());
    ImDrawList ours(ImGui::GetDrawListSharedData());
    for (ImDrawList* list : {&library, &ours}) {
      list->_ResetForNewFrame();
      list->Flags |= ImDrawListFlags_AllowVtxOffset;
      list->PushClipRect(ImVec2(100, 100), ImVec2(400, 300));
      skipVertices(list, c.before);
    }
    radialGlow(&ours, c.centre, c.radius, c.colour, c.rings);
    // Discs go from the outermost (f = 1: full radius, alpha 0.26 * 0.13 of the colour's) in to
    // the smallest (f = 1 / rings). Each disc is drawn with the segment count glowDiscSegments
    // picks for its radius.
    for (int k = c.rings; k >= 1; --k) {
      const float f = static_cast<float>(k) / static_cast<float>(c.rings);
      const ImVec4 colour = unpackColor(c.colour);
      const float radius = c.radius * (0.42f + 0.58f * f);
      library.AddCircleFilled(c.centre, radius,
                              rgba(colour.x, colour.y, colour.z, colour.w * ((1.0f - 0.74f * f) * 0.13f)),
                              glowDiscSegments(&library, radius));
    }
    const std::string what = "centre " + std::to_string(c.centre.x) + ", radius " + std::to_string(c.radius);
    // If the library side showed nothing, the equality below would hold for an empty helper too.
    EXPECT_FALSE(test::visibleTriangles(library).empty()) << what;
    EXPECT_EQ(test::visibleTriangles(ours), test::visibleTriangles(library)) << what;
  }
}

// Discs and glows outside the clip rectangle are left out; those whose
// anti-aliased edge still reaches in are drawn in full.
TEST(DrawKit, CirclesOutsideTheClipRectangleAreLeftOut) {
  test::UiHarness ui;
  ui.frame();
  // The radius is 20 and the clip's left edge is at 100. A centre at 80.5 puts the disc's edge 0.5
  // px inside, so it shows. At 78 the edge stops 2 px short: nothing shows, yet the disc is still
  // tessellated. At 70 it stops 10 px short and is not tessellated at all. The other three edges
  // work alike.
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
  // Each call returns a new list with the same clip, so the three drawings share no vertices.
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
    // The four-ring glow at full alpha must show exactly where the disc does, and be left out
    // exactly where the disc is.
    radialGlow(glow.get(), c.centre, radius, rgba(1, 0, 0, 1), 4);
    const std::string at = std::to_string(c.centre.x) + ", " + std::to_string(c.centre.y);
    EXPECT_EQ(test::visibleTriangles(*ours), test::visibleTriangles(*library)) << at;
    EXPECT_EQ(test::visibleTriangles(*library).empty(), !c.shows) << at;
    EXPECT_EQ(test::visibleTriangles(*glow).empty(), !c.shows) << at;
    // Only the centres far enough out leave a list with no vertices at all, and that holds for
    // both helpers.
    EXPECT_EQ(ours->VtxBuffer.Size == 0, c.leftOut) << at;
    EXPECT_EQ(glow->VtxBuffer.Size == 0, c.leftOut) << at;
  }
}

}  // namespace
}  // namespace rivulo

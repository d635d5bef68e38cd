#include "ui/draw_kit.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace rivulo {

ImVec4 unpackColor(uint32_t colour) {
  return ImVec4(static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
}

uint32_t withAlpha(uint32_t colour, float factor) {
  // Red, green and blue come out of unpacking and packing as they went in,
  // so only alpha is worked out (as rgba packs it).
  const float alpha = static_cast<float>((colour >> 24) & 0xFF) / 255.0f * factor;
  return (colour & ~IM_COL32_A_MASK) | (rgba(0.0f, 0.0f, 0.0f, alpha) & IM_COL32_A_MASK);
}

uint32_t lerpColor(uint32_t a, uint32_t b, float t) {
  ImVec4 ca = unpackColor(a);
  ImVec4 cb = unpackColor(b);
  return rgba(ca.x + (cb.x - ca.x) * t, ca.y + (cb.y - ca.y) * t, ca.z + (cb.z - ca.z) * t, ca.w + (cb.w - ca.w) * t);
}

ImVec2 vecAdd(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }
ImVec2 vecSub(ImVec2 a, ImVec2 b) { return ImVec2(a.x - b.x, a.y - b.y); }
ImVec2 vecScale(ImVec2 v, float s) { return ImVec2(v.x * s, v.y * s); }
float vecLength(ImVec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

ImVec2 vecNormalize(ImVec2 v) {
  float length = vecLength(v);
  if (length > 0.001f) return ImVec2(v.x / length, v.y / length);
  return ImVec2(0.0f, 0.0f);
}

ImVec2 bezierPoint(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, float t) {
  float u = 1.0f - t;
  float w0 = u * u * u;
  float w1 = 3.0f * u * u * t;
  float w2 = 3.0f * u * t * t;
  float w3 = t * t * t;
  return ImVec2(p0.x * w0 + p1.x * w1 + p2.x * w2 + p3.x * w3, p0.y * w0 + p1.y * w1 + p2.y * w2 + p3.y * w3);
}

ImVec2 bezierTangent(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, float t) {
  float u = 1.0f - t;
  ImVec2 a = vecScale(vecSub(p1, p0), 3.0f * u * u);
  ImVec2 b = vecScale(vecSub(p2, p1), 6.0f * u * t);
  ImVec2 c = vecScale(vecSub(p3, p2), 3.0f * t * t);
  return vecAdd(vecAdd(a, b), c);
}

ImVec2 perimeterPoint(ImVec2 min, ImVec2 max, float d) {
  float w = std::max(1.0f, max.x - min.x);
  float h = std::max(1.0f, max.y - min.y);
  float perimeter = 2.0f * (w + h);
  d = std::fmod(d, perimeter);
  if (d < 0.0f) d += perimeter;
  if (d < w) return ImVec2(min.x + d, min.y);
  d -= w;
  if (d < h) return ImVec2(max.x, min.y + d);
  d -= h;
  if (d < w) return ImVec2(max.x - d, max.y);
  d -= w;
  return ImVec2(min.x, max.y - d);
}

bool reachesClip(const ImDrawList* drawList, ImVec2 min, ImVec2 max) {
  // Renderers round the clip rectangle to whole pixels, and anti-aliasing
  // adds a fringe of up to a pixel to every shape.
  constexpr float kSlack = 2.0f;
  const ImVec4& clip = drawList->_CmdHeader.ClipRect;
  return max.x + kSlack >= clip.x && min.x - kSlack <= clip.z && max.y + kSlack >= clip.y && min.y - kSlack <= clip.w;
}

namespace {

// Room for a primitive's indices and vertices, as the library's PrimReserve
// makes it, inline: the shapes here reserve tens of thousands of times a
// frame. Opening a new vertex range is left to the library.
inline void reserve(ImDrawList* drawList, int indices, int vertices) {
  if (sizeof(ImDrawIdx) == 2 && drawList->_VtxCurrentIdx + static_cast<unsigned int>(vertices) >= (1u << 16) &&
      (drawList->Flags & ImDrawListFlags_AllowVtxOffset) != 0) {
    drawList->PrimReserve(indices, vertices);
    return;
  }
  drawList->CmdBuffer.Data[drawList->CmdBuffer.Size - 1].ElemCount += static_cast<unsigned int>(indices);
  const int vertexStart = drawList->VtxBuffer.Size;
  drawList->VtxBuffer.resize(vertexStart + vertices);
  drawList->_VtxWritePtr = drawList->VtxBuffer.Data + vertexStart;
  const int indexStart = drawList->IdxBuffer.Size;
  drawList->IdxBuffer.resize(indexStart + indices);
  drawList->_IdxWritePtr = drawList->IdxBuffer.Data + indexStart;
}

// A segment as the library's polyline sees it: its ends moved to pixel
// centres (as AddLine does), its normal at the start, and at the end that
// normal averaged with itself and corrected for length (as the library does
// at every joint). Lines of any width along the segment share it.
struct LineSegment {
  ImVec2 a, b;
  float nx, ny;  // at the start
  float mx, my;  // at the end
};

LineSegment lineSegment(ImVec2 p0, ImVec2 p1) {
  LineSegment s;
  s.a = ImVec2(p0.x + 0.5f, p0.y + 0.5f);
  s.b = ImVec2(p1.x + 0.5f, p1.y + 0.5f);
  float dx = s.b.x - s.a.x;
  float dy = s.b.y - s.a.y;
  const float d2 = dx * dx + dy * dy;
  if (d2 > 0.0f) {
    const float invLength = ImRsqrt(d2);
    dx *= invLength;
    dy *= invLength;
  }
  s.nx = dy;
  s.ny = -dx;
  s.mx = (s.nx + s.nx) * 0.5f;
  s.my = (s.ny + s.ny) * 0.5f;
  const float m2 = s.mx * s.mx + s.my * s.my;
  if (m2 > 0.000001f) {
    float invLength2 = 1.0f / m2;
    if (invLength2 > 100.0f) invLength2 = 100.0f;
    s.mx *= invLength2;
    s.my *= invLength2;
  }
  return s;
}

// How the library draws a line of `thickness` in this list, as its
// polyline works it out: from the line texture for whole widths, or as a
// solid core with a fringe each side when wider than the fringe.
struct LineStyle {
  float aa;          // the fringe
  bool thick;        // wider than the fringe
  float width;       // at least one pixel
  int whole;         // the width's whole pixels
  bool textured;     // drawn from the line texture
  bool antiAliased;  // the list anti-aliases lines at all
};

LineStyle lineStyle(const ImDrawList* drawList, float thickness) {
  LineStyle style;
  style.aa = drawList->_FringeScale;
  style.thick = thickness > style.aa;
  style.width = ImMax(thickness, 1.0f);
  style.whole = static_cast<int>(style.width);
  const float fraction = style.width - static_cast<float>(style.whole);
  style.textured = (drawList->Flags & ImDrawListFlags_AntiAliasedLinesUseTex) != 0 &&
                   style.whole < IM_DRAWLIST_TEX_LINES_WIDTH_MAX && fraction <= 0.00001f && style.aa == 1.0f;
  style.antiAliased = (drawList->Flags & ImDrawListFlags_AntiAliasedLines) != 0;
  return style;
}

// The anti-aliased branch of the library's polyline for two points, open:
// the same arithmetic in the same order, so the same vertices. Lines the
// library draws without anti-aliasing, or one pixel thin without the line
// texture, go to the library itself (from `p0` and `p1`).
void strokeSegment(ImDrawList* drawList, const LineSegment& s, ImVec2 p0, ImVec2 p1, uint32_t colour, float thickness) {
  if ((colour & IM_COL32_A_MASK) == 0) return;
  const auto [aa, thick, width, whole, textured, antiAliased] = lineStyle(drawList, thickness);
  if (!antiAliased || (!textured && !thick)) {
    drawList->AddLine(p0, p1, colour, thickness);
    return;
  }
  const ImVec2 a = s.a;
  const ImVec2 b = s.b;
  const float nx = s.nx;
  const float ny = s.ny;
  const float mx = s.mx;
  const float my = s.my;
  const ImVec2 whiteUv = drawList->_Data->TexUvWhitePixel;
  // The first vertex's index is read after reserving: the reservation may
  // open a new vertex range, which starts counting from 0.
  if (textured) {
    reserve(drawList, 6, 4);
    const unsigned int first = drawList->_VtxCurrentIdx;
    const float half = (width * 0.5f) + 1;
    const ImVec4 uvs = drawList->_Data->TexUvLines[whole];
    const ImVec2 uv0(uvs.x, uvs.y);
    const ImVec2 uv1(uvs.z, uvs.w);
    const float ex = mx * half;
    const float ey = my * half;
    ImDrawVert* v = drawList->_VtxWritePtr;
    v[0] = {ImVec2(a.x + nx * half, a.y + ny * half), uv0, colour};
    v[1] = {ImVec2(a.x - nx * half, a.y - ny * half), uv1, colour};
    v[2] = {ImVec2(b.x + ex, b.y + ey), uv0, colour};
    v[3] = {ImVec2(b.x - ex, b.y - ey), uv1, colour};
    const unsigned int second = first + 2;
    ImDrawIdx* i = drawList->_IdxWritePtr;
    i[0] = static_cast<ImDrawIdx>(second);
    i[1] = static_cast<ImDrawIdx>(first);
    i[2] = static_cast<ImDrawIdx>(first + 1);
    i[3] = static_cast<ImDrawIdx>(second + 1);
    i[4] = static_cast<ImDrawIdx>(first + 1);
    i[5] = static_cast<ImDrawIdx>(second);
    drawList->_VtxWritePtr += 4;
    drawList->_IdxWritePtr += 6;
    drawList->_VtxCurrentIdx += 4;
    return;
  }

  // A solid core with a fringe on each side: four vertices a point.
  reserve(drawList, 18, 8);
  const unsigned int first = drawList->_VtxCurrentIdx;
  const uint32_t clear = colour & ~IM_COL32_A_MASK;
  const float inner = (width - aa) * 0.5f;
  const float outer = inner + aa;
  const float outX = mx * outer;
  const float outY = my * outer;
  const float inX = mx * inner;
  const float inY = my * inner;
  ImDrawVert* v = drawList->_VtxWritePtr;
  v[0] = {ImVec2(a.x + nx * outer, a.y + ny * outer), whiteUv, clear};
  v[1] = {ImVec2(a.x + nx * inner, a.y + ny * inner), whiteUv, colour};
  v[2] = {ImVec2(a.x - nx * inner, a.y - ny * inner), whiteUv, colour};
  v[3] = {ImVec2(a.x - nx * outer, a.y - ny * outer), whiteUv, clear};
  v[4] = {ImVec2(b.x + outX, b.y + outY), whiteUv, clear};
  v[5] = {ImVec2(b.x + inX, b.y + inY), whiteUv, colour};
  v[6] = {ImVec2(b.x - inX, b.y - inY), whiteUv, colour};
  v[7] = {ImVec2(b.x - outX, b.y - outY), whiteUv, clear};
  const unsigned int e = first + 4;
  const unsigned int order[18] = {e + 1, first + 1, first + 2, first + 2, e + 2, e + 1,
                                  e + 1, first + 1, first,     first,     e,     e + 1,
                                  e + 2, first + 2, first + 3, first + 3, e + 3, e + 2};
  ImDrawIdx* i = drawList->_IdxWritePtr;
  for (int k = 0; k < 18; ++k) i[k] = static_cast<ImDrawIdx>(order[k]);
  drawList->_VtxWritePtr += 8;
  drawList->_IdxWritePtr += 18;
  drawList->_VtxCurrentIdx += 8;
}

}  // namespace

void strokeLine(ImDrawList* drawList, ImVec2 p0, ImVec2 p1, uint32_t colour, float thickness) {
  if ((colour & IM_COL32_A_MASK) == 0) return;
  strokeSegment(drawList, lineSegment(p0, p1), p0, p1, colour, thickness);
}

namespace {

// The points of a filled circle of n segments on the unit circle, worked out
// once: the same angles the GUI library computes for every circle it fills,
// which is most of a frame's cost when every card glows.
constexpr int kMaxCachedSegments = 64;

const std::vector<ImVec2>& unitCircle(int segments) {
  static const std::array<std::vector<ImVec2>, kMaxCachedSegments + 1> tables = [] {
    std::array<std::vector<ImVec2>, kMaxCachedSegments + 1> all;
    for (int n = 3; n <= kMaxCachedSegments; ++n) {
      const float aMax = (IM_PI * 2.0f) * (static_cast<float>(n) - 1.0f) / static_cast<float>(n);
      const int steps = n - 1;
      for (int i = 0; i <= steps; ++i) {
        const float a = (static_cast<float>(i) / static_cast<float>(steps)) * aMax;
        all[n].push_back(ImVec2(ImCos(a), ImSin(a)));
      }
    }
    return all;
  }();
  return tables[static_cast<size_t>(segments)];
}

// The indices the GUI library writes for an anti-aliased convex fill of n
// points, counted from its first vertex: a fan over the inner vertices,
// then two fringe triangles per edge.
const std::vector<ImDrawIdx>& convexFillIndices(int n) {
  static const std::array<std::vector<ImDrawIdx>, kMaxCachedSegments + 1> tables = [] {
    std::array<std::vector<ImDrawIdx>, kMaxCachedSegments + 1> all;
    for (int count = 3; count <= kMaxCachedSegments; ++count) {
      std::vector<ImDrawIdx>& idx = all[static_cast<size_t>(count)];
      auto add = [&idx](int i) { idx.push_back(static_cast<ImDrawIdx>(i)); };
      for (int i = 2; i < count; ++i) {
        add(0);
        add((i - 1) << 1);
        add(i << 1);
      }
      for (int i0 = count - 1, i1 = 0; i1 < count; i0 = i1++) {
        add(i1 << 1);
        add(i0 << 1);
        add(1 + (i0 << 1));
        add(1 + (i0 << 1));
        add(1 + (i1 << 1));
        add(i1 << 1);
      }
    }
    return all;
  }();
  return tables[static_cast<size_t>(n)];
}

// Room after the points of a polygon for copies of its first points, so
// that four edges at a time can be read without wrapping around.
constexpr int kPointPadding = 4;
// The most points of a closed outline stroked here (a rounded rectangle
// has up to about 13 a corner); longer ones go to the library.
constexpr int kMaxPathPoints = 128;

// The offsets of the vertices around a closed outline's points, as the
// library's anti-aliased convex fill and closed polylines work them out:
// each edge's normal (normalised with the SSE reciprocal square root the
// library uses), averaged with the previous edge's at every point,
// corrected for length and scaled by `halfFringe` (half the fringe for a
// fill, the half width for a line). `xs` and `ys` hold `count` points
// (at most kMaxPathPoints) followed by kPointPadding copies of the first.
void fringeOffsets(const float* xs, const float* ys, int count, float halfFringe, float* offsetX, float* offsetY) {
#if defined(IMGUI_ENABLE_SSE)
  // Four points at a time, the same operations in the same order in every
  // lane. edgeX[i + 1] is the normal of the edge from point i to point i+1;
  // edgeX[0] repeats the last edge's. The second loop reads only what the
  // first wrote (it runs over the same groups of four).
  float edgeX[kMaxPathPoints + 2 * kPointPadding];
  float edgeY[kMaxPathPoints + 2 * kPointPadding];
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  for (int i = 0; i < count; i += 4) {
    __m128 dx = _mm_sub_ps(_mm_loadu_ps(xs + i + 1), _mm_loadu_ps(xs + i));
    __m128 dy = _mm_sub_ps(_mm_loadu_ps(ys + i + 1), _mm_loadu_ps(ys + i));
    const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
    const __m128 positive = _mm_cmpgt_ps(d2, zero);
    const __m128 invLength = _mm_or_ps(_mm_and_ps(positive, _mm_rsqrt_ps(d2)), _mm_andnot_ps(positive, one));
    dx = _mm_mul_ps(dx, invLength);
    dy = _mm_mul_ps(dy, invLength);
    _mm_storeu_ps(edgeX + i + 1, dy);
    _mm_storeu_ps(edgeY + i + 1, _mm_xor_ps(dx, sign));
  }
  edgeX[0] = edgeX[count];
  edgeY[0] = edgeY[count];
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 smallest = _mm_set1_ps(0.000001f);
  const __m128 largest = _mm_set1_ps(100.0f);
  const __m128 fringe = _mm_set1_ps(halfFringe);
  for (int i = 0; i < count; i += 4) {
    __m128 mx = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(edgeX + i), _mm_loadu_ps(edgeX + i + 1)), half);
    __m128 my = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(edgeY + i), _mm_loadu_ps(edgeY + i + 1)), half);
    const __m128 m2 = _mm_add_ps(_mm_mul_ps(mx, mx), _mm_mul_ps(my, my));
    const __m128 longEnough = _mm_cmpgt_ps(m2, smallest);
    const __m128 invLength2 = _mm_min_ps(_mm_div_ps(one, m2), largest);
    mx = _mm_or_ps(_mm_and_ps(longEnough, _mm_mul_ps(mx, invLength2)), _mm_andnot_ps(longEnough, mx));
    my = _mm_or_ps(_mm_and_ps(longEnough, _mm_mul_ps(my, invLength2)), _mm_andnot_ps(longEnough, my));
    _mm_storeu_ps(offsetX + i, _mm_mul_ps(mx, fringe));
    _mm_storeu_ps(offsetY + i, _mm_mul_ps(my, fringe));
  }
#else
  float edgeX[kMaxPathPoints];
  float edgeY[kMaxPathPoints];
  for (int i0 = count - 1, i1 = 0; i1 < count; i0 = i1++) {
    float dx = xs[i1] - xs[i0];
    float dy = ys[i1] - ys[i0];
    const float d2 = dx * dx + dy * dy;
    if (d2 > 0.0f) {
      const float invLength = ImRsqrt(d2);
      dx *= invLength;
      dy *= invLength;
    }
    edgeX[i0] = dy;
    edgeY[i0] = -dx;
  }
  for (int i0 = count - 1, i1 = 0; i1 < count; i0 = i1++) {
    float mx = (edgeX[i0] + edgeX[i1]) * 0.5f;
    float my = (edgeY[i0] + edgeY[i1]) * 0.5f;
    const float m2 = mx * mx + my * my;
    if (m2 > 0.000001f) {
      float invLength2 = 1.0f / m2;
      if (invLength2 > 100.0f) invLength2 = 100.0f;
      mx *= invLength2;
      my *= invLength2;
    }
    offsetX[i1] = mx * halfFringe;
    offsetY[i1] = my * halfFringe;
  }
#endif
}

// The anti-aliased branch of the library's convex fill, with the same
// arithmetic in the same order (so the same vertices) but without its
// general loops: inner vertices inset and outer ones outset by half the
// fringe along the averaged edge normals. `xs` and `ys` hold the points and
// kPointPadding copies of the first ones.
void fillConvexAntiAliased(ImDrawList* drawList, const float* xs, const float* ys, int count, uint32_t colour) {
  const uint32_t clear = colour & ~IM_COL32_A_MASK;
  const ImVec2 uv = drawList->_Data->TexUvWhitePixel;
  const std::vector<ImDrawIdx>& pattern = convexFillIndices(count);
  const int indexCount = static_cast<int>(pattern.size());
  reserve(drawList, indexCount, count * 2);

  float offsetX[kMaxCachedSegments + kPointPadding];
  float offsetY[kMaxCachedSegments + kPointPadding];
  fringeOffsets(xs, ys, count, drawList->_FringeScale * 0.5f, offsetX, offsetY);
  ImDrawVert* v = drawList->_VtxWritePtr;
  int i = 0;
#if defined(IMGUI_ENABLE_SSE)
  // Four points at a time: positions worked out together, each vertex
  // written as its position, its texture coordinate and its colour.
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(xs + i);
    const __m128 y = _mm_loadu_ps(ys + i);
    const __m128 ox = _mm_loadu_ps(offsetX + i);
    const __m128 oy = _mm_loadu_ps(offsetY + i);
    const __m128 inX = _mm_sub_ps(x, ox);
    const __m128 inY = _mm_sub_ps(y, oy);
    const __m128 outX = _mm_add_ps(x, ox);
    const __m128 outY = _mm_add_ps(y, oy);
    const __m128 innerPairs[2] = {_mm_unpacklo_ps(inX, inY), _mm_unpackhi_ps(inX, inY)};
    const __m128 outerPairs[2] = {_mm_unpacklo_ps(outX, outY), _mm_unpackhi_ps(outX, outY)};
    for (int k = 0; k < 4; ++k) {
      const __m128 inner = k % 2 == 0 ? innerPairs[k / 2] : _mm_movehl_ps(innerPairs[k / 2], innerPairs[k / 2]);
      const __m128 outer = k % 2 == 0 ? outerPairs[k / 2] : _mm_movehl_ps(outerPairs[k / 2], outerPairs[k / 2]);
      _mm_storel_pi(reinterpret_cast<__m64*>(&v[0].pos), inner);
      v[0].uv = uv;
      v[0].col = colour;
      _mm_storel_pi(reinterpret_cast<__m64*>(&v[1].pos), outer);
      v[1].uv = uv;
      v[1].col = clear;
      v += 2;
    }
  }
#endif
  for (; i < count; ++i) {
    v[0] = {ImVec2(xs[i] - offsetX[i], ys[i] - offsetY[i]), uv, colour};
    v[1] = {ImVec2(xs[i] + offsetX[i], ys[i] + offsetY[i]), uv, clear};
    v += 2;
  }
  const auto base = static_cast<ImDrawIdx>(drawList->_VtxCurrentIdx);
  ImDrawIdx* out = drawList->_IdxWritePtr;
  for (int i = 0; i < indexCount; ++i) out[i] = static_cast<ImDrawIdx>(base + pattern[static_cast<size_t>(i)]);
  drawList->_VtxWritePtr = v;
  drawList->_IdxWritePtr += indexCount;
  drawList->_VtxCurrentIdx += static_cast<unsigned int>(count * 2);
}

// The anti-aliased branch of the library's polyline for a closed outline,
// with the same arithmetic in the same order: the vertex offsets as for a
// fill, scaled to the line's half width; two vertices a point on the line
// texture for whole widths, four (a solid core and a fringe each side)
// otherwise. `xs` and `ys` hold the points and kPointPadding copies of the
// first ones; false when the library must draw it.
bool strokeClosedAntiAliased(ImDrawList* drawList, const float* xs, const float* ys, int count, uint32_t colour,
                             float thickness) {
  const auto [aa, thick, width, whole, textured, antiAliased] = lineStyle(drawList, thickness);
  if (!antiAliased || (!textured && !thick) || count < 2 || count > kMaxPathPoints) {
    return false;
  }
  float offsetX[kMaxPathPoints + kPointPadding];
  float offsetY[kMaxPathPoints + kPointPadding];
  if (textured) {
    reserve(drawList, count * 6, count * 2);
    const unsigned int first = drawList->_VtxCurrentIdx;
    fringeOffsets(xs, ys, count, (width * 0.5f) + 1, offsetX, offsetY);
    const ImVec4 uvs = drawList->_Data->TexUvLines[whole];
    const ImVec2 uv0(uvs.x, uvs.y);
    const ImVec2 uv1(uvs.z, uvs.w);
    ImDrawVert* v = drawList->_VtxWritePtr;
    ImDrawIdx* idx = drawList->_IdxWritePtr;
    for (int i = 0; i < count; ++i) {
      v[0] = {ImVec2(xs[i] + offsetX[i], ys[i] + offsetY[i]), uv0, colour};
      v[1] = {ImVec2(xs[i] - offsetX[i], ys[i] - offsetY[i]), uv1, colour};
      v += 2;
      const unsigned int a = first + 2 * static_cast<unsigned int>(i);
      const unsigned int b = i + 1 == count ? first : a + 2;
      idx[0] = static_cast<ImDrawIdx>(b);
      idx[1] = static_cast<ImDrawIdx>(a);
      idx[2] = static_cast<ImDrawIdx>(a + 1);
      idx[3] = static_cast<ImDrawIdx>(b + 1);
      idx[4] = static_cast<ImDrawIdx>(a + 1);
      idx[5] = static_cast<ImDrawIdx>(b);
      idx += 6;
    }
    drawList->_VtxWritePtr = v;
    drawList->_IdxWritePtr = idx;
    drawList->_VtxCurrentIdx += static_cast<unsigned int>(count * 2);
    return true;
  }
  reserve(drawList, count * 18, count * 4);
  const unsigned int first = drawList->_VtxCurrentIdx;
  fringeOffsets(xs, ys, count, 1.0f, offsetX, offsetY);
  const uint32_t clear = colour & ~IM_COL32_A_MASK;
  const ImVec2 uv = drawList->_Data->TexUvWhitePixel;
  const float inner = (width - aa) * 0.5f;
  const float outer = inner + aa;
  ImDrawVert* v = drawList->_VtxWritePtr;
  ImDrawIdx* idx = drawList->_IdxWritePtr;
  for (int i = 0; i < count; ++i) {
    const float outX = offsetX[i] * outer;
    const float outY = offsetY[i] * outer;
    const float inX = offsetX[i] * inner;
    const float inY = offsetY[i] * inner;
    v[0] = {ImVec2(xs[i] + outX, ys[i] + outY), uv, clear};
    v[1] = {ImVec2(xs[i] + inX, ys[i] + inY), uv, colour};
    v[2] = {ImVec2(xs[i] - inX, ys[i] - inY), uv, colour};
    v[3] = {ImVec2(xs[i] - outX, ys[i] - outY), uv, clear};
    v += 4;
    const unsigned int a = first + 4 * static_cast<unsigned int>(i);
    const unsigned int b = i + 1 == count ? first : a + 4;
    const unsigned int order[18] = {b + 1, a + 1, a + 2, a + 2, b + 2, b + 1, b + 1, a + 1, a,
                                    a,     b,     b + 1, b + 2, a + 2, a + 3, a + 3, b + 3, b + 2};
    for (int k = 0; k < 18; ++k) idx[k] = static_cast<ImDrawIdx>(order[k]);
    idx += 18;
  }
  drawList->_VtxWritePtr = v;
  drawList->_IdxWritePtr = idx;
  drawList->_VtxCurrentIdx += static_cast<unsigned int>(count * 4);
  return true;
}

}  // namespace

void strokeClosed(ImDrawList* drawList, const ImVec2* points, int count, uint32_t colour, float thickness) {
  if (count < 2 || (colour & IM_COL32_A_MASK) == 0) return;
  if (count <= kMaxPathPoints) {
    float xs[kMaxPathPoints + kPointPadding];
    float ys[kMaxPathPoints + kPointPadding];
    for (int i = 0; i < count; ++i) {
      xs[i] = points[i].x;
      ys[i] = points[i].y;
    }
    for (int i = 0; i < kPointPadding; ++i) {
      xs[count + i] = xs[i % count];
      ys[count + i] = ys[i % count];
    }
    if (strokeClosedAntiAliased(drawList, xs, ys, count, colour, thickness)) return;
  }
  drawList->AddPolyline(points, count, colour, ImDrawFlags_Closed, thickness);
}

void strokeRect(ImDrawList* drawList, ImVec2 min, ImVec2 max, uint32_t colour, float rounding, float thickness) {
  if ((colour & IM_COL32_A_MASK) == 0) return;
  // The outline runs through the pixel centres, as AddRect draws it.
  if ((drawList->Flags & ImDrawListFlags_AntiAliasedLines) == 0) {
    drawList->AddRect(min, max, colour, rounding, 0, thickness);
    return;
  }
  drawList->PathRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), rounding, 0);
  strokeClosed(drawList, drawList->_Path.Data, drawList->_Path.Size, colour, thickness);
  drawList->_Path.Size = 0;
}

namespace {

// The points of a circle from its unit table, followed by kPointPadding
// copies of the first ones, as the filled and stroked forms read them.
void circlePoints(const std::vector<ImVec2>& unit, ImVec2 centre, float radius, float* xs, float* ys) {
  const int segments = static_cast<int>(unit.size());
  for (int i = 0; i < segments; ++i) {
    xs[i] = centre.x + unit[static_cast<size_t>(i)].x * radius;
    ys[i] = centre.y + unit[static_cast<size_t>(i)].y * radius;
  }
  for (int i = 0; i < kPointPadding; ++i) {
    xs[segments + i] = xs[i % segments];
    ys[segments + i] = ys[i % segments];
  }
}

}  // namespace

void fillCircle(ImDrawList* drawList, ImVec2 centre, float radius, uint32_t colour, int segments) {
  if ((colour & IM_COL32_A_MASK) == 0 || radius < 0.5f) return;
  if (!reachesClip(drawList, ImVec2(centre.x - radius, centre.y - radius),
                   ImVec2(centre.x + radius, centre.y + radius))) {
    return;
  }
  if (segments < 3 || segments > kMaxCachedSegments) {
    drawList->AddCircleFilled(centre, radius, colour, segments);
    return;
  }
  const std::vector<ImVec2>& unit = unitCircle(segments);
  if ((drawList->Flags & ImDrawListFlags_AntiAliasedFill) == 0) {
    for (const ImVec2& p : unit) drawList->PathLineTo(ImVec2(centre.x + p.x * radius, centre.y + p.y * radius));
    drawList->PathFillConvex(colour);
    return;
  }
  float xs[kMaxCachedSegments + kPointPadding];
  float ys[kMaxCachedSegments + kPointPadding];
  circlePoints(unit, centre, radius, xs, ys);
  fillConvexAntiAliased(drawList, xs, ys, segments, colour);
}

void strokeCircle(ImDrawList* drawList, ImVec2 centre, float radius, uint32_t colour, int segments, float thickness) {
  // The library strokes through the pixel centres, half a pixel inside.
  const float r = radius - 0.5f;
  if (segments < 3 || segments > kMaxCachedSegments || r < 0.5f) {
    drawList->AddCircle(centre, radius, colour, segments, thickness);
    return;
  }
  if ((colour & IM_COL32_A_MASK) == 0) return;
  const float reach = radius + thickness;
  if (!reachesClip(drawList, ImVec2(centre.x - reach, centre.y - reach), ImVec2(centre.x + reach, centre.y + reach))) {
    return;
  }
  const std::vector<ImVec2>& unit = unitCircle(segments);
  float xs[kMaxCachedSegments + kPointPadding];
  float ys[kMaxCachedSegments + kPointPadding];
  circlePoints(unit, centre, r, xs, ys);
  if (strokeClosedAntiAliased(drawList, xs, ys, segments, colour, thickness)) return;
  for (int i = 0; i < segments; ++i) drawList->PathLineTo(ImVec2(xs[i], ys[i]));
  drawList->PathStroke(colour, ImDrawFlags_Closed, thickness);
}

int glowDiscSegments(const ImDrawList* drawList, float radius) {
  return std::clamp(drawList->_CalcCircleAutoSegmentCount(radius), 12, 48);
}

void radialGlow(ImDrawList* drawList, ImVec2 centre, float radius, uint32_t colour, int rings) {
  if (!reachesClip(drawList, ImVec2(centre.x - radius, centre.y - radius),
                   ImVec2(centre.x + radius, centre.y + radius))) {
    return;
  }
  // Each disc is as round as the library draws a circle of its size, capped
  // at 48 sides: small glows were a card's largest cost at 48 sides each.
  for (int k = rings; k >= 1; --k) {
    float f = static_cast<float>(k) / static_cast<float>(rings);
    const float discRadius = radius * (0.42f + 0.58f * f);
    fillCircle(drawList, centre, discRadius, withAlpha(colour, (1.0f - 0.74f * f) * 0.13f),
               glowDiscSegments(drawList, discRadius));
  }
}

void glowLine(ImDrawList* drawList, ImVec2 p0, ImVec2 p1, uint32_t colour, float core, float glow) {
  const LineSegment segment = lineSegment(p0, p1);
  strokeSegment(drawList, segment, p0, p1, withAlpha(colour, 0.055f), glow * 2.2f);
  strokeSegment(drawList, segment, p0, p1, withAlpha(colour, 0.10f), glow * 1.45f);
  strokeSegment(drawList, segment, p0, p1, withAlpha(colour, 0.22f), glow * 0.78f);
  strokeSegment(drawList, segment, p0, p1, colour, core);
}

void glowFrame(ImDrawList* drawList, ImVec2 min, ImVec2 max, uint32_t colour, float rounding, float s) {
  strokeRect(drawList, ImVec2(min.x - 5, min.y - 5), ImVec2(max.x + 5, max.y + 5), withAlpha(colour, 0.035f * s),
             rounding + 5, 10.0f);
  strokeRect(drawList, ImVec2(min.x - 3, min.y - 3), ImVec2(max.x + 3, max.y + 3), withAlpha(colour, 0.065f * s),
             rounding + 3, 6.0f);
  strokeRect(drawList, ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1), withAlpha(colour, 0.18f * s),
             rounding + 1, 2.0f);
}

void runningLight(ImDrawList* drawList, ImVec2 min, ImVec2 max, uint32_t colourA, uint32_t colourB, float phase,
                  float speed, float trail) {
  float w = std::max(1.0f, max.x - min.x);
  float h = std::max(1.0f, max.y - min.y);
  float perimeter = 2.0f * (w + h);
  if (perimeter <= 4.0f) return;
  float head = std::fmod(static_cast<float>(ImGui::GetTime()) * speed + phase, perimeter);
  constexpr int kSegments = 28;
  // Each segment starts where the one before it ends.
  float xs[kSegments + 1];
  float ys[kSegments + 1];
  for (int i = 0; i <= kSegments; ++i) {
    float t = static_cast<float>(i) / kSegments;
    const ImVec2 p = perimeterPoint(min, max, head - trail * (1.0f - t));
    xs[i] = p.x;
    ys[i] = p.y;
  }
  // The colour runs from A to B as lerpColor blends them, unpacked once.
  const ImVec4 a = unpackColor(colourA);
  const ImVec4 b = unpackColor(colourB);
  const ImVec4 ab(b.x - a.x, b.y - a.y, b.z - a.z, b.w - a.w);
  for (int i = 0; i < kSegments; ++i) {
    float t1 = static_cast<float>(i + 1) / kSegments;
    ImVec2 q0(xs[i], ys[i]);
    ImVec2 q1(xs[i + 1], ys[i + 1]);
    float dx = q1.x - q0.x;
    float dy = q1.y - q0.y;
    if (dx * dx + dy * dy > 900.0f) continue;
    const uint32_t blend = rgba(a.x + ab.x * t1, a.y + ab.y * t1, a.z + ab.z * t1, a.w + ab.w * t1);
    uint32_t c = withAlpha(blend, 0.1f + 0.9f * t1 * t1);
    const LineSegment segment = lineSegment(q0, q1);
    strokeSegment(drawList, segment, q0, q1, withAlpha(c, 0.09f), 12.0f);
    strokeSegment(drawList, segment, q0, q1, withAlpha(c, 0.22f), 6.0f);
    strokeSegment(drawList, segment, q0, q1, c, 1.8f + 1.1f * t1 * t1);
  }
}

void panelCard(ImDrawList* drawList, ImVec2 min, ImVec2 max, uint32_t fill, uint32_t a, uint32_t b, float rounding) {
  drawList->AddRectFilled(min, max, fill, rounding);
  drawList->AddRectFilledMultiColor(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), withAlpha(a, 0.055f),
                                    withAlpha(b, 0.03f), withAlpha(b, 0.08f), withAlpha(a, 0.02f));
  glowFrame(drawList, min, max, a, rounding, 0.72f);
  drawList->AddRect(min, max, withAlpha(a, 0.42f), rounding, 0, 1.0f);
  runningLight(drawList, min, max, a, b, min.x * 0.17f + min.y * 0.09f, 92.0f, 105.0f);
}

void panelFrame(uint32_t accentA, uint32_t accentB, float s) {
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  ImVec2 pos = ImGui::GetWindowPos();
  ImVec2 size = ImGui::GetWindowSize();
  ImVec2 min(pos.x + 2, pos.y + 2);
  ImVec2 max(pos.x + size.x - 2, pos.y + size.y - 2);
  uint32_t a = withAlpha(accentA, s);
  uint32_t b = withAlpha(accentB, s);

  drawList->AddRectFilledMultiColor(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), withAlpha(a, 0.035f),
                                    withAlpha(b, 0.012f), withAlpha(b, 0.05f), withAlpha(a, 0.008f));
  glowFrame(drawList, min, max, a, 12.0f, 0.45f * s);
  drawList->AddRect(min, max, withAlpha(a, 0.16f), 12.0f, 0, 1.0f);
  runningLight(drawList, ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), a, b,
               min.x * 0.21f + min.y * 0.13f, 78.0f, 125.0f);

  auto bracket = [&](ImVec2 p0, ImVec2 p1, uint32_t c) { glowLine(drawList, p0, p1, c, 1.1f, 3.5f); };
  bracket(ImVec2(min.x + 8, min.y), ImVec2(min.x + 28, min.y), a);
  bracket(ImVec2(min.x, min.y + 8), ImVec2(min.x, min.y + 28), a);
  bracket(ImVec2(max.x - 8, min.y), ImVec2(max.x - 28, min.y), b);
  bracket(ImVec2(max.x, min.y + 8), ImVec2(max.x, min.y + 28), b);
  bracket(ImVec2(min.x + 8, max.y), ImVec2(min.x + 28, max.y), b);
  bracket(ImVec2(min.x, max.y - 8), ImVec2(min.x, max.y - 28), b);
  bracket(ImVec2(max.x - 8, max.y), ImVec2(max.x - 28, max.y), a);
  bracket(ImVec2(max.x, max.y - 8), ImVec2(max.x, max.y - 28), a);

  drawList->AddRectFilledMultiColor(ImVec2(min.x + 42, min.y + 1), ImVec2(std::max(min.x + 42, max.x - 42), min.y + 3),
                                    withAlpha(a, 0.68f), withAlpha(b, 0.5f), withAlpha(b, 0.16f), withAlpha(a, 0.16f));
}

namespace {

struct PaletteRow {
  ImGuiCol slot;
  ImVec4 dark;
  bool hasLight;
  ImVec4 light;
};

constexpr ImVec4 kNone(0, 0, 0, 0);

const PaletteRow kPalette[] = {
    {ImGuiCol_Text, {0.92f, 0.975f, 1.0f, 1.0f}, true, {0.06f, 0.12f, 0.20f, 1.0f}},
    {ImGuiCol_TextDisabled, {0.34f, 0.58f, 0.76f, 1.0f}, true, {0.30f, 0.39f, 0.50f, 1.0f}},
    {ImGuiCol_WindowBg, {0.002f, 0.006f, 0.016f, 1.0f}, true, {0.925f, 0.955f, 0.99f, 1.0f}},
    {ImGuiCol_ChildBg, {0.008f, 0.02f, 0.043f, 0.965f}, true, {0.975f, 0.987f, 1.0f, 0.96f}},
    {ImGuiCol_PopupBg, {0.006f, 0.016f, 0.036f, 0.995f}, true, {0.985f, 0.992f, 1.0f, 0.99f}},
    {ImGuiCol_Border, {0.04f, 0.48f, 0.68f, 0.78f}, true, {0.67f, 0.78f, 0.89f, 0.95f}},
    {ImGuiCol_BorderShadow, {0.0f, 0.0f, 0.0f, 0.0f}, false, kNone},
    {ImGuiCol_FrameBg, {0.01f, 0.04f, 0.082f, 0.97f}, true, {0.91f, 0.95f, 0.99f, 1.0f}},
    {ImGuiCol_FrameBgHovered, {0.02f, 0.13f, 0.21f, 1.0f}, true, {0.85f, 0.93f, 0.98f, 1.0f}},
    {ImGuiCol_FrameBgActive, {0.025f, 0.21f, 0.31f, 1.0f}, true, {0.78f, 0.91f, 0.98f, 1.0f}},
    {ImGuiCol_ScrollbarBg, {0.012f, 0.024f, 0.042f, 0.75f}, false, kNone},
    {ImGuiCol_ScrollbarGrab, {0.11f, 0.25f, 0.34f, 0.85f}, false, kNone},
    {ImGuiCol_ScrollbarGrabHovered, {0.13f, 0.42f, 0.52f, 0.95f}, false, kNone},
    {ImGuiCol_ScrollbarGrabActive, {0.13f, 0.63f, 0.72f, 1.0f}, false, kNone},
    {ImGuiCol_CheckMark, {0.13f, 0.83f, 0.93f, 1.0f}, true, {0.0f, 0.55f, 0.73f, 1.0f}},
    {ImGuiCol_SliderGrab, {0.13f, 0.83f, 0.93f, 0.85f}, true, {0.0f, 0.58f, 0.75f, 0.9f}},
    {ImGuiCol_SliderGrabActive, {0.55f, 0.36f, 0.96f, 1.0f}, false, kNone},
    {ImGuiCol_Button, {0.01f, 0.05f, 0.10f, 0.97f}, true, {0.92f, 0.96f, 0.995f, 1.0f}},
    {ImGuiCol_ButtonHovered, {0.02f, 0.23f, 0.33f, 1.0f}, true, {0.82f, 0.92f, 0.98f, 1.0f}},
    {ImGuiCol_ButtonActive, {0.05f, 0.33f, 0.43f, 1.0f}, true, {0.72f, 0.88f, 0.96f, 1.0f}},
    {ImGuiCol_Header, {0.035f, 0.105f, 0.16f, 0.96f}, true, {0.84f, 0.92f, 0.98f, 1.0f}},
    {ImGuiCol_HeaderHovered, {0.055f, 0.22f, 0.29f, 1.0f}, true, {0.74f, 0.88f, 0.96f, 1.0f}},
    {ImGuiCol_HeaderActive, {0.08f, 0.26f, 0.33f, 1.0f}, true, {0.68f, 0.84f, 0.94f, 1.0f}},
    {ImGuiCol_Separator, {0.10f, 0.22f, 0.34f, 0.9f}, true, {0.70f, 0.80f, 0.90f, 1.0f}},
    {ImGuiCol_ResizeGrip, {0.13f, 0.83f, 0.93f, 0.18f}, false, kNone},
    {ImGuiCol_ResizeGripHovered, {0.13f, 0.83f, 0.93f, 0.55f}, false, kNone},
    {ImGuiCol_ResizeGripActive, {0.55f, 0.36f, 0.96f, 0.75f}, false, kNone},
    {ImGuiCol_TabHovered, {0.07f, 0.185f, 0.25f, 1.0f}, true, {0.76f, 0.89f, 0.97f, 1.0f}},
    {ImGuiCol_Tab, {0.04f, 0.075f, 0.115f, 0.95f}, true, {0.88f, 0.94f, 0.99f, 1.0f}},
    {ImGuiCol_TabSelected, {0.03f, 0.285f, 0.39f, 1.0f}, true, {0.70f, 0.87f, 0.96f, 1.0f}},
    {ImGuiCol_PlotLines, {0.13f, 0.83f, 0.93f, 1.0f}, false, kNone},
    {ImGuiCol_PlotHistogram, {0.13f, 0.83f, 0.93f, 1.0f}, false, kNone},
};

}  // namespace

ImVec4 themeSlotColour(ImGuiCol slot, bool dark) {
  for (const PaletteRow& row : kPalette) {
    if (row.slot == slot) return dark || !row.hasLight ? row.dark : row.light;
  }
  ImGuiStyle defaults;
  ImGui::StyleColorsDark(&defaults);
  return defaults.Colors[slot];
}

void applyThemeStyle(ImGuiStyle& style, bool dark) {
  style.WindowPadding = ImVec2(10, 10);
  style.WindowRounding = 16;
  style.WindowBorderSize = 0;
  style.ChildRounding = 13;
  style.ChildBorderSize = 1;
  style.PopupRounding = 11;
  style.FramePadding = ImVec2(10, 7);
  style.FrameRounding = 9;
  style.FrameBorderSize = 1;
  style.ItemSpacing = ImVec2(7, 7);
  style.ItemInnerSpacing = ImVec2(7, 5);
  style.ScrollbarSize = 11;
  style.ScrollbarRounding = 9;
  style.GrabMinSize = 11;
  style.GrabRounding = 9;
  style.TabRounding = 8;
  // A light slot left as a dash keeps what the dark palette wrote into it;
  // the constructor applies the dark palette first, so those slots hold it.
  for (const PaletteRow& row : kPalette) {
    if (dark) {
      style.Colors[row.slot] = row.dark;
    } else if (row.hasLight) {
      style.Colors[row.slot] = row.light;
    }
  }
}

}  // namespace rivulo

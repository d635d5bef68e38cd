// Wires: parallel lanes for wires joining the same two nodes, the static
// drawing with arrowheads and light pulses, and the packet-flow dots.
#include "ui/wires.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "app/editor.h"
#include "ui/draw_kit.h"

namespace rivulo {

namespace {

ImVec2 toIm(Vec2f v) { return ImVec2(v.x, v.y); }
Vec2f fromIm(ImVec2 v) { return Vec2f{v.x, v.y}; }

// Packed colours for the wire's layers, its pulse, its arrowhead and its flow dots.
struct WireColours {
  uint32_t core, glow, highlight, pulse, arrow, flow;
};

// Inbound wires keep the same colours in both themes. Outbound wires have a near-black core in
// both themes and only the cyan layers change.
WireColours coloursFor(WireDirection direction, bool dark) {
  if (direction == WireDirection::Inbound) {
    return {rgba(0.98f, 0.30f, 0.48f, 1), rgba(0.98f, 0.24f, 0.52f, 0.22f), rgba(1, 0.58f, 0.70f, 0.82f),
            rgba(1, 0.78f, 0.88f, 1),     rgba(1, 0.58f, 0.70f, 0.82f),     rgba(0.98f, 0.30f, 0.50f, 1)};
  }
  if (!dark) {
    // The faint cyan glow that makes the OUT wire cyan on the dark canvas
    // all but vanishes on the light one, leaving only the black core: here
    // the cyan is laid on stronger so the wire still reads cyan.
    return {rgba(0.018f, 0.024f, 0.034f, 1), rgba(0.0f, 0.70f, 0.92f, 0.55f), rgba(0.0f, 0.74f, 0.96f, 1),
            rgba(0.72f, 0.98f, 1, 1),        rgba(0.0f, 0.62f, 0.86f, 1),     rgba(0.0f, 0.66f, 0.88f, 1)};
  }
  return {rgba(0.018f, 0.024f, 0.034f, 1), rgba(0.13f, 0.83f, 0.93f, 0.27f), rgba(0.20f, 0.88f, 1, 0.92f),
          rgba(0.72f, 0.98f, 1, 1),        rgba(0.22f, 0.92f, 1, 1),         rgba(0.13f, 0.83f, 0.93f, 1)};
}

// How far a wire's drawing reaches from its curve: half of the widest
// stroke (18 px) and of the pulse's outer glow (17.6 px), and the arrowhead's
// back corners (9 px back, 5 px aside).
constexpr float kWireReach = 12.0f;
// How far a flow dot's glow reaches from its centre on the curve.
constexpr float kDotReach = 17.0f;

// The curve lies inside the hull of its four control points, so a wire can
// only show when that hull, grown by what is drawn along the curve, does.
bool wireMayShow(const ImDrawList* drawList, const WireCurve& w, float reach) {
  // Takes the bounding box of the four control points, grows it by `reach` on every side and
  // passes it to reachesClip.
  const ImVec2 min(std::min({w.a.x, w.c1.x, w.c2.x, w.b.x}) - reach, std::min({w.a.y, w.c1.y, w.c2.y, w.b.y}) - reach);
  const ImVec2 max(std::max({w.a.x, w.c1.x, w.c2.x, w.b.x}) + reach, std::max({w.a.y, w.c1.y, w.c2.y, w.b.y}) + reach);
  return reachesClip(drawList, min, max);
}

// How much a node slows the flow dots of the wires at its ends.
float flowSlowdown(const Node& node) {
  // Latency adds its delayMs, HoldGate its holdMs and Burst half its burstMs; every other type
  // adds 0. drawWireFlow sums this for both ends to slow the dots.
  switch (static_cast<NodeType>(node.type)) {
    case NodeType::Latency: return node.delayMs;
    case NodeType::HoldGate: return node.holdMs;
    case NodeType::Burst: return 0.5f * node.burstMs;
    default: return 0.0f;
  }
}

}  // namespace

// Gives a strict ordering for std::sort. Two wires with equal id and the same other keys compare
// false both ways. For example, with lowId 3, a wire 3→7 ranks before 7→3 whatever their
// directions or ids.
bool laneOrderBefore(const Connection& a, const Connection& b, int32_t lowId) {
  const bool aFromLow = a.fromId == lowId;
  const bool bFromLow = b.fromId == lowId;
  if (aFromLow != bFromLow) return aFromLow;
  const bool aIn = a.direction == WireDirection::Inbound;
  const bool bIn = b.direction == WireDirection::Inbound;
  if (aIn != bIn) return aIn;
  return a.id < b.id;
}

// Writes each offset back by the wire's index, so the unordered map's iteration order does not
// affect the result.
std::vector<float> laneOffsets(const std::vector<Connection>& wires) {
  std::unordered_map<uint64_t, std::vector<size_t>> groups;
  groups.reserve(wires.size());
  // min and max are taken on the signed ids before the cast, so both orientations of a pair share
  // one key, with the low id in the upper 32 bits.
  auto pairKey = [](const Connection& w) {
    const auto low = static_cast<uint32_t>(std::min(w.fromId, w.toId));
    const auto high = static_cast<uint32_t>(std::max(w.fromId, w.toId));
    return (static_cast<uint64_t>(low) << 32) | high;
  };
  for (size_t i = 0; i < wires.size(); ++i) groups[pairKey(wires[i])].push_back(i);

  std::vector<float> offsets(wires.size(), 0.0f);
  for (auto& [key, members] : groups) {
    // Casts the upper half back to a signed id so that a negative lowId matches the fromId it came
    // from.
    const auto lowId = static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
    std::sort(members.begin(), members.end(),
              [&](size_t a, size_t b) { return laneOrderBefore(wires[a], wires[b], lowId); });
    // Ranks are centred on zero: three wires get middle 1 and offsets -1, 0 and 1; one wire gets
    // 0.
    const float middle = (static_cast<float>(members.size()) - 1.0f) * 0.5f;
    for (size_t rank = 0; rank < members.size(); ++rank) offsets[members[rank]] = static_cast<float>(rank) - middle;
  }
  return offsets;
}

// Gives the screen-space centre: the canvas origin plus the node's position plus half its size.
Vec2f Editor::centerOf(const Node& node) const {
  return Vec2f{view.canvasOrigin.x + node.position.x + node.size.x * 0.5f,
               view.canvasOrigin.y + node.position.y + node.size.y * 0.5f};
}

// Returns where a ray from the node's centre toward `toward` leaves the node's rectangle. The ray
// stops at the nearer of the side and the top or bottom crossing. For a 200x100 node: straight
// right gives tx 100, ty 1e9, so 100 px out; at 45° it gives tx 141 and ty 70.7, so it stops at
// the top or bottom after 70.7 px.
Vec2f Editor::edgePoint(const Node& node, Vec2f toward) const {
  const ImVec2 c = toIm(centerOf(node));
  const ImVec2 d = vecNormalize(ImVec2(toward.x - c.x, toward.y - c.y));
  // When the target is at the centre, the direction has no length, so the centre itself is
  // returned.
  if (vecLength(d) < 0.001f) return fromIm(c);
  const float tx = std::fabs(d.x) > 0.0001f ? (node.size.x * 0.5f) / std::fabs(d.x) : 1e9f;
  const float ty = std::fabs(d.y) > 0.0001f ? (node.size.y * 0.5f) / std::fabs(d.y) : 1e9f;
  return fromIm(vecAdd(c, vecScale(d, std::min(tx, ty))));
}

// Finds one wire's lane by scanning every connection, so it costs a pass over the graph for each
// call. If either node is missing, it returns the defaults: offset 0 and normal (0, 1).
LaneInfo Editor::laneInfo(const Connection& wire) const {
  LaneInfo info;
  const int32_t lowId = std::min(wire.fromId, wire.toId);
  const int32_t highId = std::max(wire.fromId, wire.toId);
  const Node* low = graph.findNode(lowId);
  const Node* high = graph.findNode(highId);
  if (low == nullptr || high == nullptr) return info;

  const Vec2f cl = centerOf(*low);
  const Vec2f ch = centerOf(*high);
  const ImVec2 dir = vecNormalize(ImVec2(ch.x - cl.x, ch.y - cl.y));
  info.canonicalNormal = Vec2f{-dir.y, dir.x};

  // Only the wires between the same two nodes share lanes.
  std::vector<Connection> pair;
  size_t index = 0;
  for (const Connection& other : graph.connections()) {
    if (std::min(other.fromId, other.toId) != lowId || std::max(other.fromId, other.toId) != highId) continue;
    if (other.id == wire.id) index = pair.size();
    pair.push_back(other);
  }
  // laneOffsets groups only by node pair, so running it on this pair alone ranks the wire as it
  // would in a run over the whole graph.
  if (!pair.empty()) info.offset = laneOffsets(pair)[index];
  return info;
}

// A null laneOffset makes it compute the lane through laneInfo. It returns false, leaving `curve`
// untouched, when a node is missing or the centres are under 2 px apart.
bool Editor::wireCurve(const Connection& wire, WireCurve& curve, const float* laneOffset) const {
  const Node* nodeA = graph.findNode(wire.fromId);
  const Node* nodeB = graph.findNode(wire.toId);
  if (nodeA == nullptr || nodeB == nullptr) return false;
  const Vec2f centerA = centerOf(*nodeA);
  const Vec2f centerB = centerOf(*nodeB);
  const ImVec2 delta(centerB.x - centerA.x, centerB.y - centerA.y);
  const ImVec2 travelDir = vecNormalize(delta);
  const float dist = vecLength(delta);
  if (dist < 2.0f || vecLength(travelDir) < 0.001f) return false;

  // The normal runs across the low-to-high-id direction, so both orientations
  // of a pair bow to the same sides.
  const Vec2f low = wire.fromId <= wire.toId ? centerA : centerB;
  const Vec2f high = wire.fromId <= wire.toId ? centerB : centerA;
  const ImVec2 canonicalDir = vecNormalize(ImVec2(high.x - low.x, high.y - low.y));
  const ImVec2 normal(-canonicalDir.y, canonicalDir.x);
  const float offset = laneOffset != nullptr ? *laneOffset : laneInfo(wire).offset;
  // Worked example: offset 0.5 at 300 px gives shift 12. The endpoints then move 4.32 px along the
  // normal, the control points bow 16.56 px, and the bend is 81 px. At 100 px apart the bend, 27,
  // is raised to the 34 px floor.
  const float spacing = dist >= 250.0f ? 24.0f : 19.0f;
  const float shift = offset * spacing;

  const ImVec2 side = vecScale(normal, 0.36f * shift);
  curve.a = vecAdd(toIm(edgePoint(*nodeA, centerB)), side);
  curve.b = vecAdd(toIm(edgePoint(*nodeB, centerA)), side);
  const float bend = std::clamp(0.27f * dist, 34.0f, 115.0f);
  const float bow = 1.38f * shift;
  // The control points run along travelDir from A to B but bow along the pair's shared normal, so
  // lanes of opposite directions stay on their own sides.
  curve.c1 = vecAdd(vecAdd(curve.a, vecScale(travelDir, bend)), vecScale(normal, bow));
  curve.c2 = vecAdd(vecSub(curve.b, vecScale(travelDir, bend)), vecScale(normal, bow));
  curve.distance = dist;
  return true;
}

// `offsets` must hold one entry per connection, in the order of graph.connections(), as
// laneOffsets returns for that list.
void Editor::drawWires(ImDrawList* drawList, const std::vector<float>& offsets) {
  const float t = static_cast<float>(guiTime());
  const std::vector<Connection>& connections = graph.connections();
  for (size_t i = 0; i < connections.size(); ++i) {
    const Connection& wire = connections[i];
    WireCurve w;
    if (!wireCurve(wire, w, &offsets[i]) || (view.canvasShortcuts && !wireMayShow(drawList, w, kWireReach))) continue;
    const WireColours colours = coloursFor(wire.direction, view.darkTheme);
    // The curve is worked out once and stroked four times, as the
    // library's AddBezierCubic would stroke it each time.
    drawList->PathLineTo(w.a);
    drawList->PathBezierCubicCurveTo(w.c1, w.c2, w.b);
    // Reads the path the draw list has just built, so all four strokes share one set of flattened
    // points.
    const ImVec2* points = drawList->_Path.Data;
    const int count = drawList->_Path.Size;
    // Widest first, so each narrower layer lies over the one before; a layer whose alpha is zero
    // is skipped.
    for (const auto& [colour, thickness] :
         {std::pair{withAlpha(colours.glow, 0.48f), 18.0f}, std::pair{colours.glow, 10.0f},
          std::pair{colours.highlight, 4.8f}, std::pair{colours.core, 2.15f}}) {
      if ((colour & IM_COL32_A_MASK) != 0) drawList->AddPolyline(points, count, colour, 0, thickness);
    }
    // PathLineTo appends to the path, so it must be cleared before the next wire builds its own.
    drawList->PathClear();

    // The pulse runs the curve at 0.34 of its length per unit of guiTime. The 0.19 × id phase
    // keeps wires out of step. Near the ends the ±0.055 window is clamped, so the pulse gets
    // shorter there.
    const float u = std::fmod(0.34f * t + 0.19f * static_cast<float>(wire.id), 1.0f);
    const float u0 = std::clamp(u - 0.055f, 0.0f, 1.0f);
    const float u1 = std::clamp(u + 0.055f, 0.0f, 1.0f);
    glowLine(drawList, bezierPoint(w.a, w.c1, w.c2, w.b, u0), bezierPoint(w.a, w.c1, w.c2, w.b, u1), colours.pulse,
             1.8f, 8.0f);

    // Drawn last, so the arrowhead lies over the strokes and the pulse.
    const ArrowHead arrow = arrowHeadAt(w);
    drawList->AddTriangleFilled(arrow.tip, arrow.left, arrow.right, colours.arrow);
  }
}

ArrowHead arrowHeadAt(const WireCurve& w) {
  ArrowHead arrow;
  // Taken at 0.992 rather than 1, so the tip sits just inside the wire's end and the tangent there
  // sets the arrowhead's direction.
  arrow.tip = bezierPoint(w.a, w.c1, w.c2, w.b, 0.992f);
  const ImVec2 tangent = vecNormalize(bezierTangent(w.a, w.c1, w.c2, w.b, 0.992f));
  const ImVec2 side(-tangent.y, tangent.x);
  const ImVec2 back = vecSub(arrow.tip, vecScale(tangent, 9.0f));
  arrow.left = vecAdd(back, vecScale(side, 5.04f));
  arrow.right = vecSub(back, vecScale(side, 5.04f));
  return arrow;
}

void Editor::drawWireFlow(ImDrawList* drawList, const std::vector<float>& offsets) {
  // The flow clock only advances on frames that call this, so the dots stand still while it is not
  // called.
  view.flowClock += ImGui::GetIO().DeltaTime;
  const std::vector<Connection>& connections = graph.connections();
  for (size_t i = 0; i < connections.size(); ++i) {
    const Connection& wire = connections[i];
    const Node* nodeA = graph.findNode(wire.fromId);
    const Node* nodeB = graph.findNode(wire.toId);
    // Dots only flow between two enabled nodes.
    if (nodeA == nullptr || nodeB == nullptr || !nodeA->enabled || !nodeB->enabled) continue;
    WireCurve w;
    if (!wireCurve(wire, w, &offsets[i]) || (view.canvasShortcuts && !wireMayShow(drawList, w, kDotReach))) continue;
    const uint32_t colour = coloursFor(wire.direction, view.darkTheme).flow;
    const float slow = flowSlowdown(*nodeA) + flowSlowdown(*nodeB);
    // Example: a Latency end with delayMs 250 and a plain other end give slow 250, so speed 0.5
    // and the dots run at half pace.
    const float speed = 1.0f / (1.0f + slow / 250.0f);
    // Longer wires carry more dots: over 360 px three, over 190 px two, else one.
    const int count = w.distance > 360.0f ? 3 : (w.distance > 190.0f ? 2 : 1);
    for (int i = 0; i < count; ++i) {
      const float fi = static_cast<float>(i);
      // Each dot runs a little faster than the one before (0.55 + 0.035 × dot number) and starts
      // 0.31 further along. The 0.17 × id phase separates wires.
      const float u = std::fmod(
          view.flowClock * (0.55f + 0.035f * fi) * speed + 0.17f * static_cast<float>(wire.id) + 0.31f * fi, 1.0f);
      const ImVec2 p = bezierPoint(w.a, w.c1, w.c2, w.b, u);
      // Each dot is checked against the clip on its own, since a wire that shows may still have
      // some dots outside it.
      if (view.canvasShortcuts &&
          !reachesClip(drawList, ImVec2(p.x - kDotReach, p.y - kDotReach), ImVec2(p.x + kDotReach, p.y + kDotReach))) {
        continue;
      }
      const ImVec2 tangent = vecNormalize(bezierTangent(w.a, w.c1, w.c2, w.b, u));
      const ImVec2 tail = vecSub(p, vecScale(tangent, 10.0f));
      // Layers go from the outer glow through the faint wide tail and the thin tail to the dot and
      // its near-white centre, each over the last.
      radialGlow(drawList, p, 17.0f, colour, 6);
      drawList->AddLine(tail, p, withAlpha(colour, 0.22f), 8.0f);
      drawList->AddLine(tail, p, colour, 2.4f);
      fillCircle(drawList, p, 4.5f, colour, 20);
      fillCircle(drawList, p, 1.7f, rgba(0.97f, 1, 1, 1), 16);
    }
  }
}

}  // namespace rivulo

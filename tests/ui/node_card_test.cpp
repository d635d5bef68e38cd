// Pure helpers of the node card. Without a GUI context every character
// measures 7 px, so the widths below are counted in characters.
#include "ui/node_card.h"

#include <gtest/gtest.h>

#include <string>

#include "graph/node.h"
#include "monitor/monitor_readings.h"

namespace rivulo {
namespace {

TEST(NodeCard, ClipTextKeepsTheLongestPrefixThatFitsWithAnEllipsis) {
  const struct {
    const char* text;
    float width;
    const char* expected;
  } cases[] = {
      {"Router 1", 56, "Router 1"},  // fits exactly
      {"Router 1", 55, "Rout..."},   // 7 characters = 49 px
      {"ABCD", 27, "..."},           // not even one character before "..."
      {"ABCD", 20.9f, ""},           // "..." itself is 21 px
      {"ABCD", 1, ""},
      {"", 0.5f, ""},
      {"\xC3\x84\xC3\x84\xC3\x84", 35, "\xC3\x84..."},  // never half a UTF-8 letter
  };
  for (const auto& c : cases) EXPECT_EQ(clipText(c.text, c.width), c.expected) << c.text << " @ " << c.width;
}

// The value line each kind shows, and the card size that follows from its
// widest line (70 px more than the text, between 132 and 280 px wide).
TEST(NodeCard, ValueLabelsAndCardSizes) {
  struct Case {
    NodeType type;
    void (*tweak)(Node&);
    const char* label;
    float width, height;
  };
  auto none = [](Node&) {};
  const Case cases[] = {
      {NodeType::Latency, [](Node& n) { n.jitterMs = 40; }, "120 ms", 132, 86},
      {NodeType::Drop, [](Node& n) { n.dropPercent = 12.25f; }, "LOSS 12.2%", 140, 86},
      {NodeType::Jitter, [](Node& n) { n.jitterMs = 33.5f; }, "JITTER 34 ms", 154, 86},
      {NodeType::Throttle, none, "1000 KB/s", 133, 86},
      {NodeType::HoldGate, none, "HOLD 5000 ms", 154, 86},
      {NodeType::Burst, none, "BURST 250 ms", 154, 86},
      {NodeType::Duplicate, none, "DUP 5.0%", 133, 86},
      {NodeType::NthDrop, [](Node& n) { n.dropEveryNth = -3; }, "EVERY -3", 132, 86},
      {NodeType::Block, none, "BLOCK 100%", 140, 86},
      {NodeType::Block, [](Node& n) { n.enabled = false; }, "DISABLED", 132, 86},
      {NodeType::PingProbe, none, "PING N/A", 140, 86},
      {NodeType::PacketMeter, none, "IN 0/s  OUT 0/s", 175, 86},
      {NodeType::Router, none, "", 132, 72},
      {NodeType::Note, none, "", 132, 76},
      {NodeType::Note, [](Node& n) { n.name = std::string(40, 'n'); }, "", 280, 76},
      {NodeType::PC, [](Node& n) { n.name = "x"; }, "", 132, 72},
      {static_cast<NodeType>(42), none, "", 132, 72},
  };
  const MonitorReadings offline;
  for (const Case& c : cases) {
    Node node;
    node.type = static_cast<int32_t>(c.type);
    node.name = "Name 12";
    c.tweak(node);
    SCOPED_TRACE(c.label);
    EXPECT_EQ(nodeValueLabel(node, offline), c.label);
    const Vec2f size = cardSizeFor(node, offline);
    EXPECT_EQ(size.x, c.width);
    EXPECT_EQ(size.y, c.height);
  }
}

// The diagnostics show what the monitor reads; a value far out of range is
// cut to the label's buffer, never written past it.
TEST(NodeCard, DiagnosticLabelsFollowTheMonitor) {
  MonitorReadings readings;
  readings.pingOnline = true;
  readings.pingMs = 23.6f;
  readings.rateIn = 12.4f;
  readings.rateOut = 1500.0f;
  Node probe;
  probe.type = static_cast<int32_t>(NodeType::PingProbe);
  EXPECT_EQ(nodeValueLabel(probe, readings), "PING 24 ms");
  Node meter;
  meter.type = static_cast<int32_t>(NodeType::PacketMeter);
  EXPECT_EQ(nodeValueLabel(meter, readings), "IN 12/s  OUT 1500/s");
  Node latency;
  latency.type = static_cast<int32_t>(NodeType::Latency);
  latency.delayMs = 3e38f;
  EXPECT_LE(nodeValueLabel(latency, readings).size(), 95u);
}

TEST(NodeCard, AccentColourByKind) {
  const struct {
    int type;
    uint32_t expected;
  } cases[] = {
      {static_cast<int>(NodeType::Router), IM_COL32(34, 211, 238, 255)},
      {static_cast<int>(NodeType::Latency), IM_COL32(34, 211, 238, 255)},
      {static_cast<int>(NodeType::Block), IM_COL32(239, 68, 68, 255)},
      {static_cast<int>(NodeType::Note), IM_COL32(250, 204, 21, 255)},
      {static_cast<int>(NodeType::PacketMeter), IM_COL32(96, 165, 250, 255)},
      {21, IM_COL32(34, 211, 238, 255)},
      {-1, IM_COL32(34, 211, 238, 255)},
  };
  for (const auto& c : cases) EXPECT_EQ(nodeAccentColor(c.type), c.expected) << c.type;
}

TEST(NodeCard, PointInRectIncludesTheEdges) {
  const ImVec2 min(10, 20), max(30, 40);
  EXPECT_TRUE(pointInRect(ImVec2(10, 20), min, max));
  EXPECT_TRUE(pointInRect(ImVec2(30, 40), min, max));
  EXPECT_FALSE(pointInRect(ImVec2(30.01f, 30), min, max));
  EXPECT_FALSE(pointInRect(ImVec2(20, 19.99f), min, max));
}

}  // namespace
}  // namespace rivulo

/*
 * Tests resolveChains, which takes a graph's nodes and wires for one wire direction and returns a
 * single EffectConfig. A plain reference version is written out step by step here. Hand-built
 * cases check which connected group wins and how its enabled effects fold together under their
 * caps. A seeded random test compares resolveChains with the reference on thousands of generated
 * graphs, including repeated ids, wires to ids that no node has, unknown kinds and out-of-range
 * settings.
 */
#include "graph/chain_resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "graph/node_catalogue.h"
#include "tests/support/graph_fixtures.h"

namespace rivulo {
namespace {

using test::makeNode;

// Short names for the two wire colours; each resolution follows wires of only one.
constexpr auto Out = WireDirection::Outbound;
constexpr auto In = WireDirection::Inbound;

Node latency(int32_t id, float delay, float jitter = 0.0f) {
  Node n = makeNode(id, NodeType::Latency);
  n.delayMs = delay;
  n.jitterMs = jitter;
  return n;
}

// Every wire gets id 0; the cases built with it rely only on its ends and direction.
Connection wire(int32_t from, int32_t to, WireDirection d = Out) { return Connection{0, from, to, d}; }

// The algorithm exactly as the product describes it: a scan of every wire for
// every dequeued id, lookups by linear search. Kept plain on purpose.
EffectConfig referenceResolve(const std::vector<Node>& nodes, const std::vector<Connection>& connections,
                              WireDirection d) {
  // Returns the first node with this id, so for a repeated id the later node is never read.
  auto findNode = [&](int32_t id) -> const Node* {
    for (const Node& n : nodes)
      if (n.id == id) return &n;
    return nullptr;
  };
  // An id joins a group at most once across all starts, so a node whose id was already reached is
  // skipped as a start.
  std::set<int32_t> globallyVisited;
  std::vector<int32_t> bestComponent;
  for (const Node& start : nodes) {
    if (globallyVisited.count(start.id)) continue;
    std::deque<int32_t> pending;
    std::vector<int32_t> component;
    globallyVisited.insert(start.id);
    pending.push_back(start.id);
    // Breadth-first walk: each dequeued id scans every wire of direction d in either orientation,
    // so arrows within a colour do not matter.
    while (!pending.empty()) {
      const int32_t id = pending.front();
      pending.pop_front();
      component.push_back(id);
      for (const Connection& c : connections) {
        if (c.direction != d) continue;
        int32_t other;
        if (c.fromId == id)
          other = c.toId;
        else if (c.toId == id)
          other = c.fromId;
        else
          continue;
        // The neighbour is queued even when no node has that id, so a dangling wire end still
        // joins its wires and adds to the group's size.
        if (!globallyVisited.count(other)) {
          globallyVisited.insert(other);
          pending.push_back(other);
        }
      }
    }
    // Only ids that name a node are counted; effects and types 18, 19 and 20 are not devices, and
    // any other type, even one outside the enum, is.
    int devices = 0;
    bool enabledEffect = false;
    for (int32_t id : component) {
      const Node* n = findNode(id);
      if (n == nullptr) continue;
      if (!isEffectNodeType(n->type) && n->type != 18 && n->type != 19 && n->type != 20) ++devices;
      if (isEffectNodeType(n->type) && n->enabled) enabledEffect = true;
    }
    // A group qualifies with at least two devices and one enabled effect. Strict > keeps the
    // earlier group on a tie, and starts follow node order, so the group holding the earliest node
    // wins.
    if (devices >= 2 && enabledEffect && component.size() > bestComponent.size()) bestComponent = component;
  }

  EffectConfig cfg;
  if (bestComponent.empty()) return cfg;
  // Drop and duplicate chances combine as independent events by multiplying keep fractions: two
  // 50% drops keep 0.5 × 0.5 = 0.25, giving 75%.
  double dropKeep = 1.0, dupKeep = 1.0;
  bool dropSeen = false, dupSeen = false;
  for (int32_t id : bestComponent) {
    const Node* n = findNode(id);
    // Disabled nodes and dangling ids add nothing, even inside the winning group.
    if (n == nullptr || !n->enabled) continue;
    switch (n->type) {
      case 5:
        // Each setting is clamped to 0..30000 before adding, and the sum is capped again below, so
        // 20000 + 20000 becomes 30000.
        cfg.latencyMs += static_cast<uint32_t>(std::clamp(n->delayMs, 0.0f, 30000.0f));
        cfg.jitterMs += static_cast<uint32_t>(std::clamp(n->jitterMs, 0.0f, 30000.0f));
        break;
      case 6: {
        const float p = std::clamp(n->dropPercent, 0.0f, 100.0f);
        dropKeep *= (1.0 - p / 100.0);
        dropSeen = true;
        break;
      }
      case 7: cfg.jitterMs += static_cast<uint32_t>(std::clamp(n->jitterMs, 0.0f, 30000.0f)); break;
      case 8: {
        // Kilobytes per second to bytes, floored at 1 KB/s, so a rate of 0 still gives 1024; the
        // smallest rate wins, and 0 means none set yet.
        const auto rate = static_cast<uint64_t>(std::max(1.0f, n->limitKBps) * 1024.0f);
        if (cfg.throttleBytesPerSecond == 0 || rate < cfg.throttleBytesPerSecond) cfg.throttleBytesPerSecond = rate;
        break;
      }
      case 9: cfg.holdMs += static_cast<uint32_t>(std::clamp(n->holdMs, 0.0f, 30000.0f)); break;
      case 10:
        // Burst windows do not add: the longest one wins.
        cfg.burstMs = std::max(cfg.burstMs, static_cast<uint32_t>(std::clamp(n->burstMs, 0.0f, 30000.0f)));
        break;
      case 11: {
        const float p = std::clamp(n->duplicatePercent, 0.0f, 100.0f);
        dupKeep *= (1.0 - p / 100.0);
        dupSeen = true;
        break;
      }
      case 12: {
        // Clamped to 2..1000, and the smallest interval, the most frequent drop, wins; 0 means
        // none set yet.
        const auto every = static_cast<uint32_t>(std::clamp(n->dropEveryNth, 2, 1000));
        if (cfg.everyN == 0 || every < cfg.everyN) cfg.everyN = every;
        break;
      }
      case 17: cfg.block = true; break;
      default: break;
    }
  }
  // Set only when such a node was seen, so a group without one keeps the default.
  if (dropSeen) cfg.dropPercent = std::clamp((1.0 - dropKeep) * 100.0, 0.0, 100.0);
  if (dupSeen) cfg.duplicatePercent = std::clamp((1.0 - dupKeep) * 100.0, 0.0, 100.0);
  cfg.latencyMs = std::min(cfg.latencyMs, 30000u);
  cfg.jitterMs = std::min(cfg.jitterMs, 30000u);
  cfg.holdMs = std::min(cfg.holdMs, 30000u);
  cfg.burstMs = std::min(cfg.burstMs, 30000u);
  return cfg;
}

EffectConfig withLatency(uint32_t ms) {
  EffectConfig c;
  c.latencyMs = ms;
  return c;
}

// Which chain wins, and what counts as a chain.
TEST(ChainResolution, ChoosesTheLargestCompleteChainOfEachColour) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    std::vector<Connection> wires;
    EffectConfig outbound;
    EffectConfig inbound;
  };
  // Ids 1 and 3 are the two devices most cases wire their effects between.
  const Node pc1 = makeNode(1, NodeType::PC), router3 = makeNode(3, NodeType::Router);
  Node disabled = latency(2, 150);
  disabled.enabled = false;
  // In "4 nodes beat 3", chain 4-5-6-7 wins with 20 + 1 = 21 ms. In the tie case node 4 is listed
  // first, so its chain's 20 ms wins. With a dangling end, chain 1-2-3-99 also has four members,
  // ties and, being earlier, gives 10.
  const Case cases[] = {
      {"PC -> Latency -> Router, OUT", {pc1, latency(2, 150), router3}, {wire(1, 2), wire(2, 3)}, withLatency(150), {}},
      {"the same as IN wires", {pc1, latency(2, 150), router3}, {wire(1, 2, In), wire(2, 3, In)}, {}, withLatency(150)},
      {"arrows do not matter", {pc1, latency(2, 150), router3}, {wire(3, 2), wire(1, 2)}, withLatency(150), {}},
      {"the colours are not mixed", {pc1, latency(2, 150), router3}, {wire(1, 2), wire(2, 3, In)}, {}, {}},
      {"one device only", {pc1, latency(2, 150), latency(3, 10)}, {wire(1, 2), wire(2, 3)}, {}, {}},
      {"only a disabled effect", {pc1, disabled, router3}, {wire(1, 2), wire(2, 3)}, {}, {}},
      {"only diagnostics between devices",
       {pc1, makeNode(2, NodeType::PingProbe), makeNode(4, NodeType::PacketMeter), makeNode(5, NodeType::Note),
        router3},
       {wire(1, 2), wire(2, 4), wire(4, 5), wire(5, 3)},
       {},
       {}},
      {"an out-of-range kind counts as a device",
       {makeNode(1, static_cast<NodeType>(42)), latency(2, 150), router3},
       {wire(1, 2), wire(2, 3)},
       withLatency(150),
       {}},
      {"4 nodes beat 3",
       {pc1, latency(2, 10), router3, makeNode(4, NodeType::PC), latency(5, 20), latency(6, 1),
        makeNode(7, NodeType::Server)},
       {wire(1, 2), wire(2, 3), wire(4, 5), wire(5, 6), wire(6, 7)},
       withLatency(21),
       {}},
      {"a tie goes to the chain whose earliest node comes first",
       {makeNode(4, NodeType::PC), pc1, latency(2, 10), router3, latency(5, 20), makeNode(6, NodeType::Server)},
       {wire(1, 2), wire(2, 3), wire(4, 5), wire(5, 6)},
       withLatency(20),
       {}},
      {"a diagnostic counts as a member",
       {pc1, latency(2, 10), router3, makeNode(4, NodeType::PC), latency(5, 20), makeNode(6, NodeType::Server),
        makeNode(7, NodeType::Note)},
       {wire(1, 2), wire(2, 3), wire(4, 5), wire(5, 6), wire(6, 7)},
       withLatency(20),
       {}},
      {"so does a wire end naming no node (a tie of 4, the earlier wins)",
       {pc1, latency(2, 10), router3, makeNode(4, NodeType::PC), latency(5, 20), makeNode(6, NodeType::Server),
        makeNode(7, NodeType::Note)},
       {wire(1, 2), wire(2, 3), wire(2, 99), wire(4, 5), wire(5, 6), wire(6, 7)},
       withLatency(10),
       {}},
      {"a wire end naming no node still joins its wires",
       {pc1, latency(2, 10), router3},
       {wire(1, 99), wire(99, 2), wire(2, 3)},
       withLatency(10),
       {}},
      {"a repeated id is looked up as its first node",
       {pc1, latency(2, 10), latency(2, 500), router3},
       {wire(1, 2), wire(2, 3)},
       withLatency(10),
       {}},
  };
  // Both colours are resolved for each graph, so each case also shows the other colour stays
  // empty.
  for (const Case& c : cases) {
    EXPECT_EQ(resolveChains(c.nodes, c.wires, Out), c.outbound) << c.name;
    EXPECT_EQ(resolveChains(c.nodes, c.wires, In), c.inbound) << c.name;
  }
}

// How the enabled effects of the chosen chain fold into one record.
TEST(ChainResolution, FoldsEffectsWithTheirCaps) {
  // Creates a node of the given kind with id 0 and lets the lambda adjust it; the loop below
  // assigns the real ids.
  auto effect = [](NodeType type, auto set) {
    Node n = makeNode(0, type);
    set(n);
    return n;
  };
  struct Case {
    const char* name;
    std::vector<Node> effects;  // wired in a row between a PC and a Router
    EffectConfig expected;
  };
  EffectConfig latencyCap, latencyJitter, drop75, drop100, throttle, throttleFloor, nth, burst, block, mixed, nan;
  latencyCap.latencyMs = 30000;
  latencyJitter.latencyMs = 100, latencyJitter.jitterMs = 50;
  drop75.dropPercent = 75.0;
  drop100.dropPercent = 100.0;
  // The slower of 100 and 50 KB/s wins: 50 × 1024 = 51200.
  throttle.throttleBytesPerSecond = 51200;
  throttleFloor.throttleBytesPerSecond = 1024;
  nth.everyN = 2;
  burst.burstMs = 300;
  block.block = true;
  // Hold 99999 clamps to 30000, plus 1, then the total is capped back to 30000; jitter 1e9 and a
  // 300% duplicate clamp to 30000 and 100.
  mixed.holdMs = 30000, mixed.duplicatePercent = 100.0, mixed.jitterMs = 30000;
  nan.throttleBytesPerSecond = 1024, nan.dropPercent = 0.0;
  const Case cases[] = {
      {"latencies add up to the cap", {latency(0, 20000), latency(0, 20000)}, latencyCap},
      {"latency jitter adds to a jitter node",
       {latency(0, 100, 20), effect(NodeType::Jitter, [](Node& n) { n.jitterMs = 30; })},
       latencyJitter},
      {"drops combine like chances",
       {effect(NodeType::Drop, [](Node& n) { n.dropPercent = 50; }),
        effect(NodeType::Drop, [](Node& n) { n.dropPercent = 50; })},
       drop75},
      {"a drop above 100 counts as 100", {effect(NodeType::Drop, [](Node& n) { n.dropPercent = 150; })}, drop100},
      {"the slowest throttle wins",
       {effect(NodeType::Throttle, [](Node& n) { n.limitKBps = 100; }),
        effect(NodeType::Throttle, [](Node& n) { n.limitKBps = 50; })},
       throttle},
      {"a throttle of 0 still lets 1 KB/s through",
       {effect(NodeType::Throttle, [](Node& n) { n.limitKBps = 0; })},
       throttleFloor},
      {"the most frequent nth drop wins, never below 2",
       {effect(NodeType::NthDrop, [](Node& n) { n.dropEveryNth = 10; }),
        effect(NodeType::NthDrop, [](Node& n) { n.dropEveryNth = 1; })},
       nth},
      {"the longest burst window wins",
       {effect(NodeType::Burst, [](Node& n) { n.burstMs = 100; }),
        effect(NodeType::Burst, [](Node& n) { n.burstMs = 300; })},
       burst},
      {"a disabled block does nothing, an enabled one alone blocks",
       {effect(NodeType::Block, [](Node& n) { n.enabled = false; }), effect(NodeType::Block, [](Node&) {})},
       block},
      {"holds, jitters and duplicates are capped",
       {effect(NodeType::HoldGate, [](Node& n) { n.holdMs = 99999; }),
        effect(NodeType::HoldGate, [](Node& n) { n.holdMs = 1; }),
        effect(NodeType::Jitter, [](Node& n) { n.jitterMs = 1e9f; }),
        effect(NodeType::Duplicate, [](Node& n) { n.duplicatePercent = 300; })},
       mixed},
      // A damaged file must not turn into undefined conversions.
      {"not-a-number settings count as their lower bound",
       {latency(0, std::nanf(""), std::nanf("")),
        effect(NodeType::Throttle, [](Node& n) { n.limitKBps = std::nanf(""); }),
        effect(NodeType::Drop, [](Node& n) { n.dropPercent = std::nanf(""); })},
       nan},
  };
  for (const Case& c : cases) {
    // PC id 1, the effects from id 2 upward, then a Router with the next id, all wired in a row,
    // so each case forms one chain with two devices.
    std::vector<Node> nodes{makeNode(1, NodeType::PC)};
    std::vector<Connection> wires;
    int32_t id = 2;
    for (Node n : c.effects) {
      n.id = id;
      nodes.push_back(n);
      wires.push_back(wire(id - 1, id));
      ++id;
    }
    nodes.push_back(makeNode(id, NodeType::Router));
    wires.push_back(wire(id - 1, id));
    EXPECT_EQ(resolveChains(nodes, wires, Out), c.expected) << c.name;
  }

  // A throttle beyond what 64 bits hold saturates instead of wrapping.
  std::vector<Node> huge{makeNode(1, NodeType::PC),
                         effect(NodeType::Throttle,
                                [](Node& n) {
                                  n.id = 2;
                                  n.limitKBps = std::numeric_limits<float>::infinity();
                                }),
                         makeNode(3, NodeType::Router)};
  // Infinite KB/s times 1024 stays infinite; the expected result is the largest 64-bit value.
  EXPECT_EQ(resolveChains(huge, {wire(1, 2), wire(2, 3)}, Out).throttleBytesPerSecond, UINT64_MAX);
}

TEST(ChainResolution, MatchesThePlainAlgorithmOnRandomGraphs) {
  // The fixed seed makes each failure reproducible from its round number.
  std::mt19937 rng(20261210);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  int chainsFound = 0;  // keeps the generator honest: most rounds must hold a complete chain
  for (int round = 0; round < 4000; ++round) {
    // Up to 24 nodes. Dense ids from 1..count+3 produce both repeats and unused ids, while sparse
    // ids from -50000..50000 rarely collide.
    const int count = pick(0, 24);
    const bool sparseIds = pick(0, 4) == 0;
    std::vector<Node> nodes;
    for (int k = 0; k < count; ++k) {
      Node n;
      n.id = sparseIds ? pick(-50000, 50000) : pick(1, count + 3);  // repeats and gaps included
      // Mostly effects and devices, sometimes a diagnostic or an unknown kind.
      const int roll = pick(0, 9);
      // The first list holds exactly the kinds the reference folds; the last branch draws any
      // value from -2 to 23, including kinds outside the enum.
      n.type = roll < 5   ? std::array{5, 6, 7, 8, 9, 10, 11, 12, 17}[pick(0, 8)]
               : roll < 8 ? std::array{0, 1, 2, 3, 4, 13, 14, 15, 16}[pick(0, 8)]
                          : pick(-2, 23);
      // The ranges reach below zero and past each cap, so clamping is exercised on both sides.
      n.delayMs = value(-100, 25000);
      n.jitterMs = value(-100, 25000);
      n.dropPercent = value(-20, 130);
      n.limitKBps = value(-5, 5000);
      n.holdMs = value(-100, 25000);
      n.burstMs = value(-100, 35000);
      n.duplicatePercent = value(-20, 130);
      n.dropEveryNth = pick(-3, 1200);
      // About one node in five is disabled.
      n.enabled = pick(0, 4) != 0;
      nodes.push_back(n);
    }
    std::vector<Connection> wires;
    const int wireCount = pick(0, 40);
    for (int k = 0; k < wireCount; ++k) {
      // Nine ends in ten name an existing node; count - 1 is used only when nodes is non-empty.
      // The ids 60000-60005 lie beyond every generated node id.
      auto end = [&] {
        if (!nodes.empty() && pick(0, 9) != 0) return nodes[static_cast<size_t>(pick(0, count - 1))].id;
        return pick(60000, 60005);  // a wire end that names no node
      };
      wires.push_back(Connection{k + 1, end(), end(), pick(0, 1) ? In : Out});
    }
    for (WireDirection d : {Out, In}) {
      const EffectConfig expected = referenceResolve(nodes, wires, d);
      const EffectConfig got = resolveChains(nodes, wires, d);
      // Counts evaluations where the reference found a qualifying chain: 4000 rounds × 2
      // directions give 8000, and the check below needs more than 2000.
      chainsFound += expected == EffectConfig{} ? 0 : 1;
      ASSERT_EQ(got, expected) << "round " << round << " direction " << static_cast<int>(d) << ": latency "
                               << got.latencyMs << " vs " << expected.latencyMs;
    }
  }
  EXPECT_GT(chainsFound, 2000);
}

}  // namespace
}  // namespace rivulo

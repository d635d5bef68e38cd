/*
 * Tests the activity meter: the scale its bars are drawn against, which of the five bars are armed
 * by the resolved effects, and the sampled rates. The scale jumps up to a step at once and decays
 * slowly. ModuleActivity turns counter deltas into smoothed per-second rates and steps its scale
 * to fit the peak rate.
 */
#include "simulation/module_activity.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "graph/chain_resolution.h"

namespace rivulo {
namespace {

// In these cases the target moves up once the peak reaches about 87% of a step: 86 stays at 100
// but 87 goes to 250, and 217 stays at 250 but 218 goes to 500. A negative peak is treated like
// zero.
TEST(ActivityScale, RisesToNiceStepsAtOnce) {
  struct Case {
    float peak;
    float scale;
  };
  const Case cases[] = {{0, 100},   {86, 100},   {87, 250},   {130, 250},  {217, 250},    {218, 500},
                        {434, 500}, {435, 1000}, {869, 1000}, {900, 2500}, {5000, 10000}, {-5, 100}};
  for (const Case& c : cases) EXPECT_EQ(activityTargetScale(c.peak), c.scale) << c.peak;
  // Rising takes one call, from 100 straight to the target of 250.
  EXPECT_EQ(nextActivityScale(100, activityTargetScale(130)), 250);
}

TEST(ActivityScale, DecaysSixPercentPerSampleDownToTheTarget) {
  float scale = 250;
  int samples = 0;
  // The cap of 100 samples ends the loop even if the scale never reaches the target.
  while (scale > 100 && samples < 100) {
    const float before = scale;
    scale = nextActivityScale(scale, activityTargetScale(0));
    if (scale > 100) {
      EXPECT_FLOAT_EQ(scale, before * 0.94f);
    }
    ++samples;
  }
  EXPECT_EQ(scale, 100);
  EXPECT_EQ(samples, 15);  // 250 * 0.94^15 < 100 < 250 * 0.94^14
  EXPECT_EQ(nextActivityScale(100, 100), 100);
  // 1000 decays to 1000 × 0.94 = 940, because the target 250 is still far below.
  EXPECT_FLOAT_EQ(nextActivityScale(1000, 250), 940);
  EXPECT_EQ(nextActivityScale(260, 250), 250);  // never below a target still in force
}

TEST(ActivityBars, ArmedByTheResolvedEffects) {
  // These indexes follow the order of the armed array, so the second entry is the DROP bar and the
  // fifth is the BLOCKED bar.
  enum { Latency, Drop, Throttle, Jitter, Blocked };
  struct Case {
    const char* what;
    bool running;
    ActiveEffects effects;
    std::array<bool, kActivityModules> armed;
  };
  // Each helper builds effects with only one direction set by the lambda, so a case shows which
  // single field arms a bar.
  auto in = [](auto set) {
    ActiveEffects e;
    set(e.inbound);
    return e;
  };
  auto out = [](auto set) {
    ActiveEffects e;
    set(e.outbound);
    return e;
  };
  ActiveEffects everything;
  everything.inbound = {100, 20, 5.0, 1000, true, 0, 0, 0.0, 3};
  // An armed list shorter than five leaves the remaining bars false, and {} means no bar is armed.
  const Case cases[] = {
      {"nothing wired", true, {}, {}},
      {"an Nth Drop alone arms DROP", true, in([](EffectConfig& c) { c.everyN = 2; }), {false, true}},
      {"every first packet is no drop", true, in([](EffectConfig& c) { c.everyN = 1; }), {}},
      {"outbound drop percent", true, out([](EffectConfig& c) { c.dropPercent = 0.5; }), {false, true}},
      {"latency", true, out([](EffectConfig& c) { c.latencyMs = 1; }), {true}},
      {"throttle", true, in([](EffectConfig& c) { c.throttleBytesPerSecond = 1; }), {false, false, true}},
      {"jitter", true, out([](EffectConfig& c) { c.jitterMs = 3; }), {false, false, false, true}},
      {"block", true, in([](EffectConfig& c) { c.block = true; }), {false, false, false, false, true}},
      {"hold, burst and duplicate arm no bar",
       true,
       in([](EffectConfig& c) { c.holdMs = 5, c.burstMs = 5, c.duplicatePercent = 50; }),
       {}},
      {"nothing is armed without a running simulation", false, everything, {}},
      {"everything", true, everything, {true, true, true, true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(armedModules(c.running, c.effects), c.armed) << c.what;
}

TEST(ActivityBars, AnNthDropAloneArmsDrop) {
  auto node = [](int32_t id, NodeType type) {
    Node n;
    n.id = id;
    n.type = static_cast<int32_t>(type);
    n.dropEveryNth = 2;
    return n;
  };
  // A PC, an Nth Drop and a Router wired outbound in a chain. The resolved drop percent stays 0,
  // so only the every-Nth setting can arm DROP.
  const std::vector<Node> nodes = {node(1, NodeType::PC), node(2, NodeType::NthDrop), node(3, NodeType::Router)};
  const std::vector<Connection> wires = {{1, 1, 2, WireDirection::Outbound}, {2, 2, 3, WireDirection::Outbound}};
  const ActiveEffects effects = resolveChains(nodes, wires);
  ASSERT_EQ(effects.outbound.dropPercent, 0.0);
  const std::array<bool, kActivityModules> dropOnly{false, true, false, false, false};
  EXPECT_EQ(armedModules(true, effects), dropOnly);
}

// Index 4 is the BLOCKED bar. Each sample that is accepted turns the counter change into a rate
// and blends it as 0.55 × new + 0.45 × old.
TEST(ModuleActivity, SmoothedRatesFromCounterDeltasAtMostFourTimesASecond) {
  ModuleActivity activity;
  DivertStats stats;
  const int blocked = 4;
  activity.sample(stats, 1.0);  // baseline
  stats.blockedActivity = 100;
  activity.sample(stats, 1.1);  // too soon: nothing
  EXPECT_EQ(activity.rates()[blocked], 0.0f);
  // 100 events in 0.25 s is 400/s, and 0.55 × 400 = 220. A peak of 220 passes the 217 threshold
  // for 250, so the scale goes to 500.
  activity.sample(stats, 1.25);  // 400/s, smoothed to 220
  EXPECT_NEAR(activity.rates()[blocked], 220.0f, 0.01f);
  EXPECT_EQ(activity.scale(), 500.0f);
  stats.blockedActivity = 10;  // the counters were reset under the sampler
  // A counter lower than the last one is read as counting again from zero: 10 events in 0.25 s is
  // 40/s.
  activity.sample(stats, 1.5);
  EXPECT_NEAR(activity.rates()[blocked], 0.45f * 220.0f + 0.55f * 40.0f, 0.01f);
  // A reset clears the rates, the scale and the time of the last sample, so the next sample is
  // only a new baseline.
  activity.reset();
  EXPECT_EQ(activity.rates()[blocked], 0.0f);
  EXPECT_EQ(activity.scale(), 100.0f);
  EXPECT_EQ(activity.lastSampleTime(), 0.0);
}

}  // namespace
}  // namespace rivulo

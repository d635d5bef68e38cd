/*
 * Tests DivertEngine against FakeNetwork, a scripted packet driver whose factory the engine calls
 * on each start. Packets are fed in by id and direction, and the fake records what was sent,
 * discarded, held, opened, shut down and closed. The tests cover the effect pipeline (block,
 * random and every-nth drop, latency, hold, duplicate, throttle) and the passive monitor that only
 * counts. They also cover per-direction bounds on held packets, how stop flushes what is held, and
 * how driver errors and throws become lastError text. Most tests follow one order: applyEffects, a
 * start, feeding, waiting for the fake to settle, then stats().
 */
#include "engine/divert_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/driver_texts.h"
#include "tests/support/fake_packet_driver.h"

namespace rivulo {
namespace {

using namespace std::chrono_literals;
using test::FakeNetwork;
using test::SentPacket;

// Each test gets a fresh FakeNetwork and an engine built from its factory; engine is declared
// after net because members are initialised in declaration order.
class DivertEngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeNetwork> net = FakeNetwork::create();
  DivertEngine engine{net->factory()};

  // Effects are applied before the start so that the first packet already meets them; on failure
  // the engine's lastError is printed.
  void startPipeline(const ActiveEffects& effects = {}) {
    engine.applyEffects(effects);
    ASSERT_TRUE(engine.startPipeline("true")) << engine.stats().lastError;
  }
  // Feeds count packets with consecutive ids from firstId, then requires waitIdle to succeed
  // before the caller reads any counters.
  void feedAndSettle(uint32_t firstId, int count, bool outbound) {
    for (int i = 0; i < count; ++i) net->feed(firstId + static_cast<uint32_t>(i), outbound);
    ASSERT_TRUE(net->waitIdle());
  }
};

TEST_F(DivertEngineTest, DefaultPairSendsEveryPacketStraightBack) {
  engine.applyEffects({});
  // An empty filter is started as "true", as stats and the recorded open call show below.
  ASSERT_TRUE(engine.startPipeline(""));
  feedAndSettle(1, 3, false);
  feedAndSettle(10, 2, true);

  DivertStats s = engine.stats();
  EXPECT_TRUE(s.running);
  EXPECT_TRUE(s.handleOpen);
  EXPECT_EQ(s.mode, EngineMode::EffectPipeline);
  EXPECT_EQ(s.filter, "true");
  EXPECT_EQ(s.capturedIn, 3u);
  EXPECT_EQ(s.capturedOut, 2u);
  // Each fed packet is 100 bytes, so 3 inbound give 300 and 2 outbound give 200.
  EXPECT_EQ(s.capturedInBytes, 300u);
  EXPECT_EQ(s.capturedOutBytes, 200u);
  EXPECT_EQ(s.reinjected, 5u);
  EXPECT_EQ(s.delayed, 0u);
  EXPECT_EQ(s.heldQueue, 0u);
  EXPECT_TRUE(net->held().empty());
  EXPECT_TRUE(engine.isPipelineActive());

  std::vector<SentPacket> sent = net->sent();
  ASSERT_EQ(sent.size(), 5u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].data.size(), 100u);
    // Each sent packet keeps its own id in the address, and idOf reads the same id back out of the
    // data.
    EXPECT_EQ(sent[i].address.packetId, FakeNetwork::idOf(sent[i].data));
    EXPECT_FALSE(sent[i].address.copy);
  }
  // Sends follow feeding order: indexes 0 to 2 are the inbound feeds, 3 and 4 the outbound ones.
  EXPECT_TRUE(sent[3].address.outbound);

  std::vector<test::OpenCall> opens = net->opens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].filter, "true");
  EXPECT_EQ(opens[0].mode, DriverMode::EffectPipeline);
  // Queue parameters used when the engine is built without EngineLimits.
  EXPECT_EQ(opens[0].params.queueLength, 8192u);
  EXPECT_EQ(opens[0].params.queueTimeMs, 2048u);

  engine.stop();
  // Stopping a pipeline shuts down only the receive side before closing; the monitor shuts down
  // both sides, as PassiveMonitorOnlyCounts shows.
  EXPECT_EQ(net->shutdowns(), std::vector<ShutdownHow>{ShutdownHow::Receive});
  EXPECT_EQ(net->closes(), 1);
  s = engine.stats();
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.handleOpen);
  EXPECT_EQ(s.mode, EngineMode::Stopped);
  EXPECT_EQ(s.reinjected, 5u);  // counters survive a stop
  EXPECT_FALSE(engine.isPipelineActive());
}

TEST_F(DivertEngineTest, BlockDiscardsOnlyItsDirection) {
  ActiveEffects effects;
  effects.inbound.block = true;
  startPipeline(effects);
  feedAndSettle(1, 4, false);
  feedAndSettle(10, 2, true);

  DivertStats s = engine.stats();
  EXPECT_EQ(s.capturedIn, 4u);
  // Blocked packets count as blockedActivity and as dropped, but not as dropActivity.
  EXPECT_EQ(s.blockedActivity, 4u);
  EXPECT_EQ(s.dropped, 4u);
  EXPECT_EQ(s.dropActivity, 0u);
  EXPECT_EQ(s.reinjected, 2u);
  ASSERT_EQ(net->discarded().size(), 4u);
  for (const SentPacket& p : net->sent()) EXPECT_TRUE(p.address.outbound);
}

// dropPercent 100 takes every packet before the nth check runs, so dropActivity and dropped both
// reach 5.
TEST_F(DivertEngineTest, RandomDropComesBeforeNthDrop) {
  ActiveEffects effects;
  effects.outbound.dropPercent = 100.0;
  effects.outbound.everyN = 2;
  startPipeline(effects);
  feedAndSettle(1, 5, true);
  DivertStats s = engine.stats();
  EXPECT_EQ(s.dropActivity, 5u);
  EXPECT_EQ(s.dropped, 5u);
  EXPECT_EQ(net->discarded().size(), 5u);

  // The nth counter never advanced: of the next two packets the second one
  // is the first to be nth-dropped.
  effects.outbound.dropPercent = 0.0;
  engine.applyEffects(effects);
  // The nth count starts at 0: packet 20 is count 1 and is sent, 21 is count 2 and is dropped, so
  // dropActivity goes from 5 to 6.
  feedAndSettle(20, 2, true);
  std::vector<SentPacket> sent = net->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].address.packetId, 20u);
  EXPECT_EQ(engine.stats().dropActivity, 6u);
}

TEST_F(DivertEngineTest, AppliedEffectsResetOnlyWhatTheirChangeDrives) {
  ActiveEffects effects;
  effects.inbound.everyN = 3;
  startPipeline(effects);
  feedAndSettle(1, 2, false);  // counter at 2

  // Another field, even in the other half, keeps the count.
  effects.outbound.dropPercent = 10.0;
  effects.inbound.duplicatePercent = 0.0;
  engine.applyEffects(effects);
  // Packet 3 is the third since the start, so it is the first one dropped.
  feedAndSettle(3, 1, false);
  EXPECT_EQ(engine.stats().dropped, 1u);

  feedAndSettle(4, 1, false);  // counter at 4
  // everyN of the outbound half restarts both counters.
  effects.outbound.everyN = 5;
  engine.applyEffects(effects);
  // Both counts restart: packets 5 and 6 are counts 1 and 2 and pass, 7 is count 3 and becomes the
  // second drop.
  feedAndSettle(5, 2, false);
  EXPECT_EQ(engine.stats().dropped, 1u);
  feedAndSettle(7, 1, false);
  EXPECT_EQ(engine.stats().dropped, 2u);
  EXPECT_EQ(engine.currentEffects(), effects);
}

TEST_F(DivertEngineTest, DelaysAddUpAndHeldPacketsLeaveInArrivalOrder) {
  ActiveEffects effects;
  effects.outbound.latencyMs = 40;
  effects.outbound.holdMs = 30;
  startPipeline(effects);
  auto fedAt = std::chrono::steady_clock::now();
  // 40 ms of latency plus 30 ms of hold: each packet may leave no earlier than 70 ms after it was
  // fed.
  feedAndSettle(1, 20, true);

  DivertStats s = engine.stats();
  EXPECT_EQ(s.delayed, 20u);
  EXPECT_EQ(s.latencyActivity, 20u);
  // Each delayed packet went through the driver's hold() exactly once.
  EXPECT_EQ(net->held().size(), 20u);
  ASSERT_TRUE(net->waitForSends(20));
  std::vector<SentPacket> sent = net->sent();
  ASSERT_EQ(sent.size(), 20u);
  for (uint32_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].address.packetId, i + 1);  // arrival order
    EXPECT_GE(sent[i].at - fedAt, 70ms);
    // Sent with the address that hold() handed back.
    EXPECT_EQ(sent[i].address.driverData, FakeNetwork::kHeldTag);
  }
  EXPECT_EQ(engine.stats().heldQueue, 0u);
}

// Works as a "ranks below" comparator for a max-heap: the later release time ranks lower, and on
// equal times the larger second field ranks lower, so the earliest and first-queued packet comes
// out on top.
TEST(PendingPacketOrder, EarliestFirstThenQueueingOrder) {
  SteadyTime t0 = std::chrono::steady_clock::now();
  PendingPacketOrder ranksBelow;
  PendingPacket early{t0, 5, {}, {}};
  PendingPacket late{t0 + 1ms, 1, {}, {}};
  PendingPacket tieFirst{t0, 2, {}, {}};
  EXPECT_TRUE(ranksBelow(late, early));
  EXPECT_FALSE(ranksBelow(early, late));
  EXPECT_TRUE(ranksBelow(early, tieFirst));
  EXPECT_FALSE(ranksBelow(tieFirst, early));
}

TEST_F(DivertEngineTest, DuplicatesWithoutDelayAreSentTwiceAtOnce) {
  ActiveEffects effects;
  effects.inbound.duplicatePercent = 100.0;
  startPipeline(effects);
  feedAndSettle(1, 3, false);
  DivertStats s = engine.stats();
  EXPECT_EQ(s.duplicated, 3u);
  EXPECT_EQ(s.reinjected, 6u);
  EXPECT_EQ(s.delayed, 0u);
  std::vector<SentPacket> sent = net->sent();
  ASSERT_EQ(sent.size(), 6u);
  // Each packet goes out twice in a row: the original with copy false, then the copy with copy
  // true and the same id.
  for (size_t i = 0; i < 6; i += 2) {
    EXPECT_EQ(sent[i].address.packetId, sent[i + 1].address.packetId);
    EXPECT_FALSE(sent[i].address.copy);
    EXPECT_TRUE(sent[i + 1].address.copy);
  }
}

TEST_F(DivertEngineTest, DelayedDuplicateIsQueuedFirstWithTheSameReleaseTime) {
  ActiveEffects effects;
  effects.inbound.duplicatePercent = 100.0;
  effects.inbound.latencyMs = 30;
  startPipeline(effects);
  feedAndSettle(1, 1, false);
  DivertStats s = engine.stats();
  EXPECT_EQ(s.delayed, 1u);
  EXPECT_EQ(s.duplicated, 1u);
  // Two entries wait in the engine's queue, yet only the original went through hold().
  EXPECT_EQ(s.heldQueue, 2u);
  EXPECT_EQ(net->held().size(), 1u);

  ASSERT_TRUE(net->waitForSends(2));
  std::vector<SentPacket> sent = net->sent();
  ASSERT_EQ(sent.size(), 2u);
  // The duplicate was queued first with the same release time, so it leaves first; only the
  // original returns with kHeldTag.
  EXPECT_TRUE(sent[0].address.copy);
  EXPECT_FALSE(sent[1].address.copy);
  EXPECT_EQ(sent[0].data, sent[1].data);
  EXPECT_EQ(sent[1].address.driverData, FakeNetwork::kHeldTag);
  engine.stop();  // the counter follows the driver's send; joining settles it
  EXPECT_EQ(engine.stats().reinjected, 2u);
}

TEST_F(DivertEngineTest, StopSendsEveryHeldPacketEarliestFirstBeforeReturning) {
  ActiveEffects effects;
  effects.inbound.latencyMs = 20000;
  startPipeline(effects);
  feedAndSettle(1, 3, false);
  // The first three are due in 20 s and the next two in 10 s, so earliest-first order puts 4 and 5
  // ahead of 1 to 3.
  effects.inbound.latencyMs = 10000;
  engine.applyEffects(effects);
  feedAndSettle(4, 2, false);
  EXPECT_EQ(engine.stats().heldQueue, 5u);
  EXPECT_TRUE(net->sent().empty());

  auto before = std::chrono::steady_clock::now();
  engine.stop();
  // Stop releases everything at once instead of waiting for the release times.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  std::vector<SentPacket> sent = net->sent();
  ASSERT_EQ(sent.size(), 5u);
  std::vector<uint32_t> order;
  for (const SentPacket& p : sent) order.push_back(p.address.packetId);
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 5, 1, 2, 3}));
  DivertStats s = engine.stats();
  EXPECT_EQ(s.reinjected, 5u);
  EXPECT_EQ(s.heldQueue, 0u);
  EXPECT_TRUE(s.lastError.empty());
}

TEST_F(DivertEngineTest, PassiveMonitorOnlyCounts) {
  ActiveEffects effects;
  effects.inbound.block = true;
  effects.outbound.latencyMs = 100;
  // Effects set before a monitor start are stored but not acted on: nothing is blocked, delayed or
  // sent.
  engine.applyEffects(effects);
  ASSERT_TRUE(engine.startMonitor("tcp"));
  EXPECT_FALSE(engine.isPipelineActive());
  EXPECT_EQ(engine.currentMode(), EngineMode::PassiveMonitor);
  feedAndSettle(1, 2, false);
  feedAndSettle(5, 3, true);
  DivertStats s = engine.stats();
  EXPECT_EQ(s.mode, EngineMode::PassiveMonitor);
  EXPECT_EQ(s.filter, "tcp");
  EXPECT_EQ(s.capturedIn, 2u);
  EXPECT_EQ(s.capturedOut, 3u);
  EXPECT_EQ(s.capturedOutBytes, 300u);
  // The sum of all action counters is zero: the monitor only counts.
  EXPECT_EQ(s.dropped + s.delayed + s.reinjected + s.duplicated + s.blockedActivity + s.latencyActivity, 0u);
  EXPECT_TRUE(net->sent().empty());
  EXPECT_TRUE(net->discarded().empty());
  EXPECT_EQ(net->opens()[0].mode, DriverMode::PassiveMonitor);
  engine.stop();
  // The monitor shuts down both directions, while the pipeline shuts down only Receive.
  EXPECT_EQ(net->shutdowns(), std::vector<ShutdownHow>{ShutdownHow::Both});
}

TEST_F(DivertEngineTest, FailedStartLeavesTheEngineStoppedWithItsReason) {
  // Counters of an earlier run are reset by the failing start all the same.
  startPipeline();
  feedAndSettle(1, 2, true);
  engine.stop();
  ASSERT_EQ(engine.stats().capturedOut, 2u);

  // Each case scripts one failure for the next open; failOpen({}) lifts it again.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"filter", [&] { net->rejectFilter("tcp and", "position 8: expected a field or a value"); },
       test::filterRejectedText("position 8: expected a field or a value")},
      {"rights",
       [&] {
         // AccessDenied maps to a fixed text about missing rights, whatever its code.
         net->failOpen({DriverErrorKind::AccessDenied, 1, {}});
       },
       test::kNoRightsText},
      {"missing",
       [&] {
         net->failOpen({DriverErrorKind::NotFound, 2, {}});
       },
       test::kNoDriverText},
      {"routed devices on a platform without them",
       [&] {
         // Unsupported with no message gets a generic platform text; NotReady below passes the
         // driver's own message through unchanged.
         net->failOpen({DriverErrorKind::Unsupported, 0, {}});
       },
       "Not available on this platform."},
      {"forwarding off",
       [&] {
         net->failOpen({DriverErrorKind::NotReady, 0, "Forwarding is off for wlan0."});
       },
       "Forwarding is off for wlan0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_FALSE(engine.startPipeline("tcp and"));
    DivertStats s = engine.stats();
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.handleOpen);
    EXPECT_EQ(s.mode, EngineMode::Stopped);
    EXPECT_EQ(s.lastError, c.error);
    // The counters were reset by the attempt itself, even though it failed.
    EXPECT_EQ(s.capturedOut, 0u);
    EXPECT_EQ(s.filter, "true");  // the filter of the last successful start
  }
  // A successful start clears the error.
  net->failOpen({});
  ASSERT_TRUE(engine.startPipeline("udp"));
  EXPECT_EQ(engine.stats().lastError, "");
}

TEST(DivertEngine, WithoutADriverStartSaysWhy) {
  // A default-built engine has no driver factory, so its start fails with kNoDriverText.
  DivertEngine engine;
  EXPECT_FALSE(engine.startPipeline("true"));
  EXPECT_EQ(engine.stats().lastError, test::kNoDriverText);
  EXPECT_FALSE(engine.isRunning());
  // A factory that returns an empty pointer also fails the start, with a reason.
  DivertEngine nullFactory([] { return std::unique_ptr<PacketDriver>(); });
  EXPECT_FALSE(nullFactory.startMonitor("true"));
  EXPECT_FALSE(nullFactory.stats().lastError.empty());
}

TEST_F(DivertEngineTest, ReceiveErrorEndsCaptureAndFlushesHeldPackets) {
  struct Case {
    DriverError error;
    std::string lastError;
  };
  // Other errors are reported with their code and text; Aborted and NoData end capture without
  // leaving an error.
  const std::vector<Case> cases = {
      {{DriverErrorKind::Other, 5, {}}, test::otherErrorText(5, "Input/output error")},
      {{DriverErrorKind::Aborted, 0, {}}, ""},
      {{DriverErrorKind::NoData, 0, {}}, ""},
  };
  // Ids keep increasing across the restarts, so each case's packets are distinct.
  uint32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastError);
    ActiveEffects effects;
    effects.outbound.latencyMs = 20000;
    startPipeline(effects);
    size_t sentBefore = net->sent().size();
    net->feed(id++, true);
    net->feed(id++, true);
    // The receive error ends capture, and both held packets are flushed at once.
    net->feedError(c.error);
    // Both held packets leave at once, long before their 20 s.
    ASSERT_TRUE(net->waitForSends(sentBefore + 2, 2s));
    DivertStats s = engine.stats();
    EXPECT_EQ(s.lastError, c.lastError);
    // The engine reports the pipeline until it is stopped.
    EXPECT_TRUE(s.running);
    EXPECT_TRUE(engine.isPipelineActive());
    engine.stop();
    EXPECT_FALSE(engine.stats().running);
  }
}

TEST_F(DivertEngineTest, PacketsThatCannotBeSentAreCountedAsDropped) {
  ActiveEffects effects;
  effects.inbound.latencyMs = 20000;
  startPipeline(effects);
  feedAndSettle(1, 2, false);
  // Before any flush failure the summary gives the success sentence.
  EXPECT_EQ(heldPacketsSummary(engine.stats()), "Held packets were flushed.");
  net->failSends({DriverErrorKind::Other, 90, "raw send: Message too long"});
  // Both held packets fail while stop flushes them: they count as sendFailed, flushFailed and
  // dropped, never as reinjected.
  engine.stop();
  DivertStats s = engine.stats();
  EXPECT_EQ(s.lastError, "") << "a stop reports in its summary, not as an error";
  EXPECT_EQ(s.reinjected, 0u);
  EXPECT_EQ(s.delayed, 2u);
  EXPECT_EQ(s.sendFailed, 2u);
  EXPECT_EQ(s.flushFailed, 2u);
  EXPECT_EQ(s.dropped, 2u);
  EXPECT_EQ(heldPacketsSummary(s), "2 held packets could not be sent.");
  // Singular or plural wording follows flushFailed alone.
  s.flushFailed = 1;
  EXPECT_EQ(heldPacketsSummary(s), "1 held packet could not be sent.");

  // The new start resets the counters, so flushFailed is back to 0, while the scripted send
  // failure stays in force.
  startPipeline();
  feedAndSettle(3, 1, true);
  s = engine.stats();
  // During capture, a failed send shows in lastError with the driver's message.
  EXPECT_EQ(s.lastError, "Could not send a packet: raw send: Message too long");
  EXPECT_EQ(s.sendFailed, 1u);
  EXPECT_EQ(s.flushFailed, 0u);
  EXPECT_EQ(s.dropped, 1u);
  EXPECT_TRUE(s.running);  // a failed send does not end capture
  net->failSends({DriverErrorKind::Other, 1, {}});
  feedAndSettle(4, 1, true);
  // An empty message falls back to the text for the error code.
  EXPECT_EQ(engine.stats().lastError, "Could not send a packet: " + test::otherErrorText(1, "Operation not permitted"));
}

// An error thrown by the driver (or by memory running out) on one of the
// engine's threads must not end the process: that would lose every held
// packet and leave the rules in place.
TEST_F(DivertEngineTest, AnErrorThrownOnTheEngineThreadsNeverEndsTheProcess) {
  startPipeline();
  // Every send now throws; each throw counts as a failed send and its text is shown.
  net->throwFromSends(true);
  feedAndSettle(1, 2, true);
  DivertStats s = engine.stats();
  EXPECT_EQ(s.sendFailed, 2u);
  EXPECT_EQ(s.dropped, 2u);
  EXPECT_EQ(s.lastError, "Could not send a packet: std::bad_alloc");
  EXPECT_TRUE(s.running);
  net->throwFromSends(false);

  // A throw while receiving ends capture; what is held leaves at once.
  ActiveEffects effects;
  effects.outbound.latencyMs = 20000;
  startPipeline(effects);
  const size_t sentBefore = net->sent().size();
  net->feed(10, true);
  // A throw from receive ends capture like a receive error, and the held packet is flushed.
  net->feedThrow();
  ASSERT_TRUE(net->waitForSends(sentBefore + 1, 2s));
  EXPECT_EQ(engine.stats().lastError, "Packet capture stopped after an error: std::bad_alloc");
  engine.stop();
  EXPECT_FALSE(engine.stats().running);
}

TEST_F(DivertEngineTest, ASendErrorIsShownOnlyWhileFailuresAreRecent) {
  EngineLimits limits;
  limits.sendErrorShownFor = 300ms;
  // sendErrorShownFor bounds how long a send failure stays in lastError after it happens.
  DivertEngine shortMemory(net->factory(), limits);
  ASSERT_TRUE(shortMemory.startPipeline("true"));
  net->failSends({DriverErrorKind::Other, 90, "raw send: Message too long"});
  feedAndSettle(1, 1, true);
  EXPECT_FALSE(shortMemory.stats().lastError.empty());
  net->failSends({});
  // Waiting past the 300 ms and then sending one packet successfully clears the message, while the
  // count keeps the failure.
  std::this_thread::sleep_for(400ms);
  feedAndSettle(2, 1, true);
  DivertStats s = shortMemory.stats();
  EXPECT_EQ(s.lastError, "");
  EXPECT_EQ(s.sendFailed, 1u) << "the count stays";
  EXPECT_EQ(s.reinjected, 1u);
  // A receive error is no passing failure: it stays until the next start.
  net->feedError({DriverErrorKind::Other, 5, {}});
  // Polls for up to about 2 s until the receive error shows, then waits past sendErrorShownFor to
  // show that it does not expire.
  for (int i = 0; i < 200 && shortMemory.stats().lastError.empty(); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(shortMemory.stats().lastError, test::otherErrorText(5, "Input/output error"));
}

TEST_F(DivertEngineTest, HeldPacketsAreBoundedPerDirection) {
  struct Case {
    const char* name;
    size_t maxPackets;
    size_t maxBytes;
    size_t held;  // of five 100-byte leaving packets
  };
  // Five outbound 100-byte packets against a bound of 3 packets, or of 250 bytes, where two fit
  // and a third would make 300.
  const Case cases[] = {
      {"packets", 3, size_t{1} << 20, 3},
      {"bytes", 100, 250, 2},
  };
  for (const Case& c : cases) {
    // Both delivery styles must apply the bound in the same way.
    for (bool batches : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (batches ? ", all five in one batch" : ", one at a time"));
      EngineLimits limits;
      limits.maxHeldPackets = c.maxPackets;
      limits.maxHeldBytes = c.maxBytes;
      auto network = FakeNetwork::create();
      network->deliverInBatches(batches);
      DivertEngine bounded(network->factory(), limits);
      ActiveEffects effects;
      effects.outbound.latencyMs = 10000;
      effects.inbound.latencyMs = 10000;
      bounded.applyEffects(effects);
      ASSERT_TRUE(bounded.startPipeline("true"));
      for (uint32_t id = 1; id <= 5; ++id) network->feed(id, true);
      ASSERT_TRUE(network->waitIdle());
      DivertStats s = bounded.stats();
      EXPECT_EQ(s.heldQueue, c.held);
      EXPECT_EQ(s.delayed, c.held);
      EXPECT_TRUE(s.queueFull);
      // Beyond the bound packets pass at once, unconditioned.
      std::vector<SentPacket> sent = network->sent();
      ASSERT_EQ(sent.size(), 5 - c.held);
      // The packets fed after the bound was reached are the ones sent, so the last of them is
      // packet 5.
      EXPECT_EQ(FakeNetwork::idOf(sent.back().data), 5u);
      // The other direction has a bound of its own.
      network->feed(10, false);
      ASSERT_TRUE(network->waitIdle());
      EXPECT_EQ(bounded.stats().heldQueue, c.held + 1);
      // Released packets make room again.
      bounded.stop();
      // Stop flushes the held packets: all 5 outbound and the 1 inbound have now been sent.
      EXPECT_EQ(network->sent().size(), 6u);
      ASSERT_TRUE(bounded.startPipeline("true"));
      // The new start begins with queueFull cleared.
      EXPECT_FALSE(bounded.stats().queueFull);
      network->feed(20, true);
      ASSERT_TRUE(network->waitIdle());
      EXPECT_EQ(bounded.stats().heldQueue, 1u);
    }
  }
}

// QUEUE FULL describes the queue as it is: once held packets leave, it
// goes, even when no new packet comes to be held.
TEST_F(DivertEngineTest, QueueFullGoesOnceHeldPacketsLeave) {
  EngineLimits limits;
  limits.maxHeldPackets = 3;
  DivertEngine bounded(net->factory(), limits);
  ActiveEffects effects;
  effects.outbound.latencyMs = 100;
  bounded.applyEffects(effects);
  ASSERT_TRUE(bounded.startPipeline("true"));
  // Five packets against a bound of three: two pass at once and three are held for 100 ms.
  for (uint32_t id = 1; id <= 5; ++id) net->feed(id, true);
  ASSERT_TRUE(net->waitIdle());
  EXPECT_TRUE(bounded.stats().queueFull);
  // queueFull must clear along with the queue, even though no new packet arrives.
  ASSERT_TRUE(net->waitForSends(5));
  const DivertStats s = bounded.stats();
  EXPECT_EQ(s.heldQueue, 0u);
  EXPECT_FALSE(s.queueFull);
}

TEST_F(DivertEngineTest, StartReplacesARunningCaptureAndStopIsRepeatable) {
  // Quick start/stop cycles with an empty queue: the release loop must never
  // miss the wake-up of a stop.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(engine.startMonitor("true"));
    ASSERT_TRUE(engine.startPipeline("true"));
    engine.stop();
    // A second stop on a stopped engine must be harmless.
    engine.stop();
  }
  // Each start opens a driver and each one is closed; startPipeline replaces the running monitor,
  // so 200 rounds make 400 closes.
  EXPECT_EQ(net->closes(), 400);
  EXPECT_FALSE(engine.isRunning());
}

TEST_F(DivertEngineTest, QueueFullComesFromTheDriver) {
  startPipeline();
  EXPECT_FALSE(engine.stats().queueFull);
  net->setQueueFull(true);
  EXPECT_TRUE(engine.stats().queueFull);
  engine.stop();
  // After stop, queueFull reads false again.
  EXPECT_FALSE(engine.stats().queueFull);
}

// The driver learns what the engine does with each direction when the
// effects that decide it come or go, and only then: a direction nobody
// conditions may pass in the kernel, one that only drops needs no bytes.
TEST_F(DivertEngineTest, TheDriverIsToldWhenADirectionsUseChanges) {
  // The constants name the three-flag patterns used below: none set, first only, first and second,
  // first and third.
  const DirectionUse idle{false, false, false};
  const DirectionUse drops{true, false, false};
  const DirectionUse holds{true, true, false};
  const DirectionUse copies{true, false, true};
  ActiveEffects latency;
  latency.outbound.latencyMs = 20;
  ActiveEffects longer = latency;
  longer.outbound.latencyMs = 200;
  ActiveEffects dropIn = longer;
  dropIn.inbound.everyN = 3;
  // everyN 1 and a negative drop percent count as no effect, so both directions return to idle.
  ActiveEffects offSettings;  // values that change nothing
  offSettings.inbound.everyN = 1;
  offSettings.outbound.dropPercent = -5;
  ActiveEffects duplicate;
  duplicate.inbound.duplicatePercent = 50;
  struct Step {
    const char* what;
    ActiveEffects effects;
    std::vector<DirectionUses> calls;  // all setUses calls so far
  };
  // Each step lists every setUses call so far; a step that leaves each direction's use unchanged
  // adds no call.
  const Step steps[] = {
      {"the same as at the start", {}, {}},
      {"latency arms the leaving direction", latency, {{idle, holds}}},
      {"another value, the same use", longer, {{idle, holds}}},
      {"nth drop arms the arriving one", dropIn, {{idle, holds}, {drops, holds}}},
      {"values that change nothing disarm both", offSettings, {{idle, holds}, {drops, holds}, {idle, idle}}},
      {"duplicates need copies", duplicate, {{idle, holds}, {drops, holds}, {idle, idle}, {copies, idle}}},
  };
  startPipeline();
  ASSERT_EQ(net->opens().size(), 1u);
  // The first uses travel with open rather than through setUses, so the call list starts empty.
  EXPECT_EQ(net->opens()[0].params.uses, (DirectionUses{idle, idle})) << "what the first packet meets";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    engine.applyEffects(step.effects);
    EXPECT_EQ(net->uses(), step.calls);
  }
  // A stopped engine, and the passive monitor, have nothing to switch.
  engine.stop();
  engine.applyEffects(latency);
  ASSERT_TRUE(engine.startMonitor("true"));
  engine.applyEffects({});
  // Still four: neither the stopped engine nor the monitor called setUses.
  EXPECT_EQ(net->uses().size(), 4u);
}

TEST_F(DivertEngineTest, AFailedSwitchIsShownAndTriedAgain) {
  startPipeline();
  net->failSetUses({DriverErrorKind::Other, 22, {}});
  ActiveEffects latency;
  latency.outbound.latencyMs = 20;
  // The failed setUses shows in lastError and is not recorded as a call.
  engine.applyEffects(latency);
  EXPECT_EQ(engine.stats().lastError,
            "Could not apply the effects to the packet driver: " + test::otherErrorText(22, "Invalid argument"));
  EXPECT_TRUE(net->uses().empty());
  net->failSetUses({});
  // The same effects, applied again, now reach the driver and the message goes.
  engine.applyEffects(latency);
  EXPECT_EQ(net->uses().size(), 1u);
  EXPECT_EQ(engine.stats().lastError, "");
}

// Packets a driver let pass without the engine were captured all the same:
// they count in the figures, start again from zero with them, and survive
// the stop that closes the driver.
TEST_F(DivertEngineTest, PacketsPassedByTheDriverAreCaptured) {
  startPipeline();
  feedAndSettle(1, 2, true);
  PassedCounts passed;
  passed.packets[0] = 5;
  passed.bytes[0] = 5000;
  passed.packets[1] = 7;
  passed.bytes[1] = 700;
  // Index 0 is inbound and index 1 outbound, as the figures below show.
  net->setPassed(passed);
  DivertStats s = engine.stats();
  EXPECT_EQ(s.capturedIn, 5u);
  EXPECT_EQ(s.capturedInBytes, 5000u);
  // Outbound adds the driver's 7 passed packets to the engine's 2: 9 packets and 700 + 200 = 900
  // bytes.
  EXPECT_EQ(s.capturedOut, 9u);
  EXPECT_EQ(s.capturedOutBytes, 900u);
  EXPECT_EQ(s.reinjected, 2u) << "what passed in the driver was never the engine's to send";

  // resetCounters takes the driver's current passed counts as the new zero: outbound then grows
  // from 7 to 10, which reads as 3 packets and 1000 − 700 = 300 bytes.
  engine.resetCounters();
  passed.packets[1] = 10;
  passed.bytes[1] = 1000;
  net->setPassed(passed);
  s = engine.stats();
  EXPECT_EQ(s.capturedIn, 0u);
  EXPECT_EQ(s.capturedOut, 3u);
  EXPECT_EQ(s.capturedOutBytes, 300u);

  engine.stop();
  net->setPassed({});  // the next driver starts from nothing
  // Stop keeps the figures even though the next driver reports nothing.
  EXPECT_EQ(engine.stats().capturedOut, 3u);
  // A restart (a new filter) goes on counting from there.
  ASSERT_TRUE(engine.restart("udp", EngineMode::EffectPipeline, {}));
  passed = {};
  passed.packets[1] = 4;
  net->setPassed(passed);
  EXPECT_EQ(engine.stats().capturedOut, 7u);
  engine.stop();
  EXPECT_EQ(engine.stats().capturedOut, 7u);
  net->setPassed({});
  startPipeline();
  // A plain start resets the counters to zero.
  EXPECT_EQ(engine.stats().capturedOut, 0u);
}

// A driver may hand over only the first bytes of a packet (the engine never
// sends them) and tells how long it is and what it takes on the wire: the
// counters count its whole length, the throttle charges its wire bytes.
TEST_F(DivertEngineTest, WholeLengthIsCountedAndWireBytesAreThrottled) {
  ActiveEffects effects;
  effects.outbound.throttleBytesPerSecond = 100000;
  startPipeline(effects);
  const auto fedAt = std::chrono::steady_clock::now();
  // 60 bytes at hand of 1000; on the link it is 10,000 bytes: 100 ms each.
  net->feedPart(1, true, 1000, 60, 10000);
  net->feedPart(2, true, 1000, 60, 10000);
  ASSERT_TRUE(net->waitIdle());
  DivertStats s = engine.stats();
  EXPECT_EQ(s.capturedOut, 2u);
  // The whole length of 1000 is counted for each packet, not the 60 bytes handed over.
  EXPECT_EQ(s.capturedOutBytes, 2000u);
  EXPECT_EQ(s.throttleActivity, 2u);
  ASSERT_TRUE(net->waitForSends(2, 2s));
  const std::vector<SentPacket> sent = net->sent();
  EXPECT_EQ(sent[0].data.size(), 60u) << "what was handed over is what goes back";
  // At 100,000 bytes per second, 10,000 wire bytes take 100 ms, so the second packet waits about
  // 200 ms; the checks allow a 5 ms margin.
  EXPECT_GE(sent[0].at - fedAt, 95ms);
  EXPECT_GE(sent[1].at - fedAt, 195ms);
}

// Everything that waits comes in one batch; each packet still meets the
// modules in arrival order and the batch is answered in that order.
TEST_F(DivertEngineTest, ABatchIsDecidedPacketByPacketInOrder) {
  // All seven packets are fed before the start, so they arrive as one batch.
  net->deliverInBatches(true);
  ActiveEffects effects;
  effects.outbound.everyN = 3;
  effects.inbound.latencyMs = 30;
  effects.inbound.duplicatePercent = 100;
  engine.applyEffects(effects);
  for (uint32_t id = 1; id <= 6; ++id) net->feed(id, true);
  net->feed(7, false);
  ASSERT_TRUE(engine.startPipeline("true"));
  ASSERT_TRUE(net->waitIdle());
  DivertStats s = engine.stats();
  EXPECT_EQ(s.capturedOut, 6u);
  EXPECT_EQ(s.capturedIn, 1u);
  // Outbound everyN 3 drops 3 and 6; inbound 7 is delayed 30 ms together with its duplicate, so it
  // leaves last, twice.
  EXPECT_EQ(s.dropped, 2u);
  EXPECT_EQ(s.delayed, 1u);
  EXPECT_EQ(s.duplicated, 1u);
  std::vector<uint32_t> discarded;
  for (const PacketAddress& a : net->discarded()) discarded.push_back(a.packetId);
  EXPECT_EQ(discarded, (std::vector<uint32_t>{3, 6}));
  ASSERT_TRUE(net->waitForSends(6));
  std::vector<uint32_t> order;
  for (const SentPacket& p : net->sent()) order.push_back(p.address.packetId);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 4, 5, 7, 7}));
  engine.stop();
  EXPECT_EQ(engine.stats().reinjected, 6u);
}

// A driver written for single packets only (receive and send) works with
// the batched engine unchanged.
TEST(DivertEngine, ADriverWithoutBatchesWorksUnchanged) {
  // A driver that overrides only single-packet receive and send.
  class OneByOne final : public PacketDriver {
   public:
    explicit OneByOne(std::vector<std::vector<uint8_t>>* sent) : sent_(sent) {}
    DriverError open(const std::string&, DriverMode, const DriverParams&) override { return {}; }
    DriverError receive(uint8_t* buffer, size_t, size_t& length, PacketAddress& address) override {
      // After three packets, receive blocks until shutdown wakes it, then returns NoData so that
      // capture ends.
      if (next_ > 3) {
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [&] { return shut_; });
        return {DriverErrorKind::NoData, 0, {}};
      }
      buffer[0] = static_cast<uint8_t>(next_);
      length = 1;
      address = {};
      address.outbound = true;
      address.packetId = next_++;
      return {};
    }
    DriverError send(const uint8_t* data, size_t length, const PacketAddress&) override {
      std::lock_guard lock(mutex_);
      sent_->emplace_back(data, data + length);
      return {};
    }
    void shutdown(ShutdownHow) override {
      std::lock_guard lock(mutex_);
      shut_ = true;
      woken_.notify_all();
    }
    void close() override {}

   private:
    std::vector<std::vector<uint8_t>>* sent_;
    uint32_t next_ = 1;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool shut_ = false;
  };
  std::vector<std::vector<uint8_t>> sent;
  DivertEngine engine([&] { return std::make_unique<OneByOne>(&sent); });
  ActiveEffects effects;
  effects.outbound.duplicatePercent = 100;
  engine.applyEffects(effects);
  ASSERT_TRUE(engine.startPipeline("true"));
  // Polls for up to about 1 s until all six sends (three packets and their duplicates) are
  // counted.
  for (int i = 0; i < 200 && engine.stats().reinjected < 6; ++i) std::this_thread::sleep_for(5ms);
  engine.stop();
  EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{1}, {1}, {2}, {2}, {3}, {3}}));
  EXPECT_EQ(engine.stats().capturedOut, 3u);
}

TEST(DivertEngine, ErrorTextsOfNumericCodes) {
  // Codes 2 and 3 share one text; the other expected texts come from the test helpers.
  EXPECT_EQ(DivertEngine::errorText(2u), DivertEngine::errorText(3u));
  EXPECT_EQ(DivertEngine::errorText(87u), test::kFilterCodeText);
  EXPECT_EQ(DivertEngine::errorText(1275u), test::kCode1275Text);
}

}  // namespace
}  // namespace rivulo

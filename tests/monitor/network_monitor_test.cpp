/*
 * Checks how MonitorTally turns published samples into readings, and how NetworkMonitor's worker
 * produces those samples. Tally tests feed hand-built samples through absorb and check totals,
 * rates and histories after each one. Worker tests give the monitor a probe factory whose
 * FakeProbe answers from a shared FakeNetwork and records what it was asked. They then poll
 * latestSample until a newer sequence arrives. Reset, target changes and the late-tick rule are
 * checked on their own.
 */
#include "monitor/network_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace rivulo {
namespace {

using namespace std::chrono_literals;

// Builds a sample that carries only a sequence, counters and the readable flag; ping fields keep
// their defaults, so such a sample counts as offline.
MonitorSample counters(uint64_t sequence, uint64_t in, uint64_t out, bool interfaceOk = true) {
  MonitorSample sample;
  sample.sequence = sequence;
  sample.inPackets = in;
  sample.outPackets = out;
  sample.interfaceOk = interfaceOk;
  return sample;
}

TEST(PollSample, TotalsAndRatesFromSuccessiveSamples) {
  struct Step {
    MonitorSample sample;
    uint64_t totalIn, totalOut;
    float rateIn, rateOut;
    size_t pingEntries, rateEntries;
  };
  MonitorSample online = counters(1, 1000, 500);
  online.online = true;
  online.pingMs = 12.0f;
  online.address = "10.0.0.2";
  // Totals are counter minus baseline, floored at zero: in 1100-1000=100, then 900 and 950 are
  // below 1000, so 0. Rates are the difference from the previous readable sample, floored at zero:
  // out 600-530=70, in 950-900=50.
  const Step steps[] = {
      {MonitorSample{}, 0, 0, 0, 0, 0, 0},  // nothing published yet
      {online, 0, 0, 0, 0, 1, 1},           // the first readable sample is the baseline
      {online, 0, 0, 0, 0, 1, 1},           // the same sequence again is not taken twice
      {counters(2, 1100, 530), 100, 30, 100, 30, 2, 2},
      {counters(3, 5000, 5000, false), 100, 30, 100, 30, 3, 2},  // unreadable table: counters untouched
      {counters(4, 900, 600), 0, 100, 0, 70, 4, 3},              // in went backwards: 0, not a wrap
      {counters(5, 950, 610), 0, 110, 50, 10, 5, 4},
  };
  MonitorTally tally;
  const MonitorReadings& r = tally.readings();
  int index = 0;
  uint64_t lastSequence = 0;
  // The first step has sequence 0 and is never absorbed, and the repeated sequence 1 is skipped,
  // which mimics the monitor.
  for (const Step& step : steps) {
    // The monitor takes each published sample once.
    if (step.sample.sequence != 0 && step.sample.sequence != lastSequence) tally.absorb(step.sample);
    lastSequence = step.sample.sequence;
    SCOPED_TRACE(index++);
    EXPECT_EQ(r.totalIn, step.totalIn);
    EXPECT_EQ(r.totalOut, step.totalOut);
    EXPECT_EQ(r.rateIn, step.rateIn);
    EXPECT_EQ(r.rateOut, step.rateOut);
    // Ping history grows on every absorbed sample, the unreadable one included, while the rate and
    // total histories grow only on readable ones.
    EXPECT_EQ(r.pingHistory.size(), step.pingEntries);
    EXPECT_EQ(r.inRateHistory.size(), step.rateEntries);
    EXPECT_EQ(r.outTotalHistory.size(), step.rateEntries);
  }
  // Offline samples enter the ping history as -1, so the trailing samples without ping data become
  // four -1 entries.
  EXPECT_EQ(r.pingHistory, (std::vector<float>{12, -1, -1, -1, -1}));
  EXPECT_EQ(r.inTotalHistory, (std::vector<float>{0, 100, 0, 0}));
  EXPECT_FALSE(r.pingOnline);
  EXPECT_EQ(r.pingMs, -1.0f);
}

TEST(PollSample, HistoriesKeepTheNewestNinety) {
  MonitorTally tally;
  for (uint64_t i = 1; i <= 100; ++i) {
    MonitorSample sample = counters(i, i * 10, i * 20);
    sample.online = true;
    sample.pingMs = static_cast<float>(i);
    tally.absorb(sample);
  }
  const MonitorReadings& r = tally.readings();
  for (const std::vector<float>* history :
       {&r.pingHistory, &r.inRateHistory, &r.outRateHistory, &r.inTotalHistory, &r.outTotalHistory}) {
    EXPECT_EQ(history->size(), 90u);
  }
  EXPECT_EQ(r.pingHistory.front(), 11.0f);
  EXPECT_EQ(r.pingHistory.back(), 100.0f);
  EXPECT_EQ(r.inTotalHistory.front(), 100.0f);  // sample 11: 110 - 10
  // Sample 100 sends out 2000, and the baseline from sample 1 is 20, so 2000-20=1980.
  EXPECT_EQ(r.outTotalHistory.back(), 1980.0f);
}

TEST(PollSample, ResetStartsANewBaseline) {
  MonitorTally tally;
  const MonitorReadings& r = tally.readings();
  tally.absorb(counters(1, 100, 100));
  tally.absorb(counters(2, 160, 190));
  ASSERT_EQ(r.totalOut, 90u);

  tally.resetStatistics();
  EXPECT_TRUE(r.inRateHistory.empty());
  EXPECT_TRUE(r.pingHistory.empty());

  // After a reset the next sample becomes the baseline again: 230-200=30 in, 305-300=5 out.
  tally.absorb(counters(3, 200, 300));
  EXPECT_EQ(r.totalIn, 0u);
  EXPECT_EQ(r.rateOut, 0.0f);
  tally.absorb(counters(4, 230, 305));
  EXPECT_EQ(r.totalIn, 30u);
  EXPECT_EQ(r.rateOut, 5.0f);

  // An empty probe factory is enough here because the monitor is never started.
  EventLog log;
  NetworkMonitor monitor(log, {});
  monitor.resetStatistics();
  EXPECT_EQ(log.lastText(), "Network statistics reset.");
}

// The routed devices' interface: counted from its own baseline, started
// again when another one is chosen or the statistics are reset.
TEST(PollSample, ChosenInterfaceCountsFromItsOwnBaseline) {
  struct Step {
    const char* name;
    bool found;
    uint64_t in, out;
    uint64_t totalIn, totalOut;
    float rateIn;
  };
  // Chosen totals accumulate per-sample increases. A counter that drops (20 after 530) counts as a
  // recreated interface: rate 0, totals kept, and the new values become the base for the next
  // increase (25-20=5).
  const Step steps[] = {
      {"", false, 0, 0, 0, 0, 0},          // none chosen
      {"wlan0", true, 500, 800, 0, 0, 0},  // the baseline
      {"wlan0", true, 530, 900, 30, 100, 30},
      {"wlan0", false, 0, 0, 30, 100, 30},  // gone for a moment: the readings stay
      {"wlan0", true, 20, 40, 30, 100, 0},  // made anew, its counters from zero
      {"wlan0", true, 25, 41, 35, 101, 5},
      {"usb0", true, 9000, 9000, 0, 0, 0},  // another interface: a new baseline
      {"usb0", true, 9010, 9001, 10, 1, 10},
  };
  MonitorTally tally;
  const ChosenInterfaceReadings& c = tally.readings().chosen;
  uint64_t sequence = 0;
  for (const Step& step : steps) {
    ++sequence;
    // The all-interface counters rise by one per sample, so the final total is 1008-1001=7.
    MonitorSample sample = counters(sequence, 1000 + sequence, 1000);
    sample.chosenInterface = step.name;
    sample.chosenFound = step.found;
    sample.chosenIn = step.in;
    sample.chosenOut = step.out;
    tally.absorb(sample);
    SCOPED_TRACE(sequence);
    EXPECT_EQ(c.name, step.name);
    EXPECT_EQ(c.found, step.found);
    EXPECT_EQ(c.totalIn, step.totalIn);
    EXPECT_EQ(c.totalOut, step.totalOut);
    EXPECT_EQ(c.rateIn, step.rateIn);
  }
  // The totals of all interfaces go on as before.
  EXPECT_EQ(tally.readings().totalIn, 7u);

  tally.resetStatistics();
  EXPECT_EQ(c.totalIn, 0u);
  // After a reset the chosen interface counts from the first sample it sees: 9060-9050=10.
  MonitorSample after = counters(++sequence, 0, 0);
  after.chosenInterface = "usb0";
  after.chosenFound = true;
  after.chosenIn = 9050;
  tally.absorb(after);
  after.sequence = ++sequence;
  after.chosenIn = 9060;
  tally.absorb(after);
  EXPECT_EQ(c.totalIn, 10u);
}

TEST(ApplyTarget, TrimsOrRefuses) {
  struct Case {
    const char* typed;
    const char* target;  // pingTarget afterwards
    const char* logLine;
    bool accepted;
  };
  const Case cases[] = {
      {" 1.1.1.1\t", "1.1.1.1", "Ping target changed to 1.1.1.1.", true},
      {"\r\n host.example \n", "host.example", "Ping target changed to host.example.", true},
      {" \t\r\n", "8.8.8.8", "Ping target cannot be empty.", false},
      {"", "8.8.8.8", "Ping target cannot be empty.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EventLog log;
    NetworkMonitor monitor(log, {});
    const std::string applied = monitor.applyTarget(c.typed);
    // applyTarget returns the trimmed target on acceptance and an empty string on refusal; the
    // status message changes only when the target is accepted.
    EXPECT_EQ(applied, c.accepted ? c.target : "");
    EXPECT_EQ(monitor.target(), c.target);
    EXPECT_EQ(log.lastText(), c.logLine);
    EXPECT_EQ(monitor.readings().statusMessage, c.accepted ? "Waiting for reply..." : "");
  }
}

TEST(ApplyTarget, ANewTargetRestartsOnlyThePingReadings) {
  MonitorTally tally;
  MonitorSample sample = counters(1, 10, 10);
  sample.online = true;
  sample.pingMs = 5;
  tally.absorb(sample);
  tally.absorb(counters(2, 20, 20));
  // Only the ping readings restart; the two traffic samples keep their histories and the 20-10
  // total.
  tally.targetChanged();
  const MonitorReadings& r = tally.readings();
  EXPECT_FALSE(r.pingOnline);
  EXPECT_EQ(r.pingMs, -1.0f);
  EXPECT_TRUE(r.pingHistory.empty());
  EXPECT_EQ(r.statusMessage, "Waiting for reply...");
  EXPECT_EQ(r.inRateHistory.size(), 2u);
  EXPECT_EQ(r.totalIn, 10u);
}

// A tick that is at most two seconds late keeps its scheduled time so the loop can catch up; later
// than that it restarts from now.
TEST(MonitorTick, FallsBackToNowOnlyWhenMoreThanTwoSecondsLate) {
  const auto next = std::chrono::steady_clock::time_point(100s);
  EXPECT_EQ(catchUpTick(next, next - 300ms), next);
  EXPECT_EQ(catchUpTick(next, next + 1500ms), next);  // one back-to-back tick catches up
  EXPECT_EQ(catchUpTick(next, next + 2s), next);
  EXPECT_EQ(catchUpTick(next, next + 2001ms), next + 2001ms);
}

// A probe whose answers the test scripts; it records what the worker asked.
struct FakeNetwork {
  // The mutex guards every field the worker thread writes, and the test locks it before reading
  // them.
  std::mutex mutex;
  std::map<std::string, int> resolveCalls;
  std::vector<uint32_t> timeouts;
  bool icmp = true;
  bool pingBlocks = false;  // a ping that waits for its whole timeout or the stop flag
};

class FakeProbe final : public MonitorProbe {
 public:
  explicit FakeProbe(std::shared_ptr<FakeNetwork> network) : network_(std::move(network)) {}
  ResolveResult resolve(const std::string& target) override {
    std::lock_guard<std::mutex> lock(network_->mutex);
    ++network_->resolveCalls[target];
    // Any target containing ".invalid" fails to resolve, which returns an empty result.
    if (target.find(".invalid") != std::string::npos) return {};
    return {true, 0x0200000A, "10.0.0.2"};
  }
  bool icmpAvailable() override { return network_->icmp; }
  PingResult ping(uint32_t, uint32_t timeoutMs, const std::atomic<bool>& stop) override {
    bool blocks;
    {
      std::lock_guard<std::mutex> lock(network_->mutex);
      network_->timeouts.push_back(timeoutMs);
      blocks = network_->pingBlocks;
    }
    // A blocking ping polls the stop flag every 5 ms, so it ends promptly once the monitor stops.
    if (blocks) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      while (!stop.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
      return {false, -1.0f, "Request timed out"};
    }
    return {true, 3.0f, ""};
  }
  // The counters never change, so every sample reads in 10 and out 20.
  InterfaceCounters readCounters() override { return {true, 10, 20}; }

 private:
  std::shared_ptr<FakeNetwork> network_;
};

// Each probe the monitor builds shares the same FakeNetwork, so calls from every probe are
// recorded in one place.
MonitorProbeFactory fakeProbes(const std::shared_ptr<FakeNetwork>& network) {
  return [network] { return std::make_unique<FakeProbe>(network); };
}

// Polls until a sample newer than `after` has arrived (the worker ticks once a second).
MonitorSample nextSample(const NetworkMonitor& monitor, uint64_t after) {
  // Five seconds allows for several one-second ticks before the test gives up.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    const MonitorSample sample = monitor.latestSample();
    // Sequences only grow, so any sequence greater than `after` marks a sample taken after that
    // point.
    if (sample.sequence > after) return sample;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "no sample after " << after;
  return {};
}

TEST(MonitorWorker, ResolvesEachTargetTextOnceAndKeepsAFailure) {
  auto network = std::make_shared<FakeNetwork>();
  EventLog log;
  NetworkMonitor monitor(log, fakeProbes(network));
  monitor.start();
  MonitorSample sample = nextSample(monitor, 0);
  EXPECT_TRUE(sample.online);
  EXPECT_EQ(sample.address, "10.0.0.2");
  EXPECT_EQ(sample.inPackets, 10u);

  // The new timeout is read before every ping, so it takes effect without a restart.
  monitor.applyTarget("nowhere.invalid");
  monitor.setPingTimeout(6500);
  sample = nextSample(monitor, sample.sequence);
  sample = nextSample(monitor, sample.sequence);  // surely taken after the change
  const uint64_t failedAt = sample.sequence;
  sample = nextSample(monitor, sample.sequence);
  EXPECT_FALSE(sample.online);
  EXPECT_EQ(sample.message, "Could not resolve target");
  EXPECT_TRUE(sample.address.empty());
  EXPECT_TRUE(sample.interfaceOk);  // counters are read whatever the ping did
  EXPECT_GT(sample.sequence, failedAt);

  monitor.applyTarget("8.8.8.8");
  // The inner call skips a sample that may have been taken before the target change.
  sample = nextSample(monitor, nextSample(monitor, sample.sequence).sequence);
  EXPECT_TRUE(sample.online);
  // The UI side takes the newest sample once.
  EXPECT_TRUE(monitor.poll());
  EXPECT_FALSE(monitor.poll());
  EXPECT_TRUE(monitor.readings().pingOnline);

  std::lock_guard<std::mutex> lock(network->mutex);
  // A failed resolution is kept for the same text, so several ticks against "nowhere.invalid"
  // resolve it only once.
  EXPECT_EQ(network->resolveCalls["nowhere.invalid"], 1);
  EXPECT_EQ(network->resolveCalls["8.8.8.8"], 2);  // once before, once after the other text
  // 1500 is the timeout in use before setPingTimeout was called.
  EXPECT_EQ(network->timeouts.front(), 1500u);
  EXPECT_EQ(network->timeouts.back(), 6500u);  // read afresh before every ping
}

TEST(MonitorWorker, ReportsMissingIcmp) {
  auto network = std::make_shared<FakeNetwork>();
  network->icmp = false;
  EventLog log;
  NetworkMonitor monitor(log, fakeProbes(network));
  monitor.start();
  const MonitorSample sample = nextSample(monitor, 0);
  EXPECT_FALSE(sample.online);
  EXPECT_EQ(sample.message, "ICMP is unavailable");
  EXPECT_TRUE(sample.address.empty());
}

TEST(MonitorWorker, ClosingDuringALongPingIsPrompt) {
  auto network = std::make_shared<FakeNetwork>();
  network->pingBlocks = true;
  EventLog log;
  auto monitor = std::make_unique<NetworkMonitor>(log, fakeProbes(network));
  // Thirty seconds is far longer than the 500 ms limit below, so the check can pass only if the
  // ping ends through the stop flag.
  monitor->setPingTimeout(30000);
  monitor->start();
  std::this_thread::sleep_for(300ms);
  const auto before = std::chrono::steady_clock::now();
  // Destroying the monitor must stop the worker while its ping is still blocking.
  monitor.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  std::lock_guard<std::mutex> lock(network->mutex);
  // This shows the ping that was interrupted had received the full 30000 ms timeout.
  EXPECT_EQ(network->timeouts.back(), 30000u);
}

}  // namespace
}  // namespace rivulo

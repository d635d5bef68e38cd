/*
 * Runs the monitor worker thread and the UI-thread calls around it. Each tick the worker resolves
 * the target (once per target text), pings it when ICMP is available and reads the interface
 * counters. It then publishes one MonitorSample under mutex_ with a sequence one past the last.
 * poll copies a sample only when its sequence is new and folds it into the tally outside the lock.
 * The target and the chosen interface are written under the same mutex and read fresh each tick,
 * so a change takes effect on the next tick.
 */
#include "monitor/network_monitor.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/text.h"

namespace rivulo {

using SteadyClock = std::chrono::steady_clock;

// Example: planned at 10 s, with now at 12.5 s, the tick moves to 12.5 s. With now at 11.9 s it
// stays at 10 s, and the loop runs again without napping.
SteadyClock::time_point catchUpTick(SteadyClock::time_point nextTick, SteadyClock::time_point now) {
  return now > nextTick + std::chrono::seconds(2) ? now : nextTick;
}

NetworkMonitor::NetworkMonitor(EventLog& log, MonitorProbeFactory probes, std::string firstTarget)
    : log_(log), probes_(std::move(probes)), target_(firstTarget.empty() ? kDefaultPingTarget : firstTarget) {}

NetworkMonitor::~NetworkMonitor() { stop(); }

void NetworkMonitor::start() {
  // A second start while the worker runs does nothing. Clearing the flag lets a stopped monitor
  // start again.
  if (!probes_ || thread_.joinable()) return;
  stopRequested_ = false;
  thread_ = std::thread([this] { worker(); });
}

void NetworkMonitor::stop() {
  // The flag is set before the join so that the loop, its nap and a ping in progress all end.
  stopRequested_ = true;
  if (thread_.joinable()) thread_.join();
}

bool NetworkMonitor::poll() {
  MonitorSample sample;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sequence 0 means nothing has been published yet. A sequence equal to the last one seen was
    // already absorbed, so a frame without a new sample adds no history entries.
    if (shared_.sequence == 0 || shared_.sequence == lastSeenSequence_) return false;
    sample = shared_;
    lastSeenSequence_ = sample.sequence;
  }
  tally_.absorb(sample);
  return true;
}

std::string NetworkMonitor::target() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return target_;
}

std::string NetworkMonitor::applyTarget(const std::string& typed) {
  const std::string trimmed = trimBlanks(typed);
  if (trimmed.empty()) {
    log_.addLog("Ping target cannot be empty.");
    return {};
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = trimmed;
  }
  tally_.targetChanged();
  log_.addLog("Ping target changed to " + trimmed + ".");
  return trimmed;
}

void NetworkMonitor::setChosenInterface(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  chosen_ = name;
}

std::string NetworkMonitor::chosenInterface() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chosen_;
}

void NetworkMonitor::resetStatistics() {
  tally_.resetStatistics();
  log_.addLog("Network statistics reset.");
}

MonitorSample NetworkMonitor::latestSample() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shared_;
}

void NetworkMonitor::worker() {
  std::unique_ptr<MonitorProbe> probe = probes_();
  if (!probe) return;

  // The resolution of one target text, kept until the text changes: a name
  // that failed once is not asked for again every second.
  std::string cachedTarget;
  ResolveResult cached;

  SteadyClock::time_point nextTick = SteadyClock::now();
  while (!stopRequested_.load()) {
    const std::string target = this->target();
    MonitorSample sample;

    // A failed resolution is cached too, and is retried only once the text changes.
    if (target != cachedTarget) {
      cachedTarget = target;
      cached = probe->resolve(target);
    }

    if (!cached.ok) {
      sample.message = "Could not resolve target";
    } else if (!probe->icmpAvailable()) {
      sample.message = "ICMP is unavailable";
    } else {
      sample.address = cached.dotted;
      PingResult reply = probe->ping(cached.address, pingTimeoutMs_.load(), stopRequested_);
      sample.online = reply.online;
      sample.pingMs = reply.online ? reply.pingMs : -1.0f;
      sample.message = reply.online ? std::string() : reply.message;
    }
    // A ping cut short by closing is no result worth publishing.
    if (stopRequested_.load()) break;

    const std::string chosen = chosenInterface();
    // Without a chosen name, the plain sums are read.
    const InterfaceCounters counters = chosen.empty() ? probe->readCounters() : probe->readCountersWith(chosen);
    sample.interfaceOk = counters.ok;
    sample.chosenInterface = chosen;
    if (counters.ok) {
      sample.inPackets = counters.inPackets;
      sample.outPackets = counters.outPackets;
      // Nothing was asked for by name, so there is nothing to have found.
      sample.chosenFound = !chosen.empty() && counters.chosenFound;
      sample.chosenIn = counters.chosenIn;
      sample.chosenOut = counters.chosenOut;
    }

    {
      std::lock_guard<std::mutex> lock(mutex_);
      sample.sequence = shared_.sequence + 1;
      shared_ = std::move(sample);
    }

    // The next tick is planned from the last one, not from now. A ping that took 300 ms therefore
    // keeps the one-second rhythm.
    nextTick += std::chrono::seconds(1);
    // Nap in short slices so that a stop request is noticed within 50 ms.
    for (SteadyClock::time_point now = SteadyClock::now(); !stopRequested_.load() && now < nextTick;
         now = SteadyClock::now()) {
      std::this_thread::sleep_for(std::min<SteadyClock::duration>(nextTick - now, std::chrono::milliseconds(50)));
    }
    nextTick = catchUpTick(nextTick, SteadyClock::now());
  }
}

}  // namespace rivulo

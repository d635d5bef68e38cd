#pragma once
// The network monitor: a worker thread that resolves the ping target, sends
// it one echo a second and reads the interface counters, and the UI side
// that takes its newest sample once a frame. The worker shares only the
// target and the newest sample (under one mutex) and reads the ping timeout,
// which the delays in force set.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/event_log.h"
#include "monitor/monitor_probe.h"
#include "monitor/monitor_readings.h"
#include "monitor/monitor_sample.h"

namespace rivulo {

// The ping target and timeout while no delay is in force.
inline constexpr const char* kDefaultPingTarget = "8.8.8.8";
inline constexpr uint32_t kDefaultPingTimeoutMs = 1500;

// When a tick has run so late that `now` is more than two seconds past the
// planned `nextTick`, the schedule restarts from `now` instead of firing the
// missed ticks back to back.
std::chrono::steady_clock::time_point catchUpTick(std::chrono::steady_clock::time_point nextTick,
                                                  std::chrono::steady_clock::time_point now);

class NetworkMonitor {
 public:
  // `firstTarget` empty: the default target.
  NetworkMonitor(EventLog& log, MonitorProbeFactory probes, std::string firstTarget = {});
  ~NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  // The worker runs from start to stop; without a probe there is none.
  void start();
  void stop();

  // --- UI thread ---
  // Takes the worker's newest sample, if it is new; true when one was taken.
  bool poll();
  const MonitorReadings& readings() const { return tally_.readings(); }
  // The target the worker pings.
  std::string target() const;
  // "APPLY": the typed text, trimmed, becomes the target from the worker's
  // next tick. Returns the trimmed text, or "" (with a log line) when
  // nothing is left of it.
  std::string applyTarget(const std::string& typed);
  void resetStatistics();

  // The interface whose counters are shown first ("" for none); from the
  // worker's next tick.
  void setChosenInterface(const std::string& name);
  std::string chosenInterface() const;

  void setPingTimeout(uint32_t ms) { pingTimeoutMs_.store(ms); }
  uint32_t pingTimeout() const { return pingTimeoutMs_.load(); }

  // The sample the worker published last (sequence 0: none yet).
  MonitorSample latestSample() const;

 private:
  void worker();

  EventLog& log_;
  MonitorProbeFactory probes_;
  MonitorTally tally_;
  uint64_t lastSeenSequence_ = 0;

  std::thread thread_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<uint32_t> pingTimeoutMs_{kDefaultPingTimeoutMs};
  mutable std::mutex mutex_;  // target_, chosen_, shared_
  std::string target_;
  std::string chosen_;
  MonitorSample shared_;
};

}  // namespace rivulo

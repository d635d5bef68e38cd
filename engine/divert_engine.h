#pragma once
// Diverts matching IP packets through the effect modules and sends them back,
// now or when their delay has passed. One capture thread decides each
// packet's fate; one release thread sends held packets, earliest first.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/divert_stats.h"
#include "engine/effect_config.h"
#include "engine/effect_modules.h"
#include "engine/packet_driver.h"

namespace rivulo {

// One held packet, waiting for its release time.
struct PendingPacket {
  SteadyTime releaseAt{};
  uint64_t sequence = 0;  // ties in releaseAt leave in queueing order
  std::vector<uint8_t> data;
  PacketAddress address;
};

// Heap ordering: true when `a` ranks below `b`, so the top is the earliest
// releaseAt and, among equal times, the smaller sequence.
struct PendingPacketOrder {
  bool operator()(const PendingPacket& a, const PendingPacket& b) const {
    if (a.releaseAt == b.releaseAt) return a.sequence > b.sequence;
    return a.releaseAt > b.releaseAt;
  }
};

// Bounds of what the engine keeps.
struct EngineLimits {
  // Held packets per direction. Beyond either bound a packet of that
  // direction passes unconditioned and the queue is reported full, as the
  // kernel's own queue does.
  size_t maxHeldPackets = 65536;
  size_t maxHeldBytes = size_t{256} << 20;
  // How long a failed send is shown as the error after the last failure.
  std::chrono::milliseconds sendErrorShownFor{5000};
};

class DivertEngine {
 public:
  explicit DivertEngine(PacketDriverFactory drivers = {}, EngineLimits limits = {});
  ~DivertEngine();
  DivertEngine(const DivertEngine&) = delete;
  DivertEngine& operator=(const DivertEngine&) = delete;

  // `scope`: whose packets; this machine's own unless told otherwise.
  bool start(const std::string& filter, EngineMode mode, const DriverScope& scope = {});
  bool startMonitor(const std::string& filter, const DriverScope& scope = {}) {
    return start(filter, EngineMode::PassiveMonitor, scope);
  }
  bool startPipeline(const std::string& filter, const DriverScope& scope = {}) {
    return start(filter, EngineMode::EffectPipeline, scope);
  }
  void stop();
  // Stops (held packets are sent at once) and opens again with `filter` and
  // `scope` in `mode`, the counters going on: a run whose filter or scope
  // changed. False, with lastError, when it could not open again; the
  // engine is stopped then.
  bool restart(const std::string& filter, EngineMode mode, const DriverScope& scope);

  void applyEffects(const ActiveEffects& effects);
  ActiveEffects currentEffects() const;
  void resetCounters();
  DivertStats stats() const;

  bool isPipelineActive() const;
  bool isRunning() const { return running_.load(); }
  EngineMode currentMode() const { return mode_.load(); }

  // The text shown for a failed driver call.
  static std::string errorText(const DriverError& error);
  // Texts of the numeric codes of the original Windows driver.
  static std::string errorText(uint32_t code);

  // Size of the capture loop's receive buffer: the largest IP packet.
  static constexpr size_t kBufferSize = 65535;

 private:
  // Opens a driver and starts the threads, the engine being stopped.
  bool launch(const std::string& filter, EngineMode mode, const DriverScope& scope);
  void captureLoop();
  void capturePackets();
  void releaseLoop();
  void enqueue(std::vector<uint8_t> data, const PacketAddress& address, SteadyTime releaseAt);
  // True when a held packet of `length` bytes in `direction` would exceed
  // the bounds.
  bool heldFull(int direction, size_t length) const;
  // Takes a packet out of the bookkeeping of held packets (queueMutex_ held).
  void forget(const PendingPacket& pending);
  bool send(const uint8_t* data, size_t length, const PacketAddress& address);
  EffectConfig copyConfig(int direction) const;
  void setLastError(const std::string& text);
  PacketDriver* currentDriver() const;
  // Sets stopRequested and wakes the release loop. The queue lock is taken
  // in between so that a release loop about to wait cannot miss the wake-up.
  void requestStop();

  PacketDriverFactory drivers_;
  EngineLimits limits_;

  mutable std::mutex stateMutex_;   // driver_, handleOpen_, filter_, scope_, lastError_
  mutable std::mutex configMutex_;  // effects_
  std::thread captureThread_;
  std::thread releaseThread_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::atomic<EngineMode> mode_{EngineMode::Stopped};
  std::unique_ptr<PacketDriver> driver_;  // the open capture, or none
  bool handleOpen_ = false;
  std::string filter_ = "true";
  DriverScope scope_;
  std::string lastError_;  // stays until the next start
  std::string sendError_;  // shown while recent
  SteadyTime sendErrorAt_{};
  ActiveEffects effects_;

  mutable std::mutex queueMutex_;  // releaseQueue_
  std::condition_variable queueCondition_;
  std::vector<PendingPacket> releaseQueue_;  // a heap by PendingPacketOrder
  std::atomic<uint64_t> nextSequence_{0};
  // Held packets and bytes per direction (written under queueMutex_).
  std::atomic<size_t> heldPackets_[2] = {0, 0};
  std::atomic<size_t> heldBytes_[2] = {0, 0};
  // The last packet of the direction passed unconditioned and none has left
  // since: its bound is reached.
  std::atomic<bool> boundReached_[2] = {false, false};

  LatencyModule latency_;
  JitterModule jitter_;
  DropModule drop_;
  ThrottleModule throttle_;
  HoldModule hold_;
  BurstModule burst_;
  DuplicateModule duplicate_;
  NthDropModule nthDrop_;

  std::atomic<uint64_t> capturedIn_{0};
  std::atomic<uint64_t> capturedOut_{0};
  std::atomic<uint64_t> capturedInBytes_{0};
  std::atomic<uint64_t> capturedOutBytes_{0};
  std::atomic<uint64_t> delayed_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> reinjected_{0};
  std::atomic<uint64_t> duplicated_{0};
  std::atomic<uint64_t> latencyActivity_{0};
  std::atomic<uint64_t> dropActivity_{0};
  std::atomic<uint64_t> throttleActivity_{0};
  std::atomic<uint64_t> jitterActivity_{0};
  std::atomic<uint64_t> blockedActivity_{0};
  std::atomic<uint64_t> sendFailed_{0};
  std::atomic<uint64_t> flushFailed_{0};
};

}  // namespace rivulo

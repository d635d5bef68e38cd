#pragma once
// Diverts matching IP packets through the effect modules and sends them back,
// now or when their delay has passed. One capture thread decides each
// packet's fate; one release thread sends held packets, earliest first.
// Both work in batches: the capture thread takes every packet that is there
// in one driver call and answers them together; the release thread sends
// every packet that is due within a small window together.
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

  // What the effects of one direction make the engine do with its packets.
  static DirectionUse useOf(const EffectConfig& config);

  // Size of the capture loop's receive buffer: the largest IP packet.
  static constexpr size_t kBufferSize = 65535;
  // The most packets taken from the driver, or sent to it, in one call.
  static constexpr size_t kBatchSize = 64;
  // Held packets due within this much after the moment the release thread
  // wakes for the earliest one leave together with it, in one call.
  static constexpr std::chrono::microseconds kReleaseWindow{100};

 private:
  // Opens a driver and starts the threads, the engine being stopped.
  bool launch(const std::string& filter, EngineMode mode, const DriverScope& scope);
  // Byte buffers of held packets, reused: the capture thread takes them,
  // the release thread gives them back in batches once their packets are
  // sent, so that holding a packet allocates nothing in the long run.
  class BufferPool {
   public:
    std::vector<uint8_t> take(const uint8_t* data, size_t length);
    // Takes over the buffers in `returned` (left empty).
    void giveBack(std::vector<std::vector<uint8_t>>& returned);

   private:
    std::vector<std::vector<uint8_t>> small_;
    std::vector<std::vector<uint8_t>> large_;
  };

  // The threads' bodies: an error thrown on them (memory, the driver) ends
  // capture or release as a failed receive does instead of the process,
  // which would lose every held packet and leave the rules in place.
  void captureLoop(PacketDriver* driver);
  void capturePackets(PacketDriver* driver);
  // One received batch's packets, passed, dropped or held, and its counts.
  struct CaptureBatch;
  // Decides the fate of one packet that the bounds and a stop let through.
  void conditionPacket(PacketDriver* driver, const ReceivedPacket& packet, int direction, const EffectConfig& config,
                       CaptureBatch& batch);
  // Adds a batch's counts to the shared counters, hands its held packets to
  // the release thread and sends what it passes.
  void publishBatch(PacketDriver* driver, CaptureBatch& batch);
  void releaseLoop(PacketDriver* driver);
  void releasePackets(PacketDriver* driver);
  // Hands the capture thread's newly held packets to the release thread and
  // takes back the buffers of sent ones; wakes the release thread only when
  // one of them is due before the moment it sleeps until.
  void handOver(std::vector<PendingPacket>& held, BufferPool& pool);
  // True when a held packet of `length` bytes in `direction` would exceed
  // the bounds, with `morePackets` and `moreBytes` not yet handed over.
  bool heldFull(int direction, size_t length, size_t morePackets, size_t moreBytes) const;
  // Takes a packet out of the bookkeeping of held packets.
  void forget(const PendingPacket& pending);
  // Sends packets in order through the driver and counts the outcome.
  void sendAll(PacketDriver* driver, const std::vector<OutgoingPacket>& packets);
  void noteSendFailure(size_t failed, const DriverError& error);
  void setLastError(const std::string& text);
  // Sets stopRequested and wakes the release loop. The queue lock is taken
  // in between so that a release loop about to wait cannot miss the wake-up.
  void requestStop();

  PacketDriverFactory drivers_;
  EngineLimits limits_;

  // driver_, handleOpen_, filter_, scope_, lastError_, sendError_, uses_,
  // usesError_, passedAtReset_
  mutable std::mutex stateMutex_;
  mutable std::mutex configMutex_;  // effects_
  std::thread captureThread_;
  std::thread releaseThread_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::atomic<EngineMode> mode_{EngineMode::Stopped};
  // The open capture, or none. Set before the threads start and reset only
  // after they are joined, so they use it without a lock.
  std::unique_ptr<PacketDriver> driver_;
  bool handleOpen_ = false;
  std::string filter_ = "true";
  DriverScope scope_;
  std::string lastError_;  // stays until the next start
  std::string sendError_;  // shown while recent
  SteadyTime sendErrorAt_{};
  DirectionUses uses_;     // what the driver was last told
  std::string usesError_;  // why the driver could not follow the last change
  // What the open driver had let pass when the counters last started from
  // zero (or when its counts were taken into them at the stop).
  PassedCounts passedAtReset_;
  ActiveEffects effects_;
  // Bumped with every applyEffects: the capture thread copies the effects
  // again only when it changed.
  std::atomic<uint64_t> effectsVersion_{0};

  mutable std::mutex queueMutex_;  // handoff_, recycled_, releaseAsleep_, releaseDeadline_
  std::condition_variable queueCondition_;
  std::vector<PendingPacket> handoff_;              // held by the capture thread, not yet seen by the release thread
  std::vector<std::vector<uint8_t>> recycled_;      // buffers of sent packets, back to the capture thread
  bool releaseAsleep_ = false;                      // the release thread waits ...
  SteadyTime releaseDeadline_ = SteadyTime::max();  // ... until then (max: until woken)
  // A heap by PendingPacketOrder; the release thread's own while it runs.
  std::vector<PendingPacket> releaseQueue_;
  std::atomic<uint64_t> nextSequence_{0};
  // Held packets and bytes per direction.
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

#include "engine/divert_engine.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace rivulo {
namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
// The WinDivert library's answers, as its users know them.
const char* const kDriverMissing = "WinDivert driver/DLL was not found next to rivulo.exe.";
const char* const kAccessDenied = "Access denied. Run Rivulo as Administrator.";
const char* const kFilterRejected = "WinDivert rejected the packet filter.";
#else
const char* const kDriverMissing = "NFQUEUE or nftables support was not found on this system.";
const char* const kAccessDenied = "Access denied. Run Rivulo as root or give it CAP_NET_ADMIN.";
#endif

}  // namespace

DivertEngine::DivertEngine(PacketDriverFactory drivers, EngineLimits limits)
    : drivers_(std::move(drivers)), limits_(limits) {}

DivertEngine::~DivertEngine() { stop(); }

std::string DivertEngine::errorText(const DriverError& error) {
  switch (error.kind) {
    case DriverErrorKind::NotFound: return kDriverMissing;
    case DriverErrorKind::AccessDenied: return kAccessDenied;
#ifdef _WIN32
    // The library says only that it refused the text, not where or why.
    case DriverErrorKind::FilterRejected: return kFilterRejected;
#else
    case DriverErrorKind::FilterRejected: return "Packet filter rejected: " + error.detail;
#endif
    case DriverErrorKind::Busy:
      return "Another Rivulo (or another program) already conditions traffic in this network namespace" +
             (error.detail.empty() ? std::string(".") : " (" + error.detail + ").");
    case DriverErrorKind::Unsupported:
      return error.detail.empty() ? std::string("Not available on this platform.") : error.detail;
    case DriverErrorKind::NotReady: return error.detail;
#ifdef _WIN32
    case DriverErrorKind::Other: return "WinDivert error " + std::to_string(error.code);
#else
    case DriverErrorKind::Other:
      return "NFQUEUE error " + std::to_string(error.code) + " (" + std::strerror(static_cast<int>(error.code)) + ")";
#endif
    case DriverErrorKind::None:
    case DriverErrorKind::NoData:
    case DriverErrorKind::Aborted: break;
  }
  return errorText(error.code);
}

// The numbers are the Windows error codes the WinDivert library answers with.
std::string DivertEngine::errorText(uint32_t code) {
#ifdef _WIN32
  switch (code) {
    case 2:
    case 3: return kDriverMissing;
    case 5: return kAccessDenied;
    case 87: return kFilterRejected;
    default: return "WinDivert error " + std::to_string(code);
  }
#else
  switch (code) {
    case 2:
    case 3: return "NFQUEUE driver/library was not found next to rivulo.";
    case 5: return "Access denied. Run Rivulo as Administrator.";
    case 87: return "NFQUEUE rejected the packet filter.";
    default: return "NFQUEUE error " + std::to_string(code);
  }
#endif
}

DirectionUse DivertEngine::useOf(const EffectConfig& c) {
  // Exactly the settings under which a module can change a packet's fate
  // (a NaN percentage never drops or duplicates, an everyN below 2 is off).
  const bool holds = c.latencyMs > 0 || c.jitterMs > 0 || c.throttleBytesPerSecond > 0 || c.holdMs > 0 || c.burstMs > 0;
  const bool copies = c.duplicatePercent > 0.0;
  const bool drops = c.block || c.dropPercent > 0.0 || c.everyN >= 2;
  return {holds || copies || drops, holds, copies};
}

bool DivertEngine::start(const std::string& filter, EngineMode mode, const DriverScope& scope) {
  stop();
  resetCounters();
  return launch(filter, mode, scope);
}

bool DivertEngine::restart(const std::string& filter, EngineMode mode, const DriverScope& scope) {
  // flushFailed counts what the last stop could not send: this one's.
  flushFailed_ = 0;
  stop();
  return launch(filter, mode, scope);
}

bool DivertEngine::launch(const std::string& filter, EngineMode mode, const DriverScope& scope) {
  throttle_.reset();
  burst_.reset();
  nthDrop_.reset();
  stopRequested_ = false;
  boundReached_[0] = boundReached_[1] = false;
  const std::string normalizedFilter = filter.empty() ? "true" : filter;

  std::unique_ptr<PacketDriver> driver = drivers_ ? drivers_() : nullptr;
  if (!driver) {
    setLastError(kDriverMissing);
    return false;
  }
  DriverMode driverMode = mode == EngineMode::PassiveMonitor ? DriverMode::PassiveMonitor : DriverMode::EffectPipeline;
  DirectionUses uses;
  {
    std::lock_guard lock(configMutex_);
    uses = {useOf(effects_.inbound), useOf(effects_.outbound)};
  }
  // The driver's own queue is deep enough to ride out bursts while the
  // capture thread is busy.
  if (DriverError error = driver->open(normalizedFilter, driverMode, DriverParams{8192, 2048, scope, uses})) {
    setLastError(errorText(error));
    return false;
  }
  PacketDriver* const open = driver.get();
  {
    std::lock_guard lock(stateMutex_);
    driver_ = std::move(driver);
    filter_ = normalizedFilter;
    scope_ = scope;
    uses_ = uses;
    handleOpen_ = true;
    lastError_.clear();
    sendError_.clear();
    usesError_.clear();
    passedAtReset_ = {};
  }
  mode_ = mode;
  running_ = true;
  try {
    if (mode == EngineMode::EffectPipeline) releaseThread_ = std::thread(&DivertEngine::releaseLoop, this, open);
    captureThread_ = std::thread(&DivertEngine::captureLoop, this, open);
  } catch (const std::system_error& e) {
    // Without its threads the engine cannot run: undo the start and say why.
    stop();
    setLastError(std::string("Could not start the packet engine threads: ") + e.what());
    return false;
  }
  return true;
}

void DivertEngine::stop() {
  stopRequested_ = true;
  const EngineMode stoppedMode = mode_;
  PacketDriver* driver = nullptr;
  {
    std::lock_guard lock(stateMutex_);
    driver = driver_.get();
  }
  if (driver != nullptr) {
    driver->shutdown(stoppedMode == EngineMode::EffectPipeline ? ShutdownHow::Receive : ShutdownHow::Both);
  }
  requestStop();
  if (captureThread_.joinable()) captureThread_.join();
  if (releaseThread_.joinable()) releaseThread_.join();

  // The release loop may have finished a moment before the capture thread
  // handed over its last packets; those are sent here rather than lost.
  std::vector<PendingPacket> leftovers;
  {
    std::lock_guard lock(queueMutex_);
    leftovers.swap(handoff_);
    leftovers.insert(leftovers.end(), std::make_move_iterator(releaseQueue_.begin()),
                     std::make_move_iterator(releaseQueue_.end()));
    releaseQueue_.clear();
    recycled_.clear();
    for (const PendingPacket& pending : leftovers) forget(pending);
  }
  if (driver != nullptr) {
    std::sort(leftovers.begin(), leftovers.end(),
              [](const PendingPacket& a, const PendingPacket& b) { return PendingPacketOrder{}(b, a); });
    std::vector<OutgoingPacket> packets;
    for (const PendingPacket& pending : leftovers) {
      if (!pending.data.empty()) packets.push_back({pending.data.data(), pending.data.size(), pending.address});
    }
    sendAll(driver, packets);
    // What passed without us joins the engine's own counts before the
    // driver's go, so that they survive the stop and a restart goes on
    // from them.
    std::lock_guard lock(stateMutex_);
    const PassedCounts passed = driver->passedCounts();
    capturedIn_.fetch_add(passed.packets[0] - passedAtReset_.packets[0]);
    capturedOut_.fetch_add(passed.packets[1] - passedAtReset_.packets[1]);
    capturedInBytes_.fetch_add(passed.bytes[0] - passedAtReset_.bytes[0]);
    capturedOutBytes_.fetch_add(passed.bytes[1] - passedAtReset_.bytes[1]);
    passedAtReset_ = passed;
    driver->close();
  }

  running_ = false;
  mode_ = EngineMode::Stopped;
  std::unique_ptr<PacketDriver> closed;
  {
    std::lock_guard lock(stateMutex_);
    closed = std::move(driver_);
    handleOpen_ = false;
  }
}

void DivertEngine::requestStop() {
  stopRequested_ = true;
  { std::lock_guard lock(queueMutex_); }
  queueCondition_.notify_all();
}

std::vector<uint8_t> DivertEngine::BufferPool::take(const uint8_t* data, size_t length) {
  // Two sizes: one for what fits a link's MTU, one for anything up to the
  // largest IP packet. A reused buffer never needs to grow.
  constexpr size_t kSmall = 2048;
  const bool small = length <= kSmall;
  std::vector<std::vector<uint8_t>>& free = small ? small_ : large_;
  std::vector<uint8_t> buffer;
  if (!free.empty()) {
    buffer = std::move(free.back());
    free.pop_back();
  } else {
    buffer.reserve(small ? kSmall : kBufferSize);
  }
  buffer.assign(data, data + length);
  return buffer;
}

void DivertEngine::BufferPool::giveBack(std::vector<std::vector<uint8_t>>& returned) {
  for (std::vector<uint8_t>& buffer : returned) {
    buffer.clear();
    (buffer.capacity() >= kBufferSize ? large_ : small_).push_back(std::move(buffer));
  }
  returned.clear();
}

// An error thrown on this thread (memory, the driver) would end the whole
// process without a stop: held packets lost, rules left. It ends capture
// instead, as a failed receive does, and the release loop sends what is held.
void DivertEngine::captureLoop(PacketDriver* driver) {
  try {
    capturePackets(driver);
  } catch (const std::exception& failure) {
    setLastError(std::string("Packet capture stopped after an error: ") + failure.what());
  } catch (...) {
    setLastError("Packet capture stopped after an unknown error.");
  }
  requestStop();
}

// What one received batch did: the packets it passes at once, those it
// holds, and its counts, which reach the shared counters once per batch.
struct DivertEngine::CaptureBatch {
  // Whether the direction's last packet found its bound reached (passed) or
  // was held: what the queue-full flag shows after the batch.
  enum class Bound { Untouched, Room, Reached };
  struct Counts {
    uint64_t captured[2] = {0, 0};
    uint64_t capturedBytes[2] = {0, 0};
    uint64_t blocked = 0, dropped = 0, dropActive = 0, delayed = 0, duplicated = 0;
    uint64_t latencyActive = 0, jitterActive = 0, throttleActive = 0;
    size_t heldNow[2] = {0, 0};
    size_t heldNowBytes[2] = {0, 0};
    Bound bound[2] = {Bound::Untouched, Bound::Untouched};
  };

  explicit CaptureBatch(BufferPool& buffers) : pool(buffers) {
    outgoing.reserve(2 * kBatchSize);
    held.reserve(2 * kBatchSize);
  }

  BufferPool& pool;
  std::vector<OutgoingPacket> outgoing;  // passed at once, in order
  std::vector<PendingPacket> held;       // to be released later
  Counts counts;
};

void DivertEngine::capturePackets(PacketDriver* driver) {
  // One buffer for the whole run (a driver may hand out packets from its
  // own); only held packets are copied out of it.
  std::vector<uint8_t> buffer(kBufferSize, 0);
  std::vector<ReceivedPacket> received(kBatchSize);
  BufferPool pool;
  CaptureBatch batch(pool);
  const bool passive = mode_ == EngineMode::PassiveMonitor;
  driver->prepareThread(EngineThread::Capture);
  EffectConfig configs[2];
  uint64_t seenVersion = ~uint64_t{0};
  bool stopping = false;
  while (!stopping && !stopRequested_) {
    size_t count = 0;
    if (DriverError error =
            driver->receiveBatch(buffer.data(), buffer.size(), received.data(), received.size(), count)) {
      if (stopRequested_) break;
      if (error.kind == DriverErrorKind::NoData || error.kind == DriverErrorKind::Aborted) break;
      setLastError(errorText(error));
      break;
    }
    if (effectsVersion_.load() != seenVersion) {
      std::lock_guard lock(configMutex_);
      seenVersion = effectsVersion_.load();
      configs[0] = effects_.inbound;
      configs[1] = effects_.outbound;
    }

    batch.counts = {};
    CaptureBatch::Counts& n = batch.counts;
    for (size_t i = 0; i < count; ++i) {
      const ReceivedPacket& packet = received[i];
      const int direction = packet.address.outbound ? 1 : 0;
      ++n.captured[direction];
      n.capturedBytes[direction] += packet.packetLength;
      // A sniffed copy: the packet itself has already passed.
      if (passive) continue;

      // Held packets are bounded like the kernel's queue: beyond the bound a
      // packet passes as if nothing conditioned it.
      if (heldFull(direction, packet.length, n.heldNow[direction], n.heldNowBytes[direction])) {
        n.bound[direction] = CaptureBatch::Bound::Reached;
        batch.outgoing.push_back({packet.data, packet.length, packet.address});
        continue;
      }
      // A stop came: this packet and the rest of the batch go back at once.
      if (stopping || stopRequested_) {
        stopping = true;
        batch.outgoing.push_back({packet.data, packet.length, packet.address});
        continue;
      }
      conditionPacket(driver, packet, direction, configs[direction], batch);
    }
    publishBatch(driver, batch);
  }
}

void DivertEngine::conditionPacket(PacketDriver* driver, const ReceivedPacket& packet, int direction,
                                   const EffectConfig& config, CaptureBatch& batch) {
  CaptureBatch::Counts& n = batch.counts;
  if (config.block) {
    ++n.blocked;
    ++n.dropped;
    driver->discard(packet.address);
    return;
  }
  bool drop = drop_.shouldDrop(config);
  if (!drop) drop = nthDrop_.shouldDrop(direction, config);
  if (drop) {
    ++n.dropped;
    ++n.dropActive;
    driver->discard(packet.address);
    return;
  }

  const SteadyTime now = Clock::now();
  const uint32_t hold = hold_.delay(config);
  const uint32_t latency = latency_.delay(config);
  const uint32_t jitter = jitter_.delay(config);
  const uint32_t burst = burst_.delay(direction, config, now);
  // The throttle charges what goes on the link.
  const uint32_t throttle = throttle_.delay(direction, packet.wireBytes, config, now);
  if (latency > 0) ++n.latencyActive;
  if (jitter > 0) ++n.jitterActive;
  if (throttle > 0) ++n.throttleActive;
  const uint32_t delayMs = combinedDelayMs(hold, latency, jitter, burst, throttle);
  const bool duplicate = duplicate_.shouldDuplicate(config);

  if (delayMs == 0) {
    batch.outgoing.push_back({packet.data, packet.length, packet.address});
    if (duplicate) {
      OutgoingPacket copy{packet.data, packet.length, packet.address};
      copy.address.copy = true;
      batch.outgoing.push_back(copy);
      ++n.duplicated;
    }
    return;
  }

  PacketAddress address = packet.address;
  driver->hold(address);
  const SteadyTime releaseAt = now + std::chrono::milliseconds(delayMs);
  if (duplicate) {
    // Queued first, so it has the smaller sequence and leaves first.
    PacketAddress copyAddress = address;
    copyAddress.copy = true;
    batch.held.push_back(
        {releaseAt, nextSequence_.fetch_add(1) + 1, batch.pool.take(packet.data, packet.length), copyAddress});
    ++n.duplicated;
    ++n.heldNow[direction];
    n.heldNowBytes[direction] += packet.length;
  }
  batch.held.push_back(
      {releaseAt, nextSequence_.fetch_add(1) + 1, batch.pool.take(packet.data, packet.length), address});
  n.bound[direction] = CaptureBatch::Bound::Room;
  ++n.delayed;
  ++n.heldNow[direction];
  n.heldNowBytes[direction] += packet.length;
}

void DivertEngine::publishBatch(PacketDriver* driver, CaptureBatch& batch) {
  const CaptureBatch::Counts& n = batch.counts;
  if (n.captured[0]) {
    capturedIn_.fetch_add(n.captured[0]);
    capturedInBytes_.fetch_add(n.capturedBytes[0]);
  }
  if (n.captured[1]) {
    capturedOut_.fetch_add(n.captured[1]);
    capturedOutBytes_.fetch_add(n.capturedBytes[1]);
  }
  if (n.blocked) blockedActivity_.fetch_add(n.blocked);
  if (n.dropped) dropped_.fetch_add(n.dropped);
  if (n.dropActive) dropActivity_.fetch_add(n.dropActive);
  if (n.latencyActive) latencyActivity_.fetch_add(n.latencyActive);
  if (n.jitterActive) jitterActivity_.fetch_add(n.jitterActive);
  if (n.throttleActive) throttleActivity_.fetch_add(n.throttleActive);
  if (n.duplicated) duplicated_.fetch_add(n.duplicated);
  if (!batch.held.empty()) handOver(batch.held, batch.pool);
  for (int direction : {0, 1}) {
    if (n.bound[direction] != CaptureBatch::Bound::Untouched) {
      boundReached_[direction] = n.bound[direction] == CaptureBatch::Bound::Reached;
    }
  }
  if (n.delayed) delayed_.fetch_add(n.delayed);
  if (!batch.outgoing.empty()) {
    sendAll(driver, batch.outgoing);
    batch.outgoing.clear();
  }
}

void DivertEngine::handOver(std::vector<PendingPacket>& held, BufferPool& pool) {
  SteadyTime earliest = SteadyTime::max();
  for (const PendingPacket& pending : held) earliest = std::min(earliest, pending.releaseAt);
  std::vector<std::vector<uint8_t>> returned;
  bool wake = false;
  {
    std::lock_guard lock(queueMutex_);
    for (PendingPacket& pending : held) {
      const int direction = pending.address.outbound ? 1 : 0;
      heldPackets_[direction].fetch_add(1);
      heldBytes_[direction].fetch_add(pending.data.size());
      handoff_.push_back(std::move(pending));
    }
    returned.swap(recycled_);
    // The release thread sleeps until its earliest packet is due; only a
    // packet due before that changes its plan. Waking it for every packet
    // would cost a thread switch per packet under load.
    wake = releaseAsleep_ && earliest < releaseDeadline_;
  }
  held.clear();
  if (wake) queueCondition_.notify_one();
  pool.giveBack(returned);
}

void DivertEngine::releaseLoop(PacketDriver* driver) {
  try {
    releasePackets(driver);
  } catch (const std::exception& failure) {
    setLastError(std::string("Packet release stopped after an error: ") + failure.what());
  } catch (...) {
    setLastError("Packet release stopped after an unknown error.");
  }
  // Capture ends too (what is held then leaves with the stop).
  requestStop();
}

void DivertEngine::releasePackets(PacketDriver* driver) {
  std::vector<PendingPacket> incoming;
  std::vector<PendingPacket> sending;
  std::vector<OutgoingPacket> outgoing;
  std::vector<std::vector<uint8_t>> freed;
  sending.reserve(kBatchSize);
  outgoing.reserve(kBatchSize);
  driver->prepareThread(EngineThread::Release);
  // How late a timed wait ends on this machine, learned from the waits
  // themselves: the loop wakes that much before the earliest packet is due,
  // so that it leaves on time instead of late by a wake-up. At most the
  // window, within which a packet may leave before its time anyway.
  std::chrono::nanoseconds wakeAhead{0};
  for (;;) {
    // Decided together with taking the hand-over, so that a flush sends
    // everything handed over before the stop, earliest first.
    bool flushing = false;
    {
      std::unique_lock lock(queueMutex_);
      for (std::vector<uint8_t>& buffer : freed) recycled_.push_back(std::move(buffer));
      freed.clear();
      for (;;) {
        incoming.swap(handoff_);
        if (!incoming.empty() || stopRequested_) break;
        // Sleep until the earliest packet is due; the capture thread wakes
        // the loop sooner for a packet due before it, and a stop wakes it.
        const SteadyTime due = releaseQueue_.empty() ? SteadyTime::max() : releaseQueue_.front().releaseAt;
        const SteadyTime wake = due == SteadyTime::max() ? due : due - wakeAhead;
        if (wake <= Clock::now()) break;
        releaseAsleep_ = true;
        releaseDeadline_ = due;
        if (wake == SteadyTime::max()) {
          queueCondition_.wait(lock);
        } else if (queueCondition_.wait_until(lock, wake) == std::cv_status::timeout) {
          const auto late = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wake);
          wakeAhead = std::clamp(wakeAhead + (late - wakeAhead) / 8, std::chrono::nanoseconds{0},
                                 std::chrono::nanoseconds{kReleaseWindow});
        }
        releaseAsleep_ = false;
      }
      flushing = stopRequested_;
      if (flushing && incoming.empty() && releaseQueue_.empty()) break;
    }
    for (PendingPacket& pending : incoming) {
      releaseQueue_.push_back(std::move(pending));
      std::push_heap(releaseQueue_.begin(), releaseQueue_.end(), PendingPacketOrder{});
    }
    incoming.clear();

    // Everything due now, and what falls due within the window, leaves in
    // one call; during a stop everything leaves at once, earliest first.
    const SteadyTime limit = flushing ? SteadyTime::max() : Clock::now() + kReleaseWindow;
    while (!releaseQueue_.empty() && releaseQueue_.front().releaseAt <= limit && sending.size() < kBatchSize) {
      std::pop_heap(releaseQueue_.begin(), releaseQueue_.end(), PendingPacketOrder{});
      sending.push_back(std::move(releaseQueue_.back()));
      releaseQueue_.pop_back();
      forget(sending.back());
    }
    if (sending.empty()) continue;
    for (const PendingPacket& pending : sending) {
      if (!pending.data.empty()) outgoing.push_back({pending.data.data(), pending.data.size(), pending.address});
    }
    sendAll(driver, outgoing);
    outgoing.clear();
    for (PendingPacket& pending : sending) freed.push_back(std::move(pending.data));
    sending.clear();
  }
}

bool DivertEngine::heldFull(int direction, size_t length, size_t morePackets, size_t moreBytes) const {
  return heldPackets_[direction].load() + morePackets >= limits_.maxHeldPackets ||
         heldBytes_[direction].load() + moreBytes + length > limits_.maxHeldBytes;
}

void DivertEngine::forget(const PendingPacket& pending) {
  const int direction = pending.address.outbound ? 1 : 0;
  heldPackets_[direction].fetch_sub(1);
  heldBytes_[direction].fetch_sub(pending.data.size());
  // Room again: the queue is full only until a held packet leaves, as the
  // kernel's queue for arriving packets is.
  boundReached_[direction] = false;
}

void DivertEngine::sendAll(PacketDriver* driver, const std::vector<OutgoingPacket>& packets) {
  for (size_t at = 0; at < packets.size(); at += kBatchSize) {
    const size_t count = std::min(kBatchSize, packets.size() - at);
    DriverError error;
    size_t sent = 0;
    try {
      sent = driver->sendBatch(packets.data() + at, count, error);
    } catch (const std::exception& failure) {
      // Thrown on an engine thread it would end the process; these are
      // packets that could not be sent.
      sent = 0;
      error = DriverError{DriverErrorKind::Other, 0, failure.what()};
    }
    if (sent > 0) reinjected_.fetch_add(sent);
    if (sent < count) noteSendFailure(count - sent, error);
  }
}

void DivertEngine::noteSendFailure(size_t failed, const DriverError& error) {
  // The packets are lost: counted as dropped. The reason is shown while
  // failures are recent; during a stop the summary says how many failed.
  sendFailed_.fetch_add(failed);
  dropped_.fetch_add(failed);
  if (stopRequested_) {
    flushFailed_.fetch_add(failed);
  } else {
    std::lock_guard lock(stateMutex_);
    sendError_ = "Could not send a packet: " + (error.detail.empty() ? errorText(error) : error.detail);
    sendErrorAt_ = Clock::now();
  }
}

void DivertEngine::setLastError(const std::string& text) {
  std::lock_guard lock(stateMutex_);
  lastError_ = text;
}

void DivertEngine::applyEffects(const ActiveEffects& effects) {
  bool throttleChanged = false;
  bool burstChanged = false;
  bool nthChanged = false;
  {
    std::lock_guard lock(configMutex_);
    throttleChanged = effects.inbound.throttleBytesPerSecond != effects_.inbound.throttleBytesPerSecond ||
                      effects.outbound.throttleBytesPerSecond != effects_.outbound.throttleBytesPerSecond;
    burstChanged =
        effects.inbound.burstMs != effects_.inbound.burstMs || effects.outbound.burstMs != effects_.outbound.burstMs;
    nthChanged =
        effects.inbound.everyN != effects_.inbound.everyN || effects.outbound.everyN != effects_.outbound.everyN;
    effects_ = effects;
    effectsVersion_.fetch_add(1);
  }
  if (throttleChanged) throttle_.reset();
  if (burstChanged) burst_.reset();
  if (nthChanged) nthDrop_.reset();

  // A direction whose effects come or go changes what the driver must hand
  // over: the switch happens now, within the frame of the edit.
  const DirectionUses uses = {useOf(effects.inbound), useOf(effects.outbound)};
  std::lock_guard lock(stateMutex_);
  if (driver_ == nullptr || mode_ != EngineMode::EffectPipeline || uses == uses_) return;
  if (DriverError error = driver_->setUses(uses)) {
    // Tried again with the next edit; meanwhile the reason is shown.
    usesError_ = "Could not apply the effects to the packet driver: " + errorText(error);
    return;
  }
  uses_ = uses;
  usesError_.clear();
}

ActiveEffects DivertEngine::currentEffects() const {
  std::lock_guard lock(configMutex_);
  return effects_;
}

void DivertEngine::resetCounters() {
  for (std::atomic<uint64_t>* counter :
       {&capturedIn_, &capturedOut_, &capturedInBytes_, &capturedOutBytes_, &delayed_, &dropped_, &reinjected_,
        &duplicated_, &latencyActivity_, &dropActivity_, &throttleActivity_, &jitterActivity_, &blockedActivity_,
        &sendFailed_, &flushFailed_}) {
    counter->store(0);
  }
  std::lock_guard lock(stateMutex_);
  passedAtReset_ = driver_ != nullptr ? driver_->passedCounts() : PassedCounts{};
}

DivertStats DivertEngine::stats() const {
  DivertStats s;
  s.running = running_;
  s.mode = mode_;
  s.capturedIn = capturedIn_;
  s.capturedOut = capturedOut_;
  s.capturedInBytes = capturedInBytes_;
  s.capturedOutBytes = capturedOutBytes_;
  s.delayed = delayed_;
  s.dropped = dropped_;
  s.reinjected = reinjected_;
  s.duplicated = duplicated_;
  s.latencyActivity = latencyActivity_;
  s.dropActivity = dropActivity_;
  s.throttleActivity = throttleActivity_;
  s.jitterActivity = jitterActivity_;
  s.blockedActivity = blockedActivity_;
  s.sendFailed = sendFailed_;
  s.flushFailed = flushFailed_;
  s.heldQueue = heldPackets_[0].load() + heldPackets_[1].load();
  std::lock_guard lock(stateMutex_);
  // Packets the driver let pass without us were captured all the same.
  if (driver_ != nullptr) {
    const PassedCounts passed = driver_->passedCounts();
    s.capturedIn += passed.packets[0] - passedAtReset_.packets[0];
    s.capturedOut += passed.packets[1] - passedAtReset_.packets[1];
    s.capturedInBytes += passed.bytes[0] - passedAtReset_.bytes[0];
    s.capturedOutBytes += passed.bytes[1] - passedAtReset_.bytes[1];
  }
  s.handleOpen = handleOpen_;
  s.filter = filter_;
  s.scope = scope_;
  s.lastError = lastError_;
  if (s.lastError.empty()) s.lastError = usesError_;
  if (s.lastError.empty() && !sendError_.empty() && Clock::now() - sendErrorAt_ < limits_.sendErrorShownFor)
    s.lastError = sendError_;
  s.queueFull = driver_ != nullptr && (driver_->queueFull() || boundReached_[0] || boundReached_[1]);
  return s;
}

bool DivertEngine::isPipelineActive() const { return running_ && mode_ == EngineMode::EffectPipeline; }

}  // namespace rivulo

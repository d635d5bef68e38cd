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
  // The driver's own queue is deep enough to ride out bursts while the
  // capture thread is busy.
  if (DriverError error = driver->open(normalizedFilter, driverMode, DriverParams{8192, 2048, scope})) {
    setLastError(errorText(error));
    return false;
  }
  {
    std::lock_guard lock(stateMutex_);
    driver_ = std::move(driver);
    filter_ = normalizedFilter;
    scope_ = scope;
    handleOpen_ = true;
    lastError_.clear();
    sendError_.clear();
  }
  mode_ = mode;
  running_ = true;
  try {
    if (mode == EngineMode::EffectPipeline) releaseThread_ = std::thread(&DivertEngine::releaseLoop, this);
    captureThread_ = std::thread(&DivertEngine::captureLoop, this);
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
  PacketDriver* driver = currentDriver();
  if (driver != nullptr) {
    driver->shutdown(stoppedMode == EngineMode::EffectPipeline ? ShutdownHow::Receive : ShutdownHow::Both);
  }
  requestStop();
  if (captureThread_.joinable()) captureThread_.join();
  if (releaseThread_.joinable()) releaseThread_.join();

  // The release loop may have seen an empty queue a moment before the
  // capture thread queued its last packet; that packet is sent here rather
  // than lost.
  std::vector<PendingPacket> leftovers;
  {
    std::lock_guard lock(queueMutex_);
    leftovers.swap(releaseQueue_);
    for (const PendingPacket& pending : leftovers) forget(pending);
  }
  if (driver != nullptr) {
    std::sort(leftovers.begin(), leftovers.end(),
              [](const PendingPacket& a, const PendingPacket& b) { return PendingPacketOrder{}(b, a); });
    for (const PendingPacket& pending : leftovers) {
      if (!pending.data.empty()) send(pending.data.data(), pending.data.size(), pending.address);
    }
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

// An error thrown on this thread (memory, the driver) would end the whole
// process without a stop: held packets lost, rules left. It ends capture
// instead, as a failed receive does, and the release loop sends what is held.
void DivertEngine::captureLoop() {
  try {
    capturePackets();
  } catch (const std::exception& failure) {
    setLastError(std::string("Packet capture stopped after an error: ") + failure.what());
  } catch (...) {
    setLastError("Packet capture stopped after an unknown error.");
  }
  requestStop();
}

void DivertEngine::capturePackets() {
  // One buffer for the whole run; only delayed packets are copied out of it.
  std::vector<uint8_t> buffer(kBufferSize, 0);
  const bool passive = mode_ == EngineMode::PassiveMonitor;
  for (;;) {
    if (stopRequested_) break;
    PacketAddress address{};
    size_t packetLength = 0;
    PacketDriver* driver = currentDriver();
    if (driver == nullptr) break;
    if (DriverError error = driver->receive(buffer.data(), buffer.size(), packetLength, address)) {
      if (stopRequested_) break;
      if (error.kind == DriverErrorKind::NoData || error.kind == DriverErrorKind::Aborted) break;
      setLastError(errorText(error));
      break;
    }
    packetLength = std::min(packetLength, buffer.size());

    const int direction = address.outbound ? 1 : 0;
    if (direction == 1) {
      capturedOut_.fetch_add(1);
      capturedOutBytes_.fetch_add(packetLength);
    } else {
      capturedIn_.fetch_add(1);
      capturedInBytes_.fetch_add(packetLength);
    }
    // A sniffed copy: the packet itself has already passed.
    if (passive) continue;

    // Held packets are bounded like the kernel's queue: beyond the bound a
    // packet passes as if nothing conditioned it.
    if (heldFull(direction, packetLength)) {
      boundReached_[direction] = true;
      send(buffer.data(), packetLength, address);
      continue;
    }

    if (stopRequested_) {
      send(buffer.data(), packetLength, address);
      break;
    }

    const EffectConfig config = copyConfig(direction);
    if (config.block) {
      blockedActivity_.fetch_add(1);
      dropped_.fetch_add(1);
      driver->discard(address);
      continue;
    }
    bool drop = drop_.shouldDrop(config);
    if (!drop) drop = nthDrop_.shouldDrop(direction, config);
    if (drop) {
      dropActivity_.fetch_add(1);
      dropped_.fetch_add(1);
      driver->discard(address);
      continue;
    }

    const SteadyTime now = Clock::now();
    const uint32_t hold = hold_.delay(config);
    const uint32_t latency = latency_.delay(config);
    const uint32_t jitter = jitter_.delay(config);
    const uint32_t burst = burst_.delay(direction, config, now);
    const uint32_t throttle = throttle_.delay(direction, packetLength, config, now);
    if (latency > 0) latencyActivity_.fetch_add(1);
    if (jitter > 0) jitterActivity_.fetch_add(1);
    if (throttle > 0) throttleActivity_.fetch_add(1);
    const uint32_t delayMs = combinedDelayMs(hold, latency, jitter, burst, throttle);
    const bool duplicate = duplicate_.shouldDuplicate(config);

    if (delayMs == 0) {
      send(buffer.data(), packetLength, address);
      if (duplicate) {
        PacketAddress copyAddress = address;
        copyAddress.copy = true;
        send(buffer.data(), packetLength, copyAddress);
        duplicated_.fetch_add(1);
      }
      continue;
    }

    driver->hold(address);
    const SteadyTime releaseAt = now + std::chrono::milliseconds(delayMs);
    std::vector<uint8_t> packet(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(packetLength));
    if (duplicate) {
      // Queued first, so it has the smaller sequence and leaves first.
      PacketAddress copyAddress = address;
      copyAddress.copy = true;
      enqueue(packet, copyAddress, releaseAt);
      duplicated_.fetch_add(1);
    }
    enqueue(std::move(packet), address, releaseAt);
    delayed_.fetch_add(1);
  }
}

void DivertEngine::releaseLoop() {
  for (;;) {
    std::unique_lock lock(queueMutex_);
    while (releaseQueue_.empty() && !stopRequested_) queueCondition_.wait(lock);
    if (releaseQueue_.empty()) break;
    if (!stopRequested_) {
      // Sleep until the earliest packet is due; a newly queued earlier packet
      // or a stop wakes the loop sooner.
      const SteadyTime due = releaseQueue_.front().releaseAt;
      if (due > Clock::now()) {
        queueCondition_.wait_until(lock, due);
        continue;
      }
    }
    std::pop_heap(releaseQueue_.begin(), releaseQueue_.end(), PendingPacketOrder{});
    PendingPacket pending = std::move(releaseQueue_.back());
    releaseQueue_.pop_back();
    forget(pending);
    lock.unlock();
    if (!pending.data.empty()) send(pending.data.data(), pending.data.size(), pending.address);
  }
}

void DivertEngine::enqueue(std::vector<uint8_t> data, const PacketAddress& address, SteadyTime releaseAt) {
  PendingPacket pending;
  pending.releaseAt = releaseAt;
  pending.sequence = nextSequence_.fetch_add(1) + 1;
  pending.data = std::move(data);
  pending.address = address;
  const uint64_t sequence = pending.sequence;
  bool earliest = false;
  const int direction = pending.address.outbound ? 1 : 0;
  const size_t bytes = pending.data.size();
  {
    std::lock_guard lock(queueMutex_);
    heldPackets_[direction].fetch_add(1);
    heldBytes_[direction].fetch_add(bytes);
    boundReached_[direction] = false;
    releaseQueue_.push_back(std::move(pending));
    std::push_heap(releaseQueue_.begin(), releaseQueue_.end(), PendingPacketOrder{});
    earliest = releaseQueue_.front().sequence == sequence;
  }
  // The release loop sleeps until the earliest packet is due; only a packet
  // that is now the earliest changes that deadline. Waking it for every
  // packet would cost a system call per packet under load.
  if (earliest) queueCondition_.notify_one();
}

bool DivertEngine::heldFull(int direction, size_t length) const {
  return heldPackets_[direction].load() >= limits_.maxHeldPackets ||
         heldBytes_[direction].load() + length > limits_.maxHeldBytes;
}

void DivertEngine::forget(const PendingPacket& pending) {
  const int direction = pending.address.outbound ? 1 : 0;
  heldPackets_[direction].fetch_sub(1);
  heldBytes_[direction].fetch_sub(pending.data.size());
  // Room again: the queue is full only until a held packet leaves, as the
  // kernel's queue for arriving packets is.
  boundReached_[direction] = false;
}

bool DivertEngine::send(const uint8_t* data, size_t length, const PacketAddress& address) {
  PacketDriver* driver = currentDriver();
  if (driver == nullptr) return false;
  DriverError error;
  try {
    error = driver->send(data, length, address);
  } catch (const std::exception& failure) {
    // Thrown on the release thread it would end the process; it is one
    // packet that could not be sent.
    error = DriverError{DriverErrorKind::Other, 0, failure.what()};
  }
  if (error) {
    // The packet is lost: counted as dropped. Its reason is shown while
    // failures are recent; during a stop the summary says how many failed.
    sendFailed_.fetch_add(1);
    dropped_.fetch_add(1);
    if (stopRequested_) {
      flushFailed_.fetch_add(1);
    } else {
      std::lock_guard lock(stateMutex_);
      sendError_ = "Could not send a packet: " + (error.detail.empty() ? errorText(error) : error.detail);
      sendErrorAt_ = Clock::now();
    }
    return false;
  }
  reinjected_.fetch_add(1);
  return true;
}

PacketDriver* DivertEngine::currentDriver() const {
  std::lock_guard lock(stateMutex_);
  return driver_.get();
}

EffectConfig DivertEngine::copyConfig(int direction) const {
  std::lock_guard lock(configMutex_);
  return direction == 0 ? effects_.inbound : effects_.outbound;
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
  }
  if (throttleChanged) throttle_.reset();
  if (burstChanged) burst_.reset();
  if (nthChanged) nthDrop_.reset();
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
  {
    std::lock_guard lock(queueMutex_);
    s.heldQueue = releaseQueue_.size();
  }
  std::lock_guard lock(stateMutex_);
  s.handleOpen = handleOpen_;
  s.filter = filter_;
  s.scope = scope_;
  s.lastError = lastError_;
  if (s.lastError.empty() && !sendError_.empty() && Clock::now() - sendErrorAt_ < limits_.sendErrorShownFor)
    s.lastError = sendError_;
  s.queueFull = driver_ != nullptr && (driver_->queueFull() || boundReached_[0] || boundReached_[1]);
  return s;
}

bool DivertEngine::isPipelineActive() const { return running_ && mode_ == EngineMode::EffectPipeline; }

}  // namespace rivulo

/*
 * Gives the engine a PacketDriver that needs no real network and is fully driven by a test. All
 * state lives in a shared FakeNetwork guarded by one mutex, with a condition variable that wakes
 * both the driver and the test's waits. The test feeds packets, errors and throws into the
 * incoming queue, or sets packets to be generated. It can also arm failures for open, send and
 * setUses. Afterwards it reads back the recorded opens, sends, holds, discards and shutdowns. Each
 * engine start gets a new FakePacketDriver from factory(), and all of them point at the same
 * network.
 */
#include "tests/support/fake_packet_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rivulo::test {

// One open capture over the shared FakeNetwork. Its shutdown and close state
// lives in the network, since a new driver object is made per engine start
// and a test looks at them afterwards.
class FakePacketDriver final : public PacketDriver {
 public:
  explicit FakePacketDriver(std::shared_ptr<FakeNetwork> net) : net_(std::move(net)) {}

  // The call is recorded before any failure is checked, so opens() lists failed opens too. An
  // armed open error wins over a rejected filter.
  DriverError open(const std::string& filter, DriverMode mode, const DriverParams& params) override {
    std::lock_guard lock(net_->mutex_);
    net_->opens_.push_back({filter, mode, params});
    if (net_->openError_) return *net_->openError_;
    if (!net_->rejectedFilter_.empty() && filter == net_->rejectedFilter_) {
      return {DriverErrorKind::FilterRejected, 0, net_->rejectDetail_};
    }
    // A successful open clears the shut and closed flags, so a driver can receive again after an
    // earlier run.
    net_->receiveShut_ = false;
    net_->closed_ = false;
    return {};
  }

  // Takes a single packet through receiveBatch with a maximum of one. No more than capacity bytes
  // are copied.
  DriverError receive(uint8_t* buffer, size_t capacity, size_t& length, PacketAddress& address) override {
    ReceivedPacket packet;
    size_t count = 0;
    if (DriverError e = receiveBatch(buffer, capacity, &packet, 1, count)) return e;
    length = std::min(capacity, packet.length);
    std::memcpy(buffer, packet.data, length);
    address = packet.address;
    return {};
  }

  // One packet a call unless the test asked for batches; the bytes handed
  // out stay in the network until the next call.
  DriverError receiveBatch(uint8_t*, size_t, ReceivedPacket* packets, size_t max, size_t& count) override {
    std::unique_lock lock(net_->mutex_);
    count = 0;
    // Without batch delivery, each call returns at most one packet whatever max is.
    const size_t limit = net_->batches_ ? max : std::min<size_t>(max, 1);
    // Generated packets come first. They never wait and ignore the incoming queue, and each packet
    // of a call points into one shared copy of the generated bytes.
    if (net_->generateLeft_ > 0 && !net_->receiveShut_ && !net_->closed_) {
      net_->batchBytes_.assign(1, net_->generated_);
      const std::vector<uint8_t>& bytes = net_->batchBytes_.front();
      while (count < limit && net_->generateLeft_ > 0) {
        --net_->generateLeft_;
        PacketAddress address;
        // With alternation, the counter is read before it goes up: the first packet is inbound,
        // the second outbound, and so on. The ids count 1, 2, 3 onwards.
        address.outbound = net_->generateAlternate_ && (net_->generatedCount_ & 1) != 0;
        address.packetId = static_cast<uint32_t>(++net_->generatedCount_);
        packets[count++] = {bytes.data(), bytes.size(), bytes.size(), bytes.size(), address};
      }
      return {};
    }
    // The flag tells waitIdle that the receiver is parked. The notify wakes a test that is waiting
    // for that.
    net_->waitingInReceive_ = true;
    net_->changed_.notify_all();
    net_->changed_.wait(lock, [&] { return !net_->incoming_.empty() || net_->receiveShut_ || net_->closed_; });
    net_->waitingInReceive_ = false;
    // Close wins over shutdown: a closed driver reports Aborted, and a driver that is only shut
    // reports NoData.
    if (net_->closed_) return {DriverErrorKind::Aborted, 0, {}};
    if (net_->receiveShut_) return {DriverErrorKind::NoData, 0, {}};
    // An error or throw entry is handed out only when it is first in the queue, and then alone. It
    // is removed before throwing, so the next call goes on with the queue.
    if (net_->incoming_.front().error || net_->incoming_.front().throws) {
      FakeNetwork::Incoming next = std::move(net_->incoming_.front());
      net_->incoming_.pop_front();
      net_->changed_.notify_all();
      if (next.throws) throw std::bad_alloc();
      return next.error;
    }
    net_->batchBytes_.clear();
    net_->batchBytes_.reserve(limit);
    // The batch stops at an error or throw entry and leaves it for the next call.
    while (count < limit && !net_->incoming_.empty() && !net_->incoming_.front().error &&
           !net_->incoming_.front().throws) {
      FakeNetwork::Incoming next = std::move(net_->incoming_.front());
      net_->incoming_.pop_front();
      net_->batchBytes_.push_back(std::move(next.bytes));
      const std::vector<uint8_t>& bytes = net_->batchBytes_.back();
      // A length or wire size of zero means the copied size. feedPart sets both, so a packet can
      // look longer on the wire than the bytes that were copied.
      packets[count++] = {bytes.data(), bytes.size(), next.packetLength ? next.packetLength : bytes.size(),
                          next.wireBytes ? next.wireBytes : bytes.size(), next.address};
    }
    // Wakes a test waiting in waitIdle once the queue has drained.
    net_->changed_.notify_all();
    return {};
  }

  // An armed send error is checked before the throw flag. Every send that gets past both is
  // counted, even while generate has turned recording off.
  DriverError send(const uint8_t* data, size_t length, const PacketAddress& address) override {
    std::lock_guard lock(net_->mutex_);
    if (net_->sendError_) return net_->sendError_;
    if (net_->throwFromSends_) throw std::bad_alloc();
    net_->sendCount_.fetch_add(1);
    if (net_->recordSends_) {
      net_->sent_.push_back({std::vector<uint8_t>(data, data + length), address, std::chrono::steady_clock::now()});
      net_->changed_.notify_all();
    }
    return {};
  }

  // The caller's address is changed too: kHeldTag is added to its driverData, so a test can tell a
  // held packet that is sent later.
  void hold(PacketAddress& address) override {
    std::lock_guard lock(net_->mutex_);
    address.driverData += FakeNetwork::kHeldTag;
    net_->held_.push_back(address);
  }

  void discard(const PacketAddress& address) override {
    std::lock_guard lock(net_->mutex_);
    net_->discarded_.push_back(address);
  }

  DriverError setUses(const DirectionUses& uses) override {
    std::lock_guard lock(net_->mutex_);
    // A failed setUses is not recorded in uses().
    if (net_->usesError_) return net_->usesError_;
    net_->uses_.push_back(uses);
    return {};
  }

  PassedCounts passedCounts() override {
    std::lock_guard lock(net_->mutex_);
    return net_->passed_;
  }

  // Wakes a blocked receive, which then returns NoData.
  void shutdown(ShutdownHow how) override {
    std::lock_guard lock(net_->mutex_);
    net_->shutdowns_.push_back(how);
    net_->receiveShut_ = true;
    net_->changed_.notify_all();
  }

  // A receive that is blocked, or any later one, returns Aborted until the next successful open.
  void close() override {
    std::lock_guard lock(net_->mutex_);
    ++net_->closes_;
    net_->closed_ = true;
    net_->changed_.notify_all();
  }

  bool queueFull() const override { return net_->queueFull_; }

 private:
  std::shared_ptr<FakeNetwork> net_;
};

// shared_from_this needs the network to be owned by a shared_ptr. Each driver keeps the network
// alive for as long as the driver lives.
PacketDriverFactory FakeNetwork::factory() {
  std::shared_ptr<FakeNetwork> self = shared_from_this();
  return [self]() -> std::unique_ptr<PacketDriver> { return std::make_unique<FakePacketDriver>(self); };
}

// The packet is padded to at least four bytes, and the id is copied into the first four in host
// byte order, which is what idOf reads back.
void FakeNetwork::feed(uint32_t id, bool outbound, size_t length) {
  std::vector<uint8_t> bytes(std::max<size_t>(length, 4), 0);
  std::memcpy(bytes.data(), &id, 4);
  PacketAddress address;
  address.outbound = outbound;
  address.packetId = id;
  feedBytes(std::move(bytes), address);
}

void FakeNetwork::feedBytes(std::vector<uint8_t> bytes, PacketAddress address) {
  std::lock_guard lock(mutex_);
  incoming_.push_back({std::move(bytes), address, {}, false});
  changed_.notify_all();
}

// Only copied bytes are stored. length and wireBytes are passed on as the packet's reported sizes.
void FakeNetwork::feedPart(uint32_t id, bool outbound, size_t length, size_t copied, size_t wireBytes) {
  std::vector<uint8_t> bytes(std::max<size_t>(copied, 4), 0);
  std::memcpy(bytes.data(), &id, 4);
  PacketAddress address;
  address.outbound = outbound;
  address.packetId = id;
  std::lock_guard lock(mutex_);
  incoming_.push_back({std::move(bytes), address, {}, false, length, wireBytes});
  changed_.notify_all();
}

void FakeNetwork::deliverInBatches(bool on) {
  std::lock_guard lock(mutex_);
  batches_ = on;
}

void FakeNetwork::failSetUses(DriverError error) {
  std::lock_guard lock(mutex_);
  usesError_ = std::move(error);
}

void FakeNetwork::setPassed(const PassedCounts& passed) {
  std::lock_guard lock(mutex_);
  passed_ = passed;
}

std::vector<DirectionUses> FakeNetwork::uses() const {
  std::lock_guard lock(mutex_);
  return uses_;
}

void FakeNetwork::feedError(DriverError error) {
  std::lock_guard lock(mutex_);
  incoming_.push_back({{}, {}, std::move(error), false});
  changed_.notify_all();
}

// Resets the packet counter for the new run and stops recording sends, so a long run does not
// build up a list of sent packets.
void FakeNetwork::generate(std::vector<uint8_t> packet, uint64_t count, bool alternateDirections) {
  std::lock_guard lock(mutex_);
  generated_ = std::move(packet);
  generateLeft_ = count;
  generateAlternate_ = alternateDirections;
  generatedCount_ = 0;
  recordSends_ = false;
}

void FakeNetwork::failOpen(DriverError error) {
  std::lock_guard lock(mutex_);
  // An error value arms every later open to fail. A value that holds no error clears it.
  if (error) {
    openError_ = std::move(error);
  } else {
    openError_.reset();
  }
}

void FakeNetwork::rejectFilter(const std::string& filter, const std::string& detail) {
  std::lock_guard lock(mutex_);
  // Only the exact filter text is refused. An empty filter turns the refusal off.
  rejectedFilter_ = filter;
  rejectDetail_ = detail;
}

void FakeNetwork::failSends(DriverError error) {
  std::lock_guard lock(mutex_);
  sendError_ = std::move(error);
}

void FakeNetwork::throwFromSends(bool on) {
  std::lock_guard lock(mutex_);
  throwFromSends_ = on;
}

void FakeNetwork::feedThrow() {
  std::lock_guard lock(mutex_);
  Incoming next;
  next.throws = true;
  incoming_.push_back(std::move(next));
  changed_.notify_all();
}

std::vector<SentPacket> FakeNetwork::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<PacketAddress> FakeNetwork::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::vector<PacketAddress> FakeNetwork::discarded() const {
  std::lock_guard lock(mutex_);
  return discarded_;
}

std::vector<OpenCall> FakeNetwork::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

std::vector<ShutdownHow> FakeNetwork::shutdowns() const {
  std::lock_guard lock(mutex_);
  return shutdowns_;
}

int FakeNetwork::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}

bool FakeNetwork::waitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // True once nothing is queued, nothing is left to generate and the receiver is parked in its
  // wait. False if the timeout comes first.
  return changed_.wait_for(lock, timeout, [&] { return incoming_.empty() && generateLeft_ == 0 && waitingInReceive_; });
}

bool FakeNetwork::waitForSends(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return sendCount_ >= count; });
}

// Data shorter than four bytes gives id 0.
uint32_t FakeNetwork::idOf(const std::vector<uint8_t>& data) {
  uint32_t id = 0;
  if (data.size() >= 4) std::memcpy(&id, data.data(), 4);
  return id;
}

}  // namespace rivulo::test

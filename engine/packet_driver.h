#pragma once
// The least the divert engine needs from a packet driver. One driver object
// stands for one open capture: the engine makes a fresh one per start through
// a PacketDriverFactory, opens it, runs its threads over it and closes it on
// stop. The Linux implementation lives in platform/linux/, a fake in tests/.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace rivulo {

enum class DriverMode {
  EffectPipeline,  // packets are taken out of the stack; the engine returns them
  PassiveMonitor,  // copies are sniffed; the packets themselves pass untouched
};

enum class ShutdownHow {
  Receive,  // wake a blocked receive; sends stay possible
  Both,
};

// The engine's two threads that call the driver.
enum class EngineThread {
  Capture,  // receives and decides every packet
  Release,  // sends held packets when they are due
};

// Why a driver call failed. The engine turns it into its text (errorText).
enum class DriverErrorKind {
  None,
  NotFound,        // no driver support on this system
  AccessDenied,    // missing privileges
  FilterRejected,  // the filter text does not parse; detail says where and why
  NoData,          // receive after a receive shutdown: the normal end
  Aborted,         // the capture went away under a blocked receive
  Busy,            // another program holds what we need; detail names it
  Unsupported,     // this driver cannot do what was asked; detail says what
  NotReady,        // the system is not set up for what was asked; detail is the whole message
  Other,           // code holds the system's error number
};

struct DriverError {
  DriverErrorKind kind = DriverErrorKind::None;
  uint32_t code = 0;
  std::string detail;

  explicit operator bool() const { return kind != DriverErrorKind::None; }
};

// Travels with every received packet and comes back unchanged with send,
// hold and discard. `outbound` is the only field the engine reads; the
// engine sets `copy` on the extra sends of a duplicate. The rest belongs to
// the driver.
struct PacketAddress {
  bool outbound = false;
  bool copy = false;
  uint32_t packetId = 0;
  uint32_t interfaceIndex = 0;
  uint64_t driverData = 0;
};

// Whose packets are diverted. Directions keep their meaning from the point
// of view of the traffic's owner: for routed devices `outbound` is what the
// devices send (arriving on `routedInterface`, forwarded elsewhere) and
// inbound what they receive (forwarded out through it).
struct DriverScope {
  bool localTraffic = true;     // this machine's own traffic
  std::string routedInterface;  // non-empty: traffic forwarded to and from the devices behind it

  bool routed() const { return !routedInterface.empty(); }
  bool operator==(const DriverScope&) const = default;
};

// What the engine may do with the packets of one direction under the
// effects in force, so that a driver can spare the work nobody needs.
struct DirectionUse {
  // False: no effect is in force and every packet goes straight back. A
  // driver may then let them pass where it takes them and count them there
  // (see passedCounts) instead of handing each one to the engine.
  bool conditioned = true;
  bool holds = true;   // some packets may be held for a while before they are sent
  bool copies = true;  // some packets may be sent twice
  bool operator==(const DirectionUse&) const = default;
};

// By the engine's direction index: 0 inbound, 1 outbound.
using DirectionUses = std::array<DirectionUse, 2>;

struct DriverParams {
  uint32_t queueLength = 8192;
  uint32_t queueTimeMs = 2048;
  // A driver that cannot reach routed devices refuses a routed scope with
  // DriverErrorKind::Unsupported.
  DriverScope scope;
  // What the engine does from the first packet on (see setUses).
  DirectionUses uses;
};

// One packet handed to the engine by receiveBatch.
struct ReceivedPacket {
  const uint8_t* data = nullptr;
  size_t length = 0;        // bytes at `data`: the whole packet, or only its first part
  size_t packetLength = 0;  // the packet's whole length, what the counters count
  // The IP bytes it takes on the link: a large segment that leaves as several
  // packets carries its headers once per packet.
  size_t wireBytes = 0;
  PacketAddress address;
};

// One packet for sendBatch: its bytes and the address it came with.
struct OutgoingPacket {
  const uint8_t* data = nullptr;
  size_t length = 0;
  PacketAddress address;
};

// Packets and bytes of each direction (index as for DirectionUses) that a
// driver let pass without handing them to the engine.
struct PassedCounts {
  uint64_t packets[2] = {0, 0};
  uint64_t bytes[2] = {0, 0};
};

class PacketDriver {
 public:
  virtual ~PacketDriver() = default;

  virtual DriverError open(const std::string& filter, DriverMode mode, const DriverParams& params) = 0;

  // Called by each of the engine's threads once, before its first wait: a
  // driver may tune the calling thread for its work (how soon it runs when
  // woken, how precisely its timed waits end).
  virtual void prepareThread(EngineThread thread) { (void)thread; }

  // Blocks until a packet arrives. On success fills `length` and `address`.
  virtual DriverError receive(uint8_t* buffer, size_t capacity, size_t& length, PacketAddress& address) = 0;

  // Blocks until a packet arrives, then hands out up to `max` of the packets
  // that are there, in arrival order; `count` is at least 1 on success. Their
  // bytes stay valid until the next receiveBatch; `buffer` may hold them.
  // The default receives one packet into `buffer`.
  virtual DriverError receiveBatch(uint8_t* buffer, size_t capacity, ReceivedPacket* packets, size_t max,
                                   size_t& count) {
    count = 0;
    if (max == 0) return {};
    size_t length = 0;
    PacketAddress address;
    if (DriverError error = receive(buffer, capacity, length, address)) return error;
    packets[0] = {buffer, length, length, length, address};
    count = 1;
    return {};
  }

  // Returns the packet to the network (an accept, a re-send or a copy).
  virtual DriverError send(const uint8_t* data, size_t length, const PacketAddress& address) = 0;

  // Sends several packets, in order. Returns how many went out; `error` says
  // why the last one that failed did not. The default sends them one by one.
  virtual size_t sendBatch(const OutgoingPacket* packets, size_t count, DriverError& error) {
    size_t sent = 0;
    for (size_t i = 0; i < count; ++i) {
      if (DriverError e = send(packets[i].data, packets[i].length, packets[i].address)) {
        error = std::move(e);
      } else {
        ++sent;
      }
    }
    return sent;
  }

  // The effects in force changed what the engine does with a direction's
  // packets. From now on the driver hands the engine at least what `uses`
  // needs; a direction that is not conditioned any more may pass where the
  // driver takes it (counted in passedCounts). On an error nothing changed.
  virtual DriverError setUses(const DirectionUses& uses) {
    (void)uses;
    return {};
  }

  // What passed without the engine since open (zero for a driver that hands
  // over every packet).
  virtual PassedCounts passedCounts() { return {}; }

  // The engine will keep this packet for a while before sending it. A driver
  // may take it out of its own queue now; `address` may be updated and is
  // what the later send receives.
  virtual void hold(PacketAddress& address) { (void)address; }

  // The engine drops this packet (block, random or nth drop): it is never sent.
  virtual void discard(const PacketAddress& address) { (void)address; }

  virtual void shutdown(ShutdownHow how) = 0;
  virtual void close() = 0;

  // True while the driver's own queue is full and new packets pass it
  // unconditioned.
  virtual bool queueFull() const { return false; }
};

using PacketDriverFactory = std::function<std::unique_ptr<PacketDriver>()>;

}  // namespace rivulo

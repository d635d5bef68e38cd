#pragma once
// The Linux packet driver.
//
// Effect pipeline: a table of our own in nftables sends this network
// namespace's packets to NFQUEUE queues that we read over our own netlink
// socket (libmnl + the nfq_nlmsg_* helpers). Each direction has two queues:
// TCP has one that hands us large segments whole (one verdict instead of
// dozens); everything else comes through one where the kernel first cuts
// GSO packets into the datagrams they stand for. Packets are read many per
// system call and their verdicts go back together, several per sendto.
//
// A direction with no effect in force is not queued at all: its packets
// pass in the kernel and a counter of our table counts them, so they go at
// the kernel's own speed and the captured figures stay exact. A live edit
// that arms or disarms a direction swaps that direction's rules in one
// transaction. A direction whose packets we never send ourselves is copied
// only as far as its headers.
//
// Holding a leaving packet in the kernel queue keeps its socket's memory
// charged and slows local TCP to a crawl, so a leaving packet that must wait
// is copied, dropped from the queue at once and later re-sent through a raw
// socket carrying our mark (which the rules skip), cut to the link's MTU as
// the kernel would have. An arriving packet that must wait keeps its queue
// slot and gets its accept verdict on release; a watcher process lets such
// packets through should we die while they wait.
//
// Routed devices: packets this machine forwards to and from the devices
// behind one interface are taken at the forward hook. They charge no local
// socket, so they keep their queue slot in both directions. Their direction
// is the device's: arriving on that interface is what a device sends.
//
// Passive monitor: an AF_PACKET socket sniffs copies; no rules.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/packet_driver.h"
#include "platform/linux/driver_filter.h"
#include "platform/linux/nft_table.h"
#include "platform/linux/packet_resend.h"
#include "platform/linux/queue_watcher.h"
#include "platform/linux/raw_resend.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/verdict_batch.h"

struct mnl_socket;

namespace rivulo {

// Our queues: what the owner sends (TCP, everything else), then what
// arrives at it (the same two). The first is the one a second instance
// finds taken.
inline constexpr int kQueueCount = 4;
inline constexpr uint16_t kQueueNumbers[kQueueCount] = {7311, 7312, 7313, 7314};
inline constexpr uint16_t kTcpQueueNumber = kQueueNumbers[0];
// Packets carrying this mark bit are our own re-sends and copies.
inline constexpr uint32_t kRivuloMark = 0x10000000;
// Each kernel queue's length; fail-open lets overflow pass unconditioned.
inline constexpr uint32_t kKernelQueueLength = 65536;
// What is copied of a packet whose bytes the engine never sends: enough for
// the IP and transport headers.
inline constexpr uint32_t kHeaderBytes = 128;

class NfqueueDriver final : public PacketDriver {
 public:
  NfqueueDriver();
  ~NfqueueDriver() override;

  DriverError open(const std::string& filter, DriverMode mode, const DriverParams& params) override;
  void prepareThread(EngineThread thread) override;
  DriverError receive(uint8_t* buffer, size_t capacity, size_t& length, PacketAddress& address) override;
  DriverError receiveBatch(uint8_t* buffer, size_t capacity, ReceivedPacket* packets, size_t max,
                           size_t& count) override;
  DriverError send(const uint8_t* data, size_t length, const PacketAddress& address) override;
  size_t sendBatch(const OutgoingPacket* packets, size_t count, DriverError& error) override;
  void hold(PacketAddress& address) override;
  void discard(const PacketAddress& address) override;
  DriverError setUses(const DirectionUses& uses) override;
  PassedCounts passedCounts() override;
  void shutdown(ShutdownHow how) override;
  void close() override;
  bool queueFull() const override;

 private:
  struct MnlDeleter {
    void operator()(mnl_socket* s) const;
  };
  // Raw re-sends collected for one sendmmsg call.

  DriverError openQueue(const DirectionUses& uses);
  DriverError openMonitor();
  DriverError receiveSniffed(uint8_t* buffer, size_t capacity, size_t& length, PacketAddress& address);
  // The next packet message of the last recvmmsg for the engine, if any;
  // messages for nobody get their verdict on the way.
  bool nextQueued(ReceivedPacket& packet);
  // Waits until the socket is readable; false after a receive shutdown.
  bool waitReadable(int fd, int timeoutMs);
  DriverError configure(uint16_t queue, uint8_t command, bool withParams, bool wholePackets = true);
  // setUses with usesMutex_ held.
  DriverError applyUses(const DirectionUses& uses);
  // Sets each queue's copy range for `uses` (capture threads may be reading).
  void setCopyRanges(const DirectionUses& uses);
  bool needsWholePackets(int direction, const DirectionUse& use) const;
  // A verdict: batched on the capture thread, sent at once elsewhere.
  void verdict(const PacketAddress& address, int verdict);
  void flushVerdicts();
  // Notes a packet id taken from queue `index`.
  void noteTaken(int index, uint32_t id);
  // How a packet that left the kernel queue goes back out.
  ResendWay resendWay(const PacketAddress& address);
  // One re-send on its own (the single-packet send).
  DriverError rawSend(const uint8_t* data, size_t length, const PacketAddress& address);
  // Whether a re-send may go straight to its link (PacketResend) rather
  // than through the IP stack.
  bool straightToLink(const PacketAddress& address, const ResendWay& way) const;
  size_t interfaceMtu(uint32_t ifindex);
  void drainInFlight(int graceMs);

  // Whether a forwarded packet was sent by a device (arrived on the routed
  // interface); capture thread only.
  bool sentByDevice(uint32_t indev, uint32_t outdev);

  DriverMode mode_ = DriverMode::EffectPipeline;
  DriverScope scope_;
  unsigned routedIndex_ = 0;  // of scope_.routedInterface; looked up again when it changes
  DriverFilter filter_;
  bool rulesSelectExactly_ = false;
  unsigned loIndex_ = 0;

  std::unique_ptr<mnl_socket, MnlDeleter> nl_;
  uint32_t portId_ = 0;
  int boundQueues_ = 0;  // how many of the queues are bound
  UniqueFd wake_;        // eventfd: a receive shutdown wakes the blocked poll
  UniqueFd raw4_, raw6_;
  // Re-sends of the receiving thread, and of the other sending thread.
  std::unique_ptr<RawResend> captureRaw_, releaseRaw_;
  std::unique_ptr<PacketResend> captureLink_, releaseLink_;
  UniqueFd packetSocket_;  // passive monitor
  std::mutex mtuMutex_;
  std::vector<std::pair<uint32_t, size_t>> mtus_;
  std::atomic<uint32_t> nextFragmentId_{0};
  NftTable table_;
  QueueWatcher watcher_;

  // The rules as installed, and what may change in them (UI thread).
  std::mutex usesMutex_;
  QueueSelection selection_;
  bool canPass_ = false;  // the rules select exactly and the table counts what passes
  bool wholePackets_[kQueueCount] = {true, true, true, true};
  PassedCounts lastPassed_;

  // Receive state (capture thread only): the datagrams of the last
  // recvmmsg and how far they have been handed out.
  std::vector<char> recvBuffers_;
  std::vector<mmsghdr> recvMessages_;
  std::vector<iovec> recvIovecs_;
  size_t recvCount_ = 0;   // datagrams received
  size_t recvIndex_ = 0;   // the one being read
  size_t recvOffset_ = 0;  // within it
  uint32_t maxIdSeen_[kQueueCount] = {};
  bool idSeen_[kQueueCount] = {};
  // The last two times the capture thread woke for packets.
  std::chrono::steady_clock::time_point wokeAt_{}, wokeBefore_{};
  // Since when every read found a full batch waiting.
  std::chrono::steady_clock::time_point busySince_{};
  uint32_t lastMtuIndex_ = 0;  // the capture thread's last MTU look-up
  size_t lastMtu_ = 0;

  // The receiving thread's verdicts, sent together (its thread only, and
  // the closing thread once the others have ended).
  VerdictBatch verdicts_;
  std::vector<char> batch_;  // their messages
  std::atomic<std::thread::id> receiver_{};

  std::atomic<int64_t> heldInKernel_[kQueueCount] = {0, 0, 0, 0};
  std::atomic<bool> receiveShut_{false};
  std::atomic<bool> sendShut_{false};
  bool opened_ = false;
};

PacketDriverFactory makeNfqueueDriverFactory();

}  // namespace rivulo

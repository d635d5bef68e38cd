#pragma once
// The Linux packet driver.
//
// Effect pipeline: a table of our own in nftables sends this network
// namespace's packets to two NFQUEUE queues that we read over our own
// netlink socket (libmnl + the nfq_nlmsg_* helpers). TCP has a queue of its
// own that hands us large segments whole (one verdict instead of dozens);
// everything else comes through a queue where the kernel first cuts GSO
// packets into the datagrams they stand for. Verdicts given on the capture
// thread are batched, several per sendto.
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
#include <atomic>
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
#include "platform/linux/queue_watcher.h"
#include "platform/linux/unique_fd.h"

struct mnl_socket;
struct iovec;

namespace rivulo {

// TCP, and everything else.
inline constexpr uint16_t kTcpQueueNumber = 7311;
inline constexpr uint16_t kOtherQueueNumber = 7312;
// Packets carrying this mark bit are our own re-sends and copies.
inline constexpr uint32_t kRivuloMark = 0x10000000;
// Each kernel queue's length; fail-open lets overflow pass unconditioned.
inline constexpr uint32_t kKernelQueueLength = 65536;

class NfqueueDriver final : public PacketDriver {
 public:
  NfqueueDriver();
  ~NfqueueDriver() override;

  DriverError open(const std::string& filter, DriverMode mode, const DriverParams& params) override;
  DriverError receive(uint8_t* buffer, size_t capacity, size_t& length, PacketAddress& address) override;
  DriverError send(const uint8_t* data, size_t length, const PacketAddress& address) override;
  void hold(PacketAddress& address) override;
  void discard(const PacketAddress& address) override;
  void shutdown(ShutdownHow how) override;
  void close() override;
  bool queueFull() const override;

 private:
  struct MnlDeleter {
    void operator()(mnl_socket* s) const;
  };

  DriverError openQueue();
  DriverError openMonitor();
  DriverError receiveQueued(uint8_t* buffer, size_t capacity, size_t& length, PacketAddress& address);
  DriverError receiveSniffed(uint8_t* buffer, size_t capacity, size_t& length, PacketAddress& address);
  // Waits until the socket is readable; false after a receive shutdown.
  bool waitReadable(int fd, int timeoutMs);
  DriverError configure(uint16_t queue, uint8_t command, bool withParams);
  // A verdict: batched on the capture thread, sent at once elsewhere.
  void verdict(const PacketAddress& address, int verdict);
  void flushVerdicts();
  // Notes a packet id taken from queue `index`.
  void noteTaken(int index, uint32_t id);
  DriverError rawSend(const uint8_t* data, size_t length, const PacketAddress& address);
  DriverError rawSendPieces(const iovec* pieces, size_t count, const PacketAddress& address);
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
  int boundQueues_ = 0;  // how many of the two queues are bound
  UniqueFd wake_;        // eventfd: a receive shutdown wakes the blocked poll
  UniqueFd raw4_, raw6_;
  UniqueFd packetSocket_;  // passive monitor
  std::mutex mtuMutex_;
  std::vector<std::pair<uint32_t, size_t>> mtus_;
  std::atomic<uint32_t> nextFragmentId_{0};
  NftTable table_;
  QueueWatcher watcher_;

  // Receive state (capture thread only).
  std::vector<char> recvBuffer_;
  size_t recvLength_ = 0;
  size_t recvOffset_ = 0;
  uint32_t maxIdSeen_[2] = {0, 0};
  bool idSeen_[2] = {false, false};

  std::mutex verdictMutex_;
  std::vector<char> batch_;
  size_t batchLength_ = 0;
  int batchCount_ = 0;
  std::atomic<std::thread::id> receiver_{};

  std::atomic<int64_t> heldInKernel_[2] = {0, 0};
  std::atomic<bool> receiveShut_{false};
  std::atomic<bool> sendShut_{false};
  bool opened_ = false;
};

PacketDriverFactory makeNfqueueDriverFactory();

}  // namespace rivulo

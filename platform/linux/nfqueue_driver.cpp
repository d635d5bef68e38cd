// The NFQUEUE packet driver. In this file, in order:
//   errors and privileges ........ errnoError, hasNetAdmin
//   opening ...................... open, openMonitor, configure, openQueue
//   what the engine needs ........ setUses, setCopyRanges, passedCounts
//   receiving .................... waitReadable, receive, receiveSniffed, receiveBatch, nextQueued
//   verdicts ..................... flushVerdicts, noteTaken, verdict
//   re-sending ................... resendWay, straightToLink, rawSend, send, sendBatch
//                                  (through the IP stack: raw_resend; straight to the link: packet_resend)
//   holding and dropping ......... hold, discard
//   closing ...................... shutdown, drainInFlight, close, queueFull
#include "platform/linux/nfqueue_driver.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/linux/errno_error.h"
#include "platform/linux/gateway_side.h"
#include "platform/linux/packet_segment.h"
// The library header declares its own copies of some kernel structures.
#include <libnetfilter_queue/libnetfilter_queue.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

namespace rivulo {

namespace {

// driverData bits.
constexpr uint64_t kLeftQueue = 1;         // dropped from the kernel queue; send = a re-send of ours
constexpr uint64_t kUnfinished = 2;        // checksum left to the card, or a GSO/GRO packet
constexpr uint64_t kTruncated = 4;         // we hold only a part of it: never re-send, keep its slot
constexpr uint64_t kForwarded = 16;        // routed through this machine; interfaceIndex is where it leaves
constexpr uint64_t kKeepSlot = 32;         // a raw socket cannot send it: it waits in the queue when held
constexpr uint64_t kChecksumPartial = 64;  // its checksum holds only the pseudo-header's sum
constexpr int kQueueShift = 8;             // bits 8-9: the index of the queue it came from
constexpr uint64_t kQueueBits = uint64_t{3} << kQueueShift;
constexpr int kMarkShift = 32;  // bits 32-63: the packet's mark, which routing may follow

uint32_t markOf(const PacketAddress& address) { return static_cast<uint32_t>(address.driverData >> kMarkShift); }

int queueIndex(const PacketAddress& address) {
  return static_cast<int>((address.driverData & kQueueBits) >> kQueueShift);
}
// Queue indexes by direction (kArriving, kSent) and kind.
int queueOf(int direction, bool tcp) { return (direction == kSent ? 0 : 2) + (tcp ? 0 : 1); }
int directionOfQueue(int index) { return index < 2 ? kSent : kArriving; }
bool tcpQueue(int index) { return index % 2 == 0; }
int queueIndexOfNumber(uint16_t number) {
  for (int q = 0; q < kQueueCount; ++q)
    if (kQueueNumbers[q] == number) return q;
  return -1;
}

// The kernel's sched_attr as it was first defined; the C library has no
// wrapper for sched_setattr.
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime;
  uint64_t deadline;
  uint64_t period;
};
static_assert(sizeof(SchedAttr) == 48);

// Netlink overhead around one copied packet: headers and attributes.
constexpr size_t kMessageOverhead = 4096;
constexpr size_t kRecvRoom = 0x10000 + kMessageOverhead;  // a multiple of the alignment of netlink messages
// Datagrams taken in one recvmmsg.
constexpr size_t kRecvBatch = 64;
constexpr size_t kBatchBytes = 16384;
constexpr int kBatchVerdicts = 64;
constexpr int kSocketBufferBytes = 16 * 1024 * 1024;
// Raw re-sends handed to the kernel in one sendmmsg.
constexpr size_t kRawBatch = 64;
// Wake-ups closer together than this mean a dense stream of packets; the
// capture thread then lets packets gather this long before it reads again.
constexpr std::chrono::microseconds kDenseGap{200};
constexpr std::chrono::microseconds kCoalesce{50};
// Full reads for this long in a row, and the capture thread pauses this long.
constexpr std::chrono::milliseconds kBusyLimit{4};
constexpr std::chrono::microseconds kStepAside{200};

// Whether this process may administer the network (the effective set of
// /proc/self/status; CAP_NET_ADMIN is bit 12). Root in a user namespace, or a
// run with the capability dropped, has uid 0 without it.
bool hasNetAdmin() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return geteuid() == 0;
  char line[256];
  unsigned long long caps = 0;
  bool found = false;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "CapEff: %llx", &caps) == 1) {
      found = true;
      break;
    }
  std::fclose(f);
  return found ? (caps >> 12) & 1 : geteuid() == 0;
}

void enlargeReceiveBuffer(int fd) {
  int size = kSocketBufferBytes;
  // RCVBUFFORCE goes beyond rmem_max (we are privileged); fall back quietly.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// A copy of an arriving multicast or broadcast packet cannot be handed to
// this machine through a raw socket: it would be sent out to the link again.
bool groupDestination(const uint8_t* p, size_t length) {
  if (length >= 20 && (p[0] >> 4) == 4)
    return p[16] >= 224 || (p[16] == 255 && p[17] == 255 && p[18] == 255 && p[19] == 255);
  if (length >= 40 && (p[0] >> 4) == 6) return p[24] == 0xff;
  return false;
}

// Whether a re-sent packet must leave by address.interfaceIndex: leaving
// packets and forwarded ones (both directions) do; arriving ones are for
// this machine.
bool leavesByInterface(const PacketAddress& address) {
  return (address.outbound || (address.driverData & kForwarded)) && address.interfaceIndex != 0;
}

}  // namespace

void NfqueueDriver::MnlDeleter::operator()(mnl_socket* s) const { mnl_socket_close(s); }

NfqueueDriver::NfqueueDriver() = default;

NfqueueDriver::~NfqueueDriver() { close(); }

DriverError NfqueueDriver::open(const std::string& filterText, DriverMode mode, const DriverParams& params) {
  // The kernel queue is always as long as it can be (see kKernelQueueLength).
  close();
  mode_ = mode;
  // The passive monitor sniffs every interface whatever the scope.
  scope_ = mode == DriverMode::EffectPipeline ? params.scope : DriverScope{};
  routedIndex_ = 0;
  receiveShut_ = false;
  sendShut_ = false;
  for (int q = 0; q < kQueueCount; ++q) {
    heldInKernel_[q] = 0;
    maxIdSeen_[q] = 0;
    idSeen_[q] = false;
  }
  recvCount_ = recvIndex_ = recvOffset_ = 0;
  lastMtuIndex_ = 0;
  lastPassed_ = {};
  mtus_.clear();
  // IPv6 fragments we make need identifications nobody can guess.
  nextFragmentId_ = std::random_device{}();
  if (DriverError e = filter_.compile(filterText.empty() ? std::string("true") : filterText)) return e;
  if (!scope_.localTraffic && !scope_.routed())
    return {DriverErrorKind::NotReady, 0, "Nothing to condition: neither this machine nor routed devices."};
  if (scope_.routed()) {
    if (DriverError e = checkGatewaySide(scope_.routedInterface)) return e;
    routedIndex_ = if_nametoindex(scope_.routedInterface.c_str());
  }
  loIndex_ = if_nametoindex("lo");
  wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) return errnoError(errno, "eventfd");
  DriverError e = mode == DriverMode::PassiveMonitor ? openMonitor() : openQueue(params.uses);
  if (e) {
    close();
    return e;
  }
  opened_ = true;
  return {};
}

void NfqueueDriver::prepareThread(EngineThread) {
  // Release times are kept to the microsecond; the default 50 us of timer
  // slack would be added to every timed wait.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // Every conditioned packet waits for these threads. On a busy machine a
  // woken thread of ordinary priority waits out another task's time slice
  // (milliseconds) before it runs, which shows as late packets and, for
  // TCP through a delay, as a collapse. With the privilege for it they get
  // the lowest real-time priority: they run the moment they are woken.
  // They block between batches, and the kernel keeps a share of every
  // second for ordinary tasks; children start ordinary. The passive monitor
  // delays nothing and keeps its ordinary priority.
  if (mode_ != DriverMode::EffectPipeline) return;
  sched_param realTime{};
  realTime.sched_priority = 1;
  if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &realTime) == 0) return;
  // Otherwise more weight, and short slices, which the scheduler lets
  // preempt at wake-up (kernels without slices for ordinary tasks ignore
  // them); without the privilege for the weight the slices still help.
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.policy = SCHED_OTHER;
  attr.nice = -10;
  attr.runtime = 100000;  // nanoseconds
  if (syscall(SYS_sched_setattr, 0, &attr, 0) != 0) {
    attr.nice = 0;
    syscall(SYS_sched_setattr, 0, &attr, 0);
  }
}

DriverError NfqueueDriver::openMonitor() {
  packetSocket_.reset(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL)));
  if (!packetSocket_) return errnoError(errno, "packet socket");
  enlargeReceiveBuffer(packetSocket_.get());
  return {};
}

DriverError NfqueueDriver::configure(uint16_t queue, uint8_t command, bool withParams, bool wholePackets) {
  std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
  nlmsghdr* nlh = nfq_nlmsg_put(buf.data(), NFQNL_MSG_CONFIG, queue);
  nlh->nlmsg_flags |= NLM_F_ACK;
  const uint32_t seq = static_cast<uint32_t>(time(nullptr)) + command + queue;
  nlh->nlmsg_seq = seq;
  if (command != NFQNL_CFG_CMD_NONE) nfq_nlmsg_cfg_put_cmd(nlh, AF_INET, command);
  if (withParams) {
    nfq_nlmsg_cfg_put_params(nlh, NFQNL_COPY_PACKET, wholePackets ? 0xffff : kHeaderBytes);
    nfq_nlmsg_cfg_put_qmaxlen(nlh, kKernelQueueLength);
    // Fail-open: a full queue lets packets pass instead of dropping them.
    // GSO, on the TCP queues only: large segments come to us whole; the few
    // we re-send are cut by rawSend. Any other GSO packet (UDP) is cut by
    // the kernel into the datagrams the receiver must see before we get it.
    uint32_t flags = NFQA_CFG_F_FAIL_OPEN;
    const int index = queueIndexOfNumber(queue);
    if (index >= 0 && tcpQueue(index)) flags |= NFQA_CFG_F_GSO;
    mnl_attr_put_u32(nlh, NFQA_CFG_FLAGS, htonl(flags));
    mnl_attr_put_u32(nlh, NFQA_CFG_MASK, htonl(NFQA_CFG_F_FAIL_OPEN | NFQA_CFG_F_GSO));
  }
  if (mnl_socket_sendto(nl_.get(), nlh, nlh->nlmsg_len) < 0) return errnoError(errno, "queue configuration");
  ssize_t n = mnl_socket_recvfrom(nl_.get(), buf.data(), buf.size());
  if (n < 0) return errnoError(errno, "queue configuration");
  if (mnl_cb_run(buf.data(), static_cast<size_t>(n), seq, portId_, nullptr, nullptr) < 0) {
    int err = errno;
    if ((err == EPERM || err == EBUSY) && command == NFQNL_CFG_CMD_BIND && hasNetAdmin()) {
      // Binding a queue that another process owns fails with EPERM.
      return {DriverErrorKind::Busy, static_cast<uint32_t>(EBUSY), "queue " + std::to_string(queue) + " is taken"};
    }
    return errnoError(err, "queue configuration");
  }
  return {};
}

bool NfqueueDriver::needsWholePackets(int direction, const DirectionUse& use) const {
  // The filter reads lengths that only a whole copy tells; copies are sent
  // by us; held leaving packets of this machine are re-sent by us.
  if (!rulesSelectExactly_ || use.copies) return true;
  return direction == kSent && use.holds && scope_.localTraffic;
}

DriverError NfqueueDriver::openQueue(const DirectionUses& uses) {
  nl_.reset(mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC));
  if (!nl_) return errnoError(errno, "netlink socket");
  if (mnl_socket_bind(nl_.get(), 0, MNL_SOCKET_AUTOPID) < 0) return errnoError(errno, "netlink bind");
  portId_ = mnl_socket_get_portid(nl_.get());
  const int fd = mnl_socket_get_fd(nl_.get());
  enlargeReceiveBuffer(fd);
  // A burst bigger than the buffer loses messages; the kernel then lets those
  // packets pass (fail-open) and the socket reports ENOBUFS, which is no error
  // for us.
  int one = 1;
  setsockopt(fd, SOL_NETLINK, NETLINK_NO_ENOBUFS, &one, sizeof one);

  const std::string& simple = filter_.simpleChoice();
  rulesSelectExactly_ = !simple.empty();
  for (int q = 0; q < kQueueCount; ++q) {
    const uint16_t queue = kQueueNumbers[q];
    wholePackets_[q] = needsWholePackets(directionOfQueue(q), uses[directionOfQueue(q)]);
    if (DriverError e = configure(queue, NFQNL_CFG_CMD_BIND, false)) return e;
    ++boundQueues_;
    if (DriverError e = configure(queue, NFQNL_CFG_CMD_NONE, true, wholePackets_[q])) return e;
  }

  raw4_.reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW));
  if (!raw4_) return errnoError(errno, "raw socket");
  uint32_t mark = kRivuloMark;
  if (setsockopt(raw4_.get(), SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0) return errnoError(errno, "SO_MARK");
  raw6_.reset(::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW));
  if (raw6_ && setsockopt(raw6_.get(), SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0)
    return errnoError(errno, "SO_MARK");
  int sndbuf = kSocketBufferBytes;
  setsockopt(raw4_.get(), SOL_SOCKET, SO_SNDBUFFORCE, &sndbuf, sizeof sndbuf);
  if (raw6_) setsockopt(raw6_.get(), SOL_SOCKET, SO_SNDBUFFORCE, &sndbuf, sizeof sndbuf);
  captureRaw_ = std::make_unique<RawResend>(raw4_.get(), raw6_.get(), nextFragmentId_);
  releaseRaw_ = std::make_unique<RawResend>(raw4_.get(), raw6_.get(), nextFragmentId_);
  captureLink_ = std::make_unique<PacketResend>(NftTable::ownName());
  releaseLink_ = std::make_unique<PacketResend>(NftTable::ownName());

  // Room for every datagram of one recvmmsg, allocated once per open.
  recvBuffers_.assign(kRecvBatch * kRecvRoom, 0);
  recvMessages_.assign(kRecvBatch, mmsghdr{});
  recvIovecs_.assign(kRecvBatch, iovec{});
  for (size_t i = 0; i < kRecvBatch; ++i) {
    recvIovecs_[i] = {recvBuffers_.data() + i * kRecvRoom, kRecvRoom};
    recvMessages_[i].msg_hdr.msg_iov = &recvIovecs_[i];
    recvMessages_[i].msg_hdr.msg_iovlen = 1;
  }
  batch_.clear();
  batch_.reserve(kBatchBytes);
  verdicts_.clear();

  QueueSelection selection;
  for (int direction : {kArriving, kSent}) {
    selection.tcpQueue[direction] = kQueueNumbers[queueOf(direction, true)];
    selection.otherQueue[direction] = kQueueNumbers[queueOf(direction, false)];
  }
  selection.mark = kRivuloMark;
  selection.includeLoopback = filter_.mentionsLoopback();
  selection.localTraffic = scope_.localTraffic;
  selection.routedInterface = scope_.routedInterface;
  if (simple == "tcp") selection.l4proto = IPPROTO_TCP;
  if (simple == "udp") selection.l4proto = IPPROTO_UDP;
  if (simple == "inbound") selection.outbound = false;
  if (simple == "outbound") selection.inbound = false;
  // Our queues are ours before the table exists: any rivulo table found now
  // belongs to a run that is gone (a running one would hold the queues).
  // Installed queueing everything: the install finds out which form of the
  // queue verdict this kernel has, which later switches need.
  const std::string name = NftTable::ownName();
  DriverError e = table_.install(queueTablePlan(name, selection));
  if (e && e.kind != DriverErrorKind::AccessDenied) {
    // A kernel without counter objects: every selected packet is queued.
    selection.passedCounters = false;
    e = table_.install(queueTablePlan(name, selection));
  }
  if (e) return e;
  {
    std::lock_guard lock(usesMutex_);
    selection_ = selection;
    // Only what the rules select alone may pass without the filter.
    canPass_ = rulesSelectExactly_ && selection.passedCounters;
    // Directions nobody conditions leave the queue before the first packet
    // is read; should that fail they stay queued, which is always correct.
    applyUses(uses);
  }
  // Without a watcher a crash loses the arriving packets that wait; the run
  // itself is as good, so a failed fork is no reason to refuse it.
  watcher_.start(fd, kQueueNumbers, table_.socketFd(), table_.flush(), table_.removal());
  return {};
}

DriverError NfqueueDriver::setUses(const DirectionUses& uses) {
  if (!opened_ || mode_ != DriverMode::EffectPipeline) return {};
  std::lock_guard lock(usesMutex_);
  return applyUses(uses);
}

DriverError NfqueueDriver::applyUses(const DirectionUses& uses) {
  // Copies first: a direction that comes to the queue finds its queues
  // copying what the engine will need.
  setCopyRanges(uses);
  if (!canPass_) return {};
  std::vector<NftChain> changed;
  QueueSelection next = selection_;
  for (int direction : {kArriving, kSent}) {
    next.pass[direction] = !uses[direction].conditioned;
    if (next.pass[direction] == selection_.pass[direction]) continue;
    const bool exists = direction == kArriving ? next.inbound : next.outbound;
    if (!exists) continue;
    NftChain chain;
    chain.name = kDirectionChain[direction];
    chain.base = false;
    chain.rules = directionRules(next, direction);
    changed.push_back(std::move(chain));
  }
  if (changed.empty()) return {};
  if (DriverError e = table_.replaceRules(changed)) return e;
  selection_ = next;
  return {};
}

void NfqueueDriver::setCopyRanges(const DirectionUses& uses) {
  for (int q = 0; q < kQueueCount; ++q) {
    const bool whole = needsWholePackets(directionOfQueue(q), uses[directionOfQueue(q)]);
    if (whole == wholePackets_[q]) continue;
    wholePackets_[q] = whole;
    // Not acknowledged: the capture thread reads this socket. A refusal
    // comes back as an error message, which it skips; packets then keep
    // coming whole, which is always safe.
    char buf[256];
    nlmsghdr* nlh = nfq_nlmsg_put(buf, NFQNL_MSG_CONFIG, kQueueNumbers[q]);
    nfq_nlmsg_cfg_put_params(nlh, NFQNL_COPY_PACKET, whole ? 0xffff : kHeaderBytes);
    mnl_socket_sendto(nl_.get(), nlh, nlh->nlmsg_len);
  }
}

PassedCounts NfqueueDriver::passedCounts() {
  std::lock_guard lock(usesMutex_);
  if (!opened_ || mode_ != DriverMode::EffectPipeline || !selection_.passedCounters) return lastPassed_;
  std::vector<NftTable::Counter> counters;
  if (table_.readCounters(counters)) {
    PassedCounts passed;
    for (const NftTable::Counter& c : counters) {
      for (int direction : {kArriving, kSent}) {
        if (c.name != kPassedCounter[direction]) continue;
        passed.packets[direction] = c.packets;
        passed.bytes[direction] = c.bytes;
      }
    }
    lastPassed_ = passed;
  }
  return lastPassed_;
}

bool NfqueueDriver::waitReadable(int fd, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  for (;;) {
    if (receiveShut_) return false;
    int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (receiveShut_) return false;
    return n > 0 && (fds[0].revents & (POLLIN | POLLERR));
  }
}

DriverError NfqueueDriver::receive(uint8_t* buffer, size_t capacity, size_t& length, PacketAddress& address) {
  length = 0;
  if (!opened_) return {DriverErrorKind::Aborted, 0, {}};
  if (mode_ == DriverMode::PassiveMonitor) return receiveSniffed(buffer, capacity, length, address);
  ReceivedPacket packet;
  size_t count = 0;
  if (DriverError e = receiveBatch(buffer, capacity, &packet, 1, count)) return e;
  length = std::min(packet.length, capacity);
  if (length) std::memcpy(buffer, packet.data, length);
  if (length < packet.packetLength) packet.address.driverData |= kTruncated;
  address = packet.address;
  return {};
}

DriverError NfqueueDriver::receiveSniffed(uint8_t* buffer, size_t capacity, size_t& length, PacketAddress& address) {
  const int fd = packetSocket_.get();
  for (;;) {
    if (!waitReadable(fd, -1)) return {DriverErrorKind::NoData, 0, {}};
    sockaddr_ll from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = ::recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ENETDOWN) continue;
      return errnoError(errno, "packet socket receive");
    }
    const uint16_t proto = ntohs(from.sll_protocol);
    if (proto != ETH_P_IP && proto != ETH_P_IPV6) continue;
    const bool loopback = static_cast<unsigned>(from.sll_ifindex) == loIndex_;
    if (loopback && !filter_.mentionsLoopback()) continue;
    const bool outbound = from.sll_pkttype == PACKET_OUTGOING;
    const size_t len = static_cast<size_t>(n);
    if (!filter_.matches(buffer, len, outbound, loopback)) continue;
    length = len;
    address = {};
    address.outbound = outbound;
    address.interfaceIndex = static_cast<uint32_t>(from.sll_ifindex);
    return {};
  }
}

DriverError NfqueueDriver::receiveBatch(uint8_t* buffer, size_t capacity, ReceivedPacket* packets, size_t max,
                                        size_t& count) {
  count = 0;
  if (!opened_) return {DriverErrorKind::Aborted, 0, {}};
  if (mode_ == DriverMode::PassiveMonitor) return PacketDriver::receiveBatch(buffer, capacity, packets, max, count);
  receiver_.store(std::this_thread::get_id());
  // The verdicts of the batch the engine has just finished go out together.
  flushVerdicts();
  const int fd = mnl_socket_get_fd(nl_.get());
  bool coalescing = false;  // this call has waited for more already
  for (;;) {
    if (receiveShut_) {
      flushVerdicts();
      return {DriverErrorKind::NoData, 0, {}};
    }
    // What is left of the last read first; its bytes are still in place.
    while (count < max && nextQueued(packets[count])) ++count;
    if (count > 0) return {};
    // Everything handed out is finished with: the buffers may be reused.
    // Take what is there without blocking; only before waiting do the
    // collected verdicts go out, so a stream of packets shares sendto calls.
    for (size_t i = 0; i < kRecvBatch; ++i) recvMessages_[i].msg_len = 0;
    const int n = ::recvmmsg(fd, recvMessages_.data(), kRecvBatch, MSG_DONTWAIT, nullptr);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      flushVerdicts();
      // Under a dense stream (the last two wake-ups came close together)
      // waking for every packet costs more than the packet: wait a moment
      // first and take everything that came meanwhile with one wake-up.
      // A sparse stream is read the moment a packet arrives.
      if (!coalescing && wokeAt_ - wokeBefore_ < kDenseGap) {
        coalescing = true;
        const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(kCoalesce).count())};
        nanosleep(&pause, nullptr);
        continue;
      }
      if (!waitReadable(fd, -1)) {
        flushVerdicts();
        return {DriverErrorKind::NoData, 0, {}};
      }
      wokeBefore_ = wokeAt_;
      wokeAt_ = std::chrono::steady_clock::now();
      continue;
    }
    if (n < 0) {
      if (errno == EINTR || errno == ENOBUFS) continue;
      flushVerdicts();
      return errnoError(errno, "queue receive");
    }
    recvCount_ = static_cast<size_t>(n);
    recvIndex_ = 0;
    recvOffset_ = 0;
    // Reads that never find the socket empty mean more packets than we can
    // take. Running without a pause, a thread of real-time priority would
    // leave nothing to the rest of the machine (the senders included):
    // every few milliseconds of that it steps aside for a moment.
    const auto now = std::chrono::steady_clock::now();
    if (static_cast<size_t>(n) < kRecvBatch) {
      busySince_ = now;
    } else if (now - busySince_ > kBusyLimit) {
      const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(kStepAside).count())};
      nanosleep(&pause, nullptr);
      busySince_ = std::chrono::steady_clock::now();
    }
  }
}

bool NfqueueDriver::nextQueued(ReceivedPacket& packet) {
  while (recvIndex_ < recvCount_) {
    char* datagram = recvBuffers_.data() + recvIndex_ * kRecvRoom;
    const size_t length = std::min<size_t>(recvMessages_[recvIndex_].msg_len, kRecvRoom);
    auto* nlh = reinterpret_cast<nlmsghdr*>(datagram + recvOffset_);
    const size_t remaining = length > recvOffset_ ? length - recvOffset_ : 0;
    if (!mnl_nlmsg_ok(nlh, static_cast<int>(remaining))) {
      ++recvIndex_;
      recvOffset_ = 0;
      continue;
    }
    recvOffset_ += NLMSG_ALIGN(nlh->nlmsg_len);
    if ((nlh->nlmsg_type & 0xff) != NFQNL_MSG_PACKET || (nlh->nlmsg_type >> 8) != NFNL_SUBSYS_QUEUE) continue;

    nlattr* attr[NFQA_MAX + 1] = {};
    if (nfq_nlmsg_parse(nlh, attr) < 0 || attr[NFQA_PACKET_HDR] == nullptr) continue;
    auto* ph = static_cast<nfqnl_msg_packet_hdr*>(mnl_attr_get_payload(attr[NFQA_PACKET_HDR]));
    const uint32_t id = ntohl(ph->packet_id);
    const auto* nfg = static_cast<const nfgenmsg*>(mnl_nlmsg_get_payload(nlh));
    const int index = queueIndexOfNumber(ntohs(nfg->res_id));
    if (index < 0) continue;
    noteTaken(index, id);
    PacketAddress taken{};
    taken.packetId = id;
    taken.driverData |= static_cast<uint64_t>(index) << kQueueShift;

    const uint32_t indev = attr[NFQA_IFINDEX_INDEV] ? ntohl(mnl_attr_get_u32(attr[NFQA_IFINDEX_INDEV])) : 0;
    const uint32_t outdev = attr[NFQA_IFINDEX_OUTDEV] ? ntohl(mnl_attr_get_u32(attr[NFQA_IFINDEX_OUTDEV])) : 0;
    const bool forwarded = ph->hook == NF_INET_FORWARD;
    // A forwarded packet's direction is the device's; it leaves by outdev.
    const bool outbound = forwarded ? sentByDevice(indev, outdev) : ph->hook == NF_INET_LOCAL_OUT;
    const uint32_t ifindex = forwarded || outbound ? outdev : indev;
    if (forwarded) taken.driverData |= kForwarded;
    if (attr[NFQA_MARK])
      taken.driverData |= static_cast<uint64_t>(ntohl(mnl_attr_get_u32(attr[NFQA_MARK]))) << kMarkShift;
    const bool loopback = !forwarded && ifindex != 0 && ifindex == loIndex_;
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
    if (attr[NFQA_PAYLOAD]) {
      payload = static_cast<const uint8_t*>(mnl_attr_get_payload(attr[NFQA_PAYLOAD]));
      payloadLength = mnl_attr_get_payload_len(attr[NFQA_PAYLOAD]);
    }
    if (!rulesSelectExactly_ && !filter_.matches(payload, payloadLength, outbound, loopback)) {
      // Not ours to condition: straight back, not counted by the engine.
      verdict(taken, NF_ACCEPT);
      continue;
    }
    size_t whole = payloadLength;
    if (attr[NFQA_CAP_LEN]) whole = std::max<size_t>(whole, ntohl(mnl_attr_get_u32(attr[NFQA_CAP_LEN])));
    packet.data = payload;
    packet.length = payloadLength;
    packet.packetLength = whole;
    packet.address = taken;
    packet.address.outbound = outbound;
    packet.address.interfaceIndex = ifindex;
    if (whole > payloadLength) packet.address.driverData |= kTruncated;
    if (!rawSendable(payload, payloadLength)) packet.address.driverData |= kKeepSlot;
    bool large = false;
    if (attr[NFQA_SKB_INFO]) {
      const uint32_t info = ntohl(mnl_attr_get_u32(attr[NFQA_SKB_INFO]));
      if (info & (NFQA_SKB_CSUMNOTREADY | NFQA_SKB_GSO)) packet.address.driverData |= kUnfinished;
      if (info & NFQA_SKB_CSUMNOTREADY) packet.address.driverData |= kChecksumPartial;
      large = (info & NFQA_SKB_GSO) != 0;
    }
    // What the link carries: a large segment or datagram leaves as several
    // packets, each with its headers. Only packets longer than the smallest
    // MTU IPv6 allows can be cut.
    packet.wireBytes = whole;
    if (large || whole > 1280) {
      if (ifindex != lastMtuIndex_) {
        lastMtu_ = interfaceMtu(ifindex);
        lastMtuIndex_ = ifindex;
      }
      packet.wireBytes = wireBytes(payload, payloadLength, whole, lastMtu_);
    }
    return true;
  }
  return false;
}

bool NfqueueDriver::sentByDevice(uint32_t indev, uint32_t outdev) {
  if (indev == routedIndex_) return true;
  if (outdev == routedIndex_) return false;
  // Neither: the interface went away and came back (a USB tether plugged in
  // again) under a new index; the rules match it by name.
  routedIndex_ = if_nametoindex(scope_.routedInterface.c_str());
  return indev == routedIndex_;
}

size_t NfqueueDriver::interfaceMtu(uint32_t ifindex) {
  std::lock_guard lock(mtuMutex_);
  for (const auto& [index, mtu] : mtus_)
    if (index == ifindex) return mtu;
  size_t mtu = 1500;
  char name[IF_NAMESIZE] = {};
  if (ifindex == loIndex_) {
    mtu = 65535;
  } else if (if_indextoname(ifindex, name) != nullptr) {
    ifreq request{};
    std::memcpy(request.ifr_name, name, sizeof request.ifr_name);
    if (ioctl(raw4_.get(), SIOCGIFMTU, &request) == 0 && request.ifr_mtu >= 576)
      mtu = static_cast<size_t>(request.ifr_mtu);
  }
  mtus_.emplace_back(ifindex, mtu);
  return mtu;
}

void NfqueueDriver::flushVerdicts() {
  if (verdicts_.empty() || !nl_) return;
  // A queue whose every waiting packet is answered here takes runs of equal
  // answers as one message: the usual case, where the kernel's work per
  // message is most of what a passing packet costs. Another thread's
  // answers are counted off only once they are sent, so a packet it is
  // about to release is never taken for one of ours.
  batch_.clear();
  verdicts_.build(
      [this](uint16_t queue) {
        const int index = queueIndexOfNumber(queue);
        return heldInKernel_[index].load() == static_cast<int64_t>(verdicts_.countFor(queue));
      },
      batch_);
  // Verdicts are not acknowledged; a failure (the id is gone) has no remedy.
  mnl_socket_sendto(nl_.get(), batch_.data(), batch_.size());
  for (const VerdictBatch::Entry& e : verdicts_.entries())
    heldInKernel_[queueIndexOfNumber(e.queue)].fetch_sub(1, std::memory_order_relaxed);
  verdicts_.clear();
}

void NfqueueDriver::noteTaken(int index, uint32_t id) {
  heldInKernel_[index].fetch_add(1, std::memory_order_relaxed);
  if (!idSeen_[index] || static_cast<int32_t>(id - maxIdSeen_[index]) > 0) maxIdSeen_[index] = id;
  idSeen_[index] = true;
  watcher_.noteId(index, maxIdSeen_[index]);
}

void NfqueueDriver::verdict(const PacketAddress& address, int v) {
  if (!nl_) return;
  const int index = queueIndex(address);
  const uint16_t queue = kQueueNumbers[index];
  if (receiver_.load() != std::this_thread::get_id()) {
    // The release thread: nobody would flush a batch for it soon.
    char buf[kVerdictMessageBytes];
    mnl_socket_sendto(nl_.get(), buf, putVerdict(buf, VerdictReach::One, queue, address.packetId, v));
    heldInKernel_[index].fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  // The receiving thread's own batch: no lock.
  verdicts_.add(queue, address.packetId, v);
  if (verdicts_.size() >= kBatchVerdicts) flushVerdicts();
}

// Re-sends collected so that few sendmmsg calls hand them all to the kernel:
// whole packets as they are, larger ones cut to their link's MTU first (a
// large segment into segments, a datagram into fragments), checksums
// completed where the card was to finish them. In order, one socket (IP
// version) per call. Each sending thread keeps its own and reuses it.
ResendWay NfqueueDriver::resendWay(const PacketAddress& address) {
  ResendWay way;
  way.unfinished = (address.driverData & kUnfinished) != 0;
  way.pinned = leavesByInterface(address);
  // Arriving copies go to this machine over loopback, whose MTU takes any
  // packet; leaving and forwarded ones must fit the interface they leave by.
  if (way.pinned) way.mtu = interfaceMtu(address.interfaceIndex);
  return way;
}

bool NfqueueDriver::straightToLink(const PacketAddress& address, const ResendWay& way) const {
  // This machine's own leaving packets only: a forwarded one keeps its slot
  // in the queue, an arriving one goes to this machine. A checksum the card
  // was to finish must be one the card can finish.
  if (!way.pinned || !address.outbound) return false;
  if (address.driverData & kForwarded) return false;
  return !(address.driverData & kUnfinished) || (address.driverData & kChecksumPartial);
}

DriverError NfqueueDriver::rawSend(const uint8_t* data, size_t length, const PacketAddress& address) {
  RawResend one(raw4_.get(), raw6_.get(), nextFragmentId_);
  DriverError error;
  if (!one.add(data, length, address, resendWay(address), error)) return error;
  one.flush();
  one.takeFailed(error);
  return error;
}

DriverError NfqueueDriver::send(const uint8_t* data, size_t length, const PacketAddress& address) {
  if (!opened_ || mode_ != DriverMode::EffectPipeline || sendShut_)
    return {DriverErrorKind::Aborted, 0, "the capture is closed"};
  if (address.copy && (address.driverData & kTruncated)) return {};  // no whole bytes to copy
  if (address.copy || (address.driverData & kLeftQueue)) return rawSend(data, length, address);
  verdict(address, NF_ACCEPT);
  return {};
}

size_t NfqueueDriver::sendBatch(const OutgoingPacket* packets, size_t count, DriverError& error) {
  if (!opened_ || mode_ != DriverMode::EffectPipeline || sendShut_) {
    if (count > 0) error = {DriverErrorKind::Aborted, 0, "the capture is closed"};
    return 0;
  }
  const bool capture = receiver_.load() == std::this_thread::get_id();
  RawResend& raw = capture ? *captureRaw_ : *releaseRaw_;
  PacketResend& link = capture ? *captureLink_ : *releaseLink_;
  // The other thread's accept verdicts go out together at the end.
  char verdicts[kRawBatch * kVerdictMessageBytes];
  size_t verdictLength = 0;
  int64_t answered[kQueueCount] = {};
  size_t failed = 0;
  for (size_t i = 0; i < count; ++i) {
    const OutgoingPacket& p = packets[i];
    const PacketAddress& a = p.address;
    if (a.copy && (a.driverData & kTruncated)) continue;  // no whole bytes to copy
    if (a.copy || (a.driverData & kLeftQueue)) {
      const ResendWay way = resendWay(a);
      if (!way.pinned && !a.outbound && groupDestination(p.data, p.length)) continue;
      // Each way in order: what one has queued leaves before the other's.
      if (straightToLink(a, way)) {
        if (raw.pending()) raw.flush();
        if (link.add(p.data, p.length, a.interfaceIndex, markOf(a), way.mtu, (a.driverData & kUnfinished) != 0))
          continue;
      }
      if (link.pending()) link.flush();
      if (!raw.add(p.data, p.length, a, way, error)) ++failed;
      continue;
    }
    if (capture || verdictLength + kVerdictMessageBytes > sizeof verdicts) {
      verdict(a, NF_ACCEPT);
      continue;
    }
    const int index = queueIndex(a);
    ++answered[index];
    verdictLength +=
        putVerdict(verdicts + verdictLength, VerdictReach::One, kQueueNumbers[index], a.packetId, NF_ACCEPT);
  }
  raw.flush();
  link.flush();
  failed += raw.takeFailed(error);
  failed += link.takeFailed(error);
  // Verdicts are not acknowledged; a failure (the id is gone) has no remedy.
  if (verdictLength > 0) mnl_socket_sendto(nl_.get(), verdicts, verdictLength);
  for (int q = 0; q < kQueueCount; ++q) heldInKernel_[q].fetch_sub(answered[q], std::memory_order_relaxed);
  return count - std::min(failed, count);
}

void NfqueueDriver::hold(PacketAddress& address) {
  if (mode_ != DriverMode::EffectPipeline || !address.outbound || address.copy) return;
  if (address.driverData & kLeftQueue) return;  // already out of the queue
  // A forwarded packet charges no local socket: it keeps its slot.
  if (address.driverData & kForwarded) return;
  // A packet we could not copy whole, or one a raw socket cannot send,
  // waits in the queue like an arriving one.
  if (address.driverData & (kTruncated | kKeepSlot)) return;
  verdict(address, NF_DROP);
  address.driverData |= kLeftQueue;
}

void NfqueueDriver::discard(const PacketAddress& address) {
  if (mode_ != DriverMode::EffectPipeline || address.copy || (address.driverData & kLeftQueue)) return;
  verdict(address, NF_DROP);
}

void NfqueueDriver::shutdown(ShutdownHow how) {
  // Rules first: from now on no new packet enters the queue, and what the
  // engine still holds is released into a stack that no longer diverts. The
  // chains stay until close: deleting them would drop the held arriving
  // packets that still wait in the queue.
  {
    std::lock_guard lock(usesMutex_);
    table_.stopQueueing();
  }
  if (how == ShutdownHow::Both) sendShut_ = true;
  receiveShut_ = true;
  if (wake_) {
    uint64_t one = 1;
    if (::write(wake_.get(), &one, sizeof one) < 0) {
      // The eventfd counter cannot overflow from a handful of writes.
    }
  }
}

void NfqueueDriver::drainInFlight(int graceMs) {
  // Packets the kernel queued before the rules went away and nobody read:
  // accept them, until the socket has been quiet for a short while.
  const int fd = mnl_socket_get_fd(nl_.get());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  receiver_.store(std::this_thread::get_id());
  std::vector<char> buffer(kRecvRoom);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, 20);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t len = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (len <= 0) {
      if (len < 0 && (errno == EINTR || errno == ENOBUFS || errno == EAGAIN)) continue;
      break;
    }
    int left = static_cast<int>(len);
    for (auto* nlh = reinterpret_cast<nlmsghdr*>(buffer.data()); mnl_nlmsg_ok(nlh, left);
         nlh = mnl_nlmsg_next(nlh, &left)) {
      if ((nlh->nlmsg_type & 0xff) != NFQNL_MSG_PACKET) continue;
      nlattr* attr[NFQA_MAX + 1] = {};
      if (nfq_nlmsg_parse(nlh, attr) < 0 || attr[NFQA_PACKET_HDR] == nullptr) continue;
      auto* ph = static_cast<nfqnl_msg_packet_hdr*>(mnl_attr_get_payload(attr[NFQA_PACKET_HDR]));
      const auto* nfg = static_cast<const nfgenmsg*>(mnl_nlmsg_get_payload(nlh));
      const int index = queueIndexOfNumber(ntohs(nfg->res_id));
      if (index < 0) continue;
      PacketAddress taken{};
      taken.packetId = ntohl(ph->packet_id);
      taken.driverData |= static_cast<uint64_t>(index) << kQueueShift;
      noteTaken(index, taken.packetId);
      verdict(taken, NF_ACCEPT);
    }
    flushVerdicts();
  }
  recvCount_ = recvIndex_ = recvOffset_ = 0;
}

void NfqueueDriver::close() {
  if (nl_) {
    {
      std::lock_guard lock(usesMutex_);
      table_.stopQueueing();
    }
    receiveShut_ = true;
    flushVerdicts();
    drainInFlight(200);
    // Whatever still has no verdict (nothing should: every taken packet got
    // one and held packets were flushed) would be dropped when the queue is
    // unbound; accept it instead. Safe only now that nothing is held.
    for (int q = 0; q < kQueueCount; ++q) {
      if (!idSeen_[q]) continue;
      char buf[kVerdictMessageBytes];
      mnl_socket_sendto(nl_.get(), buf,
                        putVerdict(buf, VerdictReach::UpTo, kQueueNumbers[q], maxIdSeen_[q], NF_ACCEPT));
    }
    {
      std::lock_guard lock(usesMutex_);
      table_.remove();
    }
    for (int q = 0; q < boundQueues_; ++q) configure(kQueueNumbers[q], NFQNL_CFG_CMD_UNBIND, false);
  }
  boundQueues_ = 0;
  {
    std::lock_guard lock(usesMutex_);
    table_.remove();
    opened_ = false;
  }
  // Last: should we die anywhere above, the watcher still does its part.
  watcher_.stop();
  nl_.reset();
  raw4_.reset();
  raw6_.reset();
  packetSocket_.reset();
  wake_.reset();
  for (int q = 0; q < kQueueCount; ++q) heldInKernel_[q] = 0;
}

bool NfqueueDriver::queueFull() const {
  if (mode_ != DriverMode::EffectPipeline) return false;
  for (int q = 0; q < kQueueCount; ++q)
    if (heldInKernel_[q].load() >= static_cast<int64_t>(kKernelQueueLength)) return true;
  return false;
}

PacketDriverFactory makeNfqueueDriverFactory() {
  return [] { return std::make_unique<NfqueueDriver>(); };
}

}  // namespace rivulo

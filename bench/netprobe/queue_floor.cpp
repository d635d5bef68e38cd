// rivulo_queuefloor: the least a program can do with the kernel's packet
// queue, so that the namespace benchmarks can say how much of a figure is
// the mechanism and how much is rivulo. One thread, no effects, no engine:
// read a batch, answer it with one message, and (when holding) send what is
// due through a packet socket. Both modes end after the seconds they are
// given and print "packets N" (the packets taken from the queue; holding,
// also "lost N", those that found no room).
//
//   pass QUEUE SECONDS                      accept every packet; only the
//                                           headers are copied out
//   hold QUEUE IFNAME MAC DELAY_MS SECONDS  take every packet out of the
//                                           queue whole and send it on IFNAME
//                                           to MAC DELAY_MS later
//
// The caller adds and removes the rule that queues the traffic.
#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/if_packet.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/linux/verdict_batch.h"

namespace rivulo {
namespace {

constexpr unsigned kBatch = 64;      // datagrams a read, packets a send
constexpr size_t kRoom = 65536;      // one netlink datagram
constexpr size_t kSlotBytes = 2048;  // one held packet (the benchmarks send small ones)
constexpr size_t kSlots = 1u << 15;  // held at once; beyond it packets pass

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "rivulo_queuefloor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

struct Queue {
  mnl_socket* nl = nullptr;
  uint16_t number = 0;

  Queue(uint16_t queue, bool whole) : number(queue) {
    nl = mnl_socket_open(NETLINK_NETFILTER);
    if (nl == nullptr || mnl_socket_bind(nl, 0, MNL_SOCKET_AUTOPID) < 0) fail("netlink");
    int size = 8 << 20;
    setsockopt(mnl_socket_get_fd(nl), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    char buf[MNL_SOCKET_BUFFER_SIZE];
    nlmsghdr* nlh = nfq_nlmsg_put(buf, NFQNL_MSG_CONFIG, number);
    nfq_nlmsg_cfg_put_cmd(nlh, AF_INET, NFQNL_CFG_CMD_BIND);
    if (mnl_socket_sendto(nl, nlh, nlh->nlmsg_len) < 0) fail("bind queue");
    nlh = nfq_nlmsg_put(buf, NFQNL_MSG_CONFIG, number);
    nfq_nlmsg_cfg_put_params(nlh, NFQNL_COPY_PACKET, whole ? 0xffff : 128);
    // Passing, a large segment is queued whole, as rivulo has it; holding,
    // the kernel cuts it first, so that every packet fits a slot.
    const uint32_t flags = NFQA_CFG_F_FAIL_OPEN | (whole ? 0 : NFQA_CFG_F_GSO);
    mnl_attr_put_u32(nlh, NFQA_CFG_FLAGS, htonl(flags));
    mnl_attr_put_u32(nlh, NFQA_CFG_MASK, htonl(NFQA_CFG_F_FAIL_OPEN | NFQA_CFG_F_GSO));
    mnl_attr_put_u32(nlh, NFQA_CFG_QUEUE_MAXLEN, htonl(kSlots));
    if (mnl_socket_sendto(nl, nlh, nlh->nlmsg_len) < 0) fail("queue parameters");
  }
  ~Queue() { mnl_socket_close(nl); }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  int fd() const { return mnl_socket_get_fd(nl); }

  // One message answers every packet up to and including `id`.
  void answerUpTo(uint32_t id, int verdict) {
    char buf[kVerdictMessageBytes];
    mnl_socket_sendto(nl, buf, putVerdict(buf, VerdictReach::UpTo, number, id, verdict));
  }
};

// Reads what is waiting (up to kBatch datagrams) and calls take(id, data,
// length) for every queued packet; the highest id, or false when none came.
template <typename Take>
bool readBatch(Queue& queue, std::vector<char>& room, std::vector<mmsghdr>& messages, std::vector<iovec>& vectors,
               uint32_t& lastId, Take take) {
  for (unsigned i = 0; i < kBatch; ++i) {
    vectors[i] = {room.data() + i * kRoom, kRoom};
    messages[i] = {};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const int n = ::recvmmsg(queue.fd(), messages.data(), kBatch, MSG_DONTWAIT, nullptr);
  if (n <= 0) return false;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    auto* nlh = reinterpret_cast<nlmsghdr*>(room.data() + static_cast<size_t>(i) * kRoom);
    int left = static_cast<int>(messages[static_cast<size_t>(i)].msg_len);
    for (; mnl_nlmsg_ok(nlh, left); nlh = mnl_nlmsg_next(nlh, &left)) {
      nlattr* attr[NFQA_MAX + 1] = {};
      if (nfq_nlmsg_parse(nlh, attr) < 0 || attr[NFQA_PACKET_HDR] == nullptr) continue;
      auto* header = static_cast<nfqnl_msg_packet_hdr*>(mnl_attr_get_payload(attr[NFQA_PACKET_HDR]));
      lastId = ntohl(header->packet_id);
      any = true;
      if (attr[NFQA_PAYLOAD])
        take(static_cast<const uint8_t*>(mnl_attr_get_payload(attr[NFQA_PAYLOAD])),
             mnl_attr_get_payload_len(attr[NFQA_PAYLOAD]));
    }
  }
  return any;
}

bool waitFor(int fd, int64_t timeoutNs) {
  timespec t{static_cast<time_t>(timeoutNs / 1000000000), static_cast<long>(timeoutNs % 1000000000)};
  pollfd p{fd, POLLIN, 0};
  return ::ppoll(&p, 1, timeoutNs < 0 ? nullptr : &t, nullptr) > 0;
}

int pass(uint16_t number, double seconds) {
  Queue queue(number, false);
  std::vector<char> room(kBatch * kRoom);
  std::vector<mmsghdr> messages(kBatch);
  std::vector<iovec> vectors(kBatch);
  const int64_t end = nowNs() + static_cast<int64_t>(seconds * 1e9);
  uint64_t packets = 0;
  while (nowNs() < end) {
    uint32_t last = 0;
    if (readBatch(queue, room, messages, vectors, last, [&](const uint8_t*, size_t) { ++packets; })) {
      queue.answerUpTo(last, NF_ACCEPT);
      continue;
    }
    waitFor(queue.fd(), 100000000);
  }
  std::printf("packets %llu\n", static_cast<unsigned long long>(packets));
  return 0;
}

struct Held {
  int64_t dueNs;
  uint16_t length;
};

int hold(uint16_t number, const char* interface, const char* macText, long delayMs, double seconds) {
  sockaddr_ll link{};
  link.sll_family = AF_PACKET;
  link.sll_protocol = htons(ETH_P_IP);
  link.sll_ifindex = static_cast<int>(if_nametoindex(interface));
  link.sll_halen = ETH_ALEN;
  unsigned mac[6] = {};
  if (link.sll_ifindex == 0) fail("interface");
  if (std::sscanf(macText, "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4], &mac[5]) != 6) {
    std::fprintf(stderr, "rivulo_queuefloor: not a MAC address: %s\n", macText);
    return 2;
  }
  for (int i = 0; i < 6; ++i) link.sll_addr[i] = static_cast<unsigned char>(mac[i]);
  // The kernel adds the link header; the packet leaves past the IP stack.
  const int out = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (out < 0) fail("packet socket");

  Queue queue(number, true);
  std::vector<char> room(kBatch * kRoom);
  std::vector<mmsghdr> messages(kBatch);
  std::vector<iovec> vectors(kBatch);
  // A ring of held packets: a fixed delay keeps them in arrival order.
  std::vector<uint8_t> bytes(kSlots * kSlotBytes);
  std::vector<Held> held(kSlots);
  size_t head = 0, tail = 0;  // tail - head packets are held
  std::vector<mmsghdr> sends(kBatch);
  std::vector<iovec> sendVectors(kBatch);
  const int64_t delayNs = delayMs * 1000000;
  const int64_t end = nowNs() + static_cast<int64_t>(seconds * 1e9);
  uint64_t packets = 0;
  uint64_t lost = 0;  // found no room (the benchmarks stay well below it)
  for (;;) {
    const int64_t now = nowNs();
    if (now >= end) break;
    unsigned count = 0;
    while (head != tail && count < kBatch && held[head % kSlots].dueNs <= now) {
      const size_t slot = head % kSlots;
      sendVectors[count] = {bytes.data() + slot * kSlotBytes, held[slot].length};
      sends[count] = {};
      sends[count].msg_hdr.msg_name = &link;
      sends[count].msg_hdr.msg_namelen = sizeof link;
      sends[count].msg_hdr.msg_iov = &sendVectors[count];
      sends[count].msg_hdr.msg_iovlen = 1;
      ++count;
      ++head;
    }
    if (count > 0) {
      ::sendmmsg(out, sends.data(), count, 0);
      continue;
    }
    uint32_t last = 0;
    const bool any = readBatch(queue, room, messages, vectors, last, [&](const uint8_t* data, size_t length) {
      ++packets;
      if (tail - head >= kSlots || length > kSlotBytes) {
        ++lost;
        return;
      }
      const size_t slot = tail % kSlots;
      std::memcpy(bytes.data() + slot * kSlotBytes, data, length);
      held[slot] = {now + delayNs, static_cast<uint16_t>(length)};
      ++tail;
    });
    if (any) {
      queue.answerUpTo(last, NF_DROP);
      continue;
    }
    waitFor(queue.fd(), head != tail ? std::max<int64_t>(0, held[head % kSlots].dueNs - now) : 100000000);
  }
  ::close(out);
  std::printf("packets %llu lost %llu\n", static_cast<unsigned long long>(packets),
              static_cast<unsigned long long>(lost));
  return 0;
}

}  // namespace
}  // namespace rivulo

int main(int argc, char** argv) {
  using namespace rivulo;
  if (argc == 4 && std::strcmp(argv[1], "pass") == 0)
    return pass(static_cast<uint16_t>(std::atoi(argv[2])), std::atof(argv[3]));
  if (argc == 7 && std::strcmp(argv[1], "hold") == 0)
    return hold(static_cast<uint16_t>(std::atoi(argv[2])), argv[3], argv[4], std::atol(argv[5]), std::atof(argv[6]));
  std::fprintf(stderr,
               "usage: rivulo_queuefloor pass QUEUE SECONDS\n"
               "       rivulo_queuefloor hold QUEUE IFNAME MAC DELAY_MS SECONDS\n");
  return 2;
}

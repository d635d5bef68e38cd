// rivulo_netprobe: the traffic the namespace benchmarks measure with, where
// iperf3 and ping cannot say enough. Every datagram carries its number and
// the time it was sent (CLOCK_REALTIME, which every namespace of the machine
// shares), and arrival times are the kernel's receive stamps, so that what
// is measured is the path between the namespaces and not how soon a
// measuring process was scheduled. Every mode ends after the seconds it is
// given.
//
//   echo PORT SECONDS                      answer every datagram to its sender
//   rtt ADDR PORT COUNT GAP_US             COUNT probes to an echo, one every
//                                          GAP_US; prints each round trip in
//                                          microseconds, then "lost N" to stderr
//   sink PORT SECONDS [dump]               receive stamped datagrams; prints a
//                                          summary line, or with "dump" each
//                                          one-way delay in microseconds
//   blast ADDR PORT RATE SIZE SECONDS      send RATE stamped datagrams a second
//                                          of SIZE bytes; prints "sent N"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Stamp {
  uint64_t sequence;
  int64_t sentNs;  // CLOCK_REALTIME
};

int64_t nowNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "rivulo_netprobe: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

sockaddr_in address(const char* text, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, text, &a.sin_addr) != 1) {
    std::fprintf(stderr, "rivulo_netprobe: not an IPv4 address: %s\n", text);
    std::exit(2);
  }
  return a;
}

int udpSocket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  int size = 32 << 20;
  // Beyond rmem_max when we may (root); the benchmark must not lose
  // datagrams in its own receiver.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
  return fd;
}

void bindTo(int fd, int port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) fail("bind");
}

// The kernel's receive time of a message, or now when it gave none.
int64_t receivedNs(msghdr& msg) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec t{};
      std::memcpy(&t, CMSG_DATA(c), sizeof t);
      return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
    }
  }
  return nowNs(CLOCK_REALTIME);
}

int echo(int port, double seconds) {
  const int fd = udpSocket();
  bindTo(fd, port);
  const int64_t end = nowNs(CLOCK_MONOTONIC) + static_cast<int64_t>(seconds * 1e9);
  char buf[65536];
  while (nowNs(CLOCK_MONOTONIC) < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    if (n > 0) ::sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
  }
  return 0;
}

int rtt(const char* addressText, int port, long count, long gapUs) {
  const int fd = udpSocket();
  const sockaddr_in to = address(addressText, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) fail("connect");
  std::vector<double> times;
  times.reserve(static_cast<size_t>(count));
  const int64_t start = nowNs(CLOCK_MONOTONIC);
  long sent = 0;
  // Replies are read as they come while waiting for the next send time;
  // after the last probe, at most two seconds more.
  const int64_t gapNs = gapUs * 1000;
  for (;;) {
    const int64_t now = nowNs(CLOCK_MONOTONIC);
    if (sent < count && now >= start + sent * gapNs) {
      Stamp s{static_cast<uint64_t>(sent), nowNs(CLOCK_REALTIME)};
      if (::send(fd, &s, sizeof s, 0) < 0 && errno != ECONNREFUSED) fail("send");
      ++sent;
      continue;
    }
    if (static_cast<long>(times.size()) >= count) break;
    const int64_t until = sent < count ? start + sent * gapNs : start + (count - 1) * gapNs + 2000000000;
    if (now >= until && sent >= count) break;
    const int64_t waitNs = std::max<int64_t>(0, until - now);
    timespec timeout{static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
    pollfd p{fd, POLLIN, 0};
    if (::ppoll(&p, 1, &timeout, nullptr) <= 0) continue;
    Stamp back{};
    iovec iov{&back, sizeof back};
    alignas(cmsghdr) char control[256];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(fd, &msg, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof back))
      times.push_back(static_cast<double>(receivedNs(msg) - back.sentNs) / 1000.0);
  }
  for (double t : times) std::printf("%.1f\n", t);
  std::fprintf(stderr, "lost %ld\n", count - static_cast<long>(times.size()));
  return 0;
}

int sink(int port, double seconds, bool dump) {
  const int fd = udpSocket();
  bindTo(fd, port);
  constexpr int kBatch = 64;
  constexpr size_t kRoom = 2048;
  std::vector<char> buffers(kBatch * kRoom);
  std::vector<char> controls(kBatch * 256);
  std::vector<iovec> iov(kBatch);
  std::vector<mmsghdr> msgs(kBatch);
  std::vector<int64_t> delays;
  delays.reserve(1 << 22);
  uint64_t highest = 0;
  uint64_t received = 0;
  const int64_t start = nowNs(CLOCK_MONOTONIC);
  const int64_t end = start + static_cast<int64_t>(seconds * 1e9);
  int64_t firstNs = 0, lastNs = 0;
  int64_t lastArrival = 0;
  while (nowNs(CLOCK_MONOTONIC) < end) {
    // Once traffic has come, a second of quiet means it is over.
    if (received > 0 && nowNs(CLOCK_MONOTONIC) - lastArrival > 1000000000) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    for (int i = 0; i < kBatch; ++i) {
      iov[i] = {buffers.data() + i * kRoom, kRoom};
      msgs[i].msg_hdr = {};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_hdr.msg_control = controls.data() + i * 256;
      msgs[i].msg_hdr.msg_controllen = 256;
    }
    const int n = ::recvmmsg(fd, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (n <= 0) continue;
    lastArrival = nowNs(CLOCK_MONOTONIC);
    for (int i = 0; i < n; ++i) {
      if (msgs[i].msg_len < sizeof(Stamp)) continue;
      Stamp s{};
      std::memcpy(&s, buffers.data() + i * kRoom, sizeof s);
      const int64_t at = receivedNs(msgs[i].msg_hdr);
      if (received == 0) firstNs = at;
      lastNs = at;
      ++received;
      highest = std::max(highest, s.sequence + 1);
      delays.push_back(at - s.sentNs);
    }
  }
  if (dump) {
    for (int64_t d : delays) std::printf("%.1f\n", static_cast<double>(d) / 1000.0);
    return 0;
  }
  std::sort(delays.begin(), delays.end());
  // Percentiles over every datagram that was sent (up to the highest number
  // seen): one that never came counts as later than all that did.
  auto percentile = [&](double p) -> double {
    if (highest == 0) return 0;
    const uint64_t rank = static_cast<uint64_t>(p / 100.0 * static_cast<double>(highest) + 0.5);
    const uint64_t index = std::max<uint64_t>(rank, 1) - 1;
    if (index >= delays.size()) return -1;  // lost ones decide: infinitely late
    return static_cast<double>(delays[index]) / 1000.0;
  };
  const double span = static_cast<double>(lastNs - firstNs) / 1e9;
  std::printf("received %" PRIu64 " sent %" PRIu64 " rate %.0f p50_us %.1f p99_us %.1f max_us %.1f\n", received,
              highest, span > 0 ? static_cast<double>(received) / span : 0.0, percentile(50), percentile(99),
              delays.empty() ? 0.0 : static_cast<double>(delays.back()) / 1000.0);
  return 0;
}

int blast(const char* addressText, int port, double rate, size_t size, double seconds) {
  const int fd = udpSocket();
  const sockaddr_in to = address(addressText, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) fail("connect");
  size = std::clamp<size_t>(size, sizeof(Stamp), 1472);
  constexpr int kBatch = 32;
  std::vector<char> buffers(kBatch * size, 0);
  std::vector<iovec> iov(kBatch);
  std::vector<mmsghdr> msgs(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    iov[i] = {buffers.data() + i * size, size};
    msgs[i].msg_hdr = {};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  const int64_t start = nowNs(CLOCK_MONOTONIC);
  const int64_t end = start + static_cast<int64_t>(seconds * 1e9);
  uint64_t sent = 0;
  for (;;) {
    const int64_t now = nowNs(CLOCK_MONOTONIC);
    if (now >= end) break;
    const uint64_t due = static_cast<uint64_t>(static_cast<double>(now - start) / 1e9 * rate);
    if (due <= sent) {
      // Sleep until the next datagram is due (at least a few microseconds).
      const int64_t next = start + static_cast<int64_t>(static_cast<double>(sent + 1) / rate * 1e9);
      const int64_t waitNs = std::max<int64_t>(next - now, 2000);
      timespec t{0, static_cast<long>(std::min<int64_t>(waitNs, 999999999))};
      nanosleep(&t, nullptr);
      continue;
    }
    const int count = static_cast<int>(std::min<uint64_t>(due - sent, kBatch));
    const int64_t stampNs = nowNs(CLOCK_REALTIME);
    for (int i = 0; i < count; ++i) {
      Stamp s{sent + static_cast<uint64_t>(i), stampNs};
      std::memcpy(buffers.data() + i * size, &s, sizeof s);
    }
    const int n = ::sendmmsg(fd, msgs.data(), static_cast<unsigned>(count), 0);
    if (n < 0) {
      if (errno == ENOBUFS || errno == EAGAIN || errno == ECONNREFUSED || errno == EINTR) continue;
      fail("sendmmsg");
    }
    sent += static_cast<uint64_t>(n);
  }
  std::printf("sent %" PRIu64 "\n", sent);
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: rivulo_netprobe echo PORT SECONDS\n"
               "       rivulo_netprobe rtt ADDR PORT COUNT GAP_US\n"
               "       rivulo_netprobe sink PORT SECONDS [dump]\n"
               "       rivulo_netprobe blast ADDR PORT RATE SIZE SECONDS\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  const std::string mode = argv[1];
  if (mode == "echo" && argc == 4) return echo(std::atoi(argv[2]), std::atof(argv[3]));
  if (mode == "rtt" && argc == 6) return rtt(argv[2], std::atoi(argv[3]), std::atol(argv[4]), std::atol(argv[5]));
  if (mode == "sink" && (argc == 4 || argc == 5))
    return sink(std::atoi(argv[2]), std::atof(argv[3]), argc == 5 && std::string(argv[4]) == "dump");
  if (mode == "blast" && argc == 7)
    return blast(argv[2], std::atoi(argv[3]), std::atof(argv[4]), static_cast<size_t>(std::atol(argv[5])),
                 std::atof(argv[6]));
  usage();
}

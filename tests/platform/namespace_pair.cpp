/*
 * Builds throwaway Linux network namespaces for tests, plus small tools that push and count
 * traffic across them. NamespacePair and RoutedNamespaces each build their namespaces, veth links,
 * addresses and routes with one shell script run through runCommand. They then ping until the path
 * carries traffic, and they delete everything in their destructors. Both share removeOrphans and
 * one process-wide serial, so names differ across processes and across objects. socketIn makes
 * sockets inside a namespace; sendUdp and UdpReceiver use it to send numbered datagrams and tally
 * them, udpTransitMs combines the two to time one datagram, and parsePing reads ping's summary
 * lines.
 */
#include "tests/platform/namespace_pair.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace rivulo::test {

std::string namespaceSkipReason() {
  if (geteuid() != 0) return "needs root to create network namespaces and install netfilter rules";
  // The && chain exits nonzero as soon as any one of the three tools is missing.
  if (runCommand("command -v ip && command -v nft && command -v ping").exitCode != 0)
    return "needs iproute2, nftables and ping";
  // An empty string means the namespace tests can run.
  return {};
}

namespace {

// Namespaces of test runs that died (their pid is gone) are deleted first,
// so a crashed run never leaves a namespace behind for the next one.
void removeOrphans() {
  CommandResult list = runCommand("ip netns list");
  std::istringstream in(list.output);
  std::string line;
  while (std::getline(in, line)) {
    // The name is the text before the first space, because ip may print details after it.
    std::string name = line.substr(0, line.find(' '));
    // Only names built by this file start with "rvt"; other namespaces are never touched.
    if (name.rfind("rvt", 0) != 0) continue;
    size_t dash = name.find('-');
    if (dash == std::string::npos) continue;
    // atoi reads the digits after "rvt" and stops at the dash, so "rvt4242-0a" gives pid 4242;
    // kill with signal 0 only probes, and a failing probe counts the run as gone.
    int pid = std::atoi(name.c_str() + 3);
    if (pid > 0 && ::kill(pid, 0) != 0) runCommand("ip netns del " + name);
  }
}

// Tells apart objects made by the same process, so pairs created one after another never reuse a
// name.
std::atomic<int> gSerial{0};

}  // namespace

NamespacePair::NamespacePair() {
  removeOrphans();
  // For pid 4242 and serial 0 the tag is "4242-0", giving namespaces "rvt4242-0a" and
  // "rvt4242-0b".
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(gSerial++);
  a_ = "rvt" + tag + "a";
  b_ = "rvt" + tag + "b";
  const std::string vethA = "rva" + tag, vethB = "rvb" + tag;  // at most 15 characters
  std::ostringstream s;
  // set -e stops the script at the first failing step, so the exit code reports it; nodad makes
  // the IPv6 addresses usable at once instead of tentative, which pings could otherwise trip over.
  s << "set -e; ip netns add " << a_ << "; ip netns add " << b_ << "; "
    << "ip -n " << a_ << " link add " << vethA << " type veth peer name " << vethB << " netns " << b_ << "; "
    << "ip -n " << a_ << " link set lo up; ip -n " << b_ << " link set lo up; "
    << "ip -n " << a_ << " addr add " << kAddrA << "/24 dev " << vethA << "; "
    << "ip -n " << b_ << " addr add " << kAddrB << "/24 dev " << vethB << "; "
    << "ip -n " << a_ << " addr add " << kAddr6A << "/64 dev " << vethA << " nodad; "
    << "ip -n " << b_ << " addr add " << kAddr6B << "/64 dev " << vethB << " nodad; "
    << "ip -n " << a_ << " link set " << vethA << " up; ip -n " << b_ << " link set " << vethB << " up";
  CommandResult r = runCommand(s.str());
  ok_ = r.exitCode == 0;
  if (!ok_) error_ = r.output;
  // Wait (bounded) until the link carries traffic.
  for (int i = 0; ok_ && i < 50; ++i) {
    // At most 50 tries of up to one second of ping plus 100 ms of sleep; success returns with ok_
    // still true.
    if (in(a_, std::string("ping -c1 -W1 -q ") + kAddrB).exitCode == 0) return;
    ::usleep(100000);
  }
  // Reached only when every try failed after the script itself succeeded.
  if (ok_) {
    ok_ = false;
    error_ = "the veth link did not come up";
  }
}

NamespacePair::~NamespacePair() {
  // Processes still inside are killed before deletion; xargs -r skips kill when a namespace has no
  // pids.
  runCommand("ip netns pids " + a_ + " | xargs -r kill -9; ip netns pids " + b_ + " | xargs -r kill -9");
  runCommand("ip netns del " + a_);
  runCommand("ip netns del " + b_);
}

CommandResult NamespacePair::in(const std::string& ns, const std::string& command) const {
  // The command goes inside single quotes, so callers pass commands without single quotes of their
  // own.
  return runCommand("ip netns exec " + ns + " sh -c '" + command + "'");
}

RoutedNamespaces::RoutedNamespaces() {
  removeOrphans();
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(gSerial++);
  device_ = "rvt" + tag + "d";
  gateway_ = "rvt" + tag + "g";
  server_ = "rvt" + tag + "s";
  deviceSide_ = "rvd" + tag;  // at most 15 characters
  serverSide_ = "rvs" + tag;
  const std::string deviceEnd = "rve" + tag, serverEnd = "rvf" + tag;
  std::ostringstream s;
  // Creates all three namespaces and brings up their loopback in one loop.
  s << "set -e; for ns in " << device_ << " " << gateway_ << " " << server_
    << "; do ip netns add $ns; ip -n $ns link set lo up; done; "
    << "ip -n " << gateway_ << " link add " << deviceSide_ << " type veth peer name " << deviceEnd << " netns "
    << device_ << "; "
    << "ip -n " << gateway_ << " link add " << serverSide_ << " type veth peer name " << serverEnd << " netns "
    << server_ << "; "
    << "ip -n " << gateway_ << " addr add " << kGatewayDeviceSide << "/24 dev " << deviceSide_ << "; "
    << "ip -n " << gateway_ << " addr add fd78:1::1/64 dev " << deviceSide_ << " nodad; "
    << "ip -n " << gateway_ << " addr add " << kGatewayServerSide << "/24 dev " << serverSide_ << "; "
    << "ip -n " << gateway_ << " addr add fd78:2::1/64 dev " << serverSide_ << " nodad; "
    << "ip -n " << device_ << " addr add " << kDevice << "/24 dev " << deviceEnd << "; "
    << "ip -n " << device_ << " addr add " << kDevice6 << "/64 dev " << deviceEnd << " nodad; "
    << "ip -n " << server_ << " addr add " << kServer << "/24 dev " << serverEnd << "; "
    << "ip -n " << server_ << " addr add " << kServer6 << "/64 dev " << serverEnd << " nodad; "
    << "ip -n " << gateway_ << " link set " << deviceSide_ << " up; ip -n " << gateway_ << " link set " << serverSide_
    << " up; "
    << "ip -n " << device_ << " link set " << deviceEnd << " up; ip -n " << server_ << " link set " << serverEnd
    << " up; "
    << "ip -n " << device_ << " route add default via " << kGatewayDeviceSide << "; "
    << "ip -n " << device_ << " -6 route add default via fd78:1::1; "
    << "ip -n " << server_ << " route add default via " << kGatewayServerSide << "; "
    << "ip -n " << server_ << " -6 route add default via fd78:2::1";
  CommandResult r = runCommand(s.str());
  // Forwarding is switched on only when the script succeeded, because && short-circuits.
  ok_ = r.exitCode == 0 && setForwarding(true);
  if (!ok_) error_ = r.output;
  // Wait (bounded) until the device reaches the server through the gateway.
  for (int i = 0; ok_ && i < 50; ++i) {
    // Both the IPv4 and the IPv6 ping must pass in the same try.
    if (in(device_, std::string("ping -c1 -W1 -q ") + kServer + " && ping -c1 -W1 -q " + kServer6).exitCode == 0)
      return;
    ::usleep(100000);
  }
  if (ok_) {
    ok_ = false;
    error_ = "the device does not reach the server through the gateway";
  }
}

RoutedNamespaces::~RoutedNamespaces() {
  // Each namespace in turn: its processes are killed, then it is deleted.
  for (const std::string* ns : {&device_, &gateway_, &server_}) {
    runCommand("ip netns pids " + *ns + " | xargs -r kill -9");
    runCommand("ip netns del " + *ns);
  }
}

CommandResult RoutedNamespaces::in(const std::string& ns, const std::string& command) const {
  return runCommand("ip netns exec " + ns + " sh -c '" + command + "'");
}

bool RoutedNamespaces::setForwarding(bool on) const {
  const std::string v = on ? "1" : "0";
  // Both sysctl keys are written in one call, so the result is true only when the command exits
  // with 0.
  return in(gateway_, "sysctl -qw net.ipv4.ip_forward=" + v + " net.ipv6.conf.all.forwarding=" + v).exitCode == 0;
}

int socketIn(const std::string& ns, int family, int type, int protocol) {
  int fd = -1;
  // Joining a network namespace moves only the calling thread; the socket
  // it makes stays in that namespace for whoever uses it afterwards.
  std::thread maker([&] {
    // ip netns add binds each named namespace under /run/netns, which is where setns gets its
    // handle.
    int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) return;
    // setns moves only this short-lived thread, so the test's other threads keep their namespace;
    // fd stays -1 when open or setns fails.
    if (setns(nsFd, CLONE_NEWNET) == 0) fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    ::close(nsFd);
  });
  maker.join();
  return fd;
}

namespace {

// A colon selects IPv6, so "fd77::2" fills a sockaddr_in6; false means inet_pton rejected the
// text.
bool fillAddress(const std::string& address, uint16_t port, sockaddr_storage& to, socklen_t& length) {
  to = {};
  if (address.find(':') != std::string::npos) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&to);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    length = sizeof *a;
    return inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) == 1;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&to);
  a->sin_family = AF_INET;
  a->sin_port = htons(port);
  length = sizeof *a;
  return inet_pton(AF_INET, address.c_str(), &a->sin_addr) == 1;
}

}  // namespace

int sendUdp(const std::string& fromNs, const std::string& address, uint16_t port, int count, size_t size,
            size_t gsoSize, int perSend) {
  sockaddr_storage to{};
  socklen_t toLength = 0;
  // Each datagram must hold its 4-byte number, so sizes below 4 are refused.
  if (!fillAddress(address, port, to, toLength) || size < 4) return -1;
  const int fd = socketIn(fromNs, to.ss_family, SOCK_DGRAM);
  if (fd < 0) return -1;
  if (gsoSize != 0) {
    int segment = static_cast<int>(gsoSize);
    // UDP_SEGMENT makes the kernel cut each send into gsoSize-byte datagrams; the numbers land at
    // each datagram's start only when gsoSize equals size.
    if (setsockopt(fd, SOL_UDP, UDP_SEGMENT, &segment, sizeof segment) != 0) {
      ::close(fd);
      return -1;
    }
  } else {
    // Without GSO each send carries exactly one datagram.
    perSend = 1;
  }
  int sent = 0;
  std::vector<uint8_t> buffer(size * static_cast<size_t>(perSend), 0x5a);
  while (sent < count) {
    // The last batch may be short: count 20 with perSend 8 sends 8, 8, then 4.
    const int n = std::min(perSend, count - sent);
    for (int i = 0; i < n; ++i) {
      // Numbers go out big-endian; collect turns them back with ntohl.
      const uint32_t number = htonl(static_cast<uint32_t>(sent + i));
      std::memcpy(buffer.data() + static_cast<size_t>(i) * size, &number, 4);
    }
    if (::sendto(fd, buffer.data(), size * static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&to), toLength) < 0) {
      // EINTR, ENOBUFS and EAGAIN retry the same batch, the latter two after 1 ms; any other error
      // stops, and sent then counts only the batches already handed over.
      if (errno == EINTR) continue;
      if (errno == ENOBUFS || errno == EAGAIN) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      break;
    }
    sent += n;
  }
  ::close(fd);
  return sent;
}

UdpReceiver::UdpReceiver(const std::string& ns, bool ipv6, uint16_t port, size_t datagramSize) : size_(datagramSize) {
  fd_ = socketIn(ns, ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM);
  if (fd_ < 0) return;
  // Asks for 32 MiB so bursts wait in the socket until collect reads them; SO_RCVBUFFORCE needs
  // CAP_NET_ADMIN, so plain SO_RCVBUF is tried next, and the kernel may clamp that request.
  int big = 32 << 20;
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  sockaddr_storage local{};
  socklen_t length = 0;
  // The wildcard address takes datagrams sent to any address of the namespace.
  fillAddress(ipv6 ? "::" : "0.0.0.0", port, local, length);
  // A failed bind leaves fd_ at -1, so ok() reports false.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), length) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

UdpReceiver::~UdpReceiver() {
  if (fd_ >= 0) ::close(fd_);
}

double UdpReceiver::firstArrivalMs(std::chrono::steady_clock::time_point since) const {
  if (tally_.received == 0) return -1;
  return std::chrono::duration<double, std::milli>(firstArrival_ - since).count();
}

UdpTally UdpReceiver::collect(int quietMs, int maxMs) {
  using Clock = std::chrono::steady_clock;
  // maxMs bounds the whole call, while each poll waits at most quietMs; the deadline is checked
  // only between datagrams.
  const auto end = Clock::now() + std::chrono::milliseconds(maxMs);
  std::vector<uint8_t> buffer(65536);
  while (fd_ >= 0 && Clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, quietMs) <= 0) break;
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // A failed recv is skipped and polling resumes.
    if (n < 0) continue;
    // The first arrival is stamped when it is read, not when the kernel queued it.
    if (tally_.received++ == 0) firstArrival_ = Clock::now();
    if (static_cast<size_t>(n) != size_) ++tally_.wrongSize;
    // Too short to carry a number, yet already counted in received and wrongSize.
    if (n < 4) continue;
    uint32_t number = 0;
    std::memcpy(&number, buffer.data(), 4);
    number = ntohl(number);
    // Ignoring numbers above ten million bounds seen_, which grows to number + 1 entries.
    if (number > 10000000) continue;
    // tally_ and seen_ persist across calls, so repeated collect calls add up.
    if (seen_.size() <= number) seen_.resize(number + 1, false);
    if (!seen_[number]) {
      seen_[number] = true;
      ++tally_.distinct;
    }
  }
  return tally_;
}

double udpTransitMs(const std::string& fromNs, const std::string& toNs, const std::string& address, uint16_t port,
                    size_t size) {
  // The receiver is bound before anything is sent, and a colon in the address picks IPv6, as in
  // fillAddress.
  UdpReceiver receiver(toNs, address.find(':') != std::string::npos, port, size);
  if (!receiver.ok()) return -1;
  const auto sent = std::chrono::steady_clock::now();
  if (sendUdp(fromNs, address, port, 1, size) != 1) return -1;
  // Exactly one datagram must arrive within three seconds.
  if (receiver.collect(3000, 3000).received != 1) return -1;
  // collect() ends after a quiet second once the datagram came: time it by
  // the arrival instead.
  return receiver.firstArrivalMs(sent);
}

PingStats parsePing(const std::string& output) {
  PingStats st;
  // The summary line looks like "5 packets transmitted, 5 received, +4 duplicates"; transmitted is
  // read from the start of that line, and 22 skips " packets transmitted, ".
  size_t p = output.find(" packets transmitted, ");
  if (p != std::string::npos) {
    size_t start = output.rfind('\n', p);
    start = start == std::string::npos ? 0 : start + 1;
    st.transmitted = std::atoi(output.c_str() + start);
    st.received = std::atoi(output.c_str() + p + 22);
    size_t d = output.find("+", p);
    size_t nl = output.find('\n', p);
    // Duplicates count only when a '+' and the word "duplicates" both appear on the same summary
    // line.
    if (d != std::string::npos && d < nl && output.find("duplicates", d) < nl)
      st.duplicates = std::atoi(output.c_str() + d + 1);
  }
  size_t r = output.find("min/avg/max");
  if (r != std::string::npos) {
    size_t eq = output.find("= ", r);
    // From "min/avg/max/mdev = 0.041/0.052/0.067/0.010 ms" the first three numbers are read; any
    // field that does not parse stays 0.
    if (eq != std::string::npos) std::sscanf(output.c_str() + eq + 2, "%lf/%lf/%lf", &st.minMs, &st.avgMs, &st.maxMs);
  }
  return st;
}

}  // namespace rivulo::test

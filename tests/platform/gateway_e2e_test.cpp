// Gateway mode on real packets: a device, a gateway running
// `rivulo --headless --gateway`, and a server, in three namespaces of their
// own. The device's traffic to the server is forwarded by the gateway and
// conditioned there; the gateway's own is not, unless asked for.
// Tolerances allow for a shared two-core machine running sanitized builds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "tests/platform/headless_process.h"
#include "tests/platform/namespace_pair.h"

namespace rivulo {
namespace {

using test::Effect;
using test::Headless;
using test::Launch;
using test::parsePing;
using test::RoutedNamespaces;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

sockaddr_in ipv4(const char* address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

// A UDP echo in the server's namespace for as long as the object lives
// (at most 60 s).
class UdpEcho {
 public:
  UdpEcho(const std::string& ns, uint16_t port) {
    fd_ = test::socketIn(ns, AF_INET, SOCK_DGRAM);
    const sockaddr_in local = ipv4("0.0.0.0", port);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return;
    thread_ = std::thread([this] {
      const auto end = Clock::now() + std::chrono::seconds(60);
      char buf[2048];
      while (!stop_ && Clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n > 0) ::sendto(fd_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    });
  }
  ~UdpEcho() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Round trips (ms) of `count` UDP echoes from `ns` to address:port, one at a
// time; a lost one is left out.
std::vector<double> udpRoundTrips(const std::string& ns, const char* address, uint16_t port, int count) {
  std::vector<double> times;
  const int fd = test::socketIn(ns, AF_INET, SOCK_DGRAM);
  if (fd < 0) return times;
  const sockaddr_in to = ipv4(address, port);
  for (int i = 0; i < count; ++i) {
    const auto sent = Clock::now();
    ::sendto(fd, &i, sizeof i, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    int answer = -1;
    while (::poll(&p, 1, 3000) > 0 && ::recv(fd, &answer, sizeof answer, 0) > 0 && answer != i) {
    }
    if (answer == i) times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  ::close(fd);
  return times;
}

// Sends `size` bytes of pseudo-random data from `fromNs` over TCP to an echo
// in `toNs` and reads them back. True when every byte came back as sent.
bool tcpEchoIntact(const std::string& fromNs, const std::string& toNs, const char* toAddress, uint16_t port,
                   size_t size, std::string& why) {
  const int listener = test::socketIn(toNs, AF_INET, SOCK_STREAM);
  const int client = test::socketIn(fromNs, AF_INET, SOCK_STREAM);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in local = ipv4("0.0.0.0", port);
  if (listener < 0 || client < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(listener, 1) != 0) {
    why = "sockets";
    return false;
  }
  // Every blocking call gives up after 20 s.
  const timeval timeout{20, 0};
  auto bounded = [&](int fd) {
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  };
  bounded(listener);
  bounded(client);
  std::thread echo([&] {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return;
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    bounded(peer);
    std::vector<char> buf(65536);
    for (;;) {
      const ssize_t n = ::recv(peer, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::send(peer, buf.data() + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
        if (w <= 0) break;
        done += w;
      }
    }
    ::close(peer);
  });
  std::vector<char> data(size);
  std::mt19937 random(20);
  for (char& c : data) c = static_cast<char>(random());
  const sockaddr_in to = ipv4(toAddress, port);
  bool ok = ::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  std::thread writer([&] {
    for (size_t done = 0; ok && done < size;) {
      const ssize_t w = ::send(client, data.data() + done, std::min<size_t>(65536, size - done), MSG_NOSIGNAL);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    ::shutdown(client, SHUT_WR);
  });
  std::vector<char> back;
  back.reserve(size);
  std::vector<char> buf(65536);
  while (ok) {
    const ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    back.insert(back.end(), buf.begin(), buf.begin() + n);
  }
  writer.join();
  ::close(client);
  echo.join();
  ::close(listener);
  if (back.size() != size) {
    why = std::to_string(back.size()) + " of " + std::to_string(size) + " bytes came back";
    return false;
  }
  if (back != data) {
    why = "the bytes came back changed";
    return false;
  }
  return true;
}

class GatewayE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason = test::namespaceSkipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    net_ = std::make_unique<RoutedNamespaces>();
    ASSERT_TRUE(net_->ok()) << net_->error();
    project_ = fs::temp_directory_path() / ("rivulo-gateway-" + std::to_string(getpid()) + ".lwv");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(project_, ec);
  }
  void writeProject(const std::vector<Effect>& out, const std::vector<Effect>& in) {
    std::ofstream(project_) << test::projectText(out, in);
  }
  // rivulo on the gateway, in `scope` for the devices on its device side.
  std::unique_ptr<Headless> startGateway(const std::string& scope = "gateway", const std::string& filter = "true") {
    Launch launch;
    launch.arguments = {"--gateway", net_->deviceSide(), "--scope", scope};
    return std::make_unique<Headless>(net_->gateway(), project_.string(), filter, 0, launch);
  }
  test::PingStats ping(const std::string& ns, const std::string& options, const char* to) {
    return parsePing(net_->in(ns, "ping " + options + " " + to).output);
  }
  bool rulesIn(const std::string& ns) {
    return net_->in(ns, "nft list tables").output.find("rivulo_") != std::string::npos;
  }
  bool rulesAnywhere() { return rulesIn(net_->device()) || rulesIn(net_->gateway()) || rulesIn(net_->server()); }
  std::string stop(Headless& run) {
    run.signal(SIGINT);
    EXPECT_TRUE(run.exited(10000)) << "no exit within 10 s after SIGINT";
    EXPECT_EQ(run.exitCode(), 0) << run.output();
    EXPECT_FALSE(rulesAnywhere()) << "rules left after exit";
    return run.output();
  }
  std::unique_ptr<RoutedNamespaces> net_;
  fs::path project_;
};

// OUT latency by scope: the device's traffic through the gateway, the
// gateway's own, or both. A UDP echo shows it as ping does.
TEST_F(GatewayE2E, ScopeDecidesWhoseTrafficIsDelayed) {
  struct Case {
    const char* scope;
    bool deviceDelayed;
    bool gatewayDelayed;
  };
  const Case cases[] = {{"gateway", true, false}, {"machine", false, true}, {"both", true, true}};
  writeProject({{5, 100}}, {});
  UdpEcho echo(net_->server(), 7400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    auto run = startGateway(c.scope);
    ASSERT_TRUE(run->waitStarted()) << run->output();
    const auto device = ping(net_->device(), "-c 4 -i 0.2 -W 3", RoutedNamespaces::kServer);
    const auto gateway = ping(net_->gateway(), "-c 4 -i 0.2 -W 3", RoutedNamespaces::kServer);
    const std::vector<double> udp = udpRoundTrips(net_->device(), RoutedNamespaces::kServer, 7400, 4);
    EXPECT_EQ(device.received, 4);
    EXPECT_EQ(gateway.received, 4);
    ASSERT_EQ(udp.size(), 4u);
    if (c.deviceDelayed) {
      EXPECT_GE(device.minMs, 98.0);
      EXPECT_LT(device.avgMs, 160.0);
      EXPECT_GE(*std::min_element(udp.begin(), udp.end()), 98.0);
    } else {
      EXPECT_LT(device.maxMs, 50.0);
      EXPECT_LT(*std::max_element(udp.begin(), udp.end()), 50.0);
    }
    if (c.gatewayDelayed) {
      EXPECT_GE(gateway.minMs, 98.0);
    } else {
      EXPECT_LT(gateway.maxMs, 50.0) << "the gateway's own pings are not the routed devices'";
    }
    const std::string out = stop(*run);
    const std::string via = "via " + net_->deviceSide();
    if (std::string(c.scope) != "machine") {
      EXPECT_NE(out.find(via), std::string::npos) << "the start line names the scope: " << out;
    }
  }
}

// Nth drop counts exactly on forwarded packets in either direction of the
// device (under "icmp" only its echoes and their replies pass our queue);
// random drop keeps its rate.
TEST_F(GatewayE2E, DropsHoldOnForwardedTraffic) {
  struct Case {
    const char* what;
    std::vector<Effect> out, in;
    int count;
    int minReceived, maxReceived;
  };
  const Case cases[] = {
      {"every 3rd the device sends", {{12, 3}}, {}, 30, 20, 20},
      {"every 3rd the device receives", {}, {{12, 3}}, 30, 20, 20},
      {"30 % of what the device sends", {{6, 30}}, {}, 300, 174, 246},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeProject(c.out, c.in);
    auto run = startGateway("gateway", "icmp");
    ASSERT_TRUE(run->waitStarted()) << run->output();
    const auto p =
        ping(net_->device(), "-q -c " + std::to_string(c.count) + " -i 0.01 -W 1", RoutedNamespaces::kServer);
    EXPECT_EQ(p.transmitted, c.count);
    EXPECT_GE(p.received, c.minReceived);
    EXPECT_LE(p.received, c.maxReceived);
    stop(*run);
  }
}

// Held both ways in the kernel queue, segments large and small: TCP keeps
// every byte in order.
TEST_F(GatewayE2E, TcpThroughTwentyMillisecondsEachWayKeepsItsData) {
  writeProject({{5, 20}}, {{5, 20}});
  auto run = startGateway();
  ASSERT_TRUE(run->waitStarted()) << run->output();
  std::string why;
  EXPECT_TRUE(tcpEchoIntact(net_->device(), net_->server(), RoutedNamespaces::kServer, 7500, 4 << 20, why)) << why;
  const std::string out = stop(*run);
  EXPECT_EQ(out.find("SEND FAILED"), std::string::npos) << out;
  EXPECT_EQ(out.find("DRIVER ERROR"), std::string::npos) << out;
}

// Copies of forwarded packets are sent by the gateway itself and must leave
// toward the packet's destination, not back to its sender; behind a
// masquerade (a shared connection) they leave translated like the original.
TEST_F(GatewayE2E, DuplicatesOfForwardedPacketsReachTheirDestination) {
  struct Case {
    const char* what;
    std::vector<Effect> out, in;
    bool ipv6;
    size_t size;
    bool toDevice;
    bool masquerade;
  };
  const Case cases[] = {
      {"IPv4 the device sends", {{11, 100}}, {}, false, 200, false, false},
      {"IPv6 the device sends", {{11, 100}}, {}, true, 200, false, false},
      {"IPv4 the device receives", {}, {{11, 100}}, false, 200, true, false},
      {"IPv6 the device receives, held 30 ms", {}, {{11, 100}, {5, 30}}, true, 200, true, false},
      // Connection tracking reassembles the datagram before the forward
      // path; the copy is cut to the link again.
      {"IPv4 4000 bytes the device sends, masqueraded", {{11, 100}}, {}, false, 4000, false, true},
  };
  uint16_t port = 7600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.masquerade) {
      const std::string rules = "table ip shared { chain post { type nat hook postrouting priority 100; oifname " +
                                net_->serverSide() + " masquerade; }; }";
      ASSERT_EQ(net_->in(net_->gateway(), "echo \"" + rules + "\" | nft -f -").exitCode, 0);
    }
    writeProject(c.out, c.in);
    auto run = startGateway();
    ASSERT_TRUE(run->waitStarted()) << run->output();
    const std::string& to = c.toDevice ? net_->device() : net_->server();
    const std::string& from = c.toDevice ? net_->server() : net_->device();
    const char* address = c.toDevice ? (c.ipv6 ? RoutedNamespaces::kDevice6 : RoutedNamespaces::kDevice)
                                     : (c.ipv6 ? RoutedNamespaces::kServer6 : RoutedNamespaces::kServer);
    test::UdpReceiver receiver(to, c.ipv6, ++port, c.size);
    ASSERT_TRUE(receiver.ok());
    const int count = 50;
    ASSERT_EQ(test::sendUdp(from, address, port, count, c.size), count);
    const test::UdpTally tally = receiver.collect(1000, 10000);
    const std::string out = stop(*run);
    EXPECT_EQ(tally.received, 2 * count) << out;
    EXPECT_EQ(tally.distinct, count);
    EXPECT_EQ(tally.wrongSize, 0);
    EXPECT_EQ(out.find("SEND FAILED"), std::string::npos) << out;
    if (c.masquerade) net_->in(net_->gateway(), "nft delete table ip shared");
  }
}

// Held forwarded packets of either direction leave at once when the run
// stops, and the table goes with it.
TEST_F(GatewayE2E, StopFlushesHeldForwardedPackets) {
  for (bool received : {false, true}) {
    SCOPED_TRACE(received ? "held on the way to the device" : "held on the way from the device");
    if (received) {
      writeProject({}, {{5, 20000}});
    } else {
      writeProject({{5, 20000}}, {});
    }
    auto run = startGateway();
    ASSERT_TRUE(run->waitStarted()) << run->output();
    EXPECT_TRUE(rulesIn(net_->gateway()));
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      run->signal(SIGTERM);
    });
    const auto p = ping(net_->device(), "-c 5 -i 0.1 -W 8", RoutedNamespaces::kServer);
    stopper.join();
    EXPECT_TRUE(run->exited(10000));
    EXPECT_EQ(run->exitCode(), 0);
    EXPECT_EQ(p.received, 5) << "held packets were not delivered on stop";
    EXPECT_LT(p.maxMs, 5000.0);
    EXPECT_FALSE(rulesAnywhere());
    EXPECT_NE(run->output().find("Simulation stopped. Held packets were flushed."), std::string::npos) << run->output();
  }
}

// The devices' traffic in a direction without effects is not queued but
// counted in the gateway's kernel, exactly, in both directions; the
// gateway's own traffic is not theirs.
TEST_F(GatewayE2E, ForwardedTrafficWithoutEffectsIsCountedInTheKernel) {
  constexpr size_t kSize = 200;  // 228 bytes of IPv4
  writeProject({}, {});
  auto run = startGateway("gateway", "udp");
  ASSERT_TRUE(run->waitStarted()) << run->output();
  EXPECT_EQ(test::ourChain(net_->gateway(), "outbound").find("queue"), std::string::npos);
  EXPECT_EQ(test::ourChain(net_->gateway(), "inbound").find("queue"), std::string::npos);
  test::UdpReceiver atServer(net_->server(), false, 7700, kSize);
  test::UdpReceiver atDevice(net_->device(), false, 7701, kSize);
  ASSERT_TRUE(atServer.ok() && atDevice.ok());
  ASSERT_EQ(test::sendUdp(net_->device(), RoutedNamespaces::kServer, 7700, 60, kSize), 60);
  ASSERT_EQ(test::sendUdp(net_->server(), RoutedNamespaces::kDevice, 7701, 25, kSize), 25);
  ASSERT_EQ(test::sendUdp(net_->gateway(), RoutedNamespaces::kServer, 7700, 5, kSize), 5);
  EXPECT_EQ(atServer.collect(500, 5000).received, 65);
  EXPECT_EQ(atDevice.collect(500, 5000).received, 25);
  const test::CapturedCounts counts = test::finalCounts(stop(*run));
  ASSERT_TRUE(counts.found);
  EXPECT_EQ(counts.out, 60u);
  EXPECT_EQ(counts.outBytes, 60u * (kSize + 28));
  EXPECT_EQ(counts.in, 25u);
  EXPECT_EQ(counts.inBytes, 25u * (kSize + 28));
}

// What the gateway needs and does not turn on itself: the start says what
// is wrong and what to run, and leaves nothing behind.
TEST_F(GatewayE2E, StartRefusesWhatCannotRoute) {
  writeProject({{5, 100}}, {});
  {
    Launch launch;
    launch.arguments = {"--gateway", "nosuch0"};
    Headless run(net_->gateway(), project_.string(), "true", 2, launch);
    EXPECT_TRUE(run.exited(10000));
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_NE(run.output().find(
                  "Could not start active simulation: There is no network interface named nosuch0 on this machine."),
              std::string::npos)
        << run.output();
  }
  ASSERT_TRUE(net_->setForwarding(false));
  {
    auto run = startGateway();
    EXPECT_TRUE(run->exited(10000));
    EXPECT_EQ(run->exitCode(), 1);
    const std::string expected = "Could not start active simulation: Forwarding is off for " + net_->deviceSide() +
                                 ", so no device is routed through this machine: run sysctl net.ipv4.ip_forward=1 "
                                 "(and sysctl net.ipv6.conf.all.forwarding=1 for IPv6), then start again.\n";
    EXPECT_NE(run->output().find(expected), std::string::npos) << run->output();
  }
  EXPECT_FALSE(rulesAnywhere());
  // This machine's own traffic needs no forwarding.
  auto run = startGateway("machine");
  EXPECT_TRUE(run->waitStarted()) << run->output();
  stop(*run);
}

}  // namespace
}  // namespace rivulo

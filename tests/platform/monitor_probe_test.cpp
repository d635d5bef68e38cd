// The Linux monitor probe against real sockets, between two network
// namespaces made for the test: A (10.213.0.1) pings B (10.213.0.2) over a
// veth pair. Nothing leaves the machine: neither namespace has a default
// route, so even the editor's default target and DNS look-ups fail locally.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/editor.h"
#include "monitor/network_monitor.h"
#include "platform/linux/icmp_probe.h"
#include "platform/linux/interface_counters.h"
#include "platform/linux/nfqueue_driver.h"

namespace rivulo {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Named after this process, so that two checkouts can run the suite at once.
const std::string kTag = std::to_string(::getpid());
const std::string kNsA = "rvmon" + kTag + "a";
const std::string kNsB = "rvmon" + kTag + "b";
const std::string kVethA = "rvma" + kTag;  // at most 15 characters
const std::string kVethB = "rvmb" + kTag;

// The setup's commands name the namespaces and links by placeholder.
std::string named(std::string command) {
  const std::pair<const char*, const std::string*> names[] = {
      {"{A}", &kNsA}, {"{B}", &kNsB}, {"{VA}", &kVethA}, {"{VB}", &kVethB}};
  for (const auto& [placeholder, name] : names)
    for (size_t at = command.find(placeholder); at != std::string::npos; at = command.find(placeholder))
      command.replace(at, std::strlen(placeholder), *name);
  return command;
}
constexpr const char* kAddressB = "10.213.0.2";
constexpr const char* kBlackholed = "10.216.0.9";          // B drops it silently
constexpr const char* kHostUnreachable = "10.217.0.9";     // B answers host unreachable
constexpr const char* kNetUnreachable = "10.218.0.9";      // B answers net unreachable
constexpr const char* kLocallyUnreachable = "10.219.0.9";  // A refuses to send it
constexpr const char* kProhibited = "10.220.0.9";          // B answers administratively prohibited

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void deleteNamespaces() {
  sh("ip netns del " + kNsA);
  sh("ip netns del " + kNsB);
}

uint32_t ipv4(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

// Moves the calling thread into a namespace until the scope ends. Sockets
// and threads made meanwhile stay in it.
class InNamespace {
 public:
  explicit InNamespace(const std::string& name) {
    saved_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = saved_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
  }
  ~InNamespace() {
    if (entered_) ::setns(saved_, CLONE_NEWNET);
    if (saved_ >= 0) ::close(saved_);
  }
  bool entered() const { return entered_; }

 private:
  int saved_ = -1;
  bool entered_ = false;
};

class MonitorProbeNetns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) {
      skipReason_ = "needs root to create network namespaces";
      return;
    }
    if (!sh("command -v ip") || !sh("command -v iptables")) {
      skipReason_ = "needs iproute2 (ip) and iptables";
      return;
    }
    deleteNamespaces();
    // A routes the test prefixes to B. B drops 10.216/24 silently and
    // rejects 10.217/24 and 10.218/24 with ICMP errors; its ICMP rate limit
    // is off so that every probe gets its answer.
    const char* setup[] = {
        "ip netns add {A}",
        "ip netns add {B}",
        "ip -n {A} link add {VA} type veth peer name {VB} netns {B}",
        "ip -n {A} addr add 10.213.0.1/24 dev {VA}",
        "ip -n {A} link set {VA} up",
        "ip -n {A} link set lo up",
        "ip -n {B} addr add 10.213.0.2/24 dev {VB}",
        "ip -n {B} link set {VB} up",
        "ip -n {B} link set lo up",
        "ip -n {A} route add 10.216.0.0/24 via 10.213.0.2",
        "ip -n {A} route add 10.217.0.0/24 via 10.213.0.2",
        "ip -n {A} route add 10.218.0.0/24 via 10.213.0.2",
        "ip -n {A} route add 10.220.0.0/24 via 10.213.0.2",
        "ip -n {A} route add unreachable 10.219.0.0/24",
        "ip netns exec {B} sysctl -qw net.ipv4.ip_forward=1",
        "ip netns exec {B} sysctl -qw net.ipv4.icmp_ratelimit=0",
        "ip -n {B} route add blackhole 10.216.0.0/24",
        "ip -n {B} route add 10.217.0.0/24 dev {VB}",
        "ip -n {B} route add 10.218.0.0/24 dev {VB}",
        "ip -n {B} route add 10.220.0.0/24 dev {VB}",
        "ip netns exec {B} iptables -A FORWARD -d 10.217.0.0/24 -j REJECT --reject-with icmp-host-unreachable",
        "ip netns exec {B} iptables -A FORWARD -d 10.218.0.0/24 -j REJECT --reject-with icmp-net-unreachable",
        "ip netns exec {B} iptables -A FORWARD -d 10.220.0.0/24 -j REJECT --reject-with icmp-admin-prohibited",
    };
    bool ok = true;
    for (const char* command : setup) ok = ok && sh(named(command));
    if (!ok) {
      deleteNamespaces();
      FAIL() << "could not set up the test namespaces";
    }
    ready_ = true;
  }
  static void TearDownTestSuite() {
    if (ready_) deleteNamespaces();
    ready_ = false;
  }
  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(ready_);
  }
  // Lets root in namespace A use the unprivileged datagram socket, or not.
  static void allowDatagramPing(bool allow) {
    ASSERT_TRUE(sh("ip netns exec " + kNsA + " sysctl -qw net.ipv4.ping_group_range='" +
                   (allow ? "0 2147483647" : "1 0") + "'"));
  }

  static inline std::string skipReason_;
  static inline bool ready_ = false;
};

TEST_F(MonitorProbeNetns, PingsAndReportsErrorsOverBothSocketKinds) {
  struct Case {
    const char* target;
    bool online;
    const char* message;
  };
  const Case cases[] = {
      {kAddressB, true, ""},
      {kHostUnreachable, false, "ICMP status 11003 (destination host unreachable)"},
      {kNetUnreachable, false, "ICMP status 11002 (destination net unreachable)"},
      // A "hard" error that also leaves a pending socket error behind.
      {kProhibited, false, "ICMP status 11003 (destination host unreachable)"},
      {kAddressB, true, ""},
      {kLocallyUnreachable, false, "Ping error 113"},  // EHOSTUNREACH from the send
      {kBlackholed, false, "Request timed out"},
  };
  const std::atomic<bool> stop{false};
  for (bool datagram : {true, false}) {
    allowDatagramPing(datagram);
    InNamespace in(kNsA);
    ASSERT_TRUE(in.entered());
    IcmpPinger pinger;
    ASSERT_TRUE(pinger.available());
    EXPECT_EQ(pinger.isRaw(), !datagram);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(datagram ? "datagram " : "raw ") + c.target);
      const auto before = SteadyClock::now();
      const PingResult result = pinger.ping(ipv4(c.target), 400, stop);
      const auto took = SteadyClock::now() - before;
      EXPECT_EQ(result.online, c.online);
      EXPECT_EQ(result.message, c.message);
      if (c.online) {
        EXPECT_GE(result.pingMs, 0.0f);
        EXPECT_LT(result.pingMs, 100.0f);
      } else {
        EXPECT_EQ(result.pingMs, -1.0f);
      }
      if (std::string(c.message) == "Request timed out") {
        EXPECT_GE(took, 400ms);
        EXPECT_LT(took, 700ms);
      }
    }
  }
  allowDatagramPing(false);
}

TEST_F(MonitorProbeNetns, StopEndsTheWaitForAReplyAtOnce) {
  InNamespace in(kNsA);
  ASSERT_TRUE(in.entered());
  IcmpPinger pinger;
  std::atomic<bool> stop{false};
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(200ms);
    stop = true;
  });
  const auto before = SteadyClock::now();
  const PingResult result = pinger.ping(ipv4(kBlackholed), 30000, stop);
  const auto took = SteadyClock::now() - before;
  stopper.join();
  EXPECT_FALSE(result.online);
  EXPECT_LT(took, 400ms);
}

TEST_F(MonitorProbeNetns, ResolvesIpv4OnlyAndLocally) {
  InNamespace in(kNsA);  // the name server is out of reach from here
  ASSERT_TRUE(in.entered());
  struct Case {
    const char* text;
    bool ok;
    const char* dotted;
  };
  const Case cases[] = {
      {"10.213.0.2", true, "10.213.0.2"},
      {"localhost", true, "127.0.0.1"},
      {"rivulo-monitor-test.invalid", false, ""},
      {"::1", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    const ResolveResult result = resolveIpv4(c.text);
    EXPECT_EQ(result.ok, c.ok) << c.text;
    EXPECT_EQ(result.dotted, c.dotted) << c.text;
    if (c.ok) {
      EXPECT_EQ(result.address, ipv4(c.dotted)) << c.text;
    }
  }
}

TEST_F(MonitorProbeNetns, InterfaceTotalsGrowWithTrafficButNotWithLoopback) {
  InNamespace in(kNsA);
  ASSERT_TRUE(in.entered());
  InterfaceCounterReader reader;
  IcmpPinger pinger;
  const std::atomic<bool> stop{false};
  auto pingTimes = [&](const char* target, int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(pinger.ping(ipv4(target), 1000, stop).online) << target;
  };

  const InterfaceCounters start = reader.read();
  ASSERT_TRUE(start.ok);
  pingTimes(kAddressB, 30);
  const InterfaceCounters afterVeth = reader.read();
  ASSERT_TRUE(afterVeth.ok);
  EXPECT_GE(afterVeth.inPackets - start.inPackets, 30u);
  EXPECT_GE(afterVeth.outPackets - start.outPackets, 30u);
  EXPECT_LT(afterVeth.outPackets - start.outPackets, 45u);

  pingTimes("127.0.0.1", 30);
  const InterfaceCounters afterLoopback = reader.read();
  EXPECT_LT(afterLoopback.outPackets - afterVeth.outPackets, 5u);
}

TEST(InterfaceCounting, SkipsDownLoopbackAndTunnelLinks) {
  const unsigned upRunning = IFF_UP | IFF_RUNNING;
  struct Case {
    LinkCounters link;
    bool counted;
  };
  const Case cases[] = {
      {{ARPHRD_ETHER, upRunning, 10, 20, "ethernet"}, true},
      {{ARPHRD_ETHER, IFF_UP, 10, 20, "ethernet without carrier"}, false},
      {{ARPHRD_ETHER, 0, 10, 20, "ethernet down"}, false},
      {{ARPHRD_LOOPBACK, upRunning | IFF_LOOPBACK, 10, 20, "loopback"}, false},
      {{ARPHRD_TUNNEL, upRunning, 10, 20, "ip-in-ip"}, false},
      {{ARPHRD_TUNNEL6, upRunning, 10, 20, "ipv6 tunnel"}, false},
      {{ARPHRD_SIT, upRunning, 10, 20, "sit"}, false},
      {{ARPHRD_IPGRE, upRunning, 10, 20, "gre"}, false},
      {{823 /* ARPHRD_IP6GRE, missing from glibc */, upRunning, 10, 20, "ip6gre"}, false},
      {{ARPHRD_NONE, upRunning, 10, 20, "tun"}, false},
      {{ARPHRD_IEEE80211, upRunning, 10, 20, "wlan"}, true},
  };
  std::vector<LinkCounters> links;
  uint64_t in = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(linkIsCounted(c.link), c.counted) << c.link.name;
    links.push_back(c.link);
    if (c.counted) in += c.link.rxPackets;
  }
  const InterfaceCounters sums = sumLinks(links);
  EXPECT_TRUE(sums.ok);
  EXPECT_EQ(sums.inPackets, in);
  EXPECT_EQ(sums.outPackets, 2 * in);
  EXPECT_FALSE(sums.chosenFound);

  // The routed devices' side is reported beside the sums, counted or not
  // (a hotspot whose carrier is down still has its counters).
  links[2].rxPackets = 7;
  links[2].txPackets = 9;
  const InterfaceCounters withChosen = sumLinks(links, "ethernet down");
  EXPECT_EQ(withChosen.inPackets, in);
  EXPECT_TRUE(withChosen.chosenFound);
  EXPECT_EQ(withChosen.chosenIn, 7u);
  EXPECT_EQ(withChosen.chosenOut, 9u);
  EXPECT_FALSE(sumLinks(links, "wlan9").chosenFound);

  // Every link but loopback may be the routed devices' side, tunnels included.
  const std::vector<std::string> routable = routableLinkNames(links);
  EXPECT_EQ(routable.size(), links.size() - 1);
  EXPECT_EQ(std::count(routable.begin(), routable.end(), "loopback"), 0);
}

// The network monitor with the Linux probe, its worker started inside namespace A.
class MonitorInA {
 public:
  explicit MonitorInA(const char* target, uint32_t timeoutMs = 1500) {
    InNamespace in(kNsA);
    entered = in.entered();
    monitor = std::make_unique<NetworkMonitor>(
        log, [] { return makeLinuxMonitorProbe(); }, target);
    monitor->setPingTimeout(timeoutMs);
    monitor->start();
  }
  // Takes samples over until `done` holds or `limit` passes.
  template <typename Done>
  bool pollUntil(Done done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = SteadyClock::now() + limit;
    while (SteadyClock::now() < end) {
      monitor->poll();
      if (done(monitor->readings())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  const MonitorReadings& readings() const { return monitor->readings(); }
  bool entered = false;
  EventLog log;
  std::unique_ptr<NetworkMonitor> monitor;
};

TEST_F(MonitorProbeNetns, MonitorGoesOnlineAndReportsAnUnknownName) {
  MonitorInA a(kAddressB);
  ASSERT_TRUE(a.entered);
  ASSERT_TRUE(a.pollUntil([](const MonitorReadings& r) { return r.pingOnline; })) << a.readings().statusMessage;
  EXPECT_EQ(a.readings().resolvedAddress, kAddressB);
  EXPECT_GE(a.readings().pingMs, 0.0f);
  EXPECT_LT(a.readings().pingMs, 100.0f);
  EXPECT_FALSE(a.readings().inRateHistory.empty());  // the interface counters were read too

  a.monitor->applyTarget("rivulo-monitor-test.invalid");
  ASSERT_TRUE(a.pollUntil([](const MonitorReadings& r) { return r.statusMessage == "Could not resolve target"; }))
      << a.readings().statusMessage;
  EXPECT_FALSE(a.readings().pingOnline);
  EXPECT_TRUE(a.readings().resolvedAddress.empty());
}

TEST_F(MonitorProbeNetns, ClosingDuringALongPingIsPrompt) {
  MonitorInA a(kBlackholed, 30000);
  ASSERT_TRUE(a.entered);
  std::this_thread::sleep_for(500ms);  // well inside the 30-second ping
  const auto before = SteadyClock::now();
  a.monitor.reset();
  EXPECT_LT(SteadyClock::now() - before, 500ms);
}

// Echo replies held back by the wired latency still count: the timeout grows
// with the delays in force.
TEST_F(MonitorProbeNetns, FourSecondsOfWiredLatencyStayOnline) {
  InNamespace in(kNsA);  // the driver, its rules and every thread live in A
  ASSERT_TRUE(in.entered());
  EditorServices services;
  services.openAutoload = false;
  services.packetDrivers = makeNfqueueDriverFactory();
  services.monitorProbes = [] { return makeLinuxMonitorProbe(); };
  services.pingTarget = kAddressB;
  Editor editor(std::move(services));
  auto node = [](int32_t id, NodeType type) {
    Node n;
    n.id = id;
    n.type = static_cast<int32_t>(type);
    n.delayMs = 4000;
    n.jitterMs = 0;
    return n;
  };
  GraphContents graph;
  graph.nodes = {node(1, NodeType::PC), node(2, NodeType::Latency), node(3, NodeType::Router)};
  graph.connections = {{1, 1, 2, WireDirection::Outbound}, {2, 2, 3, WireDirection::Outbound}};
  editor.graph.replace(graph);
  ASSERT_TRUE(editor.startSimulation()) << editor.simulation.engine().stats().lastError;
  EXPECT_EQ(editor.monitor.pingTimeout(), 6500u);

  bool delayedReply = false;
  const auto end = SteadyClock::now() + 16s;
  while (!delayedReply && SteadyClock::now() < end) {
    std::this_thread::sleep_for(50ms);
    editor.monitor.poll();
    delayedReply = editor.monitor.readings().pingOnline && editor.monitor.readings().pingMs >= 3900.0f;
  }
  const MonitorReadings& readings = editor.monitor.readings();
  EXPECT_TRUE(delayedReply) << readings.statusMessage;
  EXPECT_LT(readings.pingMs, 5000.0f);
  EXPECT_TRUE(readings.statusMessage.empty()) << readings.statusMessage;
  EXPECT_GE(editor.simulation.engine().stats().delayed, 1u);
  editor.stopSimulation();
  EXPECT_EQ(editor.monitor.pingTimeout(), 1500u);
}

}  // namespace
}  // namespace rivulo

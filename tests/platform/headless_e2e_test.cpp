// `rivulo --headless` on real packets: the program runs inside namespace A of
// a fresh namespace pair and conditions the traffic between A and B.
// Tolerances allow for a shared two-core machine running sanitized builds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/platform/headless_process.h"
#include "tests/platform/namespace_pair.h"

namespace rivulo {
namespace {

using test::Effect;
using test::Headless;
using test::Launch;
using test::NamespacePair;
using test::parsePing;
using test::projectText;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HeadlessE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason = test::namespaceSkipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    net_ = std::make_unique<NamespacePair>();
    ASSERT_TRUE(net_->ok()) << net_->error();
    project_ = fs::temp_directory_path() / ("rivulo-e2e-" + std::to_string(getpid()) + ".lwv");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(project_, ec);
  }
  void writeProject(const std::vector<Effect>& out, const std::vector<Effect>& in) {
    // Written beside and renamed, as an editor saves: the watcher never
    // sees half a file.
    fs::path tmp = project_.string() + ".tmp";
    std::ofstream(tmp) << projectText(out, in);
    fs::rename(tmp, project_);
  }
  test::PingStats pingB(const std::string& options) {
    return parsePing(net_->in(net_->a(), "ping " + options + " " + NamespacePair::kAddrB).output);
  }
  bool ourRules() { return net_->in(net_->a(), "nft list tables").output.find("rivulo_") != std::string::npos; }
  // The table goes with the run; a killed run's is removed by its watcher
  // within moments.
  bool ourRulesGoneSoon() {
    for (int i = 0; i < 60 && ourRules(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !ourRules();
  }
  // A clean stop by SIGINT; the run's output.
  std::string stop(Headless& run) {
    run.signal(SIGINT);
    EXPECT_TRUE(run.exited(10000)) << "no exit within 10 s after SIGINT";
    EXPECT_EQ(run.exitCode(), 0) << run.output();
    EXPECT_FALSE(ourRules()) << "rules left after exit";
    return run.output();
  }
  std::unique_ptr<NamespacePair> net_;
  fs::path project_;
};

TEST_F(HeadlessE2E, LatencyInBothDirectionsAddsUp) {
  writeProject({{5, 100}}, {{5, 50}});
  Headless run(net_->a(), project_.string());
  ASSERT_TRUE(run.waitStarted()) << run.output();
  // -U: user-to-user times; the kernel's receive stamp is taken before an
  // arriving packet waits in our queue.
  auto p = pingB("-U -c 8 -i 0.2 -W 3");
  EXPECT_EQ(p.received, 8);
  EXPECT_GE(p.minMs, 148.0);
  EXPECT_LT(p.avgMs, 190.0);
  std::string out = stop(run);
  EXPECT_NE(out.find("CAPTURED IN"), std::string::npos);
  EXPECT_NE(out.find("final"), std::string::npos);
}

TEST_F(HeadlessE2E, RandomDropAndEveryNthDrop) {
  writeProject({{6, 30}}, {});
  {
    Headless run(net_->a(), project_.string(), "icmp");
    ASSERT_TRUE(run.waitStarted()) << run.output();
    auto p = pingB("-q -c 300 -i 0.005 -W 1");
    ASSERT_EQ(p.transmitted, 300);
    const double lost = 100.0 * (p.transmitted - p.received) / p.transmitted;
    EXPECT_GT(lost, 18.0);  // 30 % +- about three standard deviations
    EXPECT_LT(lost, 42.0);
    stop(run);
  }
  writeProject({{12, 3}}, {});
  {
    // Only echo requests leave A under "icmp", so the count is exact.
    Headless run(net_->a(), project_.string(), "icmp");
    ASSERT_TRUE(run.waitStarted()) << run.output();
    auto p = pingB("-q -c 30 -i 0.02 -W 1");
    EXPECT_EQ(p.transmitted, 30);
    EXPECT_EQ(p.received, 20);
    stop(run);
  }
}

TEST_F(HeadlessE2E, DuplicateEveryPacket) {
  writeProject({{11, 100}}, {});
  Headless run(net_->a(), project_.string());
  ASSERT_TRUE(run.waitStarted()) << run.output();
  auto p = pingB("-c 10 -i 0.1 -W 2");
  EXPECT_EQ(p.received, 10);
  EXPECT_GE(p.duplicates, 9);  // ping may quit before the last copy arrives
  stop(run);
}

TEST_F(HeadlessE2E, BlockOneDirectionOnly) {
  writeProject({}, {{17, 0}});
  Headless run(net_->a(), project_.string());
  ASSERT_TRUE(run.waitStarted()) << run.output();
  auto rxBefore = net_->in(net_->b(), "cat /sys/class/net/rvb*/statistics/rx_packets").output;
  auto p = pingB("-c 5 -i 0.1 -W 1");
  auto rxAfter = net_->in(net_->b(), "cat /sys/class/net/rvb*/statistics/rx_packets").output;
  EXPECT_EQ(p.received, 0);  // replies arriving at A are blocked
  EXPECT_GE(std::stol(rxAfter) - std::stol(rxBefore), 5) << "requests leaving A must still reach B";
  stop(run);
}

TEST_F(HeadlessE2E, ThrottleHoldsTcpToTheRate) {
  if (test::runCommand("command -v iperf3").exitCode != 0) GTEST_SKIP() << "needs iperf3";
  writeProject({{8, 100}}, {});  // 100 KB/s = 102400 bytes/s leaving A
  net_->in(net_->b(), "iperf3 -s -1 -D -p 5201");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Headless run(net_->a(), project_.string());
  ASSERT_TRUE(run.waitStarted()) << run.output();
  auto r = net_->in(net_->a(), std::string("timeout 20 iperf3 -c ") + NamespacePair::kAddrB +
                                   " -p 5201 -t 6 -O 2 -f k | grep receiver");
  double kbits = 0;
  std::sscanf(r.output.c_str() + std::min(r.output.size(), r.output.find("KBytes") + 6), " %lf", &kbits);
  const double ratio = kbits * 1000 / 8 / 102400.0;
  EXPECT_GT(ratio, 0.80) << r.output;
  EXPECT_LT(ratio, 1.05) << r.output;
  stop(run);
}

// Large TCP segments that are held (re-sent by us, cut to the MTU) or copied
// must arrive with valid checksums, or TCP would stall to nothing.
TEST_F(HeadlessE2E, TcpSurvivesHeldAndCopiedLargeSegments) {
  if (test::runCommand("command -v iperf3").exitCode != 0) GTEST_SKIP() << "needs iperf3";
  int port = 5210;
  auto mbits = [&](const std::string& extra) {
    const std::string p = std::to_string(port++);
    net_->in(net_->b(), "iperf3 -s -1 -D -p " + p);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto r = net_->in(net_->a(), std::string("timeout 20 iperf3 -c ") + NamespacePair::kAddrB + " -p " + p +
                                     " -t 3 -f m " + extra + " | grep receiver");
    size_t unit = r.output.find("Mbits/sec");
    if (unit == std::string::npos) return 0.0;
    size_t start = r.output.rfind(' ', unit - 2);
    return std::atof(r.output.c_str() + start + 1);
  };
  writeProject({{5, 20}}, {{11, 100}});
  Headless run(net_->a(), project_.string());
  ASSERT_TRUE(run.waitStarted()) << run.output();
  EXPECT_GT(mbits(""), 20.0) << "held leaving segments";
  EXPECT_GT(mbits("-R"), 20.0) << "copied arriving segments";
  std::string out = stop(run);
  EXPECT_EQ(out.find("DRIVER ERROR"), std::string::npos) << out;
}

TEST_F(HeadlessE2E, HoldAndBurstShapes) {
  writeProject({{9, 250}}, {});
  {
    Headless run(net_->a(), project_.string());
    ASSERT_TRUE(run.waitStarted()) << run.output();
    auto p = pingB("-c 4 -i 0.2 -W 2");
    EXPECT_EQ(p.received, 4);
    EXPECT_GE(p.minMs, 248.0);
    EXPECT_LT(p.maxMs, 320.0);
    stop(run);
  }
  writeProject({{10, 500}}, {});
  {
    // Echoes every 100 ms against 500 ms windows: the first of a window waits
    // about 500 ms, the last about 100 ms, and they leave together.
    Headless run(net_->a(), project_.string());
    ASSERT_TRUE(run.waitStarted()) << run.output();
    auto p = pingB("-c 12 -i 0.1 -W 2");
    EXPECT_EQ(p.received, 12);
    EXPECT_GT(p.maxMs, 380.0);
    EXPECT_LT(p.minMs, 200.0);
    EXPECT_LT(p.maxMs, 600.0);
    stop(run);
  }
}

TEST_F(HeadlessE2E, StopDeliversHeldPacketsAndRemovesRules) {
  // Leaving packets wait in our memory, arriving ones in the kernel's queue.
  for (bool arriving : {false, true}) {
    SCOPED_TRACE(arriving ? "arriving" : "leaving");
    if (arriving) {
      writeProject({}, {{5, 20000}});
    } else {
      writeProject({{5, 20000}}, {});
    }
    Headless run(net_->a(), project_.string());
    ASSERT_TRUE(run.waitStarted()) << run.output();
    EXPECT_TRUE(ourRules());
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      run.signal(SIGTERM);
    });
    const std::string from = arriving ? net_->b() : net_->a();
    const std::string to = arriving ? NamespacePair::kAddrA : NamespacePair::kAddrB;
    auto p = parsePing(net_->in(from, "ping -c 5 -i 0.1 -W 8 " + to).output);
    stopper.join();
    EXPECT_TRUE(run.exited(10000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(p.received, 5) << "held packets were not delivered on stop";
    EXPECT_LT(p.maxMs, 5000.0);
    EXPECT_FALSE(ourRules());
    EXPECT_NE(run.output().find("Simulation stopped. Held packets were flushed."), std::string::npos) << run.output();
  }
}

TEST_F(HeadlessE2E, KilledRunLeavesNothingBehindAndTrafficFlows) {
  writeProject({{5, 200}}, {});
  {
    Headless run(net_->a(), project_.string());
    ASSERT_TRUE(run.waitStarted()) << run.output();
    EXPECT_TRUE(ourRules());
    run.signal(SIGKILL);
    EXPECT_TRUE(run.exited(5000));
  }
  EXPECT_TRUE(ourRulesGoneSoon());
  auto p = pingB("-c 3 -i 0.2 -W 1");
  EXPECT_EQ(p.received, 3);
  EXPECT_LT(p.maxMs, 100.0);
  {
    Headless run(net_->a(), project_.string(), "true", 1.5);
    ASSERT_TRUE(run.waitStarted()) << run.output();
    EXPECT_TRUE(run.exited(10000));
    EXPECT_EQ(run.exitCode(), 0) << run.output();
  }
  EXPECT_FALSE(ourRules());
}

// Arriving packets that wait in the kernel queue when the program dies are
// let through by its watcher instead of being dropped with the queue.
TEST_F(HeadlessE2E, ArrivingPacketsHeldAtACrashAreDelivered) {
  writeProject({}, {{5, 8000}});
  Headless run(net_->a(), project_.string());
  ASSERT_TRUE(run.waitStarted()) << run.output();
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run.signal(SIGKILL);
  });
  // B's echo requests arrive at A and wait 8 s there.
  auto p = parsePing(net_->in(net_->b(), std::string("ping -c 3 -i 0.2 -W 10 ") + NamespacePair::kAddrA).output);
  killer.join();
  EXPECT_TRUE(run.exited(5000));
  EXPECT_EQ(p.received, 3) << "held packets were lost with the process";
  EXPECT_LT(p.maxMs, 5000.0) << "released at the crash, not after their delay";
  EXPECT_TRUE(ourRulesGoneSoon());
}

TEST_F(HeadlessE2E, SecondInstanceInTheSameNamespaceSaysWhy) {
  writeProject({{5, 100}}, {});
  Headless first(net_->a(), project_.string());
  ASSERT_TRUE(first.waitStarted()) << first.output();
  Headless second(net_->a(), project_.string(), "true", 2);
  EXPECT_TRUE(second.exited(10000));
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_NE(second.output().find("Could not start active simulation: Another Rivulo (or another program) already "
                                 "conditions traffic in this network namespace (queue 7311 is taken)."),
            std::string::npos)
      << second.output();
  // The first run is untouched by the attempt.
  EXPECT_TRUE(ourRules());
  auto p = pingB("-c 3 -i 0.2 -W 2");
  EXPECT_EQ(p.received, 3);
  EXPECT_GE(p.minMs, 95.0);
  stop(first);
}

// Datagrams larger than the link's MTU, held or copied (both re-sent by us)
// and UDP GSO sends: every datagram arrives as it would without us.
TEST_F(HeadlessE2E, LargeAndGsoDatagramsArriveWhenHeldOrCopied) {
  struct Case {
    const char* name;
    std::vector<Effect> out;
    bool ipv6;
    size_t size;
    size_t gso;
    int perSend;
    int count;
    int arrive;
  };
  const Case cases[] = {
      {"IPv4 4000 bytes, 30 ms", {{5, 30}}, false, 4000, 0, 1, 50, 50},
      {"IPv6 4000 bytes, 30 ms", {{5, 30}}, true, 4000, 0, 1, 50, 50},
      {"IPv4 4000 bytes, duplicated", {{11, 100}}, false, 4000, 0, 1, 50, 100},
      {"IPv6 4000 bytes, duplicated", {{11, 100}}, true, 4000, 0, 1, 50, 100},
      {"UDP GSO 10 kB sends, 30 ms", {{5, 30}}, false, 1000, 1000, 10, 500, 500},
      {"UDP GSO 10 kB sends over IPv6, duplicated", {{11, 100}}, true, 1000, 1000, 10, 500, 1000},
  };
  uint16_t port = 6100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeProject(c.out, {});
    Headless run(net_->a(), project_.string());
    ASSERT_TRUE(run.waitStarted()) << run.output();
    test::UdpReceiver receiver(net_->b(), c.ipv6, ++port, c.size);
    ASSERT_TRUE(receiver.ok());
    // Neighbours known first: a burst to an unresolved neighbour overflows
    // the kernel's small wait queue, with or without us.
    net_->in(net_->a(), std::string("ping -c1 -W1 ") + (c.ipv6 ? NamespacePair::kAddr6B : NamespacePair::kAddrB));
    const int sent = test::sendUdp(net_->a(), c.ipv6 ? NamespacePair::kAddr6B : NamespacePair::kAddrB, port, c.count,
                                   c.size, c.gso, c.perSend);
    ASSERT_EQ(sent, c.count);
    test::UdpTally tally = receiver.collect(1000, 10000);
    const std::string out = stop(run);
    EXPECT_EQ(tally.received, c.arrive) << out;
    EXPECT_EQ(tally.distinct, c.count);
    EXPECT_EQ(tally.wrongSize, 0);
    EXPECT_EQ(out.find("SEND FAILED"), std::string::npos) << out;
    EXPECT_NE(out.find("Simulation stopped. Held packets were flushed."), std::string::npos) << out;
  }
}

// Beyond 65,536 held leaving packets the rest pass unconditioned and the
// queue shows as full, as the kernel's queue does for arriving ones.
TEST_F(HeadlessE2E, HeldLeavingPacketsAreBounded) {
  writeProject({{9, 30000}}, {});
  Headless run(net_->a(), project_.string(), "udp");
  ASSERT_TRUE(run.waitStarted()) << run.output();
  test::UdpReceiver receiver(net_->b(), false, 6200, 64);
  ASSERT_TRUE(receiver.ok());
  const int count = 70000;
  ASSERT_EQ(test::sendUdp(net_->a(), NamespacePair::kAddrB, 6200, count, 64), count);
  test::UdpTally during = receiver.collect(1500, 10000);
  // Let a status line or two report the state.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  const std::string out = stop(run);
  EXPECT_GE(during.received, count - 65536) << out;
  EXPECT_LT(during.received, count) << "the held ones wait";
  EXPECT_NE(out.find("HELD QUEUE 65536  QUEUE FULL"), std::string::npos) << out;
}

// With file capabilities instead of root: a copy of the program given
// cap_net_admin and cap_net_raw, run as nobody.
TEST_F(HeadlessE2E, RunsAsAnUnprivilegedUserWithFileCapabilities) {
  if (!test::commandExists("setcap") || !test::commandExists("setpriv")) GTEST_SKIP() << "needs setcap and setpriv";
  const fs::path dir = fs::temp_directory_path() / ("rivulo-caps-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};
  const fs::path binary = dir / "rivulo";
  fs::copy_file(RIVULO_BINARY, binary, fs::copy_options::overwrite_existing);
  const fs::path project = dir / "caps.lwv";
  writeProject({{5, 100}}, {});
  fs::copy_file(project_, project, fs::copy_options::overwrite_existing);
  fs::permissions(project,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  auto set = test::runCommand("setcap cap_net_admin,cap_net_raw+ep " + test::shellQuote(binary.string()));
  if (set.exitCode != 0) GTEST_SKIP() << "this file system keeps no file capabilities: " << set.output;

  Launch launch;
  launch.binary = binary.string();
  launch.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all"};
  Headless run(net_->a(), project.string(), "true", 0, launch);
  ASSERT_TRUE(run.waitStarted()) << run.output();
  EXPECT_TRUE(ourRules());
  auto p = pingB("-c 4 -i 0.2 -W 2");
  EXPECT_EQ(p.received, 4);
  EXPECT_GE(p.minMs, 95.0);
  const std::string out = stop(run);
  EXPECT_EQ(out.find("DRIVER ERROR"), std::string::npos) << out;
  // Without the capabilities the same user is told what is missing.
  test::runCommand("setcap -r " + test::shellQuote(binary.string()));
  Headless plain(net_->a(), project.string(), "true", 1, launch);
  EXPECT_TRUE(plain.exited(10000));
  EXPECT_EQ(plain.exitCode(), 1);
  EXPECT_NE(plain.output().find("Access denied. Run Rivulo as root or give it CAP_NET_ADMIN."), std::string::npos)
      << plain.output();
}

// Held leaving packets go straight to their link only while nobody else has
// rules here; a firewall rule added during the run still stops them (within
// a second), as it does on their way back through the IP stack.
TEST_F(HeadlessE2E, AFirewallRuleAddedWhileRunningStillStopsHeldPackets) {
  writeProject({{5, 30}}, {});
  Headless run(net_->a(), project_.string(), "udp");
  ASSERT_TRUE(run.waitStarted()) << run.output();
  net_->in(net_->a(), std::string("ping -c1 -W1 ") + NamespacePair::kAddrB);
  auto arriving = [&](uint16_t port) {
    test::UdpReceiver receiver(net_->b(), false, port, 200);
    EXPECT_TRUE(receiver.ok());
    EXPECT_EQ(test::sendUdp(net_->a(), NamespacePair::kAddrB, port, 40, 200), 40);
    return receiver.collect(500, 5000).received;
  };
  EXPECT_EQ(arriving(6300), 40);
  const std::string firewall =
      "table inet firewall { chain out { type filter hook output priority 0; "
      "udp dport 6301 drop; }; }";
  ASSERT_EQ(net_->in(net_->a(), "echo \"" + firewall + "\" | nft -f -").exitCode, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(arriving(6301), 0) << "the firewall's drop rule was bypassed";
  EXPECT_EQ(arriving(6302), 40);
  // The IP stack refused exactly those: the firewall's drop.
  const std::string out = stop(run);
  EXPECT_NE(out.find("SEND FAILED 40\n"), std::string::npos) << out;
}

// Our nftables table and the rules of an iptables-legacy system live side
// by side: both see the traffic and neither removes the other's.
TEST_F(HeadlessE2E, WorksBesideIptablesLegacyRules) {
  if (!test::commandExists("iptables-legacy")) GTEST_SKIP() << "needs iptables-legacy";
  ASSERT_EQ(net_->in(net_->a(), "iptables-legacy -t mangle -A OUTPUT -p icmp -j ACCEPT").exitCode, 0);
  writeProject({{5, 100}}, {});
  Headless run(net_->a(), project_.string());
  ASSERT_TRUE(run.waitStarted()) << run.output();
  auto p = pingB("-c 3 -i 0.2 -W 2");
  EXPECT_EQ(p.received, 3);
  EXPECT_GE(p.minMs, 95.0);
  stop(run);
  const std::string legacy = net_->in(net_->a(),
                                      "iptables-legacy -t mangle -S OUTPUT; "
                                      "iptables-legacy -t mangle -L OUTPUT -v -x -n")
                                 .output;
  EXPECT_NE(legacy.find("-A OUTPUT -p icmp -j ACCEPT"), std::string::npos) << legacy;
  int packets = 0;
  std::sscanf(legacy.c_str() + std::min(legacy.size(), legacy.find("\n", legacy.find("pkts")) + 1), " %d", &packets);
  EXPECT_GE(packets, 3) << legacy;
}

TEST_F(HeadlessE2E, TcpFilterLeavesPingUntouched) {
  writeProject({{5, 200}}, {});
  Headless run(net_->a(), project_.string(), "tcp");
  ASSERT_TRUE(run.waitStarted()) << run.output();
  auto p = pingB("-c 4 -i 0.2 -W 2");
  EXPECT_EQ(p.received, 4);
  EXPECT_LT(p.maxMs, 100.0);
  std::string out = stop(run);
  EXPECT_NE(out.find("final ["), std::string::npos);
  EXPECT_NE(out.find("CAPTURED OUT 0 "), std::string::npos) << out;
}

TEST_F(HeadlessE2E, LoopbackIsConditionedOnlyWhenTheFilterNamesIt) {
  writeProject({{5, 100}}, {});
  auto pingLo = [&] { return parsePing(net_->in(net_->a(), "ping -c 3 -i 0.2 -W 2 127.0.0.1").output); };
  {
    Headless run(net_->a(), project_.string());
    ASSERT_TRUE(run.waitStarted()) << run.output();
    EXPECT_LT(pingLo().maxMs, 50.0);
    stop(run);
  }
  {
    Headless run(net_->a(), project_.string(), "loopback");
    ASSERT_TRUE(run.waitStarted()) << run.output();
    auto p = pingLo();
    EXPECT_EQ(p.received, 3);
    EXPECT_GE(p.minMs, 195.0);  // the echo and its reply both leave through lo
    EXPECT_LT(p.avgMs, 260.0);
    stop(run);
  }
}

TEST_F(HeadlessE2E, SavedChangeIsAppliedWithinASecond) {
  writeProject({{5, 10}}, {});
  Headless run(net_->a(), project_.string());
  ASSERT_TRUE(run.waitStarted()) << run.output();
  writeProject({{5, 200}}, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  auto p = pingB("-c 3 -i 0.2 -W 2");
  EXPECT_EQ(p.received, 3);
  EXPECT_GE(p.minMs, 195.0);
  std::string out = stop(run);
  EXPECT_NE(out.find("Reloaded"), std::string::npos) << out;
}

// A direction without effects is not queued: its packets pass in the
// kernel and are counted there. A saved change that arms it moves it to the
// queue, and disarming moves it back; every packet is counted exactly once
// throughout, whichever side counted it.
TEST_F(HeadlessE2E, DirectionsSwitchBetweenKernelCountingAndTheQueueCountingExactly) {
  constexpr size_t kSize = 100;  // UDP payload; 128 bytes of IPv4
  int out = 0, in = 0;
  auto exchange = [&](int leaving, int arriving, uint16_t port) {
    test::UdpReceiver atB(net_->b(), false, port, kSize);
    test::UdpReceiver atA(net_->a(), false, port + 1, kSize);
    ASSERT_TRUE(atB.ok() && atA.ok());
    ASSERT_EQ(test::sendUdp(net_->a(), NamespacePair::kAddrB, port, leaving, kSize), leaving);
    ASSERT_EQ(test::sendUdp(net_->b(), NamespacePair::kAddrA, port + 1, arriving, kSize), arriving);
    EXPECT_EQ(atB.collect(500, 5000).received, leaving);
    EXPECT_EQ(atA.collect(500, 5000).received, arriving);
    out += leaving;
    in += arriving;
  };
  auto transit = [&](uint16_t port) {
    ++out;
    return test::udpTransitMs(net_->a(), net_->b(), NamespacePair::kAddrB, port, kSize);
  };
  auto queued = [&](const char* chain) { return test::ourChain(net_->a(), chain).find("queue") != std::string::npos; };
  auto reloads = [](const std::string& output) {
    size_t n = 0;
    for (size_t at = output.find("Reloaded"); at != std::string::npos; at = output.find("Reloaded", at + 1)) ++n;
    return n;
  };
  auto reloaded = [&](Headless& run, size_t count) {
    for (int i = 0; i < 60 && reloads(run.output()) < count; ++i) std::this_thread::sleep_for(50ms);
    return reloads(run.output()) >= count;
  };

  writeProject({}, {});
  Headless run(net_->a(), project_.string(), "udp");
  ASSERT_TRUE(run.waitStarted()) << run.output();
  EXPECT_FALSE(queued("outbound"));
  EXPECT_FALSE(queued("inbound"));
  exchange(40, 30, 6300);
  EXPECT_LT(transit(6302), 25.0);

  writeProject({{5, 30}}, {});
  ASSERT_TRUE(reloaded(run, 1)) << run.output();
  EXPECT_TRUE(queued("outbound"));
  EXPECT_FALSE(queued("inbound")) << "the other direction stays in the kernel";
  exchange(20, 10, 6310);
  EXPECT_GE(transit(6312), 29.0);

  writeProject({}, {});
  ASSERT_TRUE(reloaded(run, 2)) << run.output();
  EXPECT_FALSE(queued("outbound"));
  exchange(40, 30, 6320);
  EXPECT_LT(transit(6322), 25.0);

  const std::string output = stop(run);
  const test::CapturedCounts counts = test::finalCounts(output);
  ASSERT_TRUE(counts.found) << output;
  EXPECT_EQ(counts.out, static_cast<unsigned long long>(out)) << output;
  EXPECT_EQ(counts.outBytes, out * (kSize + 28)) << output;
  EXPECT_EQ(counts.in, static_cast<unsigned long long>(in)) << output;
  EXPECT_EQ(counts.inBytes, in * (kSize + 28)) << output;
}

TEST_F(HeadlessE2E, LoadAndStartFailuresExitWithOne) {
  Headless missing(net_->a(), "/nonexistent/rivulo-e2e.lwv");
  EXPECT_TRUE(missing.exited(10000));
  EXPECT_EQ(missing.exitCode(), 1);
  EXPECT_NE(missing.output().find("Load failed"), std::string::npos) << missing.output();

  writeProject({{5, 10}}, {});
  Headless badFilter(net_->a(), project_.string(), "tcp and (");
  EXPECT_TRUE(badFilter.exited(10000));
  EXPECT_EQ(badFilter.exitCode(), 1);
  EXPECT_NE(badFilter.output().find("Could not start active simulation: Packet filter rejected: "), std::string::npos)
      << badFilter.output();
  EXPECT_FALSE(ourRules());

  if (test::runCommand("command -v setpriv").exitCode != 0) GTEST_SKIP() << "needs setpriv for the permission case";
  // uid 0 without CAP_NET_ADMIN (dropped from the bounding set before exec).
  auto r = net_->in(net_->a(), std::string("setpriv --bounding-set -net_admin ") + RIVULO_BINARY + " --headless " +
                                   project_.string() + " --seconds 1");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Access denied. Run Rivulo as root or give it CAP_NET_ADMIN."), std::string::npos)
      << r.output;
  EXPECT_FALSE(ourRules());
}

}  // namespace
}  // namespace rivulo

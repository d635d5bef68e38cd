// The monitor probe on Windows: loopback resolves and answers, a ping in
// flight gives way to a stop, and the interface rows are summed as the
// monitor counts them.
#include "platform/windows/ip_helper_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace rivulo {
namespace {

TEST(IpHelperProbe, ResolvesAndPingsLoopback) {
  std::unique_ptr<MonitorProbe> probe = makeIpHelperProbe();
  const ResolveResult resolved = probe->resolve("127.0.0.1");
  ASSERT_TRUE(resolved.ok);
  EXPECT_EQ(resolved.dotted, "127.0.0.1");
  EXPECT_FALSE(probe->resolve("no-such-host.invalid").ok);
  if (!probe->icmpAvailable()) GTEST_SKIP() << "no ICMP handle on this system";
  std::atomic<bool> stop{false};
  const PingResult ping = probe->ping(resolved.address, 2000, stop);
  if (!ping.online && ping.message.rfind("Ping error ", 0) == 0) {
    GTEST_SKIP() << "this system cannot send ICMP echoes here: " << ping.message;
  }
  EXPECT_TRUE(ping.online) << ping.message;
  EXPECT_GE(ping.pingMs, 0.0f);
  EXPECT_EQ(ping.message, "");
}

// An address nothing answers, so that the ping waits for its timeout unless
// a stop comes first. scripts/test.d/windows runs the tests in a network
// namespace of their own where RIVULO_SILENT_ADDRESS lies behind an
// interface that drops everything: the echo never leaves it.
TEST(IpHelperProbe, AStopEndsAPingInFlight) {
  const char* silent = std::getenv("RIVULO_SILENT_ADDRESS");
  if (silent == nullptr || silent[0] == '\0') {
    GTEST_SKIP() << "RIVULO_SILENT_ADDRESS is not set: no address here is sure to stay silent";
  }
  std::unique_ptr<MonitorProbe> probe = makeIpHelperProbe();
  if (!probe->icmpAvailable()) GTEST_SKIP() << "no ICMP handle on this system";
  const ResolveResult target = probe->resolve(silent);
  ASSERT_TRUE(target.ok);
  std::atomic<bool> stop{false};
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const PingResult ping = probe->ping(target.address, 30000, stop);
  const auto took = std::chrono::steady_clock::now() - started;
  stopper.join();
  EXPECT_FALSE(ping.online);
  EXPECT_GE(took, std::chrono::milliseconds(250)) << ping.message;
  EXPECT_LT(took, std::chrono::seconds(5)) << "the 30 s timeout was waited out";
  // The probe goes away with the echo still pending: nothing may hang or crash.
  probe.reset();
}

TEST(IpHelperProbe, CountsUpInterfacesOtherThanLoopbackAndTunnels) {
  const InterfaceRow rows[] = {
      {1, 6, 10, 1, 20, 2},       // Ethernet, up
      {1, 71, 100, 0, 200, 0},    // Wi-Fi, up
      {2, 6, 1000, 0, 1000, 0},   // Ethernet, down
      {1, 24, 5000, 0, 5000, 0},  // loopback
      {1, 131, 7000, 0, 7000, 0}  // tunnel
  };
  const InterfaceCounters counters = sumInterfaceRows(rows, std::size(rows));
  EXPECT_TRUE(counters.ok);
  EXPECT_EQ(counters.inPackets, 111u);
  EXPECT_EQ(counters.outPackets, 222u);
}

TEST(IpHelperProbe, ReadsTheInterfaceTable) {
  std::unique_ptr<MonitorProbe> probe = makeIpHelperProbe();
  EXPECT_TRUE(probe->readCounters().ok);
}

TEST(IpHelperProbe, FailureTexts) {
  EXPECT_EQ(pingFailureText(11010, true), "Request timed out");
  EXPECT_EQ(pingFailureText(11010, false), "Request timed out");
  EXPECT_EQ(pingFailureText(11003, true), "ICMP status 11003");
  EXPECT_EQ(pingFailureText(1231, false), "Ping error 1231");
}

}  // namespace
}  // namespace rivulo

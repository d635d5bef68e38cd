#include "simulation/simulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "tests/support/fake_packet_driver.h"

namespace rivulo {
namespace {

std::string shown(const Simulation& simulation) {
  char buffer[32] = {};
  formatSimulationTime(simulation.shownTime(), buffer, sizeof(buffer));
  return buffer;
}

class SimulationTest : public ::testing::Test {
 protected:
  std::shared_ptr<test::FakeNetwork> net = test::FakeNetwork::create();
  double now = 100.0;
  Simulation simulation{net->factory(), [this] { return now; }};
};

TEST(FilterChoice, EachChoiceIsOneFilterText) {
  struct Case {
    FilterMode mode;
    const char* custom;
    const char* text;
    const char* label;
  };
  const Case cases[] = {
      {FilterMode::All, "udp", "true", "All"},
      {FilterMode::Udp, "", "udp", "UDP"},
      {FilterMode::Tcp, "", "tcp", "TCP"},
      {FilterMode::Ip, "", "ip or ipv6", "IP"},
      {FilterMode::Inbound, "", "inbound", "Inbound"},
      {FilterMode::Outbound, "", "outbound", "Outbound"},
      {FilterMode::Custom, "tcp.DstPort == 443", "tcp.DstPort == 443", "Custom"},
      {FilterMode::Custom, "", "true", "Custom"},  // an empty custom filter takes every packet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(filterText(FilterChoice{c.mode, c.custom}), c.text);
    EXPECT_STREQ(filterModeLabel(c.mode), c.label);
  }
  EXPECT_EQ(filterTextOrAll(""), "true");
  EXPECT_EQ(filterTextOrAll("udp"), "udp");
}

TEST_F(SimulationTest, StartOpensThePipelineWithTheChosenFilterAndItsEffects) {
  simulation.setFilterChoice({FilterMode::Tcp, ""});
  ActiveEffects effects;
  effects.outbound.latencyMs = 40;
  ASSERT_TRUE(simulation.start(effects));
  EXPECT_TRUE(simulation.active());
  EXPECT_TRUE(simulation.engine().isPipelineActive());
  ASSERT_EQ(net->opens().size(), 1u);
  EXPECT_EQ(net->opens()[0].filter, "tcp");
  EXPECT_EQ(simulation.engine().currentEffects(), effects);

  // A second start while LIVE changes nothing.
  now += 5;
  EXPECT_TRUE(simulation.start({}));
  EXPECT_EQ(net->opens().size(), 1u);
  EXPECT_EQ(shown(simulation), "00:00:05");
  simulation.stop();
}

TEST_F(SimulationTest, TimerCountsWhileLiveAndPausesOnStop) {
  ASSERT_TRUE(simulation.start({}));
  EXPECT_EQ(shown(simulation), "00:00:00");
  now += 75.4;
  EXPECT_EQ(shown(simulation), "00:01:15");

  simulation.stop();
  EXPECT_FALSE(simulation.active());
  EXPECT_FALSE(simulation.engine().isRunning());
  now += 30;
  EXPECT_EQ(shown(simulation), "00:01:15");
  simulation.stop();  // stopping while IDLE keeps the paused time
  EXPECT_EQ(shown(simulation), "00:01:15");

  ASSERT_TRUE(simulation.start({}));
  EXPECT_EQ(shown(simulation), "00:00:00");
  simulation.stop();
}

TEST_F(SimulationTest, AFailedStartStaysIdleAndKeepsTheTimer) {
  ASSERT_TRUE(simulation.start({}));
  now += 42;
  simulation.stop();
  net->rejectFilter("tcp and", "position 8: expected a field or a value");
  simulation.setFilterChoice({FilterMode::Custom, "tcp and"});
  EXPECT_FALSE(simulation.start({}));
  EXPECT_FALSE(simulation.active());
  EXPECT_EQ(shown(simulation), "00:00:42");
  EXPECT_EQ(simulation.engine().stats().lastError, "Packet filter rejected: position 8: expected a field or a value");

  Simulation withoutDriver({}, {});
  EXPECT_FALSE(withoutDriver.start({}));
  EXPECT_EQ(withoutDriver.engine().stats().lastError, "NFQUEUE or nftables support was not found on this system.");
}

TEST(SimulationTime, Format) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "00:00:00"},       {75.4, "00:01:15"}, {3599.999, "00:59:59"}, {86400.0, "24:00:00"},
      {360000.0, "100:00:00"}, {-3.5, "00:00:00"}, {-1e300, "00:00:00"},
  };
  for (const Case& c : cases) {
    char buffer[32] = {};
    formatSimulationTime(c.seconds, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, c.text) << c.seconds;
  }
  // Truncated to the buffer; nothing written without one.
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  formatSimulationTime(75.4, small, sizeof(small));
  EXPECT_STREQ(small, "00:0");
  formatSimulationTime(75.4, small, 0);
  EXPECT_STREQ(small, "00:0");
  formatSimulationTime(75.4, nullptr, 32);
  // Absurd clocks do not crash the top bar.
  char big[32] = {};
  formatSimulationTime(1e300, big, sizeof(big));
  EXPECT_GT(std::strlen(big), 8u);
  formatSimulationTime(std::numeric_limits<double>::infinity(), big, sizeof(big));
  EXPECT_GT(std::strlen(big), 8u);
}

}  // namespace
}  // namespace rivulo

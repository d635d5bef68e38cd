/*
 * Tests the Simulation front end: how filter choices and scope choices become driver filter text
 * and driver scope, and the LIVE/IDLE start and stop cycle against a fake network. The test moves
 * a fake clock by hand, so the shown timer can be checked to the second. Start failures, from a
 * rejected filter, a refused scope or a failed open, leave the simulation idle. They also leave an
 * error text to read afterwards.
 */
#include "simulation/simulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "tests/support/driver_texts.h"
#include "tests/support/fake_packet_driver.h"

namespace rivulo {
namespace {

// Formats the shown time into a 32-byte buffer, the same call the top bar makes.
std::string shown(const Simulation& simulation) {
  char buffer[32] = {};
  formatSimulationTime(simulation.shownTime(), buffer, sizeof(buffer));
  return buffer;
}

// Every test gets a fresh fake network, and a clock that starts at 100 s and moves only when the
// test changes now.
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
  // An empty filter text falls back to the catch-all "true".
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
  // The second start still reports success. The timer counts from the first start, so 5 s have
  // passed.
  EXPECT_TRUE(simulation.start({}));
  EXPECT_EQ(net->opens().size(), 1u);
  EXPECT_EQ(shown(simulation), "00:00:05");
  simulation.stop();
}

TEST_F(SimulationTest, TimerCountsWhileLiveAndPausesOnStop) {
  ASSERT_TRUE(simulation.start({}));
  EXPECT_EQ(shown(simulation), "00:00:00");
  now += 75.4;
  // 75.4 s shows as 00:01:15; fractions of a second are cut off, not rounded.
  EXPECT_EQ(shown(simulation), "00:01:15");

  simulation.stop();
  EXPECT_FALSE(simulation.active());
  EXPECT_FALSE(simulation.engine().isRunning());
  now += 30;
  EXPECT_EQ(shown(simulation), "00:01:15");
  simulation.stop();  // stopping while IDLE keeps the paused time
  EXPECT_EQ(shown(simulation), "00:01:15");

  ASSERT_TRUE(simulation.start({}));
  // A new start sets the timer back to zero.
  EXPECT_EQ(shown(simulation), "00:00:00");
  simulation.stop();
}

TEST_F(SimulationTest, AFailedStartStaysIdleAndKeepsTheTimer) {
  ASSERT_TRUE(simulation.start({}));
  now += 42;
  simulation.stop();
  // The fake refuses only this exact filter text. The expected error wording depends on the
  // platform's driver.
  net->rejectFilter("tcp and", "position 8: expected a field or a value");
  simulation.setFilterChoice({FilterMode::Custom, "tcp and"});
  EXPECT_FALSE(simulation.start({}));
  EXPECT_FALSE(simulation.active());
  // The timer still shows the 42 s of the last run that went LIVE.
  EXPECT_EQ(shown(simulation), "00:00:42");
  EXPECT_EQ(simulation.engine().stats().lastError, test::filterRejectedText("position 8: expected a field or a value"));

  // With no driver factory there is nothing to open, so start fails with the no-driver text.
  Simulation withoutDriver({}, {});
  EXPECT_FALSE(withoutDriver.start({}));
  EXPECT_EQ(withoutDriver.engine().stats().lastError, test::kNoDriverText);
}

TEST(SimulationScope, EachChoiceIsOneDriverScopeAndText) {
  using Kind = SimulationScope::Kind;
  struct Case {
    const char* word;
    SimulationScope scope;
    const char* label;
    DriverScope driver;
    const char* text;
    bool refused;
  };
  // Routed and Both need an interface name. With an empty name, scopeProblem is not empty and
  // start is refused.
  const Case cases[] = {
      // The interface of a machine-only scope is kept for later but not used.
      {"machine", {Kind::Machine, "wlan0"}, "This machine", {true, ""}, "This machine", false},
      {"gateway",
       {Kind::RoutedDevices, "wlan0"},
       "Routed devices",
       {false, "wlan0"},
       "Routed devices via wlan0",
       false},
      {"both", {Kind::Both, "usb0"}, "Both", {true, "usb0"}, "This machine and routed devices via usb0", false},
      {"gateway", {Kind::RoutedDevices, ""}, "Routed devices", {false, ""}, "Routed devices", true},
      {"both", {Kind::Both, ""}, "Both", {true, ""}, "This machine and routed devices", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(scopeKindLabel(c.scope.kind), c.label);
    EXPECT_EQ(driverScope(c.scope), c.driver);
    EXPECT_EQ(scopeText(c.scope), c.text);
    EXPECT_EQ(scopeProblem(c.scope).empty(), !c.refused);
    Kind parsed{};
    ASSERT_TRUE(parseScopeKind(c.word, parsed));
    EXPECT_EQ(parsed, c.scope.kind);
    if (!c.refused) {
      // For a scope that start accepts, formatting the driver scope gives the same text as
      // formatting the choice.
      EXPECT_EQ(scopeText(driverScope(c.scope)), c.text);
    }
  }
  Kind parsed{};
  // Only the words in the table parse, so "routed" and the empty word are both rejected.
  EXPECT_FALSE(parseScopeKind("routed", parsed));
  EXPECT_FALSE(parseScopeKind("", parsed));
}

TEST_F(SimulationTest, StartOpensTheDriverWithTheChosenScope) {
  simulation.setScope({SimulationScope::Kind::RoutedDevices, ""});
  // The refusal happens before the driver is asked: startError explains it and no open is
  // recorded.
  EXPECT_FALSE(simulation.start({}));
  EXPECT_EQ(simulation.startError(), "Choose the interface the routed devices are on (SCOPE) before starting.");
  EXPECT_TRUE(net->opens().empty()) << "nothing is opened without a side to condition";

  simulation.setScope({SimulationScope::Kind::RoutedDevices, "wlan0"});
  ASSERT_TRUE(simulation.start({}));
  ASSERT_EQ(net->opens().size(), 1u);
  EXPECT_EQ(net->opens()[0].params.scope, (DriverScope{false, "wlan0"}));
  // The running engine reports the scope it was opened with.
  EXPECT_EQ(simulation.engine().stats().scope, (DriverScope{false, "wlan0"}));
  // A new choice applies from the next start.
  simulation.setScope({});
  EXPECT_EQ(simulation.engine().stats().scope, (DriverScope{false, "wlan0"}));
  simulation.stop();

  // From now on every open fails. The driver's own message becomes the start error as it is.
  net->failOpen({DriverErrorKind::NotReady, 0, "There is no network interface named wlan0 on this machine."});
  simulation.setScope({SimulationScope::Kind::Both, "wlan0"});
  EXPECT_FALSE(simulation.start({}));
  EXPECT_EQ(simulation.startError(), "There is no network interface named wlan0 on this machine.");
}

TEST(SimulationTime, Format) {
  struct Case {
    double seconds;
    const char* text;
  };
  // The hours do not wrap at 24 and can grow past two digits. Negative times show as zero.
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
  // Four characters and a NUL fit in five bytes, so the text is cut to "00:0".
  EXPECT_STREQ(small, "00:0");
  // A size of zero leaves the buffer untouched, and a null buffer is not written at all.
  formatSimulationTime(75.4, small, 0);
  EXPECT_STREQ(small, "00:0");
  formatSimulationTime(75.4, nullptr, 32);
  // Absurd clocks do not crash the top bar.
  char big[32] = {};
  // The two huge values still give more than eight characters and do not crash.
  formatSimulationTime(1e300, big, sizeof(big));
  EXPECT_GT(std::strlen(big), 8u);
  formatSimulationTime(std::numeric_limits<double>::infinity(), big, sizeof(big));
  EXPECT_GT(std::strlen(big), 8u);
}

}  // namespace
}  // namespace rivulo

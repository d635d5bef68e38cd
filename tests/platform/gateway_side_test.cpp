// What a start in gateway mode checks before it installs anything: the
// interface name and the forwarding switches. No root needed.
#include "platform/linux/gateway_side.h"

#include <gtest/gtest.h>

namespace rivulo {
namespace {

TEST(GatewaySide, InterfaceNamesFollowTheKernelsRules) {
  struct Case {
    const char* name;
    // An empty problem string means the name is accepted; otherwise it is the exact message shown
    // to the user.
    const char* problem;
  };
  // Sixteen characters is one too many, since the kernel's name limit counts the terminating NUL.
  // Dots alone, slashes, colons and spaces are rejected even when short.
  const Case cases[] = {
      {"wlan0", ""},
      {"enp3s0.100", ""},
      {"usb0", ""},
      {"", "No interface was named for the routed devices."},
      {"abcdefghijklmnop", "'abcdefghijklmnop' is too long for a network interface name."},
      {"..", "'..' is not a network interface name."},
      {"../../../etc", "'../../../etc' is not a network interface name."},
      {"eth0:1", "'eth0:1' is not a network interface name."},
      {"wlan 0", "'wlan 0' is not a network interface name."},
  };
  for (const Case& c : cases) EXPECT_EQ(interfaceNameProblem(c.name), c.problem) << c.name;
  // The sysctl key uses dots as separators, so a dot inside the interface name becomes a slash:
  // "enp3s0.100" turns into "enp3s0/100".
  EXPECT_EQ(sysctlInterfaceKey("ipv4", "enp3s0.100", "forwarding"), "net.ipv4.conf.enp3s0/100.forwarding");
}

TEST(GatewaySide, ForwardingOffSaysWhatToRun) {
  // Every failing message ends with this same IPv6 hint.
  const std::string both = " (and sysctl net.ipv6.conf.all.forwarding=1 for IPv6), then start again.";
  struct Case {
    const char* what;
    // The labels give the three switches in order: IPv4 global, IPv4 for the interface, IPv6.
    // Unset means the switch could not be read.
    ForwardingState state;
    std::string problem;
  };
  // Either IPv4 or IPv6 on is enough. An unreadable switch only counts as off when the global one
  // is unreadable too. The hint names the first IPv4 switch that is off.
  const Case cases[] = {
      {"all on", {true, true, true}, ""},
      {"IPv4 only, as a shared connection has it", {true, true, false}, ""},
      {"IPv6 only", {false, false, true}, ""},
      {"all off",
       {false, false, false},
       "Forwarding is off for wlan0, so no device is routed through this machine: run sysctl "
       "net.ipv4.ip_forward=1" +
           both},
      {"on globally, off for the interface",
       {true, false, false},
       "Forwarding is off for wlan0, so no device is routed through this machine: run sysctl "
       "net.ipv4.conf.wlan0.forwarding=1" +
           both},
      {"only the global switch readable", {true, std::nullopt, std::nullopt}, ""},
      {"nothing readable",
       {},
       "Forwarding is off for wlan0, so no device is routed through this machine: run sysctl "
       "net.ipv4.ip_forward=1" +
           both},
  };
  for (const Case& c : cases) EXPECT_EQ(forwardingProblem("wlan0", c.state), c.problem) << c.what;
}

}  // namespace
}  // namespace rivulo

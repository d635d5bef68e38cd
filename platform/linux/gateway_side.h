#pragma once
// The side of this machine that routed devices are on: whether the name is
// an interface here, and whether the kernel forwards their packets at all.
// Rivulo never turns forwarding on itself; it says what to run instead.
#include <optional>
#include <string>

#include "engine/packet_driver.h"

namespace rivulo {

// The forwarding switches that matter for devices behind one interface, as
// read from /proc/sys/net of this network namespace; nothing when unreadable.
struct ForwardingState {
  std::optional<bool> ipv4All;        // net.ipv4.ip_forward
  std::optional<bool> ipv4Interface;  // net.ipv4.conf.<iface>.forwarding: what the kernel checks
  std::optional<bool> ipv6All;        // net.ipv6.conf.all.forwarding: what the kernel checks
};

// Why `name` cannot be an interface name (the kernel's own rules), or "".
std::string interfaceNameProblem(const std::string& name);

// The sysctl key for an interface's setting: dots in the name become
// slashes, as sysctl(8) wants them.
std::string sysctlInterfaceKey(const std::string& family, const std::string& name, const std::string& setting);

// The one line that says forwarding is off and what to run, or "" when at
// least one IP version is forwarded for the devices behind `name`.
std::string forwardingProblem(const std::string& name, const ForwardingState& state);

ForwardingState readForwardingState(const std::string& name);

// Everything above for a routed scope: NotReady with the message, or none.
DriverError checkGatewaySide(const std::string& name);

}  // namespace rivulo

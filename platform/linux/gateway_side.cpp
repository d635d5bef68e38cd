/*
 * Checks whether a named interface can serve routed devices. The name must follow the kernel's
 * rules, exist and not be loopback, and the kernel must forward IPv4 or IPv6 for it.
 * readForwardingState gathers the /proc/sys switches, and forwardingProblem turns them into one
 * message naming the sysctl to run. checkGatewaySide chains these checks and returns the first
 * failure as NotReady, or an empty error.
 */
#include "platform/linux/gateway_side.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

#include "platform/linux/unique_fd.h"

namespace rivulo {

namespace {

// A /proc/sys switch: "0" or "1" and a newline; at most a few bytes are read.
std::optional<bool> readSwitch(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link at the path; a failed open or read, or text not starting
  // with a digit, gives nullopt.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  char buf[16];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n <= 0 || !std::isdigit(static_cast<unsigned char>(buf[0]))) return std::nullopt;
  // Any leading digit other than 0 counts as on, so "1\n" gives true.
  return buf[0] != '0';
}

}  // namespace

std::string interfaceNameProblem(const std::string& name) {
  const std::string quoted = "'" + name + "'";
  if (name.empty()) return "No interface was named for the routed devices.";
  // IF_NAMESIZE counts the terminating null, so 15 characters is the longest name accepted here.
  if (name.size() >= IF_NAMESIZE) return quoted + " is too long for a network interface name.";
  if (name == "." || name == "..") return quoted + " is not a network interface name.";
  for (char c : name) {
    if (c == '/' || c == ':' || std::isspace(static_cast<unsigned char>(c)) ||
        !std::isprint(static_cast<unsigned char>(c)))
      return quoted + " is not a network interface name.";
  }
  return {};
}

std::string sysctlInterfaceKey(const std::string& family, const std::string& name, const std::string& setting) {
  std::string shown = name;
  // For example, eth0.10 gives net.ipv4.conf.eth0/10.forwarding.
  for (char& c : shown)
    if (c == '.') c = '/';
  return "net." + family + ".conf." + shown + "." + setting;
}

std::string forwardingProblem(const std::string& name, const ForwardingState& state) {
  // The kernel forwards an IPv4 packet when its arriving interface allows
  // it, and IPv6 when the global switch does.
  const bool ipv4 = state.ipv4Interface.value_or(state.ipv4All.value_or(false));
  const bool ipv6 = state.ipv6All.value_or(false);
  if (ipv4 || ipv6) return {};
  // ip_forward sets every interface, but only when it changes.
  const std::string ipv4Command = state.ipv4All.value_or(false)
                                      ? "sysctl " + sysctlInterfaceKey("ipv4", name, "forwarding") + "=1"
                                      : std::string("sysctl net.ipv4.ip_forward=1");
  return "Forwarding is off for " + name + ", so no device is routed through this machine: run " + ipv4Command +
         " (and sysctl net.ipv6.conf.all.forwarding=1 for IPv6), then start again.";
}

ForwardingState readForwardingState(const std::string& name) {
  ForwardingState state;
  state.ipv4All = readSwitch("/proc/sys/net/ipv4/ip_forward");
  state.ipv6All = readSwitch("/proc/sys/net/ipv6/conf/all/forwarding");
  // The name becomes part of a /proc path, so it is checked first; an invalid one leaves
  // ipv4Interface empty.
  if (interfaceNameProblem(name).empty())
    state.ipv4Interface = readSwitch("/proc/sys/net/ipv4/conf/" + name + "/forwarding");
  return state;
}

DriverError checkGatewaySide(const std::string& name) {
  auto notReady = [](std::string message) { return DriverError{DriverErrorKind::NotReady, 0, std::move(message)}; };
  if (std::string problem = interfaceNameProblem(name); !problem.empty()) return notReady(problem);
  const unsigned index = if_nametoindex(name.c_str());
  if (index == 0) return notReady("There is no network interface named " + name + " on this machine.");
  UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // Without a probe socket the loopback check is skipped rather than failing the whole check.
  if (probe) {
    ifreq request{};
    // At most 15 bytes are copied, and the zeroed request keeps the name null-terminated.
    name.copy(request.ifr_name, IF_NAMESIZE - 1);
    if (::ioctl(probe.get(), SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK))
      return notReady(name + " is the loopback interface: no device is routed through it.");
  }
  if (std::string problem = forwardingProblem(name, readForwardingState(name)); !problem.empty())
    return notReady(problem);
  return {};
}

}  // namespace rivulo

#pragma once
// Two network namespaces joined by a veth pair, made for one test and
// deleted with it (also when the test fails). Everything the real packet
// driver does happens inside them; the machine's own namespace is never
// touched.
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace rivulo::test {

// Why namespace tests cannot run here, or "" when they can.
std::string namespaceSkipReason();

class NamespacePair {
 public:
  // a: 10.77.0.1 / fd77::1 on veth "a side"; b: 10.77.0.2 / fd77::2.
  NamespacePair();
  ~NamespacePair();
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  static constexpr const char* kAddrA = "10.77.0.1";
  static constexpr const char* kAddrB = "10.77.0.2";
  static constexpr const char* kAddr6A = "fd77::1";
  static constexpr const char* kAddr6B = "fd77::2";

  // Runs a command inside namespace `ns`.
  CommandResult in(const std::string& ns, const std::string& command) const;

 private:
  std::string a_, b_;
  bool ok_ = false;
  std::string error_;
};

// Three namespaces in a row, as a phone behind a hotspot and a server
// beyond it: device — gateway — server, joined by two veth pairs. The device
// and the server route through the gateway, which forwards (forwarding is
// on in the gateway's namespace only). Deleted with the object.
class RoutedNamespaces {
 public:
  RoutedNamespaces();
  ~RoutedNamespaces();
  RoutedNamespaces(const RoutedNamespaces&) = delete;
  RoutedNamespaces& operator=(const RoutedNamespaces&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& device() const { return device_; }
  const std::string& gateway() const { return gateway_; }
  const std::string& server() const { return server_; }
  // The gateway's interfaces: toward the device (the side the routed
  // devices are on) and toward the server.
  const std::string& deviceSide() const { return deviceSide_; }
  const std::string& serverSide() const { return serverSide_; }
  static constexpr const char* kDevice = "10.78.1.2";
  static constexpr const char* kGatewayDeviceSide = "10.78.1.1";
  static constexpr const char* kGatewayServerSide = "10.78.2.1";
  static constexpr const char* kServer = "10.78.2.2";
  static constexpr const char* kDevice6 = "fd78:1::2";
  static constexpr const char* kServer6 = "fd78:2::2";

  CommandResult in(const std::string& ns, const std::string& command) const;
  // Forwarding of both IP versions in the gateway's namespace.
  bool setForwarding(bool on) const;

 private:
  std::string device_, gateway_, server_;
  std::string deviceSide_, serverSide_;
  bool ok_ = false;
  std::string error_;
};

// A socket of this test process that lives in network namespace `ns`
// (made on a thread that joined it), or -1.
int socketIn(const std::string& ns, int family, int type, int protocol = 0);

// Counted UDP between two namespaces: every datagram carries its number
// (at the start of each `datagramSize` bytes, so a GSO send numbers each
// datagram it becomes).
struct UdpTally {
  int received = 0;  // datagrams, copies included
  int distinct = 0;  // different numbers among them
  int wrongSize = 0;
};
// Sends `count` datagrams of `size` bytes from `fromNs` to address:port; with
// `gsoSize` they go as sends of `gsoSize * perSend` bytes that the kernel
// cuts (UDP GSO). Returns the number of datagrams handed to the kernel.
int sendUdp(const std::string& fromNs, const std::string& address, uint16_t port, int count, size_t size,
            size_t gsoSize = 0, int perSend = 1);

// A bound UDP socket in a namespace that tallies what arrives.
class UdpReceiver {
 public:
  UdpReceiver(const std::string& ns, bool ipv6, uint16_t port, size_t datagramSize);
  ~UdpReceiver();
  bool ok() const { return fd_ >= 0; }
  // Reads until nothing arrived for `quietMs` or `maxMs` passed.
  UdpTally collect(int quietMs, int maxMs);
  // When the first datagram came, in milliseconds after `since`; -1 for none.
  double firstArrivalMs(std::chrono::steady_clock::time_point since) const;

 private:
  int fd_ = -1;
  std::chrono::steady_clock::time_point firstArrival_{};
  size_t size_;
  UdpTally tally_;
  std::vector<bool> seen_;
};

// How long one UDP datagram of `size` bytes from `fromNs` takes to reach a
// socket bound to `port` in `toNs` (milliseconds), or -1 when it does not
// arrive within three seconds.
double udpTransitMs(const std::string& fromNs, const std::string& toNs, const std::string& address, uint16_t port,
                    size_t size);

// ping statistics parsed from iputils output.
struct PingStats {
  int transmitted = 0;
  int received = 0;
  int duplicates = 0;
  double minMs = 0, avgMs = 0, maxMs = 0;
};
PingStats parsePing(const std::string& output);

}  // namespace rivulo::test

#pragma once
// Leaving packets that go straight to their link through a packet socket
// with a virtio-net header, instead of through the IP stack again: a large
// TCP segment stays one segment (the card or the kernel cuts it where it
// leaves) and a checksum the card was to finish is left to it. Only where
// the IP stack would do nothing more to them on their way out: a next hop
// whose link address is known, no IPsec, and no netfilter rules but ours
// (no firewall, address translation or connection tracking that a second
// pass would have met; see NextHops). Everything else goes through
// RawResend.
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/packet_driver.h"
#include "platform/linux/errno_error.h"
#include "platform/linux/next_hop.h"
#include "platform/linux/unique_fd.h"

namespace rivulo {

// The kernel's struct virtio_net_hdr, whose header C++ cannot read (it names
// a member `class`). Fields little-endian.
struct VirtioNetHeader {
  uint8_t flags = 0;
  uint8_t gsoType = 0;
  uint16_t headerLength = 0;
  uint16_t gsoSize = 0;
  uint16_t checksumStart = 0;
  uint16_t checksumOffset = 0;
};
static_assert(sizeof(VirtioNetHeader) == 10);
inline constexpr uint8_t kVirtioNeedsChecksum = 1;
inline constexpr uint8_t kVirtioGsoTcp4 = 1;
inline constexpr uint8_t kVirtioGsoTcp6 = 4;
inline constexpr uint8_t kVirtioGsoEcn = 0x80;

// The virtio-net header for an IP packet sent after a link header of
// `linkLength` bytes on a link of `mtu`: its checksum left to the card when
// `unfinished`, a TCP segment longer than the MTU cut by the kernel. False
// when the packet cannot go this way (a longer packet that is no TCP, a
// checksum of another protocol, IPv6 extension headers in the way).
bool virtioHeaderFor(const uint8_t* packet, size_t length, size_t mtu, bool unfinished, size_t linkLength,
                     VirtioNetHeader& header);

class PacketResend {
 public:
  // `ownTable`: the nftables table whose rules are ours.
  explicit PacketResend(const std::string& ownTable);
  bool usable() const { return static_cast<bool>(socket_); }
  // Queues the packet when it can go this way; false leaves it to the caller.
  // `mark`: the packet's mark, which routing may follow.
  bool add(const uint8_t* data, size_t length, uint32_t interfaceIndex, uint32_t mark, size_t mtu, bool unfinished);
  bool pending() const { return !messages_.empty(); }
  void flush();
  size_t takeFailed(DriverError& error) { return failed_.take(error); }
  // Forgets what it knows of next hops.
  void forgetNextHops() { hops_.clear(); }

 private:
  static constexpr size_t kMaxMessages = 64;
  struct Message {
    VirtioNetHeader header{};
    uint8_t link[14] = {};  // the Ethernet header
    sockaddr_ll to{};
    iovec parts[3]{};
  };
  UniqueFd socket_;
  NextHops hops_;
  std::vector<Message> messages_;
  std::vector<mmsghdr> headers_;
  FailedSends failed_;
};

}  // namespace rivulo

#pragma once
// Packets that left the kernel queue go back out through raw sockets that
// carry our mark (which our rules let by): each cut to the MTU of the
// interface it leaves by, fragmented where IP allows it, pinned to that
// interface, and handed to the kernel in one sendmmsg per socket and batch.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/packet_driver.h"
#include "platform/linux/errno_error.h"

namespace rivulo {

// How one packet goes back out.
struct ResendWay {
  bool unfinished = false;  // its checksum left to the card, or a GSO packet: always cut
  bool pinned = false;      // it must leave by address.interfaceIndex
  size_t mtu = 65535;       // what the link it leaves by carries
};

// One batch of re-sends, used by one thread at a time.
class RawResend {
 public:
  // Where a re-send goes and through which interface: what one message of a
  // sendmmsg needs besides the bytes.
  struct Target {
    int family = 0;  // AF_INET, AF_INET6, or 0 when the bytes are no IP packet
    sockaddr_in to4{};
    sockaddr_in6 to6{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    size_t controlLength = 0;
  };

  // The raw sockets of each family (-1: none) and the source of IPv6
  // fragment identifications, shared by every batch of a driver.
  RawResend(int ipv4Socket, int ipv6Socket, std::atomic<uint32_t>& fragmentIds)
      : ipv4_(ipv4Socket), ipv6_(ipv6Socket), fragmentIds_(fragmentIds) {}

  // Queues one packet; false, with the reason in `error`, when it cannot be
  // sent at all.
  bool add(const uint8_t* data, size_t length, const PacketAddress& address, const ResendWay& way, DriverError& error);
  // Sends everything queued. A packet of which a piece could not be sent
  // counts as failed (see takeFailed).
  void flush();
  bool pending() const { return !pieces_.empty(); }
  // Packets that failed since the last call, and the last reason.
  size_t takeFailed(DriverError& error) { return failed_.take(error); }

 private:
  // Pieces in one batch: a few large segments' worth.
  static constexpr size_t kMaxPieces = 512;
  struct Piece {
    const uint8_t* data;  // the caller's bytes, or nullptr: at `offset` in cut_
    size_t offset;
    size_t length;
    size_t target;
    uint64_t packet;
    int fd;
  };
  int ipv4_;
  int ipv6_;
  std::atomic<uint32_t>& fragmentIds_;
  std::vector<Piece> pieces_;
  std::vector<uint8_t> cut_;
  std::vector<Target> targets_;
  std::vector<iovec> iov_;
  std::vector<mmsghdr> messages_;
  uint64_t packets_ = 0;
  uint64_t lastFailed_ = 0;
  FailedSends failed_;
};

}  // namespace rivulo

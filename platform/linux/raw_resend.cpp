/*
 * Batches raw-socket re-sends. add turns each packet into a Target, the destination from its IP
 * header plus an optional interface-pinning control message, and picks the socket of its family.
 * It then queues either the caller's bytes as they are, when they fit, or copies in cut_ of what
 * forEachWirePacket cuts. flush builds one message per piece, sends runs sharing a socket with
 * sendmmsg and notes failures per packet. Uncut pieces point at the caller's bytes, which must
 * stay valid until the flush that sends them; add may flush by itself.
 */
#include "platform/linux/raw_resend.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/errno_error.h"
#include "platform/linux/packet_segment.h"

namespace rivulo {

namespace {

// The one control message of a re-send: the interface it must leave by.
template <typename Info>
void setPacketInfo(RawResend::Target& t, int level, int type, const Info& info) {
  // A local msghdr lets the CMSG macros lay one header out in t.control, which is sized for the
  // larger in6_pktinfo.
  msghdr msg{};
  msg.msg_control = t.control;
  msg.msg_controllen = CMSG_SPACE(sizeof(Info));
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = level;
  c->cmsg_type = type;
  c->cmsg_len = CMSG_LEN(sizeof(Info));
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  t.controlLength = CMSG_SPACE(sizeof(Info));
}

RawResend::Target rawTarget(const uint8_t* data, size_t length, const PacketAddress& address, bool pinInterface) {
  RawResend::Target t;
  // Version is the high nibble; the destination sits at offset 16 of an IPv4 header and 24 of an
  // IPv6 one, hence the minimum lengths 20 and 40. Anything else leaves family 0.
  const uint8_t version = length > 0 ? data[0] >> 4 : 0;
  if (version == 4 && length >= 20) {
    t.family = AF_INET;
    t.to4.sin_family = AF_INET;
    std::memcpy(&t.to4.sin_addr, data + 16, 4);
    if (pinInterface) {
      in_pktinfo info{};
      info.ipi_ifindex = static_cast<int>(address.interfaceIndex);
      setPacketInfo(t, IPPROTO_IP, IP_PKTINFO, info);
    }
  } else if (version == 6 && length >= 40) {
    t.family = AF_INET6;
    t.to6.sin6_family = AF_INET6;
    std::memcpy(&t.to6.sin6_addr, data + 24, 16);
    // A link-local destination needs an interface to be reached, so the scope is set even when the
    // packet is not pinned.
    if (IN6_IS_ADDR_LINKLOCAL(&t.to6.sin6_addr) || IN6_IS_ADDR_MC_LINKLOCAL(&t.to6.sin6_addr))
      t.to6.sin6_scope_id = address.interfaceIndex;
    if (pinInterface) {
      in6_pktinfo info{};
      info.ipi6_ifindex = address.interfaceIndex;
      setPacketInfo(t, IPPROTO_IPV6, IPV6_PKTINFO, info);
    }
  }
  return t;
}

// Points `msg` at the target's address and control data.
void aim(msghdr& msg, RawResend::Target& t) {
  if (t.family == AF_INET) {
    msg.msg_name = &t.to4;
    msg.msg_namelen = sizeof t.to4;
  } else {
    msg.msg_name = &t.to6;
    msg.msg_namelen = sizeof t.to6;
  }
  msg.msg_control = t.controlLength ? t.control : nullptr;
  msg.msg_controllen = t.controlLength;
}

}  // namespace

bool RawResend::add(const uint8_t* data, size_t length, const PacketAddress& address, const ResendWay& way,
                    DriverError& error) {
  const Target target = rawTarget(data, length, address, way.pinned);
  const int fd = target.family == AF_INET ? ipv4_ : target.family == AF_INET6 ? ipv6_ : -1;
  if (fd < 0) {
    error = {DriverErrorKind::Other, static_cast<uint32_t>(EAFNOSUPPORT), "packet family"};
    return false;
  }
  // Numbering packets lets flush count a packet once however many of its pieces fail.
  const uint64_t packet = ++packets_;
  targets_.push_back(target);
  const size_t t = targets_.size() - 1;
  if (!way.unfinished && length <= way.mtu) {
    pieces_.push_back({data, 0, length, t, packet, fd});
  } else {
    const size_t first = pieces_.size();
    // Each cut draws a fresh fragment id from the counter shared by every batch.
    const WireCut cut = forEachWirePacket(data, length, way.mtu, way.unfinished, fragmentIds_.fetch_add(1),
                                          [&](const uint8_t* piece, size_t size) {
                                            pieces_.push_back({nullptr, cut_.size(), size, t, packet, fd});
                                            cut_.insert(cut_.end(), piece, piece + size);
                                            return true;
                                          });
    if (cut == WireCut::TooBig) {
      // Drops the pieces this packet already queued, so none of it is sent.
      pieces_.resize(first);
      error = {DriverErrorKind::Other, static_cast<uint32_t>(EMSGSIZE),
               "a packet of " + std::to_string(length) + " bytes is larger than the MTU of " + std::to_string(way.mtu) +
                   " and may not be fragmented"};
      return false;
    }
  }
  if (pieces_.size() >= kMaxPieces) flush();
  return true;
}

void RawResend::flush() {
  const size_t n = pieces_.size();
  // Pointers into cut_ are taken only now, after every add, since appending may have moved its
  // storage.
  iov_.resize(n);
  messages_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Piece& piece = pieces_[i];
    iov_[i] = {const_cast<uint8_t*>(piece.data ? piece.data : cut_.data() + piece.offset), piece.length};
    messages_[i] = {};
    aim(messages_[i].msg_hdr, targets_[piece.target]);
    messages_[i].msg_hdr.msg_iov = &iov_[i];
    messages_[i].msg_hdr.msg_iovlen = 1;
  }
  size_t at = 0;
  while (at < n) {
    // A run is the consecutive pieces for one socket, at most kMaxPieces long.
    size_t end = at;
    while (end < n && pieces_[end].fd == pieces_[at].fd && end - at < kMaxPieces) ++end;
    const int sent = ::sendmmsg(pieces_[at].fd, messages_.data() + at, static_cast<unsigned>(end - at), 0);
    if (sent < 0 && errno == EINTR) continue;
    // When sendmmsg sends none, the piece at the run's head is counted failed and skipped, as a
    // new failure only if its packet differs from the last failed one; after a partial send the
    // next round starts at the first unsent piece.
    if (sent <= 0) {
      // This piece failed; the rest are tried on their own.
      failed_.note(errnoError(sent < 0 ? errno : EIO, "raw send"), pieces_[at].packet != lastFailed_);
      lastFailed_ = pieces_[at].packet;
      ++at;
      continue;
    }
    at += static_cast<size_t>(sent);
  }
  // Clearing keeps the storage for the next batch.
  pieces_.clear();
  cut_.clear();
  targets_.clear();
}

}  // namespace rivulo

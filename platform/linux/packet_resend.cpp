/*
 * Sends IP packets straight onto their link. virtioHeaderFor decides whether a packet may go this
 * way and describes its pending checksum and segmentation, add() prefixes an Ethernet header from
 * the next-hop lookup and queues the message, and flush() sends the queued messages with sendmmsg
 * on one AF_PACKET socket. A queued message points at the caller's bytes, which must stay valid
 * until flush().
 */
#include "platform/linux/packet_resend.h"

#include <arpa/inet.h>
#include <endian.h>
#include <net/ethernet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/errno_error.h"

namespace rivulo {

namespace {

constexpr int kSendBufferBytes = 16 * 1024 * 1024;

}  // namespace

bool virtioHeaderFor(const uint8_t* p, size_t length, size_t mtu, bool unfinished, size_t linkLength,
                     VirtioNetHeader& h) {
  h = {};
  if (length < 20) return false;
  const uint8_t version = p[0] >> 4;
  size_t network = 0;
  uint8_t protocol = 0;
  if (version == 4) {
    network = static_cast<size_t>(p[0] & 0x0f) * 4;
    if (network < 20 || length < network) return false;
    protocol = p[9];
    // MF or a non-zero offset marks a fragment (DF is not counted); a fragment may only go
    // finished and no longer than the link.
    const bool fragment = (p[6] & 0x3f) != 0 || p[7] != 0;
    if (fragment && (unfinished || length > mtu)) return false;
  } else if (version == 6 && length >= 40) {
    network = 40;
    protocol = p[6];
  } else {
    return false;
  }
  if (!unfinished) return length <= mtu;  // whole and small: as it is
  size_t transport = 0;
  uint16_t checksumAt = 0;
  if (protocol == IPPROTO_TCP && length >= network + 20) {
    transport = static_cast<size_t>(p[network + 12] >> 4) * 4;
    checksumAt = 16;
  } else if (protocol == IPPROTO_UDP && length >= network + 8) {
    transport = 8;
    checksumAt = 6;
  } else {
    return false;
  }
  // This also rejects a TCP data offset under 8 bytes and a transport header running past the
  // packet.
  if (transport < 8 || length < network + transport) return false;
  h.flags = kVirtioNeedsChecksum;
  h.checksumStart = htole16(static_cast<uint16_t>(linkLength + network));
  h.checksumOffset = htole16(checksumAt);
  h.headerLength = htole16(static_cast<uint16_t>(linkLength + network + transport));
  if (length <= mtu) return true;
  // Longer than the link: only a TCP segment, which the kernel cuts as TCP
  // would have (ECN's CWR on the first piece only).
  if (protocol != IPPROTO_TCP || mtu <= network + transport) return false;
  h.gsoType = version == 4 ? kVirtioGsoTcp4 : kVirtioGsoTcp6;
  if (p[network + 13] & 0x80) h.gsoType |= kVirtioGsoEcn;
  // Example: IPv4 with a 20-byte header and a 32-byte TCP header, 9000 bytes, unfinished, on a
  // 1500 MTU after 14 link bytes gives checksumStart 34, checksumOffset 16, headerLength 66,
  // gsoSize 1448 and gsoType TCP4.
  h.gsoSize = htole16(static_cast<uint16_t>(mtu - network - transport));
  return true;
}

PacketResend::PacketResend(const std::string& ownTable)
    : socket_(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)), hops_(ownTable) {
  // Protocol 0: this socket sends only and is handed no packets. Raw: the
  // kernel takes a virtio-net header only with a whole frame.
  if (!socket_) return;
  int one = 1;
  // Without the header option the socket is dropped, so usable() reports false and add() refuses
  // everything.
  if (setsockopt(socket_.get(), SOL_PACKET, PACKET_VNET_HDR, &one, sizeof one) != 0) {
    socket_.reset();
    return;
  }
  int size = kSendBufferBytes;
  // The result is ignored; when the forced size is refused the default send buffer stays.
  setsockopt(socket_.get(), SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size);
  messages_.reserve(kMaxMessages);
  headers_.reserve(kMaxMessages);
}

bool PacketResend::add(const uint8_t* data, size_t length, uint32_t interfaceIndex, uint32_t mark, size_t mtu,
                       bool unfinished) {
  if (!socket_) return false;
  NextHops::LinkTarget target;
  VirtioNetHeader header;
  // 14 is the length of the Ethernet header each message carries before the packet.
  if (!virtioHeaderFor(data, length, mtu, unfinished, 14, header)) return false;
  if (!hops_.find(interfaceIndex, mark, data, length, target)) return false;
  const uint16_t type = htons((data[0] >> 4) == 4 ? ETH_P_IP : ETH_P_IPV6);
  Message& m = messages_.emplace_back();
  m.header = header;
  std::memcpy(m.link, target.address, 6);
  std::memcpy(m.link + 6, target.source, 6);
  std::memcpy(m.link + 12, &type, 2);
  m.to.sll_family = AF_PACKET;
  m.to.sll_protocol = type;
  m.to.sll_ifindex = static_cast<int>(interfaceIndex);
  // Only the pointer is kept; the bytes are read at flush().
  m.parts[2] = {const_cast<uint8_t*>(data), length};
  // A full batch is sent at once, so messages_ never grows past its reservation.
  if (messages_.size() >= kMaxMessages) flush();
  return true;
}

void PacketResend::flush() {
  const size_t n = messages_.size();
  if (n == 0) return;
  headers_.assign(n, mmsghdr{});
  for (size_t i = 0; i < n; ++i) {
    Message& m = messages_[i];
    // The header and link pointers are set here, where the vector's elements no longer move.
    m.parts[0] = {&m.header, sizeof m.header};
    m.parts[1] = {m.link, sizeof m.link};
    headers_[i].msg_hdr.msg_name = &m.to;
    headers_[i].msg_hdr.msg_namelen = sizeof m.to;
    headers_[i].msg_hdr.msg_iov = m.parts;
    headers_[i].msg_hdr.msg_iovlen = 3;
  }
  size_t at = 0;
  while (at < n) {
    const int sent = ::sendmmsg(socket_.get(), headers_.data() + at, static_cast<unsigned>(n - at), 0);
    if (sent < 0 && errno == EINTR) continue;
    // A failure, or a call that sends nothing (noted as EIO), skips only the message at `at`; the
    // rest are still tried.
    if (sent <= 0) {
      failed_.note(errnoError(sent < 0 ? errno : EIO, "link send"));
      ++at;
      continue;
    }
    at += static_cast<size_t>(sent);
  }
  messages_.clear();
}

}  // namespace rivulo

#include "platform/linux/packet_segment.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace rivulo {

namespace {

// The one's complement sum of the 16-bit big-endian words of p[0..n) (a
// last odd byte padded with zero), added to `sum`. Every byte a re-sent
// segment carries goes through here, so it adds eight bytes at a time in the
// machine's own order: the one's complement sum of byte-swapped words is the
// byte-swapped sum.
uint32_t sumBytes(const uint8_t* p, size_t n, uint32_t sum = 0) {
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    acc += word;
    acc += acc < word;  // the end-around carry
  }
  uint64_t tail = 0;
  for (; i + 2 <= n; i += 2) {
    uint16_t word;
    std::memcpy(&word, p + i, 2);
    tail += word;
  }
  if (n & 1) {
    const uint8_t last[2] = {p[n - 1], 0};
    uint16_t word;
    std::memcpy(&word, last, 2);
    tail += word;
  }
  acc += tail;
  acc += acc < tail;
  acc = (acc & 0xffffffff) + (acc >> 32);
  acc = (acc & 0xffffffff) + (acc >> 32);
  uint32_t folded = static_cast<uint32_t>(acc);
  folded = (folded & 0xffff) + (folded >> 16);
  folded = (folded & 0xffff) + (folded >> 16);
  if constexpr (std::endian::native == std::endian::little)
    folded = static_cast<uint32_t>(((folded & 0xff) << 8) | (folded >> 8));
  return sum + folded;
}

uint16_t fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xffff);
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v >> 16));
  put16(p + 2, static_cast<uint16_t>(v));
}

// Where the transport header starts and which protocol it is; 0 when the
// packet is not one we can handle.
size_t transportOffset(const uint8_t* p, size_t length, uint8_t& proto) {
  if (length < 20) return 0;
  const uint8_t version = p[0] >> 4;
  if (version == 4) {
    const size_t ihl = static_cast<size_t>(p[0] & 0x0f) * 4;
    const uint16_t fragment = get16(p + 6);
    if (ihl < 20 || ihl > length || (fragment & 0x3fff) != 0) return 0;  // fragments carry no full L4 header
    proto = p[9];
    return ihl;
  }
  if (version == 6 && length >= 40) {
    proto = p[6];
    return 40;
  }
  return 0;
}

void fixIpv4Header(uint8_t* p) {
  const size_t ihl = static_cast<size_t>(p[0] & 0x0f) * 4;
  p[10] = p[11] = 0;
  put16(p + 10, fold(sumBytes(p, ihl)));
}

}  // namespace

bool completeChecksum(uint8_t* p, size_t length) {
  uint8_t proto = 0;
  const size_t l4 = transportOffset(p, length, proto);
  if (l4 == 0) return false;
  const bool v4 = (p[0] >> 4) == 4;
  // Only what the IP header says belongs to the packet.
  const size_t total = v4 ? std::min<size_t>(get16(p + 2), length) : std::min<size_t>(40 + get16(p + 4), length);
  if (total < l4) return false;
  const size_t l4Length = total - l4;
  size_t field;
  if (proto == 6 && l4Length >= 20)
    field = 16;
  else if (proto == 17 && l4Length >= 8)
    field = 6;
  else if (proto == 58 && !v4 && l4Length >= 4)
    field = 2;
  else
    return false;
  p[l4 + field] = p[l4 + field + 1] = 0;
  uint32_t sum = v4 ? sumBytes(p + 12, 8) : sumBytes(p + 8, 32);
  sum += proto;
  sum += static_cast<uint32_t>(l4Length & 0xffff) + static_cast<uint32_t>(l4Length >> 16);
  sum = sumBytes(p + l4, l4Length, sum);
  uint16_t c = fold(sum);
  if (proto == 17 && c == 0) c = 0xffff;  // zero means "no checksum" for UDP
  put16(p + l4 + field, c);
  if (v4) fixIpv4Header(p);
  return true;
}

namespace {

// Cuts a TCP segment larger than `mtu`; `l4` and `tcpHeader` already checked.
bool cutTcp(const uint8_t* packet, size_t length, size_t mtu, size_t l4, size_t tcpHeader,
            const std::function<bool(const uint8_t*, size_t)>& emit) {
  const bool v4 = (packet[0] >> 4) == 4;
  const size_t headers = l4 + tcpHeader;
  const size_t mss = mtu - headers;
  const size_t payload = length - headers;
  const uint32_t seq = get32(packet + l4 + 4);
  const uint8_t flags = packet[l4 + 13];
  const uint16_t ipId = v4 ? get16(packet + 4) : 0;
  std::vector<uint8_t> piece(mtu);
  size_t index = 0;
  for (size_t offset = 0; offset < payload; offset += mss, ++index) {
    const size_t chunk = std::min(mss, payload - offset);
    const bool last = offset + chunk >= payload;
    std::memcpy(piece.data(), packet, headers);
    std::memcpy(piece.data() + headers, packet + headers + offset, chunk);
    const size_t size = headers + chunk;
    if (v4) {
      put16(piece.data() + 2, static_cast<uint16_t>(size));
      put16(piece.data() + 4, static_cast<uint16_t>(ipId + index));
    } else {
      put16(piece.data() + 4, static_cast<uint16_t>(size - 40));
    }
    put32(piece.data() + l4 + 4, seq + static_cast<uint32_t>(offset));
    uint8_t f = flags;
    if (!last) f &= static_cast<uint8_t>(~0x09);       // FIN, PSH
    if (index != 0) f &= static_cast<uint8_t>(~0x80);  // CWR
    piece[l4 + 13] = f;
    completeChecksum(piece.data(), size);
    if (!emit(piece.data(), size)) return false;
  }
  return true;
}

// The IPv4 header of the second and later fragments: the fixed part and
// only the options whose "copied" bit is set, padded to whole words.
std::vector<uint8_t> laterFragmentHeader(const uint8_t* p, size_t ihl) {
  std::vector<uint8_t> header(p, p + 20);
  for (size_t i = 20; i < ihl;) {
    const uint8_t type = p[i];
    if (type == 0) break;  // end of options
    if (type == 1) {       // no-operation
      ++i;
      continue;
    }
    if (i + 1 >= ihl || p[i + 1] < 2 || i + p[i + 1] > ihl) break;  // damaged: keep what was sound
    if (type & 0x80) header.insert(header.end(), p + i, p + i + p[i + 1]);
    i += p[i + 1];
  }
  while (header.size() % 4) header.push_back(0);
  header[0] = static_cast<uint8_t>(0x40 | header.size() / 4);
  return header;
}

WireCut fragmentIpv4(const uint8_t* p, size_t total, size_t mtu,
                     const std::function<bool(const uint8_t*, size_t)>& emit) {
  const size_t ihl = static_cast<size_t>(p[0] & 0x0f) * 4;
  const uint16_t field = get16(p + 6);
  if (field & 0x4000) return WireCut::TooBig;  // DF: the sender asked not to
  if (ihl < 20 || ihl > total || mtu < ihl + 8) return WireCut::TooBig;
  const size_t baseOffset = static_cast<size_t>(field & 0x1fff) * 8;
  const bool moreAfter = (field & 0x2000) != 0;  // already a fragment that is not the last
  const std::vector<uint8_t> first(p, p + ihl);
  const std::vector<uint8_t> later = laterFragmentHeader(p, ihl);
  const size_t payload = total - ihl;
  std::vector<uint8_t> piece(mtu);
  for (size_t offset = 0; offset < payload;) {
    const std::vector<uint8_t>& header = offset == 0 ? first : later;
    const size_t room = (mtu - header.size()) / 8 * 8;
    const size_t chunk = std::min(room, payload - offset);
    const bool last = offset + chunk >= payload;
    std::memcpy(piece.data(), header.data(), header.size());
    std::memcpy(piece.data() + header.size(), p + ihl + offset, chunk);
    const size_t size = header.size() + chunk;
    put16(piece.data() + 2, static_cast<uint16_t>(size));
    const size_t fragmentOffset = (baseOffset + offset) / 8;
    put16(piece.data() + 6, static_cast<uint16_t>(fragmentOffset | ((!last || moreAfter) ? 0x2000 : 0)));
    fixIpv4Header(piece.data());
    if (!emit(piece.data(), size)) return WireCut::EmitFailed;
    offset += chunk;
  }
  return WireCut::Done;
}

WireCut fragmentIpv6(const uint8_t* p, size_t total, size_t mtu, uint32_t id,
                     const std::function<bool(const uint8_t*, size_t)>& emit) {
  // The part every fragment repeats: the header, and hop-by-hop and routing
  // headers (with destination options only when a routing header follows).
  size_t unfragmentable = 40;
  size_t nextHeaderAt = 6;
  uint8_t next = p[6];
  for (int headers = 0; headers < 8; ++headers) {
    if (next != 0 && next != 43 && next != 60) break;
    if (unfragmentable + 8 > total) return WireCut::TooBig;
    const size_t length = (static_cast<size_t>(p[unfragmentable + 1]) + 1) * 8;
    if (unfragmentable + length > total) return WireCut::TooBig;
    if (next == 60) {
      const uint8_t after = p[unfragmentable];
      if (after != 43) break;
    }
    nextHeaderAt = unfragmentable;
    next = p[unfragmentable];
    unfragmentable += length;
  }
  if (next == 44) return WireCut::TooBig;  // already fragmented
  if (mtu < unfragmentable + 8 + 8) return WireCut::TooBig;
  const size_t room = (mtu - unfragmentable - 8) / 8 * 8;
  const size_t payload = total - unfragmentable;
  std::vector<uint8_t> piece(mtu);
  std::memcpy(piece.data(), p, unfragmentable);
  piece[nextHeaderAt] = 44;
  uint8_t* fragment = piece.data() + unfragmentable;
  fragment[0] = next;
  fragment[1] = 0;
  put32(fragment + 4, id);
  for (size_t offset = 0; offset < payload;) {
    const size_t chunk = std::min(room, payload - offset);
    const bool last = offset + chunk >= payload;
    put16(fragment + 2, static_cast<uint16_t>(offset | (last ? 0 : 1)));
    std::memcpy(fragment + 8, p + unfragmentable + offset, chunk);
    const size_t size = unfragmentable + 8 + chunk;
    put16(piece.data() + 4, static_cast<uint16_t>(size - 40));
    if (!emit(piece.data(), size)) return WireCut::EmitFailed;
    offset += chunk;
  }
  return WireCut::Done;
}

}  // namespace

bool rawSendable(const uint8_t* p, size_t length) {
  if (length >= 20 && (p[0] >> 4) == 4) return get32(p + 12) != 0;
  if (length < 40 || (p[0] >> 4) != 6) return true;
  bool unspecified = true;
  for (size_t i = 8; i < 24; ++i) unspecified = unspecified && p[i] == 0;
  if (unspecified) return false;
  // ICMPv6 right after the header, or after the hop-by-hop options that
  // carry a listener report's router alert.
  size_t at = 40;
  uint8_t next = p[6];
  if (next == 0 && length >= 48) {
    next = p[40];
    at += (static_cast<size_t>(p[41]) + 1) * 8;
  }
  if (next != 58 || length <= at) return true;
  const uint8_t type = p[at];
  return type < 130 || type > 143;
}

size_t wireBytes(const uint8_t* p, size_t available, size_t length, size_t mtu) {
  if (length <= mtu || available < 20 || mtu < 68) return length;
  auto pieces = [](size_t payload, size_t room) { return room == 0 ? size_t{1} : (payload + room - 1) / room; };
  uint8_t proto = 0;
  const size_t l4 = transportOffset(p, available, proto);
  if (l4 != 0 && proto == 6 && available >= l4 + 20) {
    const size_t headers = l4 + static_cast<size_t>(p[l4 + 12] >> 4) * 4;
    if (headers >= l4 + 20 && headers < length && mtu > headers + 8)
      return length + (pieces(length - headers, mtu - headers) - 1) * headers;
  }
  const uint8_t version = p[0] >> 4;
  if (version == 4) {
    const size_t ihl = static_cast<size_t>(p[0] & 0x0f) * 4;
    if (ihl < 20 || ihl >= length) return length;
    return length + (pieces(length - ihl, (mtu - ihl) / 8 * 8) - 1) * ihl;
  }
  if (version == 6 && mtu > 48) {
    // Each fragment repeats the fixed header and adds a fragment header.
    const size_t n = pieces(length - 40, (mtu - 48) / 8 * 8);
    return length + n * 8 + (n - 1) * 40;
  }
  return length;
}

WireCut forEachWirePacket(const uint8_t* packet, size_t length, size_t mtu, bool fixChecksum, uint32_t fragmentId,
                          const std::function<bool(const uint8_t*, size_t)>& emit) {
  auto handOver = [&](const uint8_t* p, size_t n) { return emit(p, n) ? WireCut::Done : WireCut::EmitFailed; };
  if (length <= mtu) {
    if (!fixChecksum) return handOver(packet, length);
    std::vector<uint8_t> copy(packet, packet + length);
    completeChecksum(copy.data(), copy.size());
    return handOver(copy.data(), copy.size());
  }
  uint8_t proto = 0;
  const size_t l4 = transportOffset(packet, length, proto);
  const size_t tcpHeader =
      (l4 != 0 && proto == 6 && length >= l4 + 20) ? static_cast<size_t>(packet[l4 + 12] >> 4) * 4 : 0;
  if (tcpHeader >= 20 && l4 + tcpHeader <= length && mtu > l4 + tcpHeader + 8)
    return cutTcp(packet, length, mtu, l4, tcpHeader, emit) ? WireCut::Done : WireCut::EmitFailed;

  if (length < 20) return WireCut::TooBig;
  const uint8_t version = packet[0] >> 4;
  // Only what the IP header says belongs to the packet.
  size_t total = 0;
  if (version == 4) total = std::min<size_t>(get16(packet + 2), length);
  if (version == 6 && length >= 40) total = std::min<size_t>(40 + get16(packet + 4), length);
  if (total == 0) return WireCut::TooBig;
  if (total <= mtu) return forEachWirePacket(packet, total, mtu, fixChecksum, fragmentId, emit);  // padding after it
  // The checksum covers the whole datagram: complete it before cutting.
  std::vector<uint8_t> whole(packet, packet + total);
  if (fixChecksum) completeChecksum(whole.data(), whole.size());
  return version == 4 ? fragmentIpv4(whole.data(), total, mtu, emit)
                      : fragmentIpv6(whole.data(), total, mtu, fragmentId, emit);
}

}  // namespace rivulo

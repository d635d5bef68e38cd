// Checksums and cutting of the packets the driver re-sends; no root needed.
#include "platform/linux/packet_segment.h"

#include <gtest/gtest.h>

#include <vector>

namespace rivulo {
namespace {

// One's-complement sum over big-endian 16-bit words; an odd last byte counts as the high byte of a
// word whose low byte is zero. s lets sums chain, pseudo-header first and data after.
uint32_t sum16(const uint8_t* p, size_t n, uint32_t s = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) s += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  if (n & 1) s += static_cast<uint32_t>(p[n - 1] << 8);
  while (s >> 16) s = (s & 0xffff) + (s >> 16);
  return s;
}

// True when the transport checksum of an IPv4 or IPv6 packet verifies.
bool transportChecksumOk(const std::vector<uint8_t>& p) {
  // The transport header starts after IHL × 4 bytes in IPv4 (options included) but always at 40 in
  // IPv6, so extension headers are not walked.
  const bool v4 = (p[0] >> 4) == 4;
  const size_t l4 = v4 ? (p[0] & 0x0f) * 4 : 40;
  const uint8_t proto = v4 ? p[9] : p[6];
  const size_t len = p.size() - l4;
  // Pseudo-header: the IPv4 addresses at 12..19 (8 bytes) or the IPv6 ones at 8..39 (32 bytes),
  // plus protocol and transport length. Summed with the data and its stored checksum, a correct
  // packet folds to 0xffff.
  uint32_t s = v4 ? sum16(&p[12], 8) : sum16(&p[8], 32);
  s += proto + static_cast<uint32_t>(len);
  return sum16(&p[l4], len, s) == 0xffff;
}

// TCP packet with no options (data offset 5) and both checksums left zero; each payload byte is
// i*7+3, so any cut piece can be matched to its offset in the original.
std::vector<uint8_t> tcpPacket(bool v6, size_t payload, uint8_t flags) {
  const size_t ip = v6 ? 40 : 20;
  std::vector<uint8_t> p(ip + 20 + payload, 0);
  if (v6) {
    p[0] = 0x60;
    // IPv6 payload length excludes the 40-byte fixed header, while IPv4 total length at 2..3
    // covers the whole packet.
    p[4] = static_cast<uint8_t>((20 + payload) >> 8);
    p[5] = static_cast<uint8_t>(20 + payload);
    p[6] = 6;
    p[7] = 64;
    p[8] = 0xfd, p[23] = 1, p[24] = 0xfd, p[39] = 2;
  } else {
    p[0] = 0x45;
    p[2] = static_cast<uint8_t>(p.size() >> 8);
    p[3] = static_cast<uint8_t>(p.size());
    p[4] = 0x12, p[5] = 0x34;
    p[6] = 0x40;  // DF
    p[8] = 64, p[9] = 6;
    p[12] = 10, p[15] = 1, p[16] = 10, p[19] = 2;
  }
  uint8_t* t = &p[ip];
  t[0] = 0x9c, t[1] = 0x40, t[2] = 0x14, t[3] = 0x51;  // ports
  t[4] = 0x10, t[5] = 0x20, t[6] = 0x30, t[7] = 0x40;  // seq
  t[12] = 5 << 4;
  t[13] = flags;
  // A non-zero window, so the TCP header is not all zeros apart from ports, sequence and flags.
  t[14] = 0xff;
  for (size_t i = 0; i < payload; ++i) p[ip + 20 + i] = static_cast<uint8_t>(i * 7 + 3);
  return p;
}

TEST(PacketSegment, Ipv4HeaderChecksumMatchesAKnownValue) {
  // The textbook IPv4 header (UDP, 192.168.0.1 -> 192.168.0.199, checksum
  // b861 at total length 115), here with total length 28.
  std::vector<uint8_t> p = {0x45, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00, 0xc0, 0xa8,
                            0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7, 0x12, 0x34, 0x00, 0x35, 0x00, 0x08, 0x00, 0x00};
  ASSERT_TRUE(completeChecksum(p.data(), p.size()));
  EXPECT_EQ(p[10] << 8 | p[11], 0xb8b8);  // b861 with total length 28 instead of 115
  // completeChecksum filled the UDP checksum too: the 8-byte UDP header with no payload verifies
  // afterwards.
  EXPECT_TRUE(transportChecksumOk(p));
}

TEST(PacketSegment, CompletesTransportChecksumsOfBothFamilies) {
  for (bool v6 : {false, true}) {
    auto p = tcpPacket(v6, 333, 0x18);
    // Byte 16 of the TCP header is the high byte of its checksum; a stray value there makes the
    // check fail until completeChecksum rewrites it.
    p[(v6 ? 40 : 20) + 16] = 0xab;  // what a card would have had to finish
    EXPECT_FALSE(transportChecksumOk(p));
    ASSERT_TRUE(completeChecksum(p.data(), p.size()));
    EXPECT_TRUE(transportChecksumOk(p)) << (v6 ? "IPv6" : "IPv4");
  }
  // Four bytes, shorter than any IPv4 header, so completeChecksum refuses them.
  std::vector<uint8_t> tooShort = {0x45, 0, 0, 10};
  EXPECT_FALSE(completeChecksum(tooShort.data(), tooShort.size()));
}

TEST(PacketSegment, CutsLargeTcpSegmentsLikeTheKernel) {
  for (bool v6 : {false, true}) {
    const size_t ip = v6 ? 40 : 20;
    // Segment size fills the MTU after the IP and TCP headers: 1460 for IPv4, 1440 for IPv6.
    const size_t mss = 1500 - ip - 20;
    // Payload of two full segments plus 80 bytes must come out as exactly three pieces: mss, mss,
    // 80.
    auto big = tcpPacket(v6, 2 * mss + 80, 0x80 | 0x18 | 0x01);  // CWR, PSH+ACK, FIN
    std::vector<std::vector<uint8_t>> pieces;
    ASSERT_EQ(forEachWirePacket(big.data(), big.size(), 1500, true, 0,
                                [&](const uint8_t* d, size_t n) {
                                  pieces.emplace_back(d, d + n);
                                  return true;
                                }),
              WireCut::Done);
    ASSERT_EQ(pieces.size(), 3u);
    uint32_t seq = 0x10203040;
    size_t offset = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const auto& s = pieces[i];
      const size_t payload = s.size() - ip - 20;
      EXPECT_EQ(payload, i < 2 ? mss : 80u);
      EXPECT_LE(s.size(), 1500u);
      const uint32_t got = static_cast<uint32_t>(s[ip + 4] << 24 | s[ip + 5] << 16 | s[ip + 6] << 8 | s[ip + 7]);
      // Each piece's sequence number is the original's plus the payload bytes carried by the
      // pieces before it.
      EXPECT_EQ(got, seq + offset);
      const uint8_t flags = s[ip + 13];
      EXPECT_EQ((flags & 0x80) != 0, i == 0) << "CWR only on the first";
      EXPECT_EQ((flags & 0x09) != 0, i == 2) << "FIN/PSH only on the last";
      // ACK is kept on every piece.
      EXPECT_EQ(flags & 0x10, 0x10);
      // IPv6 payload length plus the fixed 40 bytes, or IPv4 total length, must equal the piece's
      // size.
      const size_t ipLength = v6 ? 40u + (s[4] << 8 | s[5]) : static_cast<size_t>(s[2] << 8 | s[3]);
      EXPECT_EQ(ipLength, s.size());
      EXPECT_TRUE(transportChecksumOk(s));
      EXPECT_TRUE(std::equal(s.begin() + ip + 20, s.end(), big.begin() + ip + 20 + offset));
      if (!v6) {
        EXPECT_EQ(sum16(s.data(), 20), 0xffffu) << "IPv4 header checksum";
      }
      offset += payload;
    }
  }
}

// A UDP datagram with `payload` bytes; IPv4 with the given DF bit and
// options, or IPv6 behind the given extension headers (each 8 bytes,
// hop-by-hop = 0, destination options = 60, routing = 43).
std::vector<uint8_t> udpPacket(bool v6, size_t payload, bool df, const std::vector<uint8_t>& ipv4Options = {},
                               const std::vector<uint8_t>& ipv6Extensions = {}) {
  const size_t ip = v6 ? 40 + 8 * ipv6Extensions.size() : 20 + ipv4Options.size();
  std::vector<uint8_t> p(ip + 8 + payload, 0);
  if (v6) {
    p[0] = 0x60;
    p[4] = static_cast<uint8_t>((p.size() - 40) >> 8);
    p[5] = static_cast<uint8_t>(p.size() - 40);
    p[7] = 64;
    p[8] = 0xfd, p[23] = 1, p[24] = 0xfd, p[39] = 2;
    // Builds the next-header chain: each extension's type goes into the previous next-header byte
    // (the fixed header's byte 6 first), and at then moves to this extension's own first byte; UDP
    // (17) closes the chain. For {0}: p[6] = 0, at = 40, p[41] = 0, p[40] = 17.
    size_t at = 6;
    for (size_t i = 0; i < ipv6Extensions.size(); ++i) {
      p[at] = ipv6Extensions[i];
      at = 40 + 8 * i;  // the next-header byte of this extension header
      p[at + 1] = 0;    // 8 bytes long
    }
    p[at] = 17;
  } else {
    // Version 4 with IHL = ip / 4; with 20 option bytes ip is 40, giving 0x4a.
    p[0] = static_cast<uint8_t>(0x40 | ip / 4);
    p[2] = static_cast<uint8_t>(p.size() >> 8);
    p[3] = static_cast<uint8_t>(p.size());
    p[4] = 0xbe, p[5] = 0xef;
    p[6] = df ? 0x40 : 0;
    p[8] = 64, p[9] = 17;
    p[12] = 10, p[15] = 1, p[16] = 10, p[19] = 2;
    std::copy(ipv4Options.begin(), ipv4Options.end(), p.begin() + 20);
  }
  uint8_t* u = &p[ip];
  u[0] = 0x30, u[1] = 0x39, u[2] = 0x1f, u[3] = 0x90;
  // UDP length covers its 8-byte header plus the payload; the UDP checksum stays zero for the code
  // under test to complete.
  u[4] = static_cast<uint8_t>((8 + payload) >> 8);
  u[5] = static_cast<uint8_t>(8 + payload);
  for (size_t i = 0; i < payload; ++i) u[8 + i] = static_cast<uint8_t>(i * 13 + 5);
  return p;
}

// Cuts with a fixed identification 0x01020304, which reassemble expects in every IPv6 fragment
// header, and checks the returned WireCut.
std::vector<std::vector<uint8_t>> cut(const std::vector<uint8_t>& p, size_t mtu, WireCut expect = WireCut::Done) {
  std::vector<std::vector<uint8_t>> pieces;
  WireCut result = forEachWirePacket(p.data(), p.size(), mtu, true, 0x01020304, [&](const uint8_t* d, size_t n) {
    pieces.emplace_back(d, d + n);
    return true;
  });
  EXPECT_EQ(result, expect);
  return pieces;
}

TEST(PacketSegment, FitsWholeOrIsRefusedWhenItMayNotBeCut) {
  auto small = tcpPacket(false, 100, 0x10);
  int calls = 0;
  // A packet that fits is handed to the callback once, unchanged: same pointer, same size, no
  // copy.
  EXPECT_EQ(forEachWirePacket(small.data(), small.size(), 1500, false, 0,
                              [&](const uint8_t* d, size_t n) {
                                ++calls;
                                EXPECT_EQ(d, small.data());
                                EXPECT_EQ(n, small.size());
                                return true;
                              }),
            WireCut::Done);
  EXPECT_EQ(calls, 1);
  // DF set: the sender asked that it never be fragmented.
  EXPECT_TRUE(cut(udpPacket(false, 3000, true), 1500, WireCut::TooBig).empty());
  // Already a fragment: IPv6 packets are fragmented once, by their source.
  auto fragment = udpPacket(true, 3000, false, {}, {44});
  EXPECT_TRUE(cut(fragment, 1500, WireCut::TooBig).empty());
}

struct FragmentCase {
  const char* name;
  bool v6;
  size_t payload;
  size_t mtu;
  std::vector<uint8_t> ipv4Options;
  std::vector<uint8_t> ipv6Extensions;
  // For IPv6, how many leading extension headers stay in front of the fragment header; the ones
  // after it travel in the fragments' data.
  size_t repeatedExtensions = 0;  // how many of them every fragment repeats
};

// Puts fragments back together as a receiver would; checks every header
// on the way and returns the reassembled packet (empty on any fault).
std::vector<uint8_t> reassemble(const std::vector<std::vector<uint8_t>>& pieces, const FragmentCase& c,
                                const std::vector<uint8_t>& original) {
  std::vector<uint8_t> data;
  // Bytes each fragment repeats in front of its data; for IPv4 this is the whole header of the
  // first fragment, options included.
  const size_t repeated = c.v6 ? 40 + 8 * c.repeatedExtensions : 20 + c.ipv4Options.size();
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto& f = pieces[i];
    const bool last = i + 1 == pieces.size();
    EXPECT_LE(f.size(), c.mtu);
    size_t header = 0, offset = 0;
    bool more = false;
    if (c.v6) {
      // IPv6 fragment data begins after the repeated part and the 8-byte fragment header.
      header = repeated + 8;
      EXPECT_EQ(static_cast<size_t>(f[4] << 8 | f[5]) + 40, f.size());
      const uint8_t* frag = &f[repeated];
      // The next-header byte that must hold 44: the fixed header's byte 6 when nothing is
      // repeated, otherwise the first byte of the last repeated extension header.
      const size_t before = c.repeatedExtensions == 0 ? 6 : 40 + 8 * (c.repeatedExtensions - 1);
      EXPECT_EQ(f[before], 44) << "the header before the fragment header points at it";
      // The fragment header's next header is whatever followed the repeated part: the first
      // extension not repeated, or UDP (17) when all were.
      EXPECT_EQ(frag[0], c.repeatedExtensions < c.ipv6Extensions.size() ? c.ipv6Extensions.back() : 17);
      EXPECT_EQ(frag[4] << 24 | frag[5] << 16 | frag[6] << 8 | frag[7], 0x01020304);
      // The offset sits in the top 13 bits counted in 8-byte units, so clearing the low 3 bits of
      // the 16-bit field gives bytes directly; bit 0 is the more-fragments flag.
      offset = static_cast<size_t>(frag[2] << 8 | frag[3]) & ~size_t{7};
      more = frag[3] & 1;
      EXPECT_TRUE(std::equal(f.begin() + 8, f.begin() + 40, original.begin() + 8)) << "addresses";
    } else {
      header = static_cast<size_t>(f[0] & 0x0f) * 4;
      EXPECT_EQ(static_cast<size_t>(f[2] << 8 | f[3]), f.size());
      EXPECT_EQ(f[4] << 8 | f[5], 0xbeef) << "every fragment keeps the datagram's id";
      EXPECT_EQ(sum16(f.data(), header), 0xffffu) << "IPv4 header checksum";
      // IPv4 keeps the offset in the low 13 bits in 8-byte units, hence × 8; 0x20 in byte 6 is
      // more-fragments.
      offset = static_cast<size_t>((f[6] << 8 | f[7]) & 0x1fff) * 8;
      more = f[6] & 0x20;
      if (i == 0) {
        EXPECT_EQ(header, repeated) << "the first fragment keeps every option";
      }
    }
    EXPECT_EQ(more, !last);
    if (!last) {
      EXPECT_EQ((f.size() - header) % 8, 0u) << "only the last fragment may end off an 8-byte boundary";
    }
    // Fragments must arrive in order with no gap or overlap; the first mismatch ends reassembly
    // with an empty result.
    if (offset != data.size()) {
      ADD_FAILURE() << "fragment " << i << " at " << offset << ", expected " << data.size();
      return {};
    }
    data.insert(data.end(), f.begin() + static_cast<long>(header), f.end());
  }
  // The header is rebuilt from the original, since later IPv4 fragments may carry fewer options
  // than the first.
  std::vector<uint8_t> whole(original.begin(), original.begin() + static_cast<long>(repeated));
  whole.insert(whole.end(), data.begin(), data.end());
  return whole;
}

TEST(PacketSegment, FragmentsDatagramsThatDoNotFitTheLink) {
  // Security (130) must be copied into every fragment, record route (7) not.
  const std::vector<uint8_t> options = {130, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 7, 7, 4, 0, 0, 0, 0, 0};
  const FragmentCase cases[] = {
      {"IPv4 4000 bytes", false, 4000, 1500, {}, {}},
      {"IPv4 with options", false, 4000, 1500, options, {}},
      {"IPv4 small MTU", false, 1200, 576, {}, {}},
      {"IPv6 4000 bytes", true, 4000, 1500, {}, {}},
      {"IPv6 behind hop-by-hop", true, 4000, 1280, {}, {0}, 1},
      // Destination options alone travel in the fragments' data.
      {"IPv6 destination options", true, 3000, 1280, {}, {60}, 0},
  };
  for (const FragmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto packet = udpPacket(c.v6, c.payload, false, c.ipv4Options, c.ipv6Extensions);
    auto pieces = cut(packet, c.mtu);
    ASSERT_GE(pieces.size(), 2u);
    if (!c.v6 && !c.ipv4Options.empty()) {
      // 20 option bytes give IHL 10 in the first fragment; later ones carry 12 option bytes, so
      // IHL is 8.
      EXPECT_EQ(pieces[1][0] & 0x0f, 8) << "later fragments carry only the 12 bytes of the copied option";
      EXPECT_EQ(pieces[1][20], 130);
    }
    auto whole = reassemble(pieces, c, packet);
    ASSERT_EQ(whole.size(), packet.size());
    // The UDP checksum was completed over the whole datagram before cutting.
    const size_t udp = packet.size() - 8 - c.payload;
    EXPECT_TRUE(std::equal(whole.begin() + static_cast<long>(udp + 8), whole.end(),
                           packet.begin() + static_cast<long>(udp + 8)));
    // The checksum is verified only when the transport header follows a plain IP header.
    if (c.ipv6Extensions.empty() && c.ipv4Options.empty()) {
      EXPECT_TRUE(transportChecksumOk(whole));
    }
  }
}

// What the throttle charges for a packet is what goes on the link: the
// pieces a re-send would cut it into, each with its headers, known from the
// headers alone.
TEST(PacketSegment, WireBytesAreThoseOfThePiecesOnTheLink) {
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    size_t mtu;
  };
  const Case cases[] = {
      {"fits", tcpPacket(false, 1000, 0x18), 1500},
      {"IPv4 TCP segment of 10,000 bytes", tcpPacket(false, 10000, 0x18), 1500},
      {"IPv6 TCP segment on a small link", tcpPacket(true, 20000, 0x18), 1280},
      {"IPv4 datagram in fragments", udpPacket(false, 4000, false), 1500},
      {"IPv6 datagram in fragments", udpPacket(true, 4000, false), 1280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Bytes of every piece the cut hands over, headers included.
    size_t onLink = 0;
    ASSERT_EQ(forEachWirePacket(c.packet.data(), c.packet.size(), c.mtu, true, 7,
                                [&](const uint8_t*, size_t size) {
                                  onLink += size;
                                  return true;
                                }),
              WireCut::Done);
    EXPECT_EQ(wireBytes(c.packet.data(), c.packet.size(), c.packet.size(), c.mtu), onLink);
    // Given only the first 128 bytes and the full length, wireBytes must reach the same total as
    // cutting the whole packet.
    EXPECT_EQ(wireBytes(c.packet.data(), 128, c.packet.size(), c.mtu), onLink) << "from its headers alone";
  }
}

// Packets a raw socket would refuse or change wait in the kernel's queue
// instead of being re-sent by us.
TEST(PacketSegment, RawSocketsSendNeitherUnspecifiedSourcesNorNeighbourDiscovery) {
  // IPv6 packet with hop limit 255, a link-local source (or all zeros when unspecified) and the
  // all-nodes destination; the payload length is set after rest is appended.
  auto v6 = [](uint8_t next, std::vector<uint8_t> rest, bool unspecified = false) {
    std::vector<uint8_t> p(40, 0);
    p[0] = 0x60;
    p[6] = next;
    p[7] = 255;
    if (!unspecified) p[8] = 0xfe, p[9] = 0x80, p[23] = 1;
    p[24] = 0xff, p[25] = 0x02, p[39] = 1;
    p.insert(p.end(), rest.begin(), rest.end());
    p[4] = static_cast<uint8_t>((p.size() - 40) >> 8);
    p[5] = static_cast<uint8_t>(p.size() - 40);
    return p;
  };
  const std::vector<uint8_t> routerAlert = {58, 0, 5, 2, 0, 0, 1, 0};
  std::vector<uint8_t> fromZero = udpPacket(false, 20, false);
  // Bytes 12..15 hold the IPv4 source address, cleared here to 0.0.0.0.
  std::fill(fromZero.begin() + 12, fromZero.begin() + 16, 0);
  std::vector<uint8_t> listenerReport = routerAlert;
  // The report follows the hop-by-hop header, which v6(0, …) announces as the first next header.
  listenerReport.insert(listenerReport.end(), {143, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    bool sendable;
  };
  const Case cases[] = {
      {"IPv4 datagram", udpPacket(false, 20, false), true},
      {"IPv4 from 0.0.0.0 (DHCP)", fromZero, false},
      {"IPv6 TCP", tcpPacket(true, 10, 0x10), true},
      {"IPv6 echo request", v6(58, {128, 0, 0, 0, 0, 0, 0, 0}), true},
      {"neighbour solicitation", v6(58, {135, 0, 0, 0, 0, 0, 0, 0}), false},
      {"duplicate address detection from ::", v6(58, {135, 0, 0, 0, 0, 0, 0, 0}, true), false},
      {"listener report behind a router alert", v6(0, listenerReport), false},
      {"not IP", {0x12, 0x34}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(rawSendable(c.packet.data(), c.packet.size()), c.sendable) << c.what;
}

}  // namespace
}  // namespace rivulo

// The virtio-net header that lets a leaving packet go straight to its link:
// what the kernel is told to finish or cut, and which packets stay with the
// IP stack; no root needed.
#include "platform/linux/packet_resend.h"

#include <endian.h>
#include <gtest/gtest.h>

#include <vector>

namespace rivulo {
namespace {

// An IP packet of `length` bytes: version 4 or 6, the given protocol, a
// 20-byte TCP header (or 8-byte UDP one) after the IP header.
std::vector<uint8_t> ipPacket(int version, uint8_t protocol, size_t length, uint8_t tcpFlags = 0x10) {
  std::vector<uint8_t> p(length, 0);
  const size_t network = version == 4 ? 20 : 40;
  if (version == 4) {
    p[0] = 0x45;
    p[6] = 0x40;  // don't fragment
    p[9] = protocol;
  } else {
    p[0] = 0x60;
    p[6] = protocol;
  }
  if (protocol == 6) {
    p[network + 12] = 5 << 4;
    p[network + 13] = tcpFlags;
  }
  return p;
}

TEST(PacketResend, VirtioHeaderSaysWhatTheKernelFinishes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    bool unfinished;
    bool goes;
    uint8_t flags, gsoType;
    uint16_t gsoSize, checksumStart, checksumOffset, headerLength;
  };
  std::vector<uint8_t> fragment = ipPacket(4, 17, 1000);
  fragment[6] = 0x20;                                     // more fragments
  std::vector<uint8_t> extension = ipPacket(6, 0, 1000);  // hop-by-hop options first
  const Case cases[] = {
      {"a whole small packet goes as it is", ipPacket(4, 1, 84), false, true, 0, 0, 0, 0, 0, 0},
      {"a whole packet longer than the link stays", ipPacket(4, 17, 4000), false, false, 0, 0, 0, 0, 0, 0},
      {"TCP checksum left to the card", ipPacket(4, 6, 1000), true, true, 1, 0, 0, 34, 16, 54},
      {"UDP checksum left to the card", ipPacket(4, 17, 600), true, true, 1, 0, 0, 34, 6, 42},
      {"a large TCP segment is cut at the MTU", ipPacket(4, 6, 60000), true, true, 1, 1, 1460, 34, 16, 54},
      {"ECN's congestion mark carried", ipPacket(4, 6, 60000, 0x90), true, true, 1, 0x81, 1460, 34, 16, 54},
      {"IPv6 TCP segment", ipPacket(6, 6, 30000), true, true, 1, 4, 1440, 54, 16, 74},
      {"a large UDP datagram stays (it needs fragments)", ipPacket(4, 17, 4000), true, false, 0, 0, 0, 0, 0, 0},
      {"an unfinished fragment stays", fragment, true, false, 0, 0, 0, 0, 0, 0},
      {"IPv6 extension headers in the way stay", extension, true, false, 0, 0, 0, 0, 0, 0},
      {"another protocol's checksum stays", ipPacket(4, 1, 84), true, false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtioNetHeader h;
    ASSERT_EQ(virtioHeaderFor(c.packet.data(), c.packet.size(), 1500, c.unfinished, 14, h), c.goes);
    if (!c.goes) continue;
    EXPECT_EQ(h.flags, c.flags);
    EXPECT_EQ(h.gsoType, c.gsoType);
    EXPECT_EQ(le16toh(h.gsoSize), c.gsoSize);
    EXPECT_EQ(le16toh(h.checksumStart), c.checksumStart);
    EXPECT_EQ(le16toh(h.checksumOffset), c.checksumOffset);
    EXPECT_EQ(le16toh(h.headerLength), c.headerLength);
  }
}

}  // namespace
}  // namespace rivulo

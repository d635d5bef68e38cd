#pragma once
// Making a packet taken from the kernel fit to be sent again by a raw socket.
// The queue hands us large TCP segments (GSO), datagrams that the kernel
// would have fragmented only after our hook, and packets whose transport
// checksum the network card was meant to finish. A raw socket sends bytes as
// they are, so checksums are completed and what is larger than the link's
// MTU is cut first, as the kernel would have done.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace rivulo {

// Recomputes the TCP, UDP or ICMPv6 checksum of an IPv4/IPv6 packet in
// place (IPv4 header checksum too). False when the packet is too short or of
// another kind; then it is left as it was.
bool completeChecksum(uint8_t* packet, size_t length);

enum class WireCut {
  Done,        // every piece was handed to `emit`
  EmitFailed,  // `emit` refused a piece; the rest were not tried
  TooBig,      // larger than the MTU and not to be cut (IPv4 with DF set, or malformed)
};

// Hands `emit` the packet as it goes on a link of `mtu` bytes:
// - whole when it fits (checksum completed when `fixChecksum`);
// - a large TCP segment cut into segments with consecutive sequence
//   numbers, FIN/PSH only on the last and CWR only on the first;
// - an IPv4 datagram without DF cut into fragments (options that must be
//   copied repeated in each);
// - an IPv6 packet cut into fragments behind a Fragment header carrying
//   `fragmentId`, as its source would (we send it as the source).
// Transport checksums are completed before a datagram is fragmented.
// Whether a raw socket can send this packet as it is. It cannot send a
// packet from the unspecified address (an IPv4 source of 0 would be filled
// in with one of ours), nor IPv6 neighbour discovery and multicast listener
// messages, which go out from addresses not yet usable as sources.
bool rawSendable(const uint8_t* packet, size_t length);

// The IP bytes a packet of `length` bytes takes on a link of `mtu` bytes:
// cut as forEachWirePacket cuts it, each piece carries the headers again (a
// large TCP segment its IP and TCP headers, a fragment its IP header). Only
// the first `available` bytes of the packet (at least its headers) need be
// at `packet`.
size_t wireBytes(const uint8_t* packet, size_t available, size_t length, size_t mtu);

WireCut forEachWirePacket(const uint8_t* packet, size_t length, size_t mtu, bool fixChecksum, uint32_t fragmentId,
                          const std::function<bool(const uint8_t*, size_t)>& emit);

}  // namespace rivulo

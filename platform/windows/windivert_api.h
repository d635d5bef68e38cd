#pragma once
// The part of the WinDivert 2.x user-mode library's interface that Rivulo
// uses, declared from the library's public documentation: the six calls,
// their constants, and the address record that travels with each packet.
// Nothing of the library is linked in; platform/windows/windivert_driver.cpp
// loads it at run time.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace rivulo::windivert {

// WINDIVERT_ADDRESS. The 32-bit word after the timestamp holds, from its
// lowest bit: Layer (8 bits), Event (8), Sniffed, Outbound, Loopback,
// Impostor, IPv6, IPChecksum, TCPChecksum, UDPChecksum (1 each), then 8
// reserved bits. At the network layer the 64-byte union holds the interface
// and sub-interface index.
struct Address {
  int64_t timestamp;
  uint32_t bits;
  uint32_t reserved2;
  union {
    struct {
      uint32_t interfaceIndex;
      uint32_t subInterfaceIndex;
    } network;
    uint8_t reserved3[64];
  };
};
static_assert(sizeof(Address) == 80, "WINDIVERT_ADDRESS is 80 bytes");
static_assert(offsetof(Address, bits) == 8 && offsetof(Address, network) == 16, "WINDIVERT_ADDRESS layout");

inline constexpr uint32_t kOutboundBit = 1u << 17;

// WINDIVERT_LAYER_NETWORK.
inline constexpr int kLayerNetwork = 0;
// WINDIVERT_FLAG_SNIFF | WINDIVERT_FLAG_RECV_ONLY: copies only, nothing taken
// out of the stack, nothing sent.
inline constexpr uint64_t kFlagsSniffReceiveOnly = 0x1 | 0x4;
// WINDIVERT_PARAM_QUEUE_LENGTH (packets) and WINDIVERT_PARAM_QUEUE_TIME (ms).
inline constexpr int kParamQueueLength = 0;
inline constexpr int kParamQueueTime = 1;
// WINDIVERT_SHUTDOWN_RECV and WINDIVERT_SHUTDOWN_BOTH.
inline constexpr int kShutdownReceive = 1;
inline constexpr int kShutdownBoth = 3;

// The library's C enums (layer, parameter, shutdown) are passed as int.
using OpenFn = HANDLE (*)(const char* filter, int layer, int16_t priority, uint64_t flags);
using RecvFn = BOOL (*)(HANDLE handle, void* packet, UINT packetLength, UINT* receivedLength, Address* address);
using SendFn = BOOL (*)(HANDLE handle, const void* packet, UINT packetLength, UINT* sentLength, const Address* address);
using ShutdownFn = BOOL (*)(HANDLE handle, int how);
using CloseFn = BOOL (*)(HANDLE handle);
using SetParamFn = BOOL (*)(HANDLE handle, int parameter, uint64_t value);

// The library's own file, next to the program, with its driver
// (WinDivert64.sys) beside it.
inline constexpr const wchar_t* kLibraryFileName = L"WinDivert.dll";

}  // namespace rivulo::windivert

#pragma once
// The packet driver on Windows: the WinDivert library, loaded at run time
// from the program's own folder, so that the program starts (and shows why
// Start fails) on a machine without it.
#include <cstdint>
#include <string>

#include "engine/packet_driver.h"
#include "platform/windows/windivert_api.h"

namespace rivulo {

// The driver's failure for a Windows error code from the library.
DriverError winDivertError(uint32_t code);

// The address record packed into the engine's PacketAddress and back. At
// the network layer everything WinDivertSend reads survives the round trip;
// only the receive timestamp, which sending ignores, is not kept.
PacketAddress packAddress(const windivert::Address& address);
windivert::Address unpackAddress(const PacketAddress& address);

// Drivers over <folder>\WinDivert.dll; an empty folder means the folder of
// the running program.
PacketDriverFactory makeWinDivertDriverFactory(const std::string& folder = {});

}  // namespace rivulo

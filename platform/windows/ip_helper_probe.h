#pragma once
// The network monitor's view of Windows: Winsock name resolution, one ICMP
// echo through IP Helper, and the interface table's packet counters.
#include <cstdint>
#include <memory>
#include <string>

#include "monitor/monitor_probe.h"

namespace rivulo {

// The message of an echo that got no good reply: the status of a reply
// (`fromReply`) or the error code of a failed call.
std::string pingFailureText(uint32_t code, bool fromReply);

// One row of the interface table, as far as the counting needs it.
struct InterfaceRow {
  uint32_t operStatus = 0;  // 1: up
  uint32_t type = 0;        // 24: software loopback, 131: tunnel
  uint64_t inUnicast = 0, inNonUnicast = 0, outUnicast = 0, outNonUnicast = 0;
};

// Sums the packets of the rows that are up and neither loopback nor tunnel:
// a tunnel's packets are counted again on the interface they travel over.
InterfaceCounters sumInterfaceRows(const InterfaceRow* rows, size_t count);

std::unique_ptr<MonitorProbe> makeIpHelperProbe();

}  // namespace rivulo

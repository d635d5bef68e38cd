/*
 * Turns the top bar's FilterChoice into the filter text the engine runs and into the combo's
 * label. Only a Custom choice is handed to PacketFilter::parse, so a bad custom text is caught and
 * reported before any driver sees it.
 */
#include "simulation/filter_choice.h"

#include "engine/packet_filter.h"

namespace rivulo {

std::string filterTextOrAll(const std::string& text) { return text.empty() ? "true" : text; }

std::string filterText(const FilterChoice& choice) {
  switch (choice.mode) {
    case FilterMode::All: return "true";
    case FilterMode::Udp: return "udp";
    case FilterMode::Tcp: return "tcp";
    case FilterMode::Ip: return "ip or ipv6";
    case FilterMode::Inbound: return "inbound";
    case FilterMode::Outbound: return "outbound";
    case FilterMode::Custom: return filterTextOrAll(choice.customText);
  }
  // Reached only for a value outside the enum, such as a cast integer; it falls back to matching
  // every packet.
  return "true";
}

std::string filterProblem(const FilterChoice& choice) {
  if (choice.mode != FilterMode::Custom) return {};
  const PacketFilter parsed = PacketFilter::parse(filterText(choice));
  return parsed.ok() ? std::string() : "Invalid filter " + parsed.error();
}

const char* filterModeLabel(FilterMode mode) {
  switch (mode) {
    case FilterMode::All: return "All";
    case FilterMode::Udp: return "UDP";
    case FilterMode::Tcp: return "TCP";
    case FilterMode::Ip: return "IP";
    case FilterMode::Inbound: return "Inbound";
    case FilterMode::Outbound: return "Outbound";
    case FilterMode::Custom: return "Custom";
  }
  return "All";
}

}  // namespace rivulo

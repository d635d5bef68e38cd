#pragma once
// The FILTER choice of the top bar and the filter text it stands for. This
// is the one place a choice becomes text; the packet drivers only ever see
// the text.
#include <cstdint>
#include <string>

namespace rivulo {

// In the order the top bar offers them.
enum class FilterMode : int32_t {
  All = 0,
  Udp = 1,
  Tcp = 2,
  Ip = 3,
  Inbound = 4,
  Outbound = 5,
  Custom = 6,
};

inline constexpr int kFilterModeCount = 7;

struct FilterChoice {
  FilterMode mode = FilterMode::All;
  std::string customText;  // used with Custom
};

// "true", "udp", "tcp", "ip or ipv6", "inbound", "outbound", or the custom
// text; an empty custom text matches everything ("true").
std::string filterText(const FilterChoice& choice);

// The filter text in force for `text` as given on a command line or stored
// by the engine: empty means every packet.
std::string filterTextOrAll(const std::string& text);

// Why the filter text of `choice` cannot run, or "" when it can: the
// parser's message with the character position of the fault, e.g.
// `Invalid filter at 8: expected a field, a number or "("`. Only a custom
// text can be at fault; no driver is needed to tell.
std::string filterProblem(const FilterChoice& choice);

// The combo's labels: "All", "UDP", "TCP", "IP", "Inbound", "Outbound", "Custom".
const char* filterModeLabel(FilterMode mode);

}  // namespace rivulo

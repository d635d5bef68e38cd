#pragma once
// Whose traffic the simulation conditions: this machine's own, that of the
// devices routed through it (a phone on a hotspot, a console behind a
// second network card), or both. Like the filter it is chosen for a run and
// never stored in project files.
#include <cstdint>
#include <string>

#include "engine/packet_driver.h"

namespace rivulo {

struct SimulationScope {
  // In the order the top bar offers them.
  enum class Kind : int32_t {
    Machine = 0,
    RoutedDevices = 1,
    Both = 2,
  };
  static constexpr int kKindCount = 3;

  Kind kind = Kind::Machine;
  // The side the routed devices are on, e.g. "wlan0"; unused for Machine.
  std::string gatewayInterface;

  bool routesDevices() const { return kind != Kind::Machine; }
  bool operator==(const SimulationScope&) const = default;
};

// The combo's labels: "This machine", "Routed devices", "Both".
const char* scopeKindLabel(SimulationScope::Kind kind);

// "machine", "gateway" or "both" as given to --scope; false for anything else.
bool parseScopeKind(const std::string& word, SimulationScope::Kind& kind);

// Why the simulation cannot start with this scope ("" when it can).
std::string scopeProblem(const SimulationScope& scope);

// What the packet driver is opened with.
DriverScope driverScope(const SimulationScope& scope);

// "This machine", "Routed devices via wlan0", "This machine and routed
// devices via wlan0" (without " via ..." while no interface is chosen).
std::string scopeText(const SimulationScope& scope);
std::string scopeText(const DriverScope& scope);

}  // namespace rivulo

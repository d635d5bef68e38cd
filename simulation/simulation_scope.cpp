/*
 * Maps a SimulationScope to its combo label, from its --scope word, to the check made before
 * starting, to the DriverScope the packet driver is opened with, and to the text shown for it. The
 * DriverScope overload of scopeText rebuilds a SimulationScope from the driver's side and formats
 * that, so both overloads give the same wording.
 */
#include "simulation/simulation_scope.h"

namespace rivulo {

const char* scopeKindLabel(SimulationScope::Kind kind) {
  switch (kind) {
    case SimulationScope::Kind::Machine: return "This machine";
    case SimulationScope::Kind::RoutedDevices: return "Routed devices";
    case SimulationScope::Kind::Both: return "Both";
  }
  // Reached only for a value outside the three enumerators; such a value is labelled as the
  // machine.
  return "This machine";
}

// On false, kind is left as the caller had it.
bool parseScopeKind(const std::string& word, SimulationScope::Kind& kind) {
  if (word == "machine") {
    kind = SimulationScope::Kind::Machine;
  } else if (word == "gateway") {
    kind = SimulationScope::Kind::RoutedDevices;
  } else if (word == "both") {
    kind = SimulationScope::Kind::Both;
  } else {
    return false;
  }
  return true;
}

std::string scopeProblem(const SimulationScope& scope) {
  if (scope.routesDevices() && scope.gatewayInterface.empty())
    return "Choose the interface the routed devices are on (SCOPE) before starting.";
  return {};
}

DriverScope driverScope(const SimulationScope& scope) {
  DriverScope driver;
  // Own traffic is taken for Machine and Both; only RoutedDevices leaves it out.
  driver.localTraffic = scope.kind != SimulationScope::Kind::RoutedDevices;
  if (scope.routesDevices()) driver.routedInterface = scope.gatewayInterface;
  return driver;
}

std::string scopeText(const SimulationScope& scope) {
  if (!scope.routesDevices()) return "This machine";
  const std::string via = scope.gatewayInterface.empty() ? std::string() : " via " + scope.gatewayInterface;
  return scope.kind == SimulationScope::Kind::Both ? "This machine and routed devices" + via : "Routed devices" + via;
}

std::string scopeText(const DriverScope& scope) {
  SimulationScope shown;
  if (scope.routed()) {
    // A routed scope that keeps local traffic reads back as Both, e.g. wlan0 with localTraffic
    // gives "This machine and routed devices via wlan0".
    shown.kind = scope.localTraffic ? SimulationScope::Kind::Both : SimulationScope::Kind::RoutedDevices;
    shown.gatewayInterface = scope.routedInterface;
  }
  return scopeText(shown);
}

}  // namespace rivulo

// Start and Stop of the simulation, and the graph handed to the running engine.
#include "app/editor.h"
#include "graph/chain_resolution.h"

namespace rivulo {

ActiveEffects Editor::resolveEffects() const { return resolveChains(graph.nodes(), graph.connections()); }

bool Editor::startSimulation() {
  if (simulation.active()) return true;
  if (!simulation.start(resolveEffects())) {
    addLog("Could not start active simulation: " + simulation.startError());
    return false;
  }
  syncEffects();
  addLog("ACTIVE simulation started. Timer reset to 00:00:00.");
  return true;
}

void Editor::stopSimulation() {
  simulation.stop();
  monitor.setPingTimeout(kDefaultPingTimeoutMs);
  const DivertStats stats = simulation.engine().stats();
  if (stats.flushFailed == 0) {
    addLog("Simulation stopped. Timer paused and held packets were flushed.");
  } else {
    addLog("Simulation stopped. Timer paused. " + heldPacketsSummary(stats));
  }
}

void Editor::toggleSimulation() {
  if (simulation.active()) {
    stopSimulation();
  } else {
    startSimulation();
  }
}

void Editor::chooseScope(const SimulationScope& scope) {
  if (scope == simulation.scope()) return;
  simulation.setScope(scope);
  monitor.setChosenInterface(scope.routesDevices() ? scope.gatewayInterface : std::string());
  addLog("Simulation scope set to: " + scopeText(scope) +
         (simulation.active() ? ". It applies from the next Start." : "."));
}

void Editor::syncEffects() {
  const ActiveEffects effects = resolveEffects();
  simulation.engine().applyEffects(effects);
  monitor.setPingTimeout(pingTimeoutFor(effects));
}

}  // namespace rivulo

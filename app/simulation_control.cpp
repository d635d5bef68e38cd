// Start and Stop of the simulation, and the graph handed to the running engine.
#include "app/editor.h"
#include "graph/chain_resolution.h"

namespace rivulo {

namespace {

// Error texts may end a sentence of their own; here they sit inside one.
std::string withoutFinalStop(std::string text) {
  // Only one trailing full stop is removed: "Access denied." becomes "Access denied", so the text
  // can sit inside the parentheses that putChoiceInForce puts around it.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

ActiveEffects Editor::resolveEffects() const { return resolveChains(graph.nodes(), graph.connections()); }

bool Editor::startSimulation() {
  // Already running counts as success and leaves the timer alone.
  if (simulation.active()) return true;
  if (!simulation.start(resolveEffects())) {
    addLog("Could not start active simulation: " + simulation.startError());
    return false;
  }
  // Resolves the graph again, hands the effects to the engine and sets the ping timeout to match
  // them.
  syncEffects();
  addLog("ACTIVE simulation started. Timer reset to 00:00:00.");
  return true;
}

void Editor::stopSimulation() {
  simulation.stop();
  // The ping timeout returns to its default once no effects are in force; the flush outcome is
  // read from the engine after it has stopped.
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
  // An unchanged scope does nothing and logs nothing.
  if (scope == simulation.scope()) return;
  simulation.setScope(scope);
  // The monitor watches the gateway interface only for scopes that route devices; otherwise it is
  // given an empty name.
  monitor.setChosenInterface(scope.routesDevices() ? scope.gatewayInterface : std::string());
  const std::string chosen = "Simulation scope set to: " + scopeText(scope);
  if (!simulation.active()) {
    addLog(chosen + ".");
    return;
  }
  const std::string inForce = scopeText(simulation.engine().stats().scope);
  // Until the scope is complete, the engine keeps running on the scope already in force.
  if (!scopeProblem(scope).empty()) {
    // Routed devices without their interface yet: the next choice completes it.
    addLog(chosen + ". It applies once their interface is chosen; still in force: " + inForce + ".");
    return;
  }
  // A scope choice is logged even when reopening changes nothing; a filter choice is not.
  putChoiceInForce(chosen, "the new scope", inForce, true);
}

void Editor::chooseFilter(FilterChoice choice) {
  simulation.setFilterChoice(std::move(choice));
  if (!simulation.active()) return;  // read at the next Start
  const std::string inForce = filterTextOrAll(simulation.engine().stats().filter);
  putChoiceInForce("Filter set to: " + simulation.filterText(), "the new filter", inForce, false);
}

void Editor::putChoiceInForce(const std::string& chosen, const std::string& what, const std::string& inForce,
                              bool logUnchanged) {
  // Reopens the engine with the stored choices. Unchanged and Reopened keep it running, Refused
  // keeps the old settings in force, and Lost leaves nothing open, so the simulation is stopped.
  switch (simulation.reopen()) {
    case Simulation::Reopen::Unchanged:
      if (logUnchanged) addLog(chosen + ".");
      return;
    case Simulation::Reopen::Reopened: {
      const DivertStats stats = simulation.engine().stats();
      const std::string flushed =
          stats.flushFailed == 0 ? "Held packets were flushed; " : heldPacketsSummary(stats) + " ";
      addLog(chosen + ". " + flushed + what + " is in force.");
      return;
    }
    case Simulation::Reopen::Refused:
      addLog(chosen + ". Not applied (" + withoutFinalStop(simulation.reopenError()) + "); still in force: " + inForce +
             ".");
      return;
    case Simulation::Reopen::Lost:
      addLog(chosen + ". Not applied (" + withoutFinalStop(simulation.reopenError()) +
             "), and what was in force could not be opened again.");
      stopSimulation();
      return;
  }
}

// Called from drawFrame every frame while the pipeline is active, and once after Start.
void Editor::syncEffects() {
  const ActiveEffects effects = resolveEffects();
  simulation.engine().applyEffects(effects);
  monitor.setPingTimeout(pingTimeoutFor(effects));
}

}  // namespace rivulo

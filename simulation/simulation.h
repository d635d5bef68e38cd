#pragma once
// The simulation: the packet engine, the FILTER and SCOPE choices it starts
// with, the timer the top bar shows and the module activity sampled from the engine's
// counters. The editor decides what runs (the resolved graph); this decides
// how it is started, stopped and timed.
#include <string>

#include "core/clock.h"
#include "engine/divert_engine.h"
#include "engine/effect_config.h"
#include "simulation/filter_choice.h"
#include "simulation/module_activity.h"
#include "simulation/simulation_scope.h"

namespace rivulo {

class Simulation {
 public:
  Simulation(PacketDriverFactory drivers, Clock clock);

  DivertEngine& engine() { return engine_; }
  const DivertEngine& engine() const { return engine_; }

  const FilterChoice& filterChoice() const { return filter_; }
  void setFilterChoice(FilterChoice choice) { filter_ = std::move(choice); }
  // The text the chosen filter stands for.
  std::string filterText() const { return rivulo::filterText(filter_); }

  // Like the filter, read at the next start.
  const SimulationScope& scope() const { return scope_; }
  void setScope(SimulationScope scope) { scope_ = std::move(scope); }

  // LIVE: the effect pipeline was started from here and not stopped since.
  bool active() const { return active_; }
  // Starts the effect pipeline with `effects` in force from its first packet
  // and restarts the timer. False when it could not start; startError says
  // why.
  bool start(const ActiveEffects& effects);
  // Why the last start failed: the scope's problem or the engine's error.
  std::string startError() const;
  // Stops the engine (held packets are sent) and pauses the timer.
  void stop();

  // While LIVE, a FILTER or SCOPE chosen now is put in force at once: the
  // pipeline is opened again with it after its held packets are sent; the
  // timer and the counters go on.
  enum class Reopen {
    Unchanged,  // not LIVE, or the choice already is in force
    Reopened,   // the new choice is in force
    Refused,    // the new choice cannot be used; the one before stays in force
    Lost,       // neither could be opened: nothing runs any more
  };
  Reopen reopen();
  // Why the last reopen was Refused or Lost.
  const std::string& reopenError() const { return reopenError_; }
  // The timer: running while LIVE, else the time of the last run.
  double shownTime() const;

  // Starts the passive monitor with the chosen filter.
  bool startMonitor() { return engine_.startMonitor(filterText()); }

  // Once a frame.
  void sampleActivity() { activity_.sample(engine_.stats(), readClock(clock_)); }
  const ModuleActivity& activity() const { return activity_; }
  // "RESET DRIVER STATS": the counters and the activity start again.
  void resetDriverStats();

 private:
  Clock clock_;
  DivertEngine engine_;
  FilterChoice filter_;
  SimulationScope scope_;
  std::string scopeError_;  // the last start was refused for its scope
  std::string reopenError_;
  bool active_ = false;
  double startTime_ = 0.0;
  double elapsed_ = 0.0;
  ModuleActivity activity_;
};

// "%02llu:%02llu:%02llu" of a shown time, truncated to `size`.
void formatSimulationTime(double seconds, char* buffer, size_t size);

}  // namespace rivulo

/*
 * Wraps the DivertEngine with running state, a run clock and a way to reopen it with a new filter
 * or scope. Both start() and reopen() check what needs no driver (the scope, and for a reopen also
 * the filter text) before touching the pipeline. Their messages are kept in scopeError_ and
 * reopenError_ for the caller to show.
 */
#include "simulation/simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/packet_filter.h"

namespace rivulo {

Simulation::Simulation(PacketDriverFactory drivers, Clock clock)
    : clock_(std::move(clock)), engine_(std::move(drivers)) {}

bool Simulation::start(const ActiveEffects& effects) {
  // A start while already running reports success and does not apply the given effects.
  if (active_) return true;
  scopeError_ = scopeProblem(scope_);
  if (!scopeError_.empty()) return false;
  engine_.applyEffects(effects);
  if (!engine_.startPipeline(filterText(), driverScope(scope_))) return false;
  active_ = true;
  startTime_ = readClock(clock_);
  elapsed_ = 0.0;
  return true;
}

std::string Simulation::startError() const { return scopeError_.empty() ? engine_.stats().lastError : scopeError_; }

void Simulation::stop() {
  // The run length is frozen at stop so that shownTime keeps showing it; a stop while idle keeps
  // the earlier value.
  if (active_) elapsed_ = std::max(0.0, readClock(clock_) - startTime_);
  engine_.stop();
  active_ = false;
}

Simulation::Reopen Simulation::reopen() {
  reopenError_.clear();
  if (!active_) return Reopen::Unchanged;
  const DivertStats inForce = engine_.stats();
  const std::string wantedFilter = filterText();
  const DriverScope wantedScope = driverScope(scope_);
  if (inForce.filter == wantedFilter && inForce.scope == wantedScope) return Reopen::Unchanged;
  // What can be known without the driver is checked before the running
  // pipeline is touched.
  reopenError_ = scopeProblem(scope_);
  if (reopenError_.empty()) {
    const PacketFilter parsed = PacketFilter::parse(wantedFilter);
    if (!parsed.ok())
      reopenError_ = DivertEngine::errorText(DriverError{DriverErrorKind::FilterRejected, 0, parsed.error()});
  }
  if (!reopenError_.empty()) return Reopen::Refused;
  if (engine_.restart(wantedFilter, EngineMode::EffectPipeline, wantedScope)) return Reopen::Reopened;
  reopenError_ = engine_.stats().lastError;
  // The new settings failed at the driver, so the previous filter and scope are restored. If that
  // works, the result is Refused and the driver's message stays in reopenError_; if it fails too,
  // the result is Lost.
  if (engine_.restart(inForce.filter, EngineMode::EffectPipeline, inForce.scope)) return Reopen::Refused;
  return Reopen::Lost;
}

double Simulation::shownTime() const {
  if (active_) return std::max(0.0, readClock(clock_) - startTime_);
  return elapsed_;
}

void Simulation::resetDriverStats() {
  engine_.resetCounters();
  activity_.reset();
}

void formatSimulationTime(double seconds, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  double whole = std::max(0.0, std::floor(seconds));
  // A time beyond what 64 bits of seconds hold (or infinity) would make the
  // conversion undefined; it shows as the largest count instead.
  constexpr double kLimit = 18446744073709549568.0;  // largest double below 2^64
  auto s = whole < kLimit ? static_cast<unsigned long long>(whole) : 18446744073709549568ull;
  // For example, 3725.9 s floors to 3725 and prints 01:02:05, and a negative time shows as
  // 00:00:00.
  std::snprintf(buffer, size, "%02llu:%02llu:%02llu", s / 3600, (s / 60) % 60, s % 60);
}

}  // namespace rivulo

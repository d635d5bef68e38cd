#pragma once
// How many packets each kind of effect changes per second: rates sampled
// from the engine's counters at most four times a second, smoothed, with a
// "nice" full scale that follows them up at once and down slowly.
#include <array>
#include <cstdint>

#include "engine/divert_stats.h"
#include "engine/effect_config.h"

namespace rivulo {

// LATENCY, DROP, THROTTLE, JITTER, BLOCKED.
constexpr int kActivityModules = 5;

// A "nice" full scale (100, 250, 500, 1000, 2500 ...) with room for `peak`.
float activityTargetScale(float peak);
// The next full scale: up to the target at once, down by 6 % per sample.
float nextActivityScale(float current, float target);
// Which of the five modules the resolved graph arms while the simulation runs.
std::array<bool, kActivityModules> armedModules(bool running, const ActiveEffects& effects);

class ModuleActivity {
 public:
  // One look at the counters at `now` (seconds); the first look is the baseline.
  void sample(const DivertStats& stats, double now);
  // The driver's counters were reset: start from a new baseline.
  void reset();

  const std::array<float, kActivityModules>& rates() const { return rates_; }
  float scale() const { return scale_; }
  double lastSampleTime() const { return sampleTime_; }

 private:
  double sampleTime_ = 0.0;
  std::array<uint64_t, kActivityModules> previous_{};
  std::array<float, kActivityModules> rates_{};
  float scale_ = 100.0f;
};

}  // namespace rivulo

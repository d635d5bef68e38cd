/*
 * Turns the engine's cumulative per-effect counters into smoothed per-second rates and picks a
 * full scale for drawing them. Each call to sample() either takes a baseline (on the first call,
 * or after reset()) or measures a rate for each module. The peak of those rates then goes through
 * activityTargetScale and nextActivityScale.
 */
#include "simulation/module_activity.h"

#include <algorithm>
#include <cmath>

namespace rivulo {

float activityTargetScale(float peak) {
  const float value = std::max(100.0f, 1.15f * peak);
  // For example, a peak of 300 gives a value of 345, a magnitude of 100 and a normalised 3.45, so
  // the step is 5 and the scale is 500. A peak of 0 is raised to 100 and yields 100.
  const float magnitude = value > 0.0f ? std::pow(10.0f, std::floor(std::log10(value))) : 1.0f;
  const float normalised = value / magnitude;
  float step = 10.0f;
  if (normalised <= 1.0f) {
    step = 1.0f;
  } else if (normalised <= 2.5f) {
    step = 2.5f;
  } else if (normalised <= 5.0f) {
    step = 5.0f;
  }
  return std::max(100.0f, step * magnitude);
}

float nextActivityScale(float current, float target) {
  if (target > current) return target;
  // For a falling target, a current scale of 1000 and a target of 250 give max(250, 940) = 940;
  // the scale never goes below 100.
  return std::max(100.0f, std::max(target, 0.94f * current));
}

std::array<bool, kActivityModules> armedModules(bool running, const ActiveEffects& effects) {
  const EffectConfig& in = effects.inbound;
  const EffectConfig& out = effects.outbound;
  std::array<bool, kActivityModules> armed{};
  if (!running) return armed;
  armed[0] = in.latencyMs != 0 || out.latencyMs != 0;
  armed[1] = in.dropPercent > 0.0 || in.everyN > 1 || out.dropPercent > 0.0 || out.everyN > 1;
  armed[2] = in.throttleBytesPerSecond != 0 || out.throttleBytesPerSecond != 0;
  armed[3] = in.jitterMs != 0 || out.jitterMs != 0;
  armed[4] = in.block || out.block;
  return armed;
}

void ModuleActivity::sample(const DivertStats& stats, double now) {
  const std::array<uint64_t, kActivityModules> counts{stats.latencyActivity, stats.dropActivity, stats.throttleActivity,
                                                      stats.jitterActivity, stats.blockedActivity};
  if (sampleTime_ <= 0.0) {
    sampleTime_ = now;
    previous_ = counts;
    return;
  }
  const double elapsed = now - sampleTime_;
  // A sample closer than 0.25 s to the last is skipped and previous_ is left alone, so the next
  // accepted delta covers the whole interval.
  if (elapsed < 0.25) return;

  float peak = 0.0f;
  for (int i = 0; i < kActivityModules; ++i) {
    // After a counter reset the new count is the whole delta, not a wrapped
    // difference.
    const uint64_t delta = counts[i] < previous_[i] ? counts[i] : counts[i] - previous_[i];
    const float deltaRate = static_cast<float>(static_cast<double>(delta) / elapsed);
    // Exponential smoothing that weights the newest interval's rate at 55 %.
    rates_[i] = 0.45f * rates_[i] + 0.55f * deltaRate;
    peak = std::max(peak, rates_[i]);
  }
  previous_ = counts;
  sampleTime_ = now;
  scale_ = nextActivityScale(scale_, activityTargetScale(peak));
}

void ModuleActivity::reset() {
  sampleTime_ = 0.0;
  rates_.fill(0.0f);
  scale_ = 100.0f;
}

}  // namespace rivulo

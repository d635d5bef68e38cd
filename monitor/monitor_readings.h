#pragma once
// What the NETWORK panel, the cards and the graphs show of the monitor: the
// newest ping, totals and rates of the interface counters since the last
// reset, and a minute and a half of each as history. Built on the UI thread
// from the worker's samples.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/monitor_sample.h"

namespace rivulo {

// Every history keeps the last minute and a half at one sample per second.
constexpr size_t kMonitorHistoryLimit = 90;

// Appends `value`; drops the oldest entries so that at most `maxSize` remain.
void pushHistory(std::vector<float>& history, float value, size_t maxSize);

// One interface's packets since the baseline, shown before the totals.
struct ChosenInterfaceReadings {
  std::string name;    // "" while no interface is chosen
  bool found = false;  // it exists and the last sample read it
  uint64_t totalIn = 0;
  uint64_t totalOut = 0;
  float rateIn = 0.0f;
  float rateOut = 0.0f;
};

struct MonitorReadings {
  bool pingOnline = false;
  float pingMs = -1.0f;
  std::string resolvedAddress;
  std::string statusMessage;
  uint64_t totalIn = 0;
  uint64_t totalOut = 0;
  float rateIn = 0.0f;
  float rateOut = 0.0f;
  std::vector<float> pingHistory;
  std::vector<float> inRateHistory;
  std::vector<float> outRateHistory;
  std::vector<float> inTotalHistory;
  std::vector<float> outTotalHistory;
  ChosenInterfaceReadings chosen;
};

// Folds samples into readings. The first readable counters after a start or
// a reset are the baseline the totals count from.
class MonitorTally {
 public:
  const MonitorReadings& readings() const { return readings_; }
  void absorb(const MonitorSample& sample);
  // "RESET STATS": totals, rates and histories start again.
  void resetStatistics();
  // A new target: its ping readings start again; the counters carry on.
  void targetChanged();

 private:
  MonitorReadings readings_;
  bool countersInitialised_ = false;
  uint64_t baseIn_ = 0;
  uint64_t baseOut_ = 0;
  uint64_t lastIn_ = 0;
  uint64_t lastOut_ = 0;
  // The chosen interface's last counters; a new name starts again.
  bool chosenInitialised_ = false;
  uint64_t chosenLastIn_ = 0;
  uint64_t chosenLastOut_ = 0;
  void absorbChosen(const MonitorSample& sample);
};

}  // namespace rivulo

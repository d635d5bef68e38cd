#include "monitor/monitor_readings.h"

#include <iterator>

namespace rivulo {

void pushHistory(std::vector<float>& history, float value, size_t maxSize) {
  history.push_back(value);
  if (history.size() > maxSize) history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(maxSize));
}

void MonitorTally::absorb(const MonitorSample& sample) {
  MonitorReadings& r = readings_;
  r.pingOnline = sample.online;
  r.pingMs = sample.pingMs;
  r.resolvedAddress = sample.address;
  r.statusMessage = sample.message;
  pushHistory(r.pingHistory, sample.online ? sample.pingMs : -1.0f, kMonitorHistoryLimit);

  // An unreadable interface table leaves totals and rates as they were.
  if (!sample.interfaceOk) return;
  absorbChosen(sample);

  if (!countersInitialised_) {
    countersInitialised_ = true;
    baseIn_ = lastIn_ = sample.inPackets;
    baseOut_ = lastOut_ = sample.outPackets;
    r.totalIn = r.totalOut = 0;
    r.rateIn = r.rateOut = 0.0f;
  } else {
    // A counter that went backwards (an interface went away) reads as no
    // traffic rather than as a wrapped, enormous difference.
    r.rateIn = sample.inPackets >= lastIn_ ? static_cast<float>(sample.inPackets - lastIn_) : 0.0f;
    r.rateOut = sample.outPackets >= lastOut_ ? static_cast<float>(sample.outPackets - lastOut_) : 0.0f;
    r.totalIn = sample.inPackets >= baseIn_ ? sample.inPackets - baseIn_ : 0;
    r.totalOut = sample.outPackets >= baseOut_ ? sample.outPackets - baseOut_ : 0;
    lastIn_ = sample.inPackets;
    lastOut_ = sample.outPackets;
  }
  pushHistory(r.inRateHistory, r.rateIn, kMonitorHistoryLimit);
  pushHistory(r.outRateHistory, r.rateOut, kMonitorHistoryLimit);
  pushHistory(r.inTotalHistory, static_cast<float>(r.totalIn), kMonitorHistoryLimit);
  pushHistory(r.outTotalHistory, static_cast<float>(r.totalOut), kMonitorHistoryLimit);
}

namespace {

// Packets between two readings; a counter that went backwards (the
// interface was made anew) reads as none.
uint64_t since(uint64_t now, uint64_t before) { return now >= before ? now - before : 0; }

}  // namespace

void MonitorTally::absorbChosen(const MonitorSample& sample) {
  ChosenInterfaceReadings& c = readings_.chosen;
  if (sample.chosenInterface != c.name) {
    c = ChosenInterfaceReadings{};
    c.name = sample.chosenInterface;
    chosenInitialised_ = false;
  }
  c.found = sample.chosenFound;
  if (!c.found) return;
  if (!chosenInitialised_) {
    chosenInitialised_ = true;
    c.totalIn = c.totalOut = 0;
    c.rateIn = c.rateOut = 0.0f;
  } else {
    // Totals add up the steps, so that a hotspot or tether made anew (its
    // counters from zero) carries on from where it was.
    const uint64_t in = since(sample.chosenIn, chosenLastIn_);
    const uint64_t out = since(sample.chosenOut, chosenLastOut_);
    c.rateIn = static_cast<float>(in);
    c.rateOut = static_cast<float>(out);
    c.totalIn += in;
    c.totalOut += out;
  }
  chosenLastIn_ = sample.chosenIn;
  chosenLastOut_ = sample.chosenOut;
}

void MonitorTally::resetStatistics() {
  countersInitialised_ = false;
  chosenInitialised_ = false;
  readings_.chosen.totalIn = readings_.chosen.totalOut = 0;
  readings_.chosen.rateIn = readings_.chosen.rateOut = 0.0f;
  MonitorReadings& r = readings_;
  r.totalIn = r.totalOut = 0;
  r.rateIn = r.rateOut = 0.0f;
  r.pingHistory.clear();
  r.inRateHistory.clear();
  r.outRateHistory.clear();
  r.inTotalHistory.clear();
  r.outTotalHistory.clear();
}

void MonitorTally::targetChanged() {
  MonitorReadings& r = readings_;
  r.pingOnline = false;
  r.pingMs = -1.0f;
  r.resolvedAddress.clear();
  r.statusMessage = "Waiting for reply...";
  r.pingHistory.clear();
}

}  // namespace rivulo

#include "core/event_log.h"

#include <cstdio>
#include <utility>

#include "core/text.h"

namespace rivulo {

EventLog::EventLog(Clock clock) : clock_(std::move(clock)) {}

void EventLog::addLog(const std::string& text) {
  // Lines carry names and texts from files and the network; a control
  // character in them is shown, never acted on.
  entries_.push_back(LogEntry{readClock(clock_), escapeControls(text)});
  if (entries_.size() > kEventLogMaxLines) {
    entries_.erase(entries_.begin(), entries_.begin() + kEventLogTrimLines);
  }
}

std::vector<std::string> EventLog::textsSince(size_t first) const {
  std::vector<std::string> texts;
  for (size_t i = first; i < entries_.size(); ++i) texts.push_back(entries_[i].text);
  return texts;
}

std::string formatLogLine(const LogEntry& entry) {
  const int needed = std::snprintf(nullptr, 0, "[%07.2f] %s", entry.time, entry.text.c_str());
  std::string line(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
  std::snprintf(line.data(), line.size() + 1, "[%07.2f] %s", entry.time, entry.text.c_str());
  return line;
}

}  // namespace rivulo

#pragma once
// The event log: every user-visible outcome becomes one line, stamped with
// the clock the editor runs on. Components that report to the user are lent
// the log; only the UI thread writes to it.
#include <cstddef>
#include <string>
#include <vector>

#include "core/clock.h"

namespace rivulo {

struct LogEntry {
  double time = 0.0;  // seconds on the editor's clock
  std::string text;
};

// Never more than this many lines after an append; a full log drops its
// oldest hundred lines at once rather than one per line.
constexpr size_t kEventLogMaxLines = 400;
constexpr size_t kEventLogTrimLines = 100;

class EventLog {
 public:
  explicit EventLog(Clock clock = {});

  // Control characters in `text` are stored escaped (escapeControls).
  void addLog(const std::string& text);
  void clear() { entries_.clear(); }

  const std::vector<LogEntry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The newest line's text, or "" when the log is empty.
  std::string lastText() const { return entries_.empty() ? std::string() : entries_.back().text; }
  // The texts of the lines from `first` on, oldest first.
  std::vector<std::string> textsSince(size_t first) const;

 private:
  Clock clock_;
  std::vector<LogEntry> entries_;
};

// The panel's text for one entry: "[%07.2f] %s".
std::string formatLogLine(const LogEntry& entry);

}  // namespace rivulo

/*
 * Tests the event log: trimming to the newest entries once it grows past its bound, stamping
 * entries with an injected clock and formatting them, and escaping control bytes in stored text.
 */
#include "core/event_log.h"

#include <gtest/gtest.h>

#include <string>

namespace rivulo {
namespace {

TEST(EventLog, TrimsFrom401To301) {
  EventLog log;
  for (int i = 1; i <= 401; ++i) log.addLog("line " + std::to_string(i));
  ASSERT_EQ(log.size(), 301u);
  EXPECT_EQ(log.entries().front().text, "line 101");
  EXPECT_EQ(log.entries().back().text, "line 401");
}

TEST(EventLog, StampsWithItsClock) {
  double now = 3.25;
  EventLog log([&now] { return now; });
  log.addLog("a");
  now = 12345.678;
  log.addLog("b");
  EXPECT_EQ(formatLogLine(log.entries()[0]), "[0003.25] a");
  EXPECT_EQ(formatLogLine(log.entries()[1]), "[12345.68] b");
  EXPECT_EQ(formatLogLine({12.5, "hello"}), "[0012.50] hello");
  // textsSince(1) skips the first entry and returns only the texts after it.
  EXPECT_EQ(log.textsSince(1), std::vector<std::string>{"b"});
}

TEST(EventLog, ControlCharactersFromFilesAreShownEscaped) {
  EventLog log;
  log.addLog("Load failed: unsupported project format: a.lwv (header: X\x1b[2J\x07)");
  EXPECT_EQ(log.lastText(), "Load failed: unsupported project format: a.lwv (header: X\\x1b[2J\\x07)");
}

}  // namespace
}  // namespace rivulo

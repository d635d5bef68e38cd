// rivulo.exe --headless over the stand-in WinDivert.dll: what the program
// does to each packet, the order of its calls into the library, and what it
// says when the library is missing or refuses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/platform/windows/stand_in_run.h"

namespace rivulo {
namespace {

using test::RecordedCall;
using test::StandInFolder;

// OUT: a PC through Latency 200 ms and Duplicate 100 % to a Router.
// IN: the Router through Drop 100 % back to the PC.
constexpr const char* kDelayDuplicateDrop =
    "LINKWEAVE 3\nVIEW 1 1\n"
    "NODE 1 1 \"PC\" 0 0 0 0 0 0 0 0 0 0 1\n"
    "NODE 2 5 \"Latency\" 0 0 200 0 0 0 0 0 0 0 1\n"
    "NODE 3 11 \"Duplicate\" 0 0 0 0 0 0 0 0 100 0 1\n"
    "NODE 4 0 \"Router\" 0 0 0 0 0 0 0 0 0 0 1\n"
    "NODE 5 6 \"Drop\" 0 0 0 0 100 0 0 0 0 0 1\n"
    "WIRE 1 1 2 0\nWIRE 2 2 3 0\nWIRE 3 3 4 0\nWIRE 4 4 5 1\nWIRE 5 5 1 1\n";

// OUT: a Hold Gate of 20 s, far longer than the run.
constexpr const char* kHoldGate =
    "LINKWEAVE 3\nVIEW 1 1\n"
    "NODE 1 1 \"PC\" 0 0 0 0 0 0 0 0 0 0 1\n"
    "NODE 2 9 \"Hold Gate\" 0 0 0 0 0 0 20000 0 0 0 1\n"
    "NODE 3 0 \"Router\" 0 0 0 0 0 0 0 0 0 0 1\n"
    "WIRE 1 1 2 0\nWIRE 2 2 3 0\n";

// Keeps the matching calls in their recorded order.
std::vector<RecordedCall> callsNamed(const std::vector<RecordedCall>& calls, const std::string& name) {
  std::vector<RecordedCall> found;
  for (const RecordedCall& call : calls) {
    if (call.name == name) found.push_back(call);
  }
  return found;
}

// The last line starting with `prefix`, or "".
std::string lastLineStarting(const std::string& output, const std::string& prefix) {
  // Lines are split at \n and a trailing \r is removed, so CRLF output matches too. Each later
  // match replaces the earlier one, and a last line without a newline is still checked. An empty
  // prefix matches every line.
  std::string found;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(prefix, 0) == 0) found = line;
    start = end + 1;
  }
  return found;
}

// The script has five outbound packets, ids 1 to 5 of 60 bytes, and five inbound, ids 101 to 105
// of 80 bytes, with the last field stepping by 20 per id. The expected counters follow from this:
// 5 × 80 = 400 bytes in, 5 × 60 = 300 bytes out, and 10 reinjected, because each outbound packet
// is sent twice and every inbound one is dropped.
TEST(WinDivertHeadless, DelaysDuplicatesAndDropsAsDesigned) {
  StandInFolder folder(true);
  std::string script;
  for (int id = 1; id <= 5; ++id) {
    script += "packet out " + std::to_string(id) + " 60 " + std::to_string(100 + 20 * id) + "\n";
    script += "packet in " + std::to_string(100 + id) + " 80 " + std::to_string(110 + 20 * id) + "\n";
  }
  folder.writeScript(script);
  const std::wstring design = folder.writeDesign("design.lwv", kDelayDuplicateDrop);
  const test::ProcessResult run = folder.runRivulo({L"--headless", design, L"--seconds", L"2"});
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;

  const std::vector<RecordedCall> calls = folder.record();
  std::map<std::string, double> received;
  // Receive times are keyed by packet id, taken from the first word. Send times are gathered per
  // id so that the duplicates can be counted.
  for (const RecordedCall& call : callsNamed(calls, "recv")) received[call.words.at(0)] = call.ms;
  std::map<std::string, std::vector<double>> sent;
  for (const RecordedCall& call : callsNamed(calls, "send")) {
    sent[call.words.at(0)].push_back(call.ms);
    EXPECT_EQ(call.words.at(2), "same-address") << "packet " << call.words.at(0);
  }
  ASSERT_EQ(received.size(), 10u) << run.output;
  for (int id = 1; id <= 5; ++id) {
    SCOPED_TRACE("packet " + std::to_string(id));
    const std::string out = std::to_string(id);
    ASSERT_EQ(sent[out].size(), 2u) << "an OUT packet leaves twice (Duplicate 100 %)";
    for (double at : sent[out]) {
      // Each copy is measured from its own packet's receive time. 199 rather than 200 leaves room
      // for rounding in the recorded milliseconds.
      EXPECT_GE(at - received[out], 199.0) << "held for the 200 ms latency";
      EXPECT_LT(at - received[out], 700.0) << "and not much longer";
    }
    EXPECT_EQ(sent.count(std::to_string(100 + id)), 0u) << "an IN packet is dropped (Drop 100 %)";
  }
  // Checking the prefix first makes a missing final line fail here, because lastLineStarting then
  // returns an empty string.
  EXPECT_EQ(lastLineStarting(run.output, "final").substr(0, 5), "final");
  const std::string final = lastLineStarting(run.output, "final");
  for (const char* counter : {"CAPTURED IN 5 (400 bytes)", "CAPTURED OUT 5 (300 bytes)", "DELAYED 5", "DROPPED 5",
                              "REINJECTED 10", "DUPLICATED 5", "HELD QUEUE 0"}) {
    EXPECT_NE(final.find(counter), std::string::npos) << counter << " in: " << final;
  }
}

TEST(WinDivertHeadless, StopFlushesEveryHeldPacketBeforeClosing) {
  StandInFolder folder(true);
  // Ids 1 to 3 go out into the 20 s gate. The design wires only the outbound side, and inbound id
  // 4 is expected to pass at once.
  folder.writeScript("packet out 1 40 50\npacket in 4 40 60\npacket out 2 40 70\npacket out 3 40 80\n");
  const std::wstring design = folder.writeDesign("design.lwv", kHoldGate);
  // The run lasts 1.5 s, far less than the gate, so all three packets are still held when the stop
  // comes.
  const test::ProcessResult run =
      folder.runRivulo({L"--headless", design, L"--filter", L"tcp.DstPort == 443 or udp", L"--seconds", L"1.5"});
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u) << run.output;

  const std::vector<RecordedCall> calls = folder.record();
  // The calls in order, repeats in a row as one. The end of the receive is
  // kept apart: the capture thread sees it somewhere between the shutdown
  // and the close, and the release thread may send the held packets before
  // or after that moment.
  std::vector<std::string> order;
  // shutAt keeps the first shutdown and closeAt the last close. Any of the three left at
  // calls.size() because its call is absent makes the ordering check below fail.
  size_t shutAt = calls.size(), endAt = calls.size(), closeAt = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& name = calls[i].name;
    if (name == "shutdown" && shutAt == calls.size()) shutAt = i;
    if (name == "close") closeAt = i;
    if (name == "recv-end") {
      endAt = i;
      continue;
    }
    if (order.empty() || order.back() != name) order.push_back(name);
  }
  EXPECT_TRUE(shutAt < endAt && endAt < closeAt) << run.output;
  // The inbound packet passes at once; the three held ones go out only at
  // the stop, after the receive side is shut and before the handle closes.
  const std::vector<std::string> expected = {"open", "set-param", "recv", "send", "recv", "shutdown", "send", "close"};
  EXPECT_EQ(order, expected) << run.output;

  ASSERT_FALSE(calls.empty());
  const RecordedCall& open = calls.front();
  ASSERT_GE(open.words.size(), 4u);
  EXPECT_EQ(open.words[0], "0") << "network layer";
  EXPECT_EQ(open.words[1], "0") << "priority";
  EXPECT_EQ(open.words[2], "0") << "flags: packets are taken out of the stack";
  std::string filter;
  // The filter contains spaces, so the open's words from index 3 on are joined again with single
  // spaces.
  for (size_t i = 3; i < open.words.size(); ++i) filter += (i > 3 ? " " : "") + open.words[i];
  EXPECT_EQ(filter, "tcp.DstPort == 443 or udp") << "the filter goes to the library unchanged";
  const std::vector<RecordedCall> params = callsNamed(calls, "set-param");
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].words, (std::vector<std::string>{"0", "8192"}));
  EXPECT_EQ(params[1].words, (std::vector<std::string>{"1", "2048"}));
  const std::vector<RecordedCall> shutdown = callsNamed(calls, "shutdown");
  ASSERT_EQ(shutdown.size(), 1u);
  EXPECT_EQ(shutdown[0].words, std::vector<std::string>{"1"}) << "receive side only: the flush still sends";
  EXPECT_EQ(callsNamed(calls, "recv-end").at(0).words, std::vector<std::string>{"232"});

  std::vector<std::string> flushed;
  // Only sends after the shutdown count as flushed. Inbound id 4 was sent earlier, so it stays
  // out.
  bool afterShutdown = false;
  for (const RecordedCall& call : calls) {
    if (call.name == "shutdown") afterShutdown = true;
    if (afterShutdown && call.name == "send") flushed.push_back(call.words.at(0));
  }
  EXPECT_EQ(flushed, (std::vector<std::string>{"1", "2", "3"})) << "in the order they were held";
  EXPECT_LT(shutdown[0].ms, 5000.0) << "not held for the 20 s of the gate";

  // HELD QUEUE 3 must appear somewhere in the output while the packets wait, and the final line
  // must show 0 after the flush. REINJECTED 4 counts inbound id 4 plus the three flushed packets.
  EXPECT_NE(run.output.find("HELD QUEUE 3"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Simulation stopped. Held packets were flushed."), std::string::npos) << run.output;
  const std::string final = lastLineStarting(run.output, "final");
  EXPECT_NE(final.find("REINJECTED 4"), std::string::npos) << final;
  EXPECT_NE(final.find("HELD QUEUE 0"), std::string::npos) << final;
}

TEST(WinDivertHeadless, AMissingOrRefusingLibrarySaysWhy) {
  struct Case {
    const char* what;
    bool withLibrary;
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"no WinDivert.dll", false, "",
       "Could not start active simulation: WinDivert driver/DLL was not found next to rivulo.exe."},
      {"driver files missing", true, "open-error 2\n",
       "Could not start active simulation: WinDivert driver/DLL was not found next to rivulo.exe."},
      {"not an administrator", true, "open-error 5\n",
       "Could not start active simulation: Access denied. Run Rivulo as Administrator."},
      {"a filter the library refuses", true, "open-error 87\n",
       "Could not start active simulation: WinDivert rejected the packet filter."},
      {"driver blocked", true, "open-error 1275\n", "Could not start active simulation: WinDivert error 1275"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInFolder folder(c.withLibrary);
    folder.writeScript(c.script);
    const std::wstring design = folder.writeDesign("design.lwv", kHoldGate);
    const test::ProcessResult run = folder.runRivulo({L"--headless", design, L"--seconds", L"1"});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    EXPECT_EQ(lastLineStarting(run.output, "Could not start"), c.message) << run.output;
    if (c.withLibrary) {
      const std::vector<RecordedCall> calls = folder.record();
      ASSERT_EQ(calls.size(), 1u) << "nothing but the failed open";
      EXPECT_EQ(calls[0].name, "open");
    }
  }
}

}  // namespace
}  // namespace rivulo

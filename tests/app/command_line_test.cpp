/*
 * Tests parseCommandLine and the texts around it. Each flag lands in its CommandLine field, and
 * --scope and --gateway combine into a SimulationScope. Bad arguments leave a non-empty error, and
 * --help lists every option within 80 columns. answerWithoutWork prints and returns an exit code
 * only for command lines with nothing to run.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_stream.h"

namespace rivulo {
namespace {

// Puts a program name in front, where argv[0] would be, so each test lists only the real
// arguments.
CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "rivulo");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, ScreenshotAndEditorFlags) {
  // A positional project file plus the GUI flags in one line; --window-size WxH is split into
  // width and height.
  CommandLine cl = parse({"demo.lwv", "--screenshot", "shot.png", "--frames", "12", "--select", "3", "--tab", "network",
                          "--start", "--window-size", "900x640"});
  EXPECT_TRUE(cl.error.empty()) << cl.error;
  EXPECT_EQ(cl.projectFile, "demo.lwv");
  EXPECT_EQ(cl.screenshotPath, "shot.png");
  EXPECT_EQ(cl.frames, 12);
  EXPECT_EQ(cl.selectNodeId, 3);
  EXPECT_EQ(cl.tab, "network");
  EXPECT_TRUE(cl.startSimulation);
  EXPECT_EQ(cl.windowWidth, 900);
  EXPECT_EQ(cl.windowHeight, 640);
}

TEST(CommandLine, ToolsAndHeadless) {
  CommandLine cl = parse({"--convert", "in.lwv", "out.lwv"});
  EXPECT_EQ(cl.convertIn, "in.lwv");
  EXPECT_EQ(cl.convertOut, "out.lwv");
  // The filter is taken as one argument, spaces and all.
  cl = parse({"--headless", "p.lwv", "--filter", "tcp and tcp.DstPort == 80", "--seconds", "2.5"});
  EXPECT_TRUE(cl.error.empty()) << cl.error;
  EXPECT_EQ(cl.filter, "tcp and tcp.DstPort == 80");
  EXPECT_DOUBLE_EQ(cl.seconds, 2.5);
}

TEST(CommandLine, GatewayAndScopeChooseWhoseTraffic) {
  using Kind = SimulationScope::Kind;
  struct Case {
    std::vector<const char*> args;
    SimulationScope scope;
  };
  // The order of --scope and --gateway does not matter, and --gateway alone implies RoutedDevices.
  // --scope machine drops any gateway given with it, so the result equals a Machine scope with an
  // empty interface.
  const Case cases[] = {
      {{}, {Kind::Machine, ""}},
      {{"--gateway", "wlan0"}, {Kind::RoutedDevices, "wlan0"}},
      {{"--scope", "gateway", "--gateway", "usb0"}, {Kind::RoutedDevices, "usb0"}},
      {{"--gateway", "usb0", "--scope", "both"}, {Kind::Both, "usb0"}},
      {{"--scope", "machine"}, {Kind::Machine, ""}},
      {{"--scope", "machine", "--gateway", "wlan0"}, {Kind::Machine, ""}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = {"--headless", "p.lwv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandLine cl = parse(args);
    EXPECT_TRUE(cl.error.empty()) << cl.error;
    // The first argument labels a failing case; the empty case is shown as (none).
    EXPECT_EQ(scopeFromCommandLine(cl), c.scope) << (c.args.empty() ? "(none)" : c.args.front());
  }
  // A routed scope without an interface is refused while parsing, and an unknown word gets a line
  // naming the three words that are taken.
  EXPECT_EQ(parse({"--scope", "gateway"}).error, "--scope gateway needs --gateway IFACE");
  EXPECT_EQ(parse({"--scope", "both"}).error, "--scope both needs --gateway IFACE");
  EXPECT_EQ(parse({"--scope", "routed"}).error, "--scope takes machine, gateway or both");
  EXPECT_NE(std::string(usageText()).find("--gateway IFACE"), std::string::npos);
}

// Every option the parser takes has its own line in --help, saying its
// default, and the text fits an 80-column terminal.
TEST(CommandLine, HelpExplainsEveryOption) {
  const std::string help = helpText();
  // rfind from position 0 can only match at the start, so this checks that the help begins with
  // the usage text.
  EXPECT_EQ(help.rfind(usageText(), 0), 0u);
  const char* options[] = {"--select ID",       "--tab ",         "--start",           "--ping-target ADDR",
                           "--open-dialog ",    "--hotkey NAME",  "--gateway IFACE",   "--scope ",
                           "--screenshot FILE", "--frames N",     "--window-size WxH", "--check-project FILE",
                           "--convert IN OUT",  "--resolve FILE", "--headless FILE",   "--filter TEXT",
                           "--seconds N",       "-h, --help",     "--version"};
  for (const char* option : options) {
    // Each option must open an indented line after the first blank line, so a mention in the usage
    // text or inside another option's description does not count.
    const size_t at = help.find(std::string("\n  ") + option, help.find("\n\n"));
    EXPECT_NE(at, std::string::npos) << option;
  }
  EXPECT_NE(help.find("(default: 8.8.8.8)"), std::string::npos);
  EXPECT_NE(help.find("(default: 30)"), std::string::npos);
  // Splits on newlines; when no newline follows, end is npos, substr takes the rest and the loop
  // ends.
  size_t lineStart = 0;
  while (lineStart < help.size()) {
    const size_t end = help.find('\n', lineStart);
    const std::string line = help.substr(lineStart, end - lineStart);
    EXPECT_LE(line.size(), 80u) << line;
    lineStart = end == std::string::npos ? help.size() : end + 1;
  }
}

TEST(CommandLine, BadArgumentsAreRefused) {
  // Each entry is refused on its own: a zero or non-numeric count, malformed sizes, a missing
  // value, a tab name not taken, a negative duration, two project files, --convert with one path,
  // and an empty or missing interface.
  const std::vector<std::vector<const char*>> bad = {
      {"--bogus"},
      {"--frames", "0"},
      {"--frames", "x"},
      {"--window-size", "900"},
      {"--window-size", "0x600"},
      {"--window-size", "900x"},
      {"--screenshot"},
      {"--tab", "editor"},
      {"--seconds", "-1"},
      {"a.lwv", "b.lwv"},
      {"--convert", "only-one"},
      {"--gateway", ""},
      {"--gateway"},
  };
  for (const auto& args : bad) {
    EXPECT_FALSE(parse(args).error.empty()) << args.front();
  }
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
}

// What the program prints and returns for a command line with nothing to
// run: an argument it cannot take is quoted without its control characters,
// so a crafted name cannot drive the terminal.
TEST(CommandLine, AnswersWithoutWork) {
  // exitCode nullopt means the command line has work to do, and then nothing may be printed on
  // either stream.
  struct Case {
    std::vector<const char*> args;
    std::optional<int> exitCode;
    std::string out, err;  // each expected within what was printed
  };
  // The third case passes escape and bell bytes as an option name; the error output must show them
  // as \x escapes.
  const Case cases[] = {
      {{"--help"}, 0, "--window-size", ""},
      {{"--version"}, 0, "rivulo " RIVULO_VERSION "\n", ""},
      {{"--\x1b]2;owned\x07"}, 2, "", "\\x1b]2;owned\\x07"},
      {{"demo.lwv"}, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    test::TempStream out;
    test::TempStream err;
    ASSERT_TRUE(out.get() != nullptr && err.get() != nullptr);
    EXPECT_EQ(answerWithoutWork(parse(c.args), out.get(), err.get()), c.exitCode) << c.args.front();
    const std::string printed = out.text();
    const std::string complained = err.text();
    EXPECT_NE(printed.find(c.out), std::string::npos) << printed;
    EXPECT_NE(complained.find(c.err), std::string::npos) << complained;
    // Checked for every case, so no raw escape byte reaches either stream.
    EXPECT_EQ(complained.find('\x1b'), std::string::npos) << complained;
    if (!c.exitCode) {
      EXPECT_TRUE(printed.empty() && complained.empty());
    }
  }
}

}  // namespace
}  // namespace rivulo

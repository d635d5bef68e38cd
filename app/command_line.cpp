/*
 * Turns argv into a CommandLine and answers the runs that need no work. parseCommandLine reads
 * every option in one pass, keeps only the first error and still consumes the values that follow
 * it; after the loop it checks --scope against --gateway. answerWithoutWork is meant to be asked
 * next: it prints an error, the help or the version and gives the exit code. For a run that has
 * work to do, scopeFromCommandLine turns the kept --scope and --gateway strings into a
 * SimulationScope.
 */
#include "app/command_line.h"

#include <cstdlib>
#include <string_view>

#include "app/hotkey_table.h"
#include "core/platform_names.h"
#include "core/text.h"
#include "monitor/network_monitor.h"

namespace rivulo {

namespace {

// Accepts a whole base-10 integer with nothing after it, so "12a" leaves end on 'a' and fails.
// strtol also skips leading spaces and takes a sign, so " -5" gives -5. The bounds keep the value
// inside int before the cast, and they also turn away -2147483648.
bool parseInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < -2147483647L || value > 2147483647L) return false;
  out = static_cast<int>(value);
  return true;
}

// "1180x800": both at least 1. The window never comes out smaller than its
// minimum, whatever is asked.
bool parseSize(const std::string& text, int& width, int& height) {
  // Splits at the first 'x': "1180x800" gives 1180 and 800, while "10x20x30" fails because "20x30"
  // is not an integer. A missing side, as in "x800", fails in parseInt on the empty text.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  return parseInt(text.substr(0, x), width) && parseInt(text.substr(x + 1), height) && width >= 1 && height >= 1;
}

bool parseSeconds(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // !(value >= 0.0) rejects negatives and also NaN, for which every comparison is false; "2.5"
  // gives 2.5.
  if (*end != '\0' || !(value >= 0.0)) return false;
  out = value;
  return true;
}

}  // namespace

// A string literal, so the pointer stays valid for the whole run.
const char* usageText() {
  return "Usage:\n"
         "  rivulo [PROJECT.lwv] [--select ID] [--tab properties|network|projects]\n"
         "         [--start] [--ping-target ADDR] [--open-dialog save|open]\n"
         "         [--hotkey NAME] [--gateway IFACE] [--scope machine|gateway|both]\n"
         "         [--window-size WxH] [--screenshot FILE.png [--frames N]]\n"
         "  rivulo --check-project FILE\n"
         "  rivulo --convert IN OUT\n"
         "  rivulo --resolve FILE\n"
         "  rivulo --headless FILE [--filter TEXT] [--seconds N]\n"
         "         [--gateway IFACE] [--scope machine|gateway|both]\n"
         "  rivulo --help | --version\n";
}

// One line an option (two where the name is long): what it does and what
// holds without it. Kept to 80 columns.
std::string helpText() {
  // Starting from a std::string makes each + an append, so the literals and the named pieces from
  // the platform headers join in one expression.
  return std::string(usageText()) + "\n" + kEditorRightsHelp +
         "  PROJECT.lwv            open this project (default: the autoload project)\n"
         "  --select ID            select node ID (default: nothing selected)\n"
         "  --tab properties|network|projects\n"
         "                         the right-hand tab shown first (default: properties)\n"
         "  --start                press Start once the window is up (default: IDLE)\n"
         "  --ping-target ADDR     the address or name the monitor pings\n"
         "                         (default: " +
         kDefaultPingTarget +
         ")\n"
         "  --open-dialog save|open\n"
         "                         show the Save As or Open chooser at start (default: no)\n"
         "  --hotkey NAME          the Start/Stop hotkey, a row of the HOTKEY list such\n"
         "                         as F8 or \"Left Ctrl\" (default: None)\n"
         "  --gateway IFACE        condition the devices routed through IFACE, e.g.\n"
         "                         wlan0 (default: only this machine's own traffic)\n"
         "  --scope machine|gateway|both\n"
         "                         whose traffic: this machine's, the routed devices' or\n"
         "                         both (default: machine, or gateway with --gateway)\n"
         "  --screenshot FILE.png  draw the window, save it as FILE.png and quit\n"
         "                         (default: no screenshot, run until closed)\n"
         "  --frames N             frames drawn before the screenshot (default: 30)\n"
         "  --window-size WxH      the window's size in pixels, never below the least\n"
         "                         the font in use needs (default: 96 % of the screen,\n"
         "                         at most 1500x900)\n"
         "\n" +
         kProjectToolsHelp +
         "  --check-project FILE   load FILE and print what the loader says;\n"
         "                         exit 0 when it loads, 1 when it does not\n"
         "  --convert IN OUT       read IN (any version or encoding), write OUT as\n"
         "                         version 3; exit 0 when OUT was written\n"
         "  --resolve FILE         print the effects each direction would get and the\n"
         "                         ping timeout\n"
         "\n" +
         kHeadlessRightsHelp +
         "  --headless FILE        run FILE's wired effects on live traffic, print the\n"
         "                         counters each second, apply saved changes of FILE\n"
         "  --filter TEXT          the packets conditioned, in the filter language, e.g.\n"
         "                         \"tcp and tcp.DstPort == 443\" (default: true, all)\n"
         "  --seconds N            stop after N seconds (default: 0, until " +
         kHeadlessEndHelp +
         ")\n"
         "  --gateway IFACE, --scope machine|gateway|both\n"
         "                         as for the editor (default: machine)\n"
         "\n"
         "  -h, --help             this text\n"
         "  --version              the version\n";
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  // Only the first failure is kept and parsing goes on: with "--frames 0 --tab x" the error names
  // --frames.
  auto fail = [&cl](const std::string& message) {
    if (cl.error.empty()) cl.error = message;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument whatever it looks like, so "--screenshot --start" sets
    // screenshotPath to "--start". When the option is last, it records "OPTION needs a value" and
    // leaves out untouched, which is why each check below runs only after next succeeds.
    auto next = [&](std::string& out) {
      if (i + 1 >= argc) {
        fail(arg + " needs a value");
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string value;
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
    } else if (arg == "--version") {
      cl.version = true;
    } else if (arg == "--screenshot") {
      next(cl.screenshotPath);
    } else if (arg == "--frames") {
      // cl.frames is written before the range test, so "--frames 0" leaves 0 in it; the recorded
      // error is what marks the line as bad.
      if (next(value) && (!parseInt(value, cl.frames) || cl.frames < 1)) fail("--frames needs a count of at least 1");
    } else if (arg == "--window-size") {
      if (next(value) && !parseSize(value, cl.windowWidth, cl.windowHeight)) {
        fail("--window-size needs WIDTHxHEIGHT in pixels, e.g. 1180x800");
      }
    } else if (arg == "--select") {
      if (next(value) && !parseInt(value, cl.selectNodeId)) fail("--select needs a node id");
    } else if (arg == "--tab") {
      if (next(cl.tab) && cl.tab != "properties" && cl.tab != "network" && cl.tab != "projects") {
        fail("--tab takes properties, network or projects");
      }
    } else if (arg == "--ping-target") {
      if (next(cl.pingTarget) && cl.pingTarget.empty()) fail("--ping-target needs an address or name");
    } else if (arg == "--open-dialog") {
      if (next(cl.openDialog) && cl.openDialog != "save" && cl.openDialog != "open") {
        fail("--open-dialog takes save or open");
      }
    } else if (arg == "--start") {
      cl.startSimulation = true;
    } else if (arg == "--hotkey") {
      // A negative row from hotkeyRowByName means the name is not in the table.
      if (next(cl.hotkey) && hotkeyRowByName(cl.hotkey) < 0) fail("--hotkey takes a row of the HOTKEY list, e.g. F8");
    } else if (arg == "--check-project") {
      next(cl.checkProject);
    } else if (arg == "--convert") {
      // OUT is read only when IN was: "--convert a.lwv" as the last words takes IN and then fails
      // on the missing OUT.
      if (next(cl.convertIn)) next(cl.convertOut);
    } else if (arg == "--resolve") {
      next(cl.resolveProject);
    } else if (arg == "--headless") {
      next(cl.headlessProject);
    } else if (arg == "--filter") {
      next(cl.filter);
    } else if (arg == "--gateway") {
      if (next(cl.gateway) && cl.gateway.empty()) fail("--gateway needs the interface the routed devices are on");
    } else if (arg == "--scope") {
      // kind only checks the word here; cl.scope keeps the string, which is parsed again after the
      // loop and in scopeFromCommandLine.
      SimulationScope::Kind kind{};
      if (next(cl.scope) && !parseScopeKind(cl.scope, kind)) fail("--scope takes machine, gateway or both");
    } else if (arg == "--seconds") {
      if (next(value) && !parseSeconds(value, cl.seconds)) fail("--seconds needs a number of seconds");
    } else if (!arg.empty() && arg[0] == '-') {
      fail("unknown option " + arg);
    } else if (cl.projectFile.empty()) {
      cl.projectFile = arg;
    } else {
      fail("more than one project file given");
    }
  }
  // Checked after the loop because --gateway may come after --scope: "--scope both --gateway
  // wlan0" passes, while "--scope both" alone fails. A scope word that does not parse is skipped
  // here, since its error is already kept.
  SimulationScope::Kind kind{};
  if (!cl.scope.empty() && parseScopeKind(cl.scope, kind) && kind != SimulationScope::Kind::Machine &&
      cl.gateway.empty()) {
    fail("--scope " + cl.scope + " needs --gateway IFACE");
  }
  return cl;
}

// With no --scope, the kind follows --gateway, and Machine when there is none. With a --scope,
// parseScopeKind's result is not checked, because parseCommandLine has already turned away a word
// it cannot parse.
SimulationScope scopeFromCommandLine(const CommandLine& cl) {
  SimulationScope scope;
  // --gateway alone means the routed devices only.
  if (cl.scope.empty()) {
    scope.kind = cl.gateway.empty() ? SimulationScope::Kind::Machine : SimulationScope::Kind::RoutedDevices;
  } else {
    parseScopeKind(cl.scope, scope.kind);
  }
  // gatewayInterface is filled only for a kind that routesDevices() reports as routing; otherwise
  // it keeps its default and --gateway is dropped.
  if (scope.routesDevices()) scope.gatewayInterface = cl.gateway;
  return scope;
}

// The checks run in this order, so an error outranks --help ("--help --bogus" exits 2) and --help
// outranks --version.
std::optional<int> answerWithoutWork(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  if (!cl.error.empty()) {
    // The error quotes what was typed: no control character of it reaches the terminal.
    std::fprintf(err, "rivulo: %s\n%s(rivulo --help says what each option means.)\n", escapeControls(cl.error).c_str(),
                 usageText());
    return 2;
  }
  if (cl.help) {
    std::fputs(helpText().c_str(), out);
    return 0;
  }
  if (cl.version) {
    std::fprintf(out, "rivulo %s\n", RIVULO_VERSION);
    return 0;
  }
  return std::nullopt;
}

}  // namespace rivulo

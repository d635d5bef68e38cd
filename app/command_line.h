#pragma once
// The program's command line. Every flag of every mode is parsed here so that
// a typo is caught before anything starts.
#include <cstdio>
#include <optional>
#include <string>

#include "simulation/simulation_scope.h"

namespace rivulo {

struct CommandLine {
  bool help = false;
  bool version = false;
  std::string error;  // set when the arguments do not parse

  // Editor (windowed) mode.
  std::string projectFile;       // a project to open after start-up
  std::string screenshotPath;    // --screenshot FILE.png
  int frames = 30;               // --frames N, with --screenshot
  int selectNodeId = -1;         // --select ID
  std::string tab;               // --tab properties|network|projects
  bool startSimulation = false;  // --start
  std::string pingTarget;        // --ping-target ADDR, instead of the default
  std::string openDialog;        // --open-dialog save|open: the project chooser, shown at start
  std::string hotkey;            // --hotkey NAME, a row of the hotkey table
  int windowWidth = 0;           // --window-size WxH; 0 = sized from the display
  int windowHeight = 0;

  // Project tools, no window.
  std::string checkProject;           // --check-project FILE
  std::string convertIn, convertOut;  // --convert IN OUT
  std::string resolveProject;         // --resolve FILE

  // Headless effect pipeline.
  std::string headlessProject;  // --headless FILE
  std::string filter = "true";  // --filter TEXT
  std::string scope;            // --scope machine|gateway|both ("" = machine, or gateway with --gateway)
  std::string gateway;          // --gateway IFACE: the side the routed devices are on
  double seconds = 0.0;         // --seconds N, 0 = until a signal
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// The scope that --scope and --gateway choose.
SimulationScope scopeFromCommandLine(const CommandLine& cl);

// The synopsis, printed with an error.
const char* usageText();
// The synopsis and a line or two for each option: what it does and its
// default (--help).
std::string helpText();

// What a command line that asks for no work answers without opening
// anything: an error (with the synopsis, exit 2), --help or --version
// (exit 0), printed to `out` or `err`. Nothing when there is work to do.
std::optional<int> answerWithoutWork(const CommandLine& cl, std::FILE* out, std::FILE* err);

}  // namespace rivulo

/*
 * Command-line project tools: each one reads a file with readProjectFile, prints escaped result
 * lines and returns 0 on success or 1 when the read (or, when converting, the write) fails.
 * Checking only reports the load. Converting writes the loaded graph to a new path. Resolving
 * prints what the wired chains resolve to, then the throttle rates and the ping timeout.
 */
#include "cli/project_tools.h"

#include "core/text.h"
#include "engine/wired_effects.h"
#include "graph/chain_resolution.h"
#include "project/project_file.h"

namespace rivulo {

namespace {

// Lines may quote a damaged file: what reaches the terminal is escaped.
void printLine(std::FILE* out, const std::string& line) {
  std::fprintf(out, "%s\n", escapeControls(line).c_str());
  std::fflush(out);
}

}  // namespace

int runCheckProject(const std::string& path, std::FILE* out) {
  const ProjectLoad loaded = readProjectFile(path);
  printLine(out, loaded.ok ? "Loaded project from " + path : loaded.error);
  return loaded.ok ? 0 : 1;
}

int runConvertProject(const std::string& in, const std::string& out, std::FILE* stream) {
  const ProjectLoad loaded = readProjectFile(in);
  if (!loaded.ok) {
    printLine(stream, loaded.error);
    return 1;
  }
  printLine(stream, "Loaded project from " + in);
  // A file that stores no theme is written out with the dark theme (true).
  const ProjectSave saved = writeProjectFile(out, loaded.graph, loaded.darkTheme.value_or(true));
  // The load line is already printed, so a failed save shows both lines.
  printLine(stream, saved.ok ? "Saved project to " + out : saved.error);
  return saved.ok ? 0 : 1;
}

int runResolveProject(const std::string& path, std::FILE* out) {
  const ProjectLoad loaded = readProjectFile(path);
  if (!loaded.ok) {
    printLine(out, loaded.error);
    return 1;
  }
  const ActiveEffects effects = resolveChains(loaded.graph.nodes, loaded.graph.connections);
  for (const std::string& line : wiredEffectsLines(effects)) printLine(out, line);
  // Only numbers are printed here, so no escaping is needed; the casts match %llu.
  std::fprintf(out, "Throttle rate: IN %llu  OUT %llu bytes/s\n",
               static_cast<unsigned long long>(effects.inbound.throttleBytesPerSecond),
               static_cast<unsigned long long>(effects.outbound.throttleBytesPerSecond));
  std::fprintf(out, "Ping timeout: %u ms\n", static_cast<unsigned>(pingTimeoutFor(effects)));
  std::fflush(out);
  return 0;
}

}  // namespace rivulo

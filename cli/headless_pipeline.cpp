#include "cli/headless_pipeline.h"

#include <chrono>
#include <cinttypes>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/file_path.h"
#include "core/text.h"
#include "engine/divert_engine.h"
#include "graph/chain_resolution.h"
#include "project/project_file.h"
#include "simulation/filter_choice.h"

namespace rivulo {

namespace {

namespace fs = std::filesystem;

// What identifies one saved version of the file.
struct FileStamp {
  bool exists = false;
  fs::file_time_type modified{};
  uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
  FileStamp stamp;
  std::error_code error;
  const fs::path file = pathFromUtf8(path);
  if (!fs::exists(file, error)) return stamp;
  stamp.exists = true;
  stamp.modified = fs::last_write_time(file, error);
  stamp.size = fs::is_regular_file(file, error) ? fs::file_size(file, error) : 0;
  return stamp;
}

// Lines may quote the design file or the driver: what reaches the terminal
// is escaped.
void printLine(std::FILE* out, const std::string& line) {
  std::fprintf(out, "%s\n", escapeControls(line).c_str());
  std::fflush(out);
}

// A status line a second, and the design file's changes applied within one,
// until `stop` or the time is up.
template <typename Elapsed>
void watchAndReport(const HeadlessOptions& options, DivertEngine& engine, FileStamp stamp, std::FILE* out,
                    const std::atomic<bool>& stop, Elapsed elapsed) {
  using Clock = std::chrono::steady_clock;
  auto nextStatus = Clock::now() + std::chrono::seconds(1);
  auto nextCheck = Clock::now();
  while (!stop) {
    if (options.seconds > 0 && elapsed() >= options.seconds) break;
    const auto now = Clock::now();
    if (now >= nextCheck) {
      // Four looks a second: a saved change is in force well within a second.
      nextCheck = now + std::chrono::milliseconds(250);
      const FileStamp current = stampOf(options.projectPath);
      if (!(current == stamp)) {
        const bool removed = stamp.exists && !current.exists;
        stamp = current;
        if (removed) {
          printLine(out, options.projectPath + " was removed; the last design stays in force until the file is back.");
        } else if (current.exists) {
          ActiveEffects changed;
          std::string error;
          if (loadProjectEffects(options.projectPath, changed, error)) {
            engine.applyEffects(changed);
            printLine(out, "Reloaded " + options.projectPath);
          } else {
            printLine(out, error + " (keeping the effects in force)");
          }
        }
      }
    }
    if (now >= nextStatus) {
      nextStatus += std::chrono::seconds(1);
      printLine(out, formatHeadlessStatus(engine.stats(), elapsed()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

bool loadProjectEffects(const std::string& path, ActiveEffects& effects, std::string& error) {
  const ProjectLoad loaded = readProjectFile(path);
  if (!loaded.ok) {
    error = loaded.error;
    return false;
  }
  effects = resolveChains(loaded.graph.nodes, loaded.graph.connections);
  return true;
}

std::string formatHeadlessStatus(const DivertStats& s, double seconds) {
  char line[512];
  std::snprintf(line, sizeof line,
                "[%6.1fs] CAPTURED IN %" PRIu64 " (%" PRIu64 " bytes)  CAPTURED OUT %" PRIu64 " (%" PRIu64
                " bytes)  DELAYED %" PRIu64 "  DROPPED %" PRIu64 "  REINJECTED %" PRIu64 "  DUPLICATED %" PRIu64
                "  HELD QUEUE %" PRIu64 "%s",
                seconds, s.capturedIn, s.capturedInBytes, s.capturedOut, s.capturedOutBytes, s.delayed, s.dropped,
                s.reinjected, s.duplicated, s.heldQueue, s.queueFull ? "  QUEUE FULL" : "");
  std::string text = line;
  if (s.sendFailed > 0) text += "  SEND FAILED " + std::to_string(s.sendFailed);
  if (s.running && !s.lastError.empty()) text += "  DRIVER ERROR: " + s.lastError;
  return text;
}

int runHeadlessPipeline(const HeadlessOptions& options, PacketDriverFactory drivers, std::FILE* out,
                        const std::atomic<bool>& stop) {
  using Clock = std::chrono::steady_clock;
  ActiveEffects effects;
  std::string error;
  const FileStamp stamp = stampOf(options.projectPath);
  if (!loadProjectEffects(options.projectPath, effects, error)) {
    printLine(out, error);
    return 1;
  }
  if (const std::string problem = scopeProblem(options.scope); !problem.empty()) {
    printLine(out, "Could not start active simulation: " + problem);
    return 1;
  }
  DivertEngine engine(std::move(drivers));
  const std::string filter = filterTextOrAll(options.filter);
  const DriverScope scope = driverScope(options.scope);
  // In force from the first packet: the driver is then opened for them
  // (a direction without effects need not be queued at all).
  engine.applyEffects(effects);
  if (!engine.startPipeline(filter, scope)) {
    printLine(out, "Could not start active simulation: " + engine.stats().lastError);
    return 1;
  }
  printLine(out, "Active simulation started on " + options.projectPath + " with filter: " + filter +
                     ", scope: " + scopeText(scope));

  const auto started = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
  // Whatever goes wrong from here on (the driver, the file, memory), the run
  // ends through a proper stop: held packets sent, rules removed.
  try {
    watchAndReport(options, engine, stamp, out, stop, elapsed);
  } catch (const std::exception& failure) {
    printLine(out, std::string("Stopping after an error: ") + failure.what());
  } catch (...) {
    printLine(out, "Stopping after an unknown error.");
  }
  engine.stop();
  const DivertStats final = engine.stats();
  printLine(out, "Simulation stopped. " + heldPacketsSummary(final));
  printLine(out, "final " + formatHeadlessStatus(final, elapsed()));
  return 0;
}

}  // namespace rivulo

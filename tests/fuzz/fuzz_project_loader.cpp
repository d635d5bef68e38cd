// Feeds arbitrary bytes to the project reader as a file on disk. Beyond what
// the sanitizers catch, it checks the reader's promises: a refused file comes
// back with one "Load failed: " line and nothing read, and whatever was
// accepted saves and reads again with the same records.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "project/project_file.h"

namespace {

std::string scratchPath(const char* suffix) {
  // TMPDIR is honoured, so a run can keep its files in a folder of its own.
  return (std::filesystem::temp_directory_path() / ("fuzz-project-loader-" + std::to_string(getpid()) + suffix))
      .string();
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) __builtin_trap();
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Reads `path` and checks what the reader reported; returns whether it loaded.
bool checkedLoad(const std::string& path, rivulo::ProjectLoad& loaded) {
  loaded = rivulo::readProjectFile(path);
  if (loaded.ok != loaded.error.empty()) __builtin_trap();
  if (!loaded.ok && (!startsWith(loaded.error, "Load failed: ") || loaded.error.find('\n') != std::string::npos ||
                     !loaded.graph.nodes.empty() || !loaded.graph.connections.empty())) {
    __builtin_trap();
  }
  return loaded.ok;
}

bool sameRecords(const rivulo::GraphContents& a, const rivulo::GraphContents& b) {
  if (a.nodes.size() != b.nodes.size() || a.connections.size() != b.connections.size()) return false;
  if (a.nextNodeId != b.nextNodeId || a.nextConnectionId != b.nextConnectionId || a.snapToGrid != b.snapToGrid) {
    return false;
  }
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const rivulo::Node &x = a.nodes[i], &y = b.nodes[i];
    if (x.id != y.id || x.type != y.type || x.name != y.name || x.dropEveryNth != y.dropEveryNth ||
        x.enabled != y.enabled) {
      return false;
    }
  }
  for (size_t i = 0; i < a.connections.size(); ++i) {
    const rivulo::Connection &x = a.connections[i], &y = b.connections[i];
    if (x.id != y.id || x.fromId != y.fromId || x.toId != y.toId || x.direction != y.direction) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = scratchPath(".lwv");
  static const std::string resaved = scratchPath("-resaved.lwv");
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove(input, ignored);
      std::filesystem::remove(resaved, ignored);
    }
  } cleanup;

  writeFile(input, data, size);
  rivulo::ProjectLoad first;
  if (!checkedLoad(input, first)) return 0;

  const bool dark = first.darkTheme.value_or(true);
  const rivulo::ProjectSave saved = rivulo::writeProjectFile(resaved, first.graph, dark);
  if (!saved.ok) __builtin_trap();
  rivulo::ProjectLoad second;
  if (!checkedLoad(resaved, second)) __builtin_trap();
  if (!sameRecords(first.graph, second.graph) || second.darkTheme != dark) __builtin_trap();
  return 0;
}

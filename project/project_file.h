#pragma once
// The .lwv project file: a line-per-record text writer and an all-or-nothing
// reader. Reading parses into a record that the caller takes over only when
// the whole file was accepted, so a damaged file never costs the user the
// graph on screen.
#include <cstddef>
#include <optional>
#include <string>

#include "graph/graph_document.h"

namespace rivulo {

struct ProjectLoad {
  bool ok = false;
  GraphContents graph;
  // The theme the file asks for; nothing for files older than version 3.
  std::optional<bool> darkTheme;
  // On failure the whole log line: "Load failed: ...".
  std::string error;
};

// Project files are small; anything larger is refused unread.
constexpr size_t kLargestProjectBytes = size_t{64} << 20;

// Reads a regular file of at most kLargestProjectBytes; a FIFO or a device
// is refused without waiting on it.
ProjectLoad readProjectFile(const std::string& path);

// The file's text: version 3, floats as %g, names quoted.
std::string serialiseProject(const GraphContents& graph, bool darkTheme);

struct ProjectSave {
  bool ok = false;
  // On failure the whole log line: "Save failed: ...".
  std::string error;
};

// Writes a new file next to the target and renames it over the target once
// complete, so a failed save never leaves a half-written project; a linked
// project is rewritten where it lives, unless a privileged run would follow
// a link in a folder another user owns or may write.
ProjectSave writeProjectFile(const std::string& path, const GraphContents& graph, bool darkTheme);

}  // namespace rivulo

#pragma once
// Project files from the command line, without a window: the same reader and
// writer as the editor, reporting with the editor's log lines.
#include <cstdio>
#include <string>

namespace rivulo {

// Each prints its lines to `out` and returns the exit code: 0, or 1 when the
// file could not be read (or written).
int runCheckProject(const std::string& path, std::FILE* out);
int runConvertProject(const std::string& in, const std::string& out, std::FILE* stream);
// What a saved design would do to the traffic, without touching it.
int runResolveProject(const std::string& path, std::FILE* out);

}  // namespace rivulo

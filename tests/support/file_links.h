#pragma once
// Symbolic links for tests of the rules about links. Linux makes them
// always; Windows only with the right to (an administrator, or developer
// mode), and Wine not at all: tests then skip with kNoLinksHere.
#include <filesystem>

namespace rivulo::test {

inline constexpr const char* kNoLinksHere = "this system cannot make symbolic links here";

// Makes `link` a symbolic link to `target` (which may be missing); false
// when no real link could be made.
bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace rivulo::test

/*
 * Asks the standard library for a symbolic link and reports whether it was made, without throwing.
 */
#include <system_error>

#include "tests/support/file_links.h"

namespace rivulo::test {

bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  return !error;
}

}  // namespace rivulo::test

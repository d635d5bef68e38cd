#include <windows.h>

#include "tests/support/file_links.h"

namespace rivulo::test {

bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return false;
  // Wine answers success and makes nothing, or a plain file: only a reparse
  // point is a link.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  ::DeleteFileW(link.c_str());
  return false;
}

}  // namespace rivulo::test

#include "core/text.h"

#include <algorithm>
#include <cstring>

#include "core/file_path.h"

namespace rivulo {

std::string trimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

std::string toLowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string fileNameOf(const std::string& path) {
  try {
    return utf8FromPath(pathFromUtf8(path).filename());
  } catch (...) {
    return {};
  }
}

void copyToBuffer(char* buffer, size_t size, std::string_view text) {
  if (buffer == nullptr || size == 0) return;
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  std::memset(buffer + length, 0, size - length);
}

}  // namespace rivulo

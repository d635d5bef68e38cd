/*
 * Holds byte-level text helpers: trimming, ASCII lowering, the file name of a UTF-8 path, escaping
 * for terminals and log lines, and copying into fixed GUI buffers.
 */
#include "core/text.h"

#include <algorithm>
#include <cstring>

#include "core/file_path.h"

namespace rivulo {

namespace {
constexpr std::string_view kBlanks = " \t\r\n";
}  // namespace

std::string trimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  // All blanks, or empty, gives "" without scanning from the end.
  if (first == std::string_view::npos) return {};
  return trimTrailingBlanks(text.substr(first));
}

std::string trimTrailingBlanks(std::string_view text) {
  const size_t last = text.find_last_not_of(kBlanks);
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string toLowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    // Bytes 0x80 and above, as in multi-byte UTF-8, are left as they are.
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

namespace {

// The length of the valid UTF-8 sequence that starts `text`, or 0.
size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  // The caller passes a non-empty view; the lead byte is read without a size check.
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // For C3 A9 the code is (0x03 << 6) | 0x29 = 0xE9, length 2; C0 80 gives 0, below the smallest
    // two-byte value 0x80, and is refused.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
  static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // C1 controls (U+0080..U+009F) act like escape sequences on some terminals.
  if (code >= 0x80 && code <= 0x9F) return 0;
  return length;
}

}  // namespace

std::string escapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // C0 controls and DEL are escaped without decoding. A refused sequence escapes only its first
    // byte and resumes at the next, so U+0085 (C2 85) comes out as \xc2\x85.
    const size_t length = byte < 0x20 || byte == 0x7F ? 0 : utf8SequenceLength(text.substr(i));
    if (length == 0) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

void copyToBuffer(char* buffer, size_t size, std::string_view text) {
  if (buffer == nullptr || size == 0) return;
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  // Zero-fills everything after the text, so the buffer always ends in NUL; size 4 and "hello"
  // give "hel".
  std::memset(buffer + length, 0, size - length);
}

}  // namespace rivulo

#pragma once
// Small text helpers shared by the core and the views.
#include <cstddef>
#include <string>
#include <string_view>

namespace rivulo {

// `text` without spaces, tabs, CRs and LFs at either end.
std::string trimBlanks(std::string_view text);
// `text` without them at its end only.
std::string trimTrailingBlanks(std::string_view text);

// A-Z become a-z; every other byte stays.
std::string toLowerAscii(std::string_view text);

// The last component of a path ("b.lwv" of "a/b.lwv"), or "" when it has none.
std::string fileNameOf(const std::string& path);

// `text` safe to print on a terminal or show as one log line: control
// characters (C0, DEL, C1) and bytes that are no UTF-8 become visible
// escapes such as "\x1b"; every other character stays as it is.
std::string escapeControls(std::string_view text);

// Copies `text` into a fixed, NUL-terminated buffer of `size` bytes, cut to
// fit. Text fields of the GUI edit such buffers.
void copyToBuffer(char* buffer, size_t size, std::string_view text);
template <size_t N>
void copyToBuffer(char (&buffer)[N], std::string_view text) {
  copyToBuffer(buffer, N, text);
}

}  // namespace rivulo

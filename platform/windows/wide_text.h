#pragma once
// The program keeps text as UTF-8; Win32 speaks UTF-16. These convert at
// the edge. Ill-formed input becomes U+FFFD rather than an error.
#include <string>
#include <string_view>

namespace rivulo {

std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

}  // namespace rivulo

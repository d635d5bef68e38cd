#pragma once
// Paths travel through the program as UTF-8 text. These convert at the edge
// to the file system's own form (UTF-16 on Windows, bytes elsewhere).
#include <filesystem>
#include <string>

namespace rivulo {

std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8FromPath(const std::filesystem::path& path);

}  // namespace rivulo

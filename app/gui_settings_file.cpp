/*
 * Loads and saves Dear ImGui's window settings through the program's own file helpers, and reports
 * each distinct refusal to write only once.
 */
#include "app/gui_settings_file.h"

#include <imgui.h>

#include <string_view>
#include <system_error>

#include "core/file_access.h"

namespace rivulo {

namespace {

// A settings file holds a few lines a window and table; anything larger is
// not ours.
constexpr size_t kLargestSettingsBytes = size_t{1} << 20;

}  // namespace

void GuiSettingsFile::load() const {
  const FileRead read = readRegularFile(path_, kLargestSettingsBytes);
  // A missing, refused, oversized or empty file leaves the GUI's defaults in place.
  if (read.status != FileReadStatus::Ok || read.bytes.empty()) return;
  ImGui::LoadIniSettingsFromMemory(read.bytes.data(), read.bytes.size());
}

std::string GuiSettingsFile::saveIfWanted(bool force) {
  ImGuiIO& io = ImGui::GetIO();
  if (!force && !io.WantSaveIniSettings) return {};
  // Cleared before the write, so a failed write waits for the GUI's next request instead of being
  // retried every frame.
  io.WantSaveIniSettings = false;
  size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  std::error_code error;
  const std::filesystem::path folder =
      path_.has_parent_path() ? path_.parent_path() : std::filesystem::current_path(error);
  std::string why = untrustedFolderReason(folder);
  if (why.empty() && !replaceFile(path_, std::string_view(text, size), why)) why = path_.string() + ": " + why;
  if (why.empty()) {
    lastRefusal_.clear();
    return {};
  }
  // A repeat of the last refusal returns empty so the caller logs it once; a successful write
  // clears it, so a later failure is reported again.
  if (why == lastRefusal_) return {};
  lastRefusal_ = why;
  return why;
}

}  // namespace rivulo

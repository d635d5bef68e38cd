#pragma once
// Dear ImGui's window-settings file, read and written here rather than by
// Dear ImGui itself: its fopen would follow a link planted at the name, and
// the program may run as root in a folder another user controls. The file is
// read only when it is a regular one of bounded size, and written as a new
// file renamed over the old one, never through a link.
#include <filesystem>
#include <string>

namespace rivulo {

class GuiSettingsFile {
 public:
  // `path` is usually relative: the working directory's settings file.
  explicit GuiSettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

  // Reads the settings into the current GUI context; call once after the
  // context is made (with its IniFilename cleared), before the first frame.
  void load() const;
  // Writes the settings when the GUI asks for it (a few seconds after a
  // window moved), or always with `force` (at exit). Returns why they were
  // not written, or "" (also when nothing was to be written). A reason is
  // given once; later refusals for the same reason return "".
  std::string saveIfWanted(bool force = false);

 private:
  std::filesystem::path path_;
  std::string lastRefusal_;
};

}  // namespace rivulo

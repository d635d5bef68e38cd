#pragma once
// The projects folder: where it lives, the .lwv files in it, the selected
// one, the autoload choice and renaming. The list is rescanned at most every
// 0.75 s unless forced, so the PROJECTS tab can ask for it every frame.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/event_log.h"

namespace rivulo {

struct ProjectsFolderPlaces {
  // Full path of the running program; its folder holds "projects". Empty:
  // the working directory does.
  std::string executablePath;
  // Where projects go when the program's own folder cannot be written.
  std::string dataFolder;
  // The demo project the program ships, copied into the projects folder on a
  // first start there when that folder holds no project yet. Empty: none.
  std::string demoProject;
  // A program installed for every user of the machine: its own folder is
  // theirs too (and root may write it), so projects always go to the data
  // folder.
  bool installed = false;
};

class ProjectsFolder {
 public:
  ProjectsFolder(EventLog& log, Clock clock, ProjectsFolderPlaces places);

  // The folder, decided on first use and created again if it vanished.
  std::string path() const;
  // True when the folder is the data-folder fallback.
  bool inDataFolder() const;

  // The project files, case-insensitively sorted; the selection follows the
  // selected name, else `currentProject`'s name, else the autoload project.
  void refresh(bool force, const std::string& currentProject);
  const std::vector<std::string>& files() const { return files_; }
  int32_t selectedIndex() const { return selectedIndex_; }
  void select(int32_t index) { selectedIndex_ = index; }
  bool hasSelection() const { return selectedIndex_ >= 0 && selectedIndex_ < static_cast<int32_t>(files_.size()); }
  // Full path of the selected file, or "" with none.
  std::string selectedPath() const;

  // The autoload choice, a bare project name or "".
  const std::string& autoloadName() const { return autoloadName_; }
  // Reads autoload.txt; on a first start (no such file) copies the shipped
  // demo into a folder without projects, chooses the demo project when it is
  // there and writes the choice.
  void readAutoloadSetting();
  // The AUTOLOAD box of the selected project: on, or off when it was the one.
  void setSelectedAutoload(bool on, const std::string& currentProject);

  // Renames the selected project. Returns the path `currentProject` now has:
  // the new one when the renamed file was the open project itself.
  std::string renameSelected(const std::string& newName, const std::string& currentProject);

 private:
  void writeAutoloadSetting();
  bool useDataFolder(std::filesystem::path& folder) const;
  void seedDemoProject(const std::filesystem::path& folder) const;

  EventLog& log_;
  Clock clock_;
  ProjectsFolderPlaces places_;
  mutable std::string folder_;
  mutable bool inDataFolder_ = false;
  std::vector<std::string> files_;
  int32_t selectedIndex_ = -1;
  std::string autoloadName_;
  double lastScan_ = -1000.0;
};

// True for names ending in ".lwv" in any case.
bool hasProjectExtension(const std::string& name);

}  // namespace rivulo

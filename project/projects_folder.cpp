#include "project/projects_folder.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "core/external_names.h"
#include "core/file_access.h"
#include "core/file_path.h"
#include "core/text.h"
#include "project/project_file.h"

namespace rivulo {

namespace fs = std::filesystem;

namespace {

constexpr double kProjectScanInterval = 0.75;
// Refused in project names so that a projects folder can be copied to any
// system and every file in it still opens there.
constexpr const char* kForbiddenNameChars = "<>:\"/\\|?*";

// True when a file can be created in `folder`; probed with a scratch file
// of a fresh name, created exclusively, because permission bits alone do not
// say what this process may do.
bool folderIsWritable(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return false;
  std::random_device seed;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const fs::path probe = folder / (".rivulo-write-check-" + std::to_string(seed()));
    std::string why;
    if (writeNewFile(probe, {}, why)) {
      fs::remove(probe, error);
      return true;
    }
    if (!fs::exists(fs::symlink_status(probe, error))) return false;
  }
  return false;
}

}  // namespace

bool hasProjectExtension(const std::string& name) {
  return toLowerAscii(utf8FromPath(pathFromUtf8(name).extension())) == kProjectExtension;
}

ProjectsFolder::ProjectsFolder(EventLog& log, Clock clock, ProjectsFolderPlaces places)
    : log_(log), clock_(std::move(clock)), places_(std::move(places)) {}

std::string ProjectsFolder::path() const {
  try {
    if (folder_.empty()) {
      fs::path folder;
      inDataFolder_ = false;
      // An installed program's folder belongs to every user of the machine:
      // each keeps projects in their own data folder, even one that cannot
      // be written now (root with a user's HOME): never in /usr/bin.
      if (places_.installed && !places_.dataFolder.empty()) {
        if (!useDataFolder(folder)) {
          folder = pathFromUtf8(places_.dataFolder);
          inDataFolder_ = true;
        }
      } else {
        fs::path base;
        if (!places_.executablePath.empty()) base = pathFromUtf8(places_.executablePath).parent_path();
        if (base.empty()) base = fs::current_path();
        folder = base / "projects";
        std::error_code error;
        // A privileged run writes nothing where another user could have
        // planted a link: it says so once and keeps projects elsewhere.
        std::string untrusted = untrustedFolderReason(fs::exists(folder, error) ? folder : base);
        if (untrusted.empty()) fs::create_directories(folder, error);
        if (!untrusted.empty())
          log_.addLog("Projects are not kept in " + utf8FromPath(folder) + ": " + untrusted + ".");
        // A program folder that is read-only: keep projects where the
        // user's data lives instead.
        if (!untrusted.empty() || !folderIsWritable(folder)) useDataFolder(folder);
      }
      folder_ = utf8FromPath(folder);
    }
    // Created again if it vanished while the program runs.
    std::error_code error;
    fs::create_directories(pathFromUtf8(folder_), error);
    return folder_;
  } catch (...) {
    return "projects";
  }
}

// Makes the data folder when it is missing; true, with `folder` set to it,
// when projects can be kept there.
bool ProjectsFolder::useDataFolder(fs::path& folder) const {
  if (places_.dataFolder.empty()) return false;
  const fs::path data = pathFromUtf8(places_.dataFolder);
  std::error_code error;
  if (untrustedFolderReason(data.parent_path()).empty()) fs::create_directories(data, error);
  if (!untrustedFolderReason(data).empty() || !folderIsWritable(data)) return false;
  folder = data;
  inDataFolder_ = true;
  return true;
}

bool ProjectsFolder::inDataFolder() const {
  path();
  return inDataFolder_;
}

std::string ProjectsFolder::selectedPath() const {
  if (!hasSelection()) return {};
  return utf8FromPath(pathFromUtf8(path()) / pathFromUtf8(files_[selectedIndex_]));
}

void ProjectsFolder::refresh(bool force, const std::string& currentProject) {
  const double now = readClock(clock_);
  if (!force && now - lastScan_ < kProjectScanInterval) return;
  lastScan_ = now;

  std::string keep;
  if (hasSelection()) {
    keep = files_[selectedIndex_];
  } else if (!currentProject.empty()) {
    keep = fileNameOf(currentProject);
  }
  if (keep.empty()) keep = autoloadName_;

  files_.clear();
  selectedIndex_ = -1;
  try {
    std::error_code error;
    fs::directory_iterator entry(pathFromUtf8(path()), error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
      std::error_code typeError;
      const std::string name = utf8FromPath(entry->path().filename());
      if (!entry->is_regular_file(typeError) || !hasProjectExtension(name)) continue;
      files_.push_back(name);
    }
  } catch (...) {
    // Keep what was gathered.
  }

  // Names that differ only in case both exist on Linux; the exact name
  // breaks the tie so that the order never depends on the directory's.
  std::sort(files_.begin(), files_.end(), [](const std::string& a, const std::string& b) {
    const std::string la = toLowerAscii(a), lb = toLowerAscii(b);
    return la != lb ? la < lb : a < b;
  });

  auto indexOf = [this](const std::string& name) {
    auto found = std::find(files_.begin(), files_.end(), name);
    return found == files_.end() ? -1 : static_cast<int32_t>(found - files_.begin());
  };
  selectedIndex_ = indexOf(keep);
  if (selectedIndex_ < 0 && !files_.empty()) selectedIndex_ = indexOf(autoloadName_);
}

void ProjectsFolder::readAutoloadSetting() {
  autoloadName_.clear();
  try {
    const fs::path folder = pathFromUtf8(path());
    const fs::path setting = folder / kAutoloadFileName;
    std::error_code error;
    const bool present = fs::exists(setting, error);
    if (error) return;
    if (present) {
      // A line of a name; anything longer, or anything but a regular file,
      // is no setting of ours.
      const FileRead read = readRegularFile(setting, 64 * 1024);
      // Leading blanks belong to the name; trailing ones (a CR) do not.
      const std::string line = trimTrailingBlanks(read.bytes.substr(0, read.bytes.find('\n')));
      // Only a bare project name: the setting never points outside the folder.
      const bool bare = line.find_first_of("/\\") == std::string::npos;
      if (!line.empty() && bare && hasProjectExtension(line)) autoloadName_ = line;
    } else {
      seedDemoProject(folder);
      if (fs::is_regular_file(folder / kFirstRunProjectName, error)) autoloadName_ = kFirstRunProjectName;
      writeAutoloadSetting();
    }
  } catch (...) {
    autoloadName_.clear();
  }
}

void ProjectsFolder::seedDemoProject(const fs::path& folder) const {
  if (places_.demoProject.empty() || !untrustedFolderReason(folder).empty()) return;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    if (hasProjectExtension(utf8FromPath(entry->path().filename()))) return;
  }
  if (error) return;
  const FileRead demo = readRegularFile(pathFromUtf8(places_.demoProject), kLargestProjectBytes);
  if (demo.status != FileReadStatus::Ok) return;
  std::string why;
  writeNewFile(folder / kFirstRunProjectName, demo.bytes, why);
}

void ProjectsFolder::writeAutoloadSetting() {
  // The choice stays in memory when it cannot be written; the next change
  // tries again.
  try {
    const fs::path folder = pathFromUtf8(path());
    if (!untrustedFolderReason(folder).empty()) return;
    std::string error;
    replaceFile(folder / kAutoloadFileName, autoloadName_.empty() ? std::string() : autoloadName_ + "\n", error);
  } catch (...) {
  }
}

void ProjectsFolder::setSelectedAutoload(bool on, const std::string& currentProject) {
  if (!hasSelection()) return;
  const std::string name = files_[selectedIndex_];
  if (on) {
    autoloadName_ = name;
    log_.addLog("Autoload project set to " + name + ".");
  } else if (name == autoloadName_) {
    autoloadName_.clear();
    log_.addLog("Project autoload disabled.");
  }
  writeAutoloadSetting();
  refresh(true, currentProject);
}

std::string ProjectsFolder::renameSelected(const std::string& newName, const std::string& currentProject) {
  if (!hasSelection()) return currentProject;

  const std::string name = trimBlanks(newName);
  if (name.empty()) {
    log_.addLog("Rename failed: project name cannot be empty.");
    return currentProject;
  }
  if (name.find_first_of(kForbiddenNameChars) != std::string::npos) {
    log_.addLog("Rename failed: project name contains an invalid Windows filename character.");
    return currentProject;
  }
  const std::string target = hasProjectExtension(name) ? name : name + kProjectExtension;

  try {
    const std::string oldName = files_[selectedIndex_];
    const fs::path folder = pathFromUtf8(path());
    if (const std::string untrusted = untrustedFolderReason(folder); !untrusted.empty()) {
      log_.addLog("Rename failed: " + untrusted + ".");
      return currentProject;
    }
    const fs::path oldPath = folder / pathFromUtf8(oldName);
    const fs::path newPath = folder / pathFromUtf8(target);
    if (oldPath == newPath) return currentProject;

    std::error_code error;
    // Where the file system ignores case (Windows), a name that differs only
    // in case names this very project: the rename just changes its case.
    const bool caseOnly =
        toLowerAscii(oldName) == toLowerAscii(target) && fs::equivalent(oldPath, newPath, error) && !error;
    if (!caseOnly && fs::exists(fs::symlink_status(newPath, error))) {
      log_.addLog("Rename failed: " + target + " already exists.");
      return currentProject;
    }

    // Ctrl+S must keep writing to this project, not to another folder's file
    // of the same name: follow only when the open project is this very file.
    const bool openProjectMoves =
        fileNameOf(currentProject) == oldName && fs::equivalent(pathFromUtf8(currentProject), oldPath, error);

    if (caseOnly) {
      // Some of those file systems take a rename to the same name in another
      // case for no change at all (Wine's, some network shares): go through
      // a fresh name in between.
      const fs::path between = folder / (".rivulo-rename-" + std::to_string(std::random_device()()));
      fs::rename(oldPath, between);
      fs::rename(between, newPath);
    } else {
      fs::rename(oldPath, newPath);
    }

    const std::string movedProject = openProjectMoves ? utf8FromPath(newPath) : currentProject;
    if (autoloadName_ == oldName) {
      autoloadName_ = target;
      writeAutoloadSetting();
    }
    log_.addLog("Renamed project " + oldName + " to " + target + ".");

    refresh(true, movedProject);
    auto found = std::find(files_.begin(), files_.end(), target);
    if (found != files_.end()) selectedIndex_ = static_cast<int32_t>(found - files_.begin());
    return movedProject;
  } catch (const std::exception& failure) {
    log_.addLog(std::string("Rename failed: ") + failure.what());
    return currentProject;
  }
}

}  // namespace rivulo

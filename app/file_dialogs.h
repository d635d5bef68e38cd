#pragma once
// The platform's own Open / Save As dialogs for project files. A platform
// without them leaves the editor's in-window chooser in charge.
#include <optional>
#include <string>

namespace rivulo {

struct FileDialogRequest {
  bool forSave = false;
  std::string initialFolder;  // UTF-8
  std::string proposedName;   // Save As only: the file name to propose
};

// A modal dialog of the platform. Returns the chosen path (UTF-8), or nothing when cancelled.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::optional<std::string> choose(const FileDialogRequest& request) = 0;
};

}  // namespace rivulo

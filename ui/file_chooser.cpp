// The project file chooser: a modal GUI window over the frame.
#include "ui/file_chooser.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/external_names.h"
#include "core/text.h"
#include "ui/draw_kit.h"

namespace rivulo {

namespace fs = std::filesystem;

const char* const kChooserFilterNames[2] = {kProjectFilterName, "All Files (*.*)"};

namespace {

constexpr const char* kChooserId = "###ProjectFileChooser";
constexpr const char* kConfirmTitle = "Confirm Save As";
// The longest path the name field holds; a longer one would be cut there.
constexpr size_t kLongestPath = kChooserPathSize - 1;

void setName(FileChooserState& chooser, const std::string& text) { copyToBuffer(chooser.fileName, text); }

}  // namespace

// Example: "a/b" starts in "a", made absolute and normalised, while "b" has no parent and starts
// in "projects". If making it absolute fails, the relative folder is kept, and any exception gives
// "projects".
std::string chooserInitialFolder(const std::string& basePath) {
  try {
    fs::path folder = fs::path(basePath).parent_path();
    if (folder.empty()) folder = "projects";
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    return error ? folder.string() : absolute.lexically_normal().string();
  } catch (...) {
    return "projects";
  }
}

void beginFileChooser(FileChooserState& chooser, const std::string& currentPath, bool forSave,
                      const std::string& projectsFolder) {
  // An empty current path falls back to kDefaultProjectPath, which is used for the proposed name
  // and the starting folder.
  const std::string base = currentPath.empty() ? std::string(kDefaultProjectPath) : currentPath;
  // The whole state is reset, so entries, message, filter and any pending overwrite from an
  // earlier use are gone.
  chooser = FileChooserState{};
  chooser.active = true;
  chooser.popupRequested = true;
  chooser.forSave = forSave;
  chooser.focusName = true;
  chooser.projectsFolder = projectsFolder;
  // Only Save proposes the current file name; Open starts with an empty name field.
  if (forSave) {
    setName(chooser, fileNameOf(base));
  }
  showChooserFolder(chooser, chooserInitialFolder(base));
}

void showChooserFolder(FileChooserState& chooser, const std::string& folder) {
  fs::path shown = folder;
  try {
    // A folder that is not there (the default "projects" before anything
    // was saved) opens at the nearest one that is.
    std::error_code error;
    // The walk stops at the root, which has no relative path. Example: a missing
    // "/home/u/projects" opens at "/home/u".
    while (!shown.empty() && !fs::is_directory(shown, error) && shown.has_relative_path()) {
      shown = shown.parent_path();
    }
    // When the walk ends on nothing usable, the process's current folder is shown.
    if (shown.empty() || !fs::is_directory(shown, error)) shown = fs::current_path();
    // Example: "/home/u/" has an empty file name, and its parent_path is "/home/u".
    if (shown.has_relative_path() && !shown.has_filename()) shown = shown.parent_path();  // drop a trailing '/'
  } catch (...) {
  }
  chooser.folder = shown.string();
  chooser.selectedEntry = -1;
  listChooserFolder(chooser);
}

void listChooserFolder(FileChooserState& chooser) {
  chooser.entries.clear();
  chooser.selectedEntry = -1;
  try {
    std::error_code error;
    // If the folder cannot be opened, only the message is set; the entries stay empty.
    fs::directory_iterator entry(chooser.folder, error);
    if (error) chooser.message = "This folder cannot be read.";
    // An error while stepping ends the loop and keeps the entries read so far.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (name.empty() || name[0] == '.') continue;  // hidden, as in every Linux file chooser
      std::error_code typeError;
      // An entry whose type cannot be read is neither a folder nor a regular file and is left out.
      if (entry->is_directory(typeError)) {
        chooser.entries.push_back({name, true});
      } else if (entry->is_regular_file(typeError)) {
        // The extension is lower-cased first, so an upper-case project extension still counts as a
        // project.
        const bool project = toLowerAscii(entry->path().extension().string()) == kProjectExtension;
        if (project || chooser.filterIndex == 1) chooser.entries.push_back({name, false});
      }
    }
  } catch (...) {
  }
  // Folders come before files, then names are ordered case-insensitively, with ties broken by
  // exact bytes. Example: "Beta", "alpha", "ALPHA" sort as "ALPHA", "alpha", "Beta".
  std::sort(chooser.entries.begin(), chooser.entries.end(), [](const FileChooserEntry& a, const FileChooserEntry& b) {
    if (a.folder != b.folder) return a.folder;
    const std::string la = toLowerAscii(a.name), lb = toLowerAscii(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });
}

ChooserDecision decideChooserChoice(const std::string& folder, const std::string& typed, bool forSave) {
  ChooserDecision decision;
  const std::string text = trimBlanks(typed);
  // Blank text gives None with an empty message, so nothing happens and no complaint shows.
  if (text.empty()) return decision;
  try {
    fs::path path = text;
    // Relative text is read from the shown folder; an absolute path stands as typed.
    if (path.is_relative()) path = fs::path(folder) / path;
    path = path.lexically_normal();
    // "name/" (or "..", which normalises to "parent/") can only be a folder.
    const bool namesFolder = !path.has_filename();
    // The root is left as it is, since it has no parent to strip to.
    if (namesFolder && path.has_relative_path()) path = path.parent_path();
    std::error_code error;
    // An existing folder is entered whether saving or opening.
    if (fs::is_directory(path, error)) {
      decision.action = ChooserAction::ShowFolder;
      decision.path = path.string();
      return decision;
    }
    if (namesFolder) {
      decision.message = "The folder " + path.string() + " does not exist.";
      return decision;
    }
    const fs::path parent = path.parent_path();
    // No folders are created: a file can only go into an existing one.
    if (!fs::is_directory(parent, error)) {
      decision.message = "The folder " + parent.string() + " does not exist.";
      return decision;
    }
    // A name typed without an extension is a project.
    fs::path withExtension = path;
    // Example: "report" becomes "report" plus kProjectExtension, while "report.txt" keeps its own
    // extension.
    if (!path.has_extension()) withExtension += kProjectExtension;

    if (forSave) {
      path = withExtension;
      // The name with the extension added is checked again, since a folder may carry that name.
      if (fs::is_directory(path, error)) {
        decision.message = path.filename().string() + " is a folder.";
        return decision;
      }
      // Longer paths are refused because the name field could not hold them.
      if (path.string().size() > kLongestPath) {
        decision.message = "The path is too long (at most " + std::to_string(kLongestPath) + " characters).";
        return decision;
      }
      decision.action =
          fs::exists(fs::symlink_status(path, error)) ? ChooserAction::ConfirmOverwrite : ChooserAction::Accept;
      decision.path = path.string();
      return decision;
    }

    // Open tries the name as typed first, then with the project extension.
    if (!fs::is_regular_file(path, error)) path = withExtension;
    if (!fs::is_regular_file(path, error)) {
      // The message names what was typed, not the resolved path.
      decision.message = fileNameOf(text) + " was not found. Check the file name and try again.";
      return decision;
    }
    if (path.string().size() > kLongestPath) {
      decision.message = "The path is too long (at most " + std::to_string(kLongestPath) + " characters).";
      return decision;
    }
    decision.action = ChooserAction::Accept;
    decision.path = path.string();
  } catch (const std::exception& failure) {
    // The decision is reset, so an exception never leaves a half-made action behind.
    decision = ChooserDecision{};
    decision.message = failure.what();
  }
  return decision;
}

namespace {

// One frame of the open chooser: what it shows and what it decided.
class ChooserFrame {
 public:
  enum class Outcome { Open, Cancel, Chosen };

  // Holds references to the editor's state and output string; it lives for one drawn frame.
  ChooserFrame(FileChooserState& chooser, std::string& chosen) : chooser_(chooser), chosen_(chosen) {}

  Outcome outcome() const { return outcome_; }
  void cancel() {
    // Only an open frame can be cancelled, so a choice made earlier in the same frame wins.
    if (outcome_ == Outcome::Open) outcome_ = Outcome::Cancel;
  }

  // Acts on a decision of decideChooserChoice.
  void apply(const ChooserDecision& decision) {
    // The message becomes the decision's own, which is empty for an accepted choice.
    chooser_.message = decision.message;
    switch (decision.action) {
      case ChooserAction::None: break;
      case ChooserAction::ShowFolder:
        chooser_.message.clear();
        showChooserFolder(chooser_, decision.path);
        // The name field keeps a proposed file name; a typed folder is consumed.
        if (decideChooserChoice(chooser_.folder, chooser_.fileName, chooser_.forSave).action ==
            ChooserAction::ShowFolder) {
          setName(chooser_, "");
        }
        break;
      case ChooserAction::ConfirmOverwrite:
        chooser_.pendingOverwrite = decision.path;
        // Opened within the chooser's modal, so drawOverwriteQuestion, called later in the same
        // modal, finds it.
        ImGui::OpenPopup(kConfirmTitle);
        break;
      case ChooserAction::Accept: choose(decision.path); break;
    }
  }

  // Up one level, Projects, and the folder as an editable path.
  void drawFolderRow() {
    const fs::path shown = chooser_.folder;
    // The root has no relative path, so "Up" is disabled there.
    const bool atTop = !shown.has_relative_path();
    ImGui::BeginDisabled(atTop);
    if (ImGui::Button("Up", ImVec2(48, 0))) {
      chooser_.message.clear();
      showChooserFolder(chooser_, shown.parent_path().string());
    }
    ImGui::EndDisabled();
    if (!chooser_.projectsFolder.empty()) {
      ImGui::SameLine();
      if (ImGui::Button("Projects")) {
        chooser_.message.clear();
        showChooserFolder(chooser_, chooser_.projectsFolder);
      }
    }
    ImGui::SameLine();
    // Refilled from folder every frame; while the field is being edited the library keeps the
    // typed text itself, and the buffer is read only on Enter.
    char folderBuffer[1024] = {};
    copyToBuffer(folderBuffer, chooser_.folder);
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputText("##ChooserFolder", folderBuffer, sizeof(folderBuffer), ImGuiInputTextFlags_EnterReturnsTrue)) {
      // Relative text is read from the current folder. Only a ShowFolder outcome is used; any
      // other outcome reports a missing folder.
      ChooserDecision decision = decideChooserChoice(chooser_.folder, folderBuffer, chooser_.forSave);
      if (decision.action == ChooserAction::ShowFolder) {
        apply(decision);
      } else {
        chooser_.message = "The folder " + std::string(folderBuffer) + " does not exist.";
      }
    }
  }

  // The folder's contents. Returns true when a file was double-clicked.
  bool drawEntries() {
    // Room is kept below the list for the name row, the filter row, the message and the buttons;
    // the list never gets shorter than 80.
    const float below = ImGui::GetFrameHeightWithSpacing() * 3.0f + 44.0f;
    const float listHeight = std::max(80.0f, ImGui::GetContentRegionAvail().y - below);
    ImGui::BeginChild("##ChooserList", ImVec2(0, listHeight), ImGuiChildFlags_Borders);
    int enterFolder = -1;
    bool acceptFile = false;
    if (chooser_.entries.empty()) ImGui::TextDisabled("This folder holds no matching files.");
    const ImVec4 folderColour = unpackColor(rgba(0.35f, 0.80f, 1.0f, 1.0f));
    for (int i = 0; i < static_cast<int>(chooser_.entries.size()); ++i) {
      const FileChooserEntry& entry = chooser_.entries[i];
      ImGui::PushID(i);
      const std::string label = entry.folder ? entry.name + "/" : entry.name;
      if (entry.folder) ImGui::PushStyleColor(ImGuiCol_Text, folderColour);
      const bool clicked =
          ImGui::Selectable(label.c_str(), chooser_.selectedEntry == i, ImGuiSelectableFlags_AllowDoubleClick);
      if (entry.folder) ImGui::PopStyleColor();
      if (clicked) {
        chooser_.selectedEntry = i;
        // A single click only selects a folder, but it puts a file's name into the name field; a
        // double click enters the folder or accepts the file.
        const bool twice = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        if (entry.folder) {
          if (twice) enterFolder = i;
        } else {
          setName(chooser_, entry.name);
          if (twice) acceptFile = true;
        }
      }
      ImGui::PopID();
    }
    ImGui::EndChild();
    // The folder is entered after the loop and EndChild, because showing a folder replaces the
    // entries the loop walks through.
    if (enterFolder >= 0) {
      apply({ChooserAction::ShowFolder, (fs::path(chooser_.folder) / chooser_.entries[enterFolder].name).string(), {}});
    }
    return acceptFile;
  }

  // Name, filter, message and the two buttons. Returns the buttons' verdict.
  struct Buttons {
    bool confirm = false;
    bool cancel = false;
  };
  Buttons drawNameFilterAndButtons() {
    // Both fields start to the right of the longer label, so they line up.
    const float fieldX = ImGui::CalcTextSize("Files of type:").x + ImGui::GetStyle().ItemSpacing.x * 2.0f;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File name:");
    ImGui::SameLine(fieldX);
    ImGui::SetNextItemWidth(-1);
    if (chooser_.focusName) {
      // The focus is requested once, on the first frame after beginFileChooser.
      ImGui::SetKeyboardFocusHere();
      chooser_.focusName = false;
    }
    Buttons buttons;
    // Enter in the name field counts as confirming.
    buttons.confirm = ImGui::InputText("##ChooserFileName", chooser_.fileName, sizeof(chooser_.fileName),
                                       ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Files of type:");
    ImGui::SameLine(fieldX);
    ImGui::SetNextItemWidth(-1);
    // A change of filter lists the folder again.
    if (ImGui::Combo("##ChooserFilter", &chooser_.filterIndex, kChooserFilterNames, 2)) listChooserFolder(chooser_);

    if (!chooser_.message.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, unpackColor(rgba(1.0f, 0.55f, 0.35f, 1.0f)));
      ImGui::TextWrapped("%s", chooser_.message.c_str());
      ImGui::PopStyleColor();
    } else {
      // An empty line stands in for the message, so the buttons do not move when a message
      // appears.
      ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));
    }
    ImGui::Spacing();
    const float buttonsWidth = 90.0f * 2 + ImGui::GetStyle().ItemSpacing.x;
    // Pushes the two buttons to the right edge, or leaves them where they are when the row is too
    // narrow.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - buttonsWidth));
    // The button and Enter in the name field both confirm.
    buttons.confirm = ImGui::Button(chooser_.forSave ? "Save" : "Open", ImVec2(90, 28)) || buttons.confirm;
    ImGui::SameLine();
    buttons.cancel = ImGui::Button("Cancel", ImVec2(90, 28));
    return buttons;
  }

  // Replacing an existing file is confirmed first. False while no such
  // question is open.
  bool drawOverwriteQuestion() {
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kConfirmTitle, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
      // False when the question is not open, which lets the caller treat Escape and Cancel as
      // closing the chooser.
      return false;
    }
    ImGui::Text("%s already exists.", fileNameOf(chooser_.pendingOverwrite).c_str());
    ImGui::TextUnformatted("Do you want to replace it?");
    ImGui::Spacing();
    const bool yes = ImGui::Button("Yes", ImVec2(90, 28));
    ImGui::SameLine();
    // Escape answers No; false asks for the first press only, not key repeats.
    const bool no = ImGui::Button("No", ImVec2(90, 28)) || ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    // Yes takes the pending path, which makes drawFileChooser close the chooser this frame.
    if (yes) choose(chooser_.pendingOverwrite);
    if (yes || no) {
      chooser_.pendingOverwrite.clear();
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    return true;
  }

 private:
  void choose(const std::string& path) {
    chosen_ = path;
    outcome_ = Outcome::Chosen;
  }

  FileChooserState& chooser_;
  std::string& chosen_;
  Outcome outcome_ = Outcome::Open;
};

}  // namespace

bool drawFileChooser(FileChooserState& chooser, std::string& chosen) {
  // Cleared on every call, so `chosen` holds a path only on the frame that returns true.
  chosen.clear();
  if (!chooser.active) return false;

  if (chooser.popupRequested) {
    ImGui::OpenPopup(kChooserId);
    chooser.popupRequested = false;
  }
  // Only the visible part of the title differs between Save and Open; the part after "###" keeps
  // one popup ID.
  const std::string title = std::string(chooser.forSave ? "Save Project As" : "Open Project") + kChooserId;
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(640, 470), ImGuiCond_Appearing);
  bool keepOpen = true;
  // keepOpen turns false when the title bar's close button is clicked; BeginPopupModal returns
  // false once the popup is not open.
  if (!ImGui::BeginPopupModal(title.c_str(), &keepOpen, ImGuiWindowFlags_NoSavedSettings)) {
    chooser.active = false;  // closed by its title bar's button or from elsewhere
    return false;
  }

  ChooserFrame frame(chooser, chosen);
  frame.drawFolderRow();
  const bool fileDoubleClicked = frame.drawEntries();
  const ChooserFrame::Buttons buttons = frame.drawNameFilterAndButtons();
  // A confirm and a double click in the same frame act once, through the same decision.
  if ((buttons.confirm || fileDoubleClicked) && frame.outcome() == ChooserFrame::Outcome::Open) {
    frame.apply(decideChooserChoice(chooser.folder, chooser.fileName, chooser.forSave));
  }
  // While the overwrite question is open, Escape and Cancel do not cancel the chooser; Escape
  // answers the question instead.
  if (!frame.drawOverwriteQuestion() && (buttons.cancel || !keepOpen || ImGui::IsKeyPressed(ImGuiKey_Escape, false))) {
    frame.cancel();
  }

  // A chosen file or a cancel closes the modal and marks the chooser inactive, so later calls
  // return false at once.
  if (frame.outcome() != ChooserFrame::Outcome::Open) {
    ImGui::CloseCurrentPopup();
    chooser.active = false;
  }
  ImGui::EndPopup();
  return frame.outcome() == ChooserFrame::Outcome::Chosen;
}

}  // namespace rivulo

// The PROJECTS tab: the projects folder's files, autoload and rename; and the
// Save As / Open chooser of the top bar.
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/editor.h"
#include "core/file_path.h"
#include "core/platform_names.h"
#include "core/text.h"
#include "ui/file_chooser.h"

namespace rivulo {

void Editor::drawProjectsPanel() {
  // Called every frame with false; the Refresh button calls it with true.
  refreshProjectList(false);

  ImGui::TextUnformatted("PROJECTS");
  ImGui::SameLine();
  if (ImGui::SmallButton("Refresh")) refreshProjectList(true);

  ImGui::Separator();
  const std::string folder = projects.path();
  ImGui::TextDisabled("%s", projects.inDataFolder() ? "Projects folder" : kProgramFolderLabel);
  ImGui::TextWrapped("%s", folder.c_str());
  ImGui::Spacing();

  drawProjectList();
  ImGui::Spacing();
  drawProjectButtons();
  drawRenamePopup();
  ImGui::TextDisabled("Double-click a project to load it.");
}

// The .lwv files of the folder; a double click loads one.
void Editor::drawProjectList() {
  // The list leaves room for the buttons below it.
  const float listHeight = std::max(90.0f, ImGui::GetContentRegionAvail().y - 106.0f);
  // The path stays empty unless a row is double-clicked in this frame.
  std::string pathToLoad;
  ImGui::BeginChild("##ProjectList", ImVec2(0, listHeight), ImGuiChildFlags_Borders);
  const std::vector<std::string>& files = projects.files();
  if (files.empty()) {
    ImGui::TextDisabled("No .lwv projects found.");
    ImGui::TextWrapped("Save a project into the projects folder and it will appear here automatically.");
  } else {
    for (int i = 0; i < static_cast<int>(files.size()); ++i) {
      const std::string& name = files[i];
      const bool autoload = name == projects.autoloadName();
      // The marker is added only to the shown label; the plain name is still used for the tooltip
      // and the autoload check.
      const std::string label = autoload ? name + "   [AUTOLOAD]" : name;
      ImGui::PushID(i);
      // Selectable reports both the first click and the double click. The first click selects the
      // row, and only a double click also picks the file to load.
      if (ImGui::Selectable(label.c_str(), i == projects.selectedIndex(), ImGuiSelectableFlags_AllowDoubleClick)) {
        projects.select(i);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) pathToLoad = projects.selectedPath();
      }
      if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s%s", name.c_str(), autoload ? "\nLoads automatically on startup" : "");
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  // Loading rescans the list, so it waits until the rows are drawn.
  if (!pathToLoad.empty()) loadProject(pathToLoad);
}

// Save, Load, Rename and the autoload box, for the selected project.
void Editor::drawProjectButtons() {
  // Rename and the checkbox test `selected` again themselves, as well as being inside the disabled
  // block.
  const bool selected = projects.hasSelection();
  ImGui::BeginDisabled(!selected);
  if (ImGui::Button("Save", ImVec2(70, 28))) {
    const std::string path = projects.selectedPath();
    if (!path.empty()) {
      saveProject(path);
      // After a save the list is rescanned with a forced refresh.
      refreshProjectList(true);
    }
  }
  ImGui::SameLine(0, 5);
  if (ImGui::Button("Load", ImVec2(70, 28))) {
    const std::string path = projects.selectedPath();
    if (!path.empty()) {
      loadProject(path);
      refreshProjectList(true);
    }
  }
  ImGui::SameLine(0, 5);
  if (ImGui::Button("Rename", ImVec2(78, 28)) && selected) {
    const std::string name = projects.files()[static_cast<size_t>(projects.selectedIndex())];
    // The rename buffer starts with the file name minus its extension: "lab.lwv" becomes "lab".
    copyToBuffer(view.renameBuffer, utf8FromPath(pathFromUtf8(name).stem()));
    // This only opens the popup; drawRenamePopup, called after this in the same frame, draws it
    // under the same title.
    ImGui::OpenPopup("Rename Project");
  }
  // This is recomputed every frame from the autoload name, so the box always mirrors the stored
  // state rather than a flag of its own.
  bool autoloadTicked =
      selected && projects.files()[static_cast<size_t>(projects.selectedIndex())] == projects.autoloadName();
  if (ImGui::Checkbox("Autoload this project", &autoloadTicked) && selected) {
    projects.setSelectedAutoload(autoloadTicked, projectPath());
  }
  ImGui::EndDisabled();
}

void Editor::drawRenamePopup() {
  // Nothing is drawn unless the popup was opened.
  if (!ImGui::BeginPopupModal("Rename Project", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted("Project name");
  ImGui::SetNextItemWidth(280);
  // Focus moves to the field only on the popup's first frame, so typing works at once without
  // stealing focus later.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool entered = ImGui::InputText("##RenameProjectInput", view.renameBuffer, sizeof(view.renameBuffer),
                                        ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::Spacing();
  const bool rename = ImGui::Button("Rename", ImVec2(90, 28));
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel", ImVec2(90, 28));
  // Enter in the field works like the Rename button; Cancel closes the popup without renaming.
  if (rename || entered) {
    renameSelectedProject(view.renameBuffer);
    ImGui::CloseCurrentPopup();
  } else if (cancel) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void Editor::openProjectDialog(bool forSave) {
  // A platform dialog service is used when one exists and answers at once; otherwise the in-app
  // chooser is opened and answers on later frames.
  if (services.fileDialogs != nullptr) {
    FileDialogRequest request;
    request.forSave = forSave;
    request.initialFolder = chooserInitialFolder(projectPath());
    // Saving proposes the current file's name; opening proposes none.
    request.proposedName = forSave ? fileNameOf(projectPath()) : std::string();
    const std::optional<std::string> chosen = services.fileDialogs->choose(request);
    // A cancelled dialog returns no value, and nothing happens.
    if (chosen) actOnChosenProject(*chosen, forSave);
    return;
  }
  beginFileChooser(view.fileChooser, projectPath(), forSave, projects.path());
}

void Editor::drawProjectFileDialog() {
  std::string chosen;
  // Nothing happens until the chooser gives back a non-empty path.
  if (!drawFileChooser(view.fileChooser, chosen) || chosen.empty()) return;
  // The save/open choice comes from the chooser state set by beginFileChooser, since the answer
  // arrives on a later frame.
  actOnChosenProject(chosen, view.fileChooser.forSave);
}

void Editor::actOnChosenProject(const std::string& path, bool forSave) {
  if (forSave) {
    saveProject(path);
  } else {
    loadProject(path);
  }
}

}  // namespace rivulo

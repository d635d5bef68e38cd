// Closing the window while the design has unsaved changes: the one question
// the program asks, inside the window, because the alternative is lost work.
#include <imgui.h>

#include <string>

#include "app/editor.h"
#include "core/text.h"

namespace rivulo {

namespace {

constexpr const char* kClosePrompt = "Unsaved changes";

}  // namespace

void Editor::requestClose() {
  if (!graph.hasUnsavedChanges()) {
    quitRequested_ = true;
    return;
  }
  view.closePromptWanted = true;
  view.closePromptError.clear();
  // The question is drawn in the window, so it has to be seen.
  if (services.window != nullptr && services.window->isMinimized()) services.window->restore();
}

void Editor::drawClosePrompt() {
  if (view.closePromptWanted) {
    ImGui::OpenPopup(kClosePrompt);
    view.closePromptWanted = false;
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kClosePrompt, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
    return;
  const std::string name = fileNameOf(projectPath());
  ImGui::Text("%s has changes that are not saved.", name.empty() ? "The design" : name.c_str());
  ImGui::TextUnformatted("Save them before Rivulo closes?");
  if (simulation.active()) ImGui::TextDisabled("Closing also stops the running simulation.");
  if (!view.closePromptError.empty()) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    ImGui::TextColored(ImVec4(0.98f, 0.30f, 0.42f, 1.0f), "%s", view.closePromptError.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool save = ImGui::Button("Save", ImVec2(90, 28));
  ImGui::SameLine();
  const bool discard = ImGui::Button("Discard", ImVec2(90, 28));
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel", ImVec2(90, 28)) || ImGui::IsKeyPressed(ImGuiKey_Escape, false);
  if (save) {
    // A save that fails keeps the window open and says why; nothing is lost.
    if (saveProject(projectPath())) {
      quitRequested_ = true;
      ImGui::CloseCurrentPopup();
    } else {
      view.closePromptError = eventLog.lastText();
    }
  } else if (discard) {
    quitRequested_ = true;
    ImGui::CloseCurrentPopup();
  } else if (cancel) {
    view.closePromptError.clear();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace rivulo

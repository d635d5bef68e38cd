// The global Start/Stop hotkey, polled once per frame.
#include <imgui.h>

#include "app/editor.h"
#include "app/hotkey_table.h"

namespace rivulo {

namespace {

// A text field of ours is being edited. Without a GUI context nothing is.
bool guiWantsTextInput() { return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantTextInput; }

}  // namespace

bool Editor::hotkeyIsDown(const HotkeyBinding& binding) {
  if (binding.kind == HotkeyKind::None) return false;
  if (services.hotkeys == nullptr) return false;
  return services.hotkeys->isDown(binding);
}

void Editor::pollHotkey() {
  if (services.hotkeys != nullptr) services.hotkeys->poll();
  if (view.hotkeyIndex < 1 || view.hotkeyIndex >= kHotkeyRowCount) {
    view.hotkeyWasDown = false;
    return;
  }
  const HotkeyBinding& binding = hotkeyTable()[static_cast<size_t>(view.hotkeyIndex)];
  // Without a window there is nothing else that could be in front.
  const bool foreground = services.window == nullptr || services.window->hasInputFocus();
  if (foreground && binding.kind == HotkeyKind::VirtualKey && guiWantsTextInput()) {
    // Typing into one of our own fields: track the key but never fire, so
    // that a key held through the typing does not fire when the field closes.
    view.hotkeyWasDown = hotkeyIsDown(binding);
    return;
  }
  const bool down = hotkeyIsDown(binding);
  if (down && !view.hotkeyWasDown) toggleSimulation();
  view.hotkeyWasDown = down;
}

void Editor::chooseHotkey(int index) {
  if (index < 0 || index >= kHotkeyRowCount) return;
  const HotkeyBinding& binding = hotkeyTable()[static_cast<size_t>(index)];
  view.hotkeyIndex = index;
  // An input already held while it is chosen must not fire at once.
  view.hotkeyWasDown = hotkeyIsDown(binding);
  std::string line = std::string("Start/Stop hotkey set to: ") + binding.name;
  // Allowed, but not what everyone expects of a global key.
  if (typesText(binding)) line += ". It also fires while you type in other programs.";
  addLog(line);
  if (binding.kind == HotkeyKind::None) return;
  if (services.hotkeys == nullptr) {
    addLog("Global hotkey unavailable: no input devices can be read on this system.");
    return;
  }
  const char* reason = services.hotkeys->unavailableReason();
  if (reason != nullptr && reason[0] != '\0') addLog(reason);
}

}  // namespace rivulo

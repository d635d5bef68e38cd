// The HOTKEY combo of the top bar's second row.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/editor.h"
#include "app/hotkey_table.h"
#include "app/top_bar_widgets.h"
#include "ui/gui_item_hooks.h"

namespace rivulo {

// Sized from the current row's name, with an out-of-range index measured as row 0, "None".
float Editor::hotkeyComboWidth(bool compact) const {
  const int row = view.hotkeyIndex >= 0 && view.hotkeyIndex < kHotkeyRowCount ? view.hotkeyIndex : 0;
  return comboWidthFor(hotkeyTable()[static_cast<size_t>(row)].name, pickSize(compact, 112, 138));
}

void Editor::drawHotkeySelector(float width) {
  const auto& table = hotkeyTable();
  const int current = (view.hotkeyIndex >= 0 && view.hotkeyIndex < kHotkeyRowCount) ? view.hotkeyIndex : 0;
  // Taken before BeginCombo, so the id names the combo itself rather than an item inside its
  // popup.
  const ImGuiID comboId = ImGui::GetID("##SimulationHotkey");
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##SimulationHotkey", table[static_cast<size_t>(current)].name)) {
    // The pick is held until EndCombo, so chooseHotkey, which logs and reads the devices, runs
    // only once the popup has ended.
    int chosen = -1;
    for (int i = 0; i < kHotkeyRowCount; ++i) {
      const bool selected = i == current;
      if (ImGui::Selectable(table[static_cast<size_t>(i)].name, selected)) chosen = i;
      // Gives the current row keyboard focus when the list opens.
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
    if (chosen >= 0) chooseHotkey(chosen);
  }
  announceItem(comboId, "##SimulationHotkey");
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "Global Start/Stop hotkey. Works while minimized and includes keyboard, mouse side buttons and Xbox "
        "controller inputs.");
  }
}

}  // namespace rivulo

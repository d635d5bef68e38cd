// The node library: the catalogue's kinds as tiles in four collapsing
// categories, filtered by a search text, dragged onto the canvas.
#include "ui/node_library.h"

#include <imgui.h>

#include <cstdint>

#include "app/editor.h"
#include "core/external_names.h"
#include "core/text.h"
#include "graph/node_catalogue.h"
#include "ui/draw_kit.h"
#include "ui/node_card.h"
#include "ui/theme_colours.h"

namespace rivulo {

// This is a case-insensitive substring test over the label or the description, with ASCII letters
// only folded. An empty search matches every tile; for example, "del" matches a description
// containing "Delay".
bool matchesSearch(const std::string& search, const std::string& label, const std::string& description) {
  if (search.empty()) return true;
  const std::string needle = toLowerAscii(search);
  return toLowerAscii(label).find(needle) != std::string::npos ||
         toLowerAscii(description).find(needle) != std::string::npos;
}

void Editor::drawNodeLibrary() {
  panelFrame(rgba(0.05f, 0.83f, 0.98f, 1.0f), rgba(0.96f, 0.18f, 0.72f, 1.0f), view.darkTheme ? 0.95f : 0.55f);

  ImGui::TextColored(textColours(view.darkTheme).heading, "NODE LIBRARY");
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("Drag modules into the network canvas");
  ImGui::PopTextWrapPos();
  ImGui::Spacing();

  ImGui::SetNextItemWidth(-1.0f);
  // The search text is kept in the view's fixed buffer, so it persists between frames and is cut
  // at the buffer's size.
  ImGui::InputTextWithHint("##ToolboxSearch", "Search nodes...", view.toolboxSearch, sizeof(view.toolboxSearch));
  ImGui::Spacing();

  for (const ToolboxCategory& category : kToolboxCategories) {
    // A collapsed category skips all of its tiles; DefaultOpen only sets the state the first time
    // a header appears.
    if (!ImGui::CollapsingHeader(category.title, ImGuiTreeNodeFlags_DefaultOpen)) continue;
    for (const ToolboxEntry& entry : category.entries) {
      // The returned flag is ignored here; tiles that fail the search simply draw nothing.
      drawLibraryTile(entry.displayName, entry.type, entry.description);
    }
  }

  ImGui::Spacing();
  ImGui::Separator();
  ImGui::TextDisabled("TIP");
  ImGui::TextWrapped(
      "Drag nodes onto the canvas. Use cyan-black OUT wires and red IN wires. Ctrl+D duplicates, Ctrl+S saves.");
}

// Returns false, and draws nothing, when the search filters the tile out.
bool Editor::drawLibraryTile(const char* label, NodeType type, const char* description) {
  if (!matchesSearch(view.toolboxSearch, label, description)) return false;

  const int32_t typeValue = static_cast<int32_t>(type);
  const uint32_t accent = nodeAccentColor(typeValue);
  const ImVec4 a = unpackColor(accent);

  // The kind's value gives each tile its own ID scope, so the button, its tooltip and its drag
  // source never collide with another tile's.
  ImGui::PushID(typeValue);
  ImGui::PushStyleColor(ImGuiCol_Button, libraryTile(view.darkTheme));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, libraryTileHovered(a, view.darkTheme));
  ImGui::PushStyleColor(ImGuiCol_Border, unpackColor(withAlpha(accent, 0.32f)));
  ImGui::Button(label, ImVec2(-1.0f, 38.0f));  // a click does nothing: tiles are dragged
  // This pops the three colours pushed above.
  ImGui::PopStyleColor(3);

  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const bool hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  // A 4 px stripe inside the left edge. Its left corners are the full accent and its right corners
  // are at 25% alpha, so it fades from left to right.
  drawList->AddRectFilledMultiColor(ImVec2(min.x + 7, min.y + 7), ImVec2(min.x + 11, max.y - 7), accent,
                                    withAlpha(accent, 0.25f), withAlpha(accent, 0.25f), accent);
  if (hovered || held) {
    glowFrame(drawList, min, max, accent, 8.0f, held ? 0.85f : 0.48f);
    // The start offset scales with the kind's value, so the lights on neighbouring tiles do not
    // run in step.
    runningLight(drawList, min, max, accent, rgba(0.96f, 0.18f, 0.72f, 1.0f), 37.0f * static_cast<float>(typeValue),
                 135.0f, 58.0f);
  }
  // Also while the tile is pressed: once it is dragged the library's
  // tooltip gives way to the drag preview.
  if (hovered) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(label);
    ImGui::Separator();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 18.0f);
    ImGui::TextUnformatted(description);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }

  // The drag source attaches to the button just drawn; ImGui copies the 4-byte kind value into the
  // payload, and a drop target reads it under kNodeDragPayload.
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_None)) {
    ImGui::SetDragDropPayload(kNodeDragPayload, &typeValue, sizeof(typeValue));
    ImGui::Text("Place %s", label);
    ImGui::TextDisabled("%s", description);
    ImGui::EndDragDropSource();
  }
  ImGui::PopID();
  return true;
}

}  // namespace rivulo

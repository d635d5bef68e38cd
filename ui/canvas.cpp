// The canvas: background, ambient light and grid, the input surface with its
// shortcuts and drop target, the cards and wires in their fixed order, the
// wire preview, the mode badge, the movement/history toolbar and the frame.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor.h"
#include "core/external_names.h"
#include "ui/contrast.h"
#include "ui/draw_kit.h"
#include "ui/gui_item_hooks.h"
#include "ui/mode_badge.h"
#include "ui/text_measure.h"
#include "ui/theme_colours.h"
#include "ui/wires.h"

namespace rivulo {

namespace {

constexpr float kCanvasRounding = 14.0f;
constexpr float kDropOffsetX = 55.0f;
constexpr float kDropOffsetY = 34.0f;
constexpr float kToolbarReserve = 374.0f;

ImVec2 toImVec(Vec2f v) { return ImVec2(v.x, v.y); }

void drawGrid(ImDrawList* drawList, ImVec2 origin, ImVec2 canvasMax, bool dark) {
  const uint32_t minor = dark ? rgba(0.06f, 0.18f, 0.27f, 0.34f) : rgba(0.74f, 0.84f, 0.94f, 0.45f);
  const uint32_t major = dark ? rgba(0.06f, 0.55f, 0.72f, 0.22f) : rgba(0.45f, 0.70f, 0.88f, 0.55f);
  // Lines are counted, not accumulated, so every fifth line stays major on
  // wide canvases.
  for (int k = 0;; ++k) {
    const float x = origin.x + kGridStep * static_cast<float>(k);
    if (x > canvasMax.x) break;
    const bool isMajor = k % 5 == 0;
    drawList->AddLine(ImVec2(x, origin.y), ImVec2(x, canvasMax.y), isMajor ? major : minor, isMajor ? 1.0f : 0.55f);
  }
  for (int k = 0;; ++k) {
    const float y = origin.y + kGridStep * static_cast<float>(k);
    if (y > canvasMax.y) break;
    const bool isMajor = k % 5 == 0;
    drawList->AddLine(ImVec2(origin.x, y), ImVec2(canvasMax.x, y), isMajor ? major : minor, isMajor ? 1.0f : 0.55f);
  }
  if (!dark) return;
  const uint32_t scan = rgba(0.2f, 0.65f, 0.85f, 0.018f);
  for (int k = 0;; ++k) {
    const float y = origin.y + 8.0f + 12.0f * static_cast<float>(k);
    if (!(y < canvasMax.y)) break;
    drawList->AddLine(ImVec2(origin.x, y), ImVec2(canvasMax.x, y), scan, 1.0f);
  }
  const ImVec2 centre((origin.x + canvasMax.x) * 0.5f, (origin.y + canvasMax.y) * 0.5f);
  drawList->AddLine(ImVec2(centre.x, origin.y), ImVec2(centre.x, canvasMax.y), rgba(0.96f, 0.18f, 0.72f, 0.05f), 1.0f);
  drawList->AddLine(ImVec2(origin.x, centre.y), ImVec2(canvasMax.x, centre.y), rgba(0.05f, 0.83f, 0.98f, 0.05f), 1.0f);
}

void drawAmbientLight(ImDrawList* drawList, ImVec2 origin, ImVec2 canvasMax, ImVec2 size) {
  const float t = static_cast<float>(guiTime());
  const float w = size.x;
  const float h = size.y;
  radialGlow(drawList, ImVec2(origin.x + 0.12f * w, origin.y + 0.18f * h), 300.0f, rgba(0.05f, 0.83f, 1.0f, 0.38f), 10);
  radialGlow(drawList, ImVec2(origin.x + 0.83f * w, origin.y + 0.73f * h), 330.0f, rgba(0.96f, 0.12f, 0.68f, 0.34f),
             10);
  radialGlow(drawList, ImVec2(origin.x + 0.62f * w, origin.y + 0.08f * h), 190.0f, rgba(1.0f, 0.34f, 0.08f, 0.16f), 8);

  const float bandX = origin.x + std::fmod(95.0f * t, w + 260.0f) - 130.0f;
  drawList->AddRectFilledMultiColor(ImVec2(bandX - 45.0f, origin.y + 2.0f), ImVec2(bandX + 45.0f, canvasMax.y - 2.0f),
                                    rgba(0.05f, 0.83f, 1.0f, 0.0f), rgba(0.05f, 0.83f, 1.0f, 0.07f),
                                    rgba(0.96f, 0.12f, 0.68f, 0.025f), rgba(0.05f, 0.83f, 1.0f, 0.0f));

  const float scanY = origin.y + std::fmod(41.0f * t, h);
  glowLine(drawList, ImVec2(origin.x + 6.0f, scanY), ImVec2(canvasMax.x - 6.0f, scanY),
           rgba(0.96f, 0.12f, 0.68f, 0.16f), 0.7f, 3.0f);
}

void drawPreviewArrow(ImDrawList* drawList, ImVec2 from, ImVec2 to, uint32_t colour) {
  const ImVec2 delta = vecSub(to, from);
  const float length = vecLength(delta);
  if (length < 0.001f) return;
  const ImVec2 d = vecScale(delta, 1.0f / length);
  const ImVec2 n(-d.y, d.x);
  const ImVec2 c = vecAdd(from, vecScale(delta, 0.62f));
  const ImVec2 tip = vecAdd(c, vecScale(d, 8.0f));
  const ImVec2 base = vecSub(c, vecScale(d, 5.0f));
  drawList->AddTriangleFilled(tip, vecAdd(base, vecScale(n, 5.0f)), vecSub(base, vecScale(n, 5.0f)), colour);
}

void drawBadgeGlyph(ImDrawList* drawList, ImVec2 c, BadgeGlyph glyph, uint32_t colour) {
  auto at = [&c](float dx, float dy) { return ImVec2(c.x + dx, c.y + dy); };
  switch (glyph) {
    case BadgeGlyph::Pointer:
      drawList->AddTriangleFilled(at(-5, -7), at(6, 1), at(1, 3), colour);
      drawList->AddLine(at(1, 3), at(4, 9), colour, 2.0f);
      break;
    case BadgeGlyph::Wire:
      drawList->AddCircleFilled(at(-5, 0), 2.7f, colour);
      drawList->AddCircleFilled(at(5, 0), 2.7f, colour);
      drawList->AddLine(at(-3, 0), at(3, 0), colour, 2.0f);
      break;
    case BadgeGlyph::Cross:
      drawList->AddLine(at(-5, -5), at(5, 5), colour, 2.0f);
      drawList->AddLine(at(5, -5), at(-5, 5), colour, 2.0f);
      break;
  }
}

}  // namespace

void Editor::drawCanvas() {
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  const bool dark = view.darkTheme;

  // Geometry.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 available = ImGui::GetContentRegionAvail();
  view.canvasOrigin = Vec2f{origin.x, origin.y};
  graph.setCanvasSize(Vec2f{std::max(1.0f, available.x), std::max(1.0f, available.y)});
  const ImVec2 size = toImVec(graph.canvasSize());
  const ImVec2 canvasMax(origin.x + size.x, origin.y + size.y);

  // Background, ambient light, grid.
  drawList->AddRectFilled(origin, canvasMax,
                          dark ? rgba(0.006f, 0.014f, 0.032f, 1.0f) : rgba(0.945f, 0.97f, 1.0f, 1.0f), kCanvasRounding);
  if (dark) drawAmbientLight(drawList, origin, canvasMax, size);
  drawGrid(drawList, origin, canvasMax, dark);

  // What takes the mouse is what lies on top there: the items are submitted
  // front to back, the first under the mouse taking it, and drawn back to
  // front. (An item the GUI library lets later ones overlap takes the mouse
  // only from the frame after it was first hovered, and would miss a press
  // that comes with the pointer, as a touchpad tap's does.) The toolbar
  // comes first, drawn in a channel above everything else.
  const ModeBadge badge = layoutModeBadge(origin, size.x);
  drawList->ChannelsSplit(2);
  drawList->ChannelsSetCurrent(1);
  drawCanvasToolbar(origin, canvasMax, badge.max.y, badge.max.x);
  drawList->ChannelsSetCurrent(0);

  // The cards, the last in the list first. A card asking to be deleted is
  // deleted once every card is drawn.
  view.canvasHovered = ImGui::IsWindowHovered();
  graph.refreshCardSizes();
  int32_t deleteId = -1;
  for (size_t i = graph.nodes().size(); i-- > 0;) {
    const Node& node = graph.nodes()[i];
    if (handleCardMouse(node)) deleteId = node.id;
  }

  // The surface under them.
  ImGui::SetCursorScreenPos(origin);
  const bool surfaceClicked =
      ImGui::InvisibleButton("##Canvas", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  if (surfaceClicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && view.editMode == EditMode::Select) {
    graph.selectNode(-1);
  }
  handleCanvasShortcuts();
  // The shortcuts submit no item, so the surface is still the drop target.
  acceptLibraryDrop(origin);

  // Wires under the cards, cards in list order.
  const std::vector<float> lanes = laneOffsets(graph.connections());
  drawWires(drawList, lanes);
  for (const Node& node : graph.nodes()) drawNodeCard(drawList, node);
  // The Delete key may have taken it already.
  if (deleteId != -1 && graph.findNode(deleteId) != nullptr) graph.deleteNode(deleteId);

  // Packet flow above the cards.
  if (simulation.active()) drawWireFlow(drawList, lanes);

  drawWirePreview(drawList, origin);
  drawModeBadge(drawList, badge);

  // Canvas frame over everything, the toolbar included.
  drawList->ChannelsSetCurrent(1);
  const uint32_t colour = dark ? rgba(0.05f, 0.83f, 1.0f, 0.72f) : rgba(0.2f, 0.55f, 0.82f, 0.75f);
  const uint32_t colourB = dark ? rgba(0.96f, 0.12f, 0.68f, 0.72f) : rgba(0.76f, 0.30f, 0.62f, 0.65f);
  glowFrame(drawList, origin, canvasMax, colour, kCanvasRounding, dark ? 0.5f : 0.22f);
  strokeRect(drawList, origin, canvasMax, withAlpha(colour, 0.55f), kCanvasRounding, 1.0f);
  runningLight(drawList, ImVec2(origin.x + 1, origin.y + 1), ImVec2(canvasMax.x - 1, canvasMax.y - 1), colour, colourB,
               80.0f, 105.0f, 150.0f);
  drawList->ChannelsMerge();
}

// Escape and Delete act whatever has focus; the Ctrl shortcuts stay away
// from a text field that is taking input.
void Editor::handleCanvasShortcuts() {
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, true)) graph.cancelWire();
  if (ImGui::IsKeyPressed(ImGuiKey_Delete, true) && graph.selectedNodeId() != -1 && view.editMode == EditMode::Select) {
    graph.deleteSelectedNode();
  }
  if (io.WantTextInput || !io.KeyCtrl) return;
  if (ImGui::IsKeyPressed(ImGuiKey_D, false) && graph.selectedNodeId() != -1) graph.duplicateSelectedNode();
  if (ImGui::IsKeyPressed(ImGuiKey_S, false)) saveProject(projectPath());
  if (ImGui::IsKeyPressed(ImGuiKey_Z, false)) {
    if (io.KeyShift) {
      graph.redo();
    } else {
      graph.undo();
    }
  }
  if (ImGui::IsKeyPressed(ImGuiKey_Y, false)) graph.redo();
}

// A tile of the node library dropped on the canvas becomes a node under the mouse.
void Editor::acceptLibraryDrop(const ImVec2& origin) {
  if (!ImGui::BeginDragDropTarget()) return;
  if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kNodeDragPayload)) {
    int32_t type = -1;
    if (payload->DataSize == static_cast<int>(sizeof(type))) std::memcpy(&type, payload->Data, sizeof(type));
    // Only kinds the catalogue knows become nodes.
    if (type >= 0 && type < kNodeTypeCount) {
      const ImVec2 mouse = ImGui::GetIO().MousePos;
      graph.addNode(static_cast<NodeType>(type),
                    Vec2f{mouse.x - origin.x - kDropOffsetX, mouse.y - origin.y - kDropOffsetY});
    }
  }
  ImGui::EndDragDropTarget();
}

// The wire being drawn, from its first card to the mouse.
void Editor::drawWirePreview(ImDrawList* drawList, const ImVec2& origin) {
  const bool wireMode = view.editMode == EditMode::WireOut || view.editMode == EditMode::WireIn;
  const Node* start = graph.findNode(graph.wireStartNodeId());
  if (start == nullptr || !wireMode) return;
  const ImVec2 from(origin.x + start->position.x + start->size.x * 0.5f,
                    origin.y + start->position.y + start->size.y * 0.5f);
  const ImVec2 to = ImGui::GetIO().MousePos;
  const bool inbound = view.editMode == EditMode::WireIn;
  const uint32_t core = inbound ? rgba(0.98f, 0.30f, 0.42f, 1.0f) : rgba(0.03f, 0.04f, 0.06f, 1.0f);
  const uint32_t glow = inbound ? rgba(0.98f, 0.30f, 0.42f, 0.28f) : rgba(0.13f, 0.83f, 0.93f, 0.35f);
  drawList->AddLine(from, to, glow, 8.0f);
  drawList->AddLine(from, to, core, 2.4f);
  drawPreviewArrow(drawList, from, to, core);
}

namespace {

// The hints' parts are joined by this; a narrow canvas puts each part on a
// line of its own instead.
constexpr std::string_view kHintSeparator = "   |   ";
constexpr float kBadgeTextX = 47.0f;
constexpr float kBadgeMargin = 10.0f;

std::vector<std::string_view> hintParts(std::string_view hint) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t bar = hint.find(kHintSeparator);
    parts.push_back(hint.substr(0, bar));
    if (bar == std::string_view::npos) return parts;
    hint.remove_prefix(bar + kHintSeparator.size());
  }
}

// The hint in lines of at most `maxWidth`: its parts one to a line, a part
// too wide for that broken between words (a single word wider still keeps
// its line).
std::vector<std::string_view> wrapHint(std::string_view hint, float maxWidth) {
  std::vector<std::string_view> lines;
  for (std::string_view part : hintParts(hint)) {
    while (measureTextWidth(part) > maxWidth) {
      size_t cut = std::string_view::npos;
      for (size_t space = part.find(' '); space != std::string_view::npos; space = part.find(' ', space + 1)) {
        if (measureTextWidth(part.substr(0, space)) > maxWidth) break;
        cut = space;
      }
      if (cut == std::string_view::npos) cut = part.find(' ');
      if (cut == std::string_view::npos) break;
      lines.push_back(part.substr(0, cut));
      part.remove_prefix(cut + 1);
    }
    lines.push_back(part);
  }
  return lines;
}

float widestWord(std::string_view text) {
  float widest = 0.0f;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    widest = std::max(widest, measureTextWidth(text.substr(0, space)));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return widest;
}

float widestLine(const std::vector<std::string_view>& lines) {
  float widest = 0.0f;
  for (std::string_view line : lines) widest = std::max(widest, measureTextWidth(line));
  return widest;
}

// The toolbar's buttons: label and the least width.
struct ToolbarButton {
  const char* label;
  float width;
};
constexpr ToolbarButton kToolbar[] = {{"FREE", 58}, {"SNAP GRID", 92}, {"UNDO", 54}, {"REDO", 54}, {"CLEAR", 56}};
constexpr float kToolbarGap = 4.0f;

float toolbarButtonWidth(const ToolbarButton& button) {
  return std::max(button.width, measureTextWidth(button.label) + 2.0f * ImGui::GetStyle().FramePadding.x);
}

}  // namespace

// The badge naming the tool in use, with a hint of what to do next. It is
// as wide as its texts in one line; on a canvas too narrow for that, the
// hint's parts go on lines of their own. Laid out before anything is
// drawn, so that the toolbar, drawn first, keeps clear of it.
ModeBadge Editor::layoutModeBadge(const ImVec2& origin, float canvasWidth) const {
  ModeBadge badge;
  switch (view.editMode) {
    case EditMode::Select: break;
    case EditMode::WireOut:
    case EditMode::WireIn:
      badge.title = view.editMode == EditMode::WireOut ? "OUTBOUND WIRE" : "INBOUND WIRE";
      badge.hint = graph.wireStartNodeId() == -1 ? "Choose the first node" : "Choose destination   |   Esc cancels";
      badge.accent =
          view.editMode == EditMode::WireOut ? rgba(0.10f, 0.92f, 1.0f, 1.0f) : rgba(1.0f, 0.24f, 0.50f, 1.0f);
      badge.glyph = BadgeGlyph::Wire;
      break;
    case EditMode::Delete:
      badge.title = "DELETE MODE";
      badge.hint = "Click a node to remove it";
      badge.accent = rgba(1.0f, 0.28f, 0.36f, 1.0f);
      badge.glyph = BadgeGlyph::Cross;
      break;
  }
  const float room = canvasWidth - 2.0f * kBadgeMargin;
  const float titleWidth = measureTextWidth(badge.title) + 58.0f;
  const float oneLine = std::max({250.0f, titleWidth, measureTextWidth(badge.hint) + 58.0f});
  const bool wrapped = oneLine > room;
  badge.lines = wrapped ? wrapHint(badge.hint, std::max(room, titleWidth) - 58.0f)
                        : std::vector<std::string_view>{std::string_view(badge.hint)};
  const float width =
      wrapped ? std::max({std::min(250.0f, room), titleWidth, widestLine(badge.lines) + 58.0f}) : oneLine;
  const float height = 48.0f + ImGui::GetTextLineHeight() * static_cast<float>(badge.lines.size() - 1);
  badge.min = ImVec2(origin.x + kBadgeMargin, origin.y + kBadgeMargin);
  badge.max = ImVec2(badge.min.x + width, badge.min.y + height);
  return badge;
}

void Editor::drawModeBadge(ImDrawList* drawList, const ModeBadge& badge) {
  const bool dark = view.darkTheme;
  const uint32_t accent = badge.accent;
  const uint32_t pink = rgba(0.96f, 0.18f, 0.72f, 1.0f);
  const ImVec2 cardMin = badge.min;
  const ImVec2 cardMax = badge.max;
  // The badge takes no input: it is an item only so that it can be found
  // like the widgets around it.
  {
    const ImGuiID id = ImGui::GetID("##ModeBadge");
    ImGui::ItemAdd(ImRect(cardMin, cardMax), id, nullptr, ImGuiItemFlags_NoNav);
    announceItem(id, "##ModeBadge");
  }
  glowFrame(drawList, cardMin, cardMax, accent, 10.0f, dark ? 0.38f : 0.18f);
  drawList->AddRectFilled(cardMin, cardMax,
                          dark ? rgba(0.012f, 0.032f, 0.065f, 0.91f) : rgba(0.92f, 0.97f, 1.0f, 0.94f), 10.0f);
  drawList->AddRectFilledMultiColor(cardMin, ImVec2(cardMin.x + 4.0f, cardMax.y), accent, accent, pink, pink);
  strokeRect(drawList, cardMin, cardMax, withAlpha(accent, 0.58f), 10.0f, 1.0f);
  runningLight(drawList, ImVec2(cardMin.x + 1, cardMin.y + 1), ImVec2(cardMax.x - 1, cardMax.y - 1), accent, pink,
               38.0f, 72.0f, 48.0f);
  const ImVec2 c(cardMin.x + 25.0f, cardMin.y + 24.0f);
  radialGlow(drawList, c, 19.0f, withAlpha(accent, 0.42f), 5);
  drawList->AddCircleFilled(c, 12.0f, dark ? rgba(0.025f, 0.075f, 0.12f, 1.0f) : rgba(0.84f, 0.94f, 1.0f, 1.0f));
  strokeCircle(drawList, c, 12.0f, accent, 24, 1.4f);
  drawBadgeGlyph(drawList, c, badge.glyph, accent);
  // The title in the accent, darkened where the light badge needs it.
  const uint32_t title =
      ImGui::ColorConvertFloat4ToU32(readableOn(unpackColor(accent), surfaceColour(Surface::Badge, dark)));
  drawList->AddText(ImVec2(cardMin.x + kBadgeTextX, cardMin.y + 8.0f), title, badge.title);
  float y = cardMin.y + 27.0f;
  for (std::string_view line : badge.lines) {
    drawList->AddText(ImVec2(cardMin.x + kBadgeTextX, y), ImGui::GetColorU32(ImGuiCol_TextDisabled), line.data(),
                      line.data() + line.size());
    y += ImGui::GetTextLineHeight();
  }
}

float Editor::canvasMinimumWidth() const {
  // The badge with its hints' parts on lines of their own, for each mode.
  float badge = 0.0f;
  for (const char* title : {"SELECT MODE", "OUTBOUND WIRE", "INBOUND WIRE", "DELETE MODE"}) {
    badge = std::max(badge, measureTextWidth(title) + 58.0f);
  }
  for (const char* hint : {"Drag nodes   |   Ctrl+D duplicate   |   Ctrl+S save", "Choose the first node",
                           "Choose destination   |   Esc cancels", "Click a node to remove it"}) {
    badge = std::max(badge, widestWord(hint) + 58.0f);
  }
  float toolbar = 0.0f;
  for (const ToolbarButton& button : kToolbar) toolbar = std::max(toolbar, toolbarButtonWidth(button));
  return std::max(badge, toolbar) + 2.0f * kBadgeMargin + 2.0f * ImGui::GetStyle().WindowPadding.x;
}

// FREE / SNAP GRID, UNDO / REDO and CLEAR at the canvas's top right; where
// they would cover the badge, in rows under it instead.
void Editor::drawCanvasToolbar(const ImVec2& origin, const ImVec2& canvasMax, float badgeBottom, float badgeRight) {
  float widths[std::size(kToolbar)];
  float row = 0.0f;
  for (size_t i = 0; i < std::size(kToolbar); ++i) {
    widths[i] = toolbarButtonWidth(kToolbar[i]);
    row += widths[i] + (i > 0 ? kToolbarGap : 0.0f);
  }
  // The toolbar keeps 44 px to its right, as its 374 px reserve always did.
  const float reserve = std::max(kToolbarReserve, row + 44.0f);
  ImVec2 at(std::max(canvasMax.x - reserve, origin.x + 8.0f), origin.y + 7.0f);
  // Closer to the edge where that keeps it clear of the badge; under the
  // badge where nothing does.
  if (at.x < badgeRight + 8.0f) at.x = canvasMax.x - kBadgeMargin - row;
  const bool underBadge = at.x < badgeRight + 8.0f;
  const float rowStart = underBadge ? origin.x + kBadgeMargin : at.x;
  const float rowLimit = canvasMax.x - kBadgeMargin;
  if (underBadge) at = ImVec2(rowStart, badgeBottom + 8.0f);
  // Each button goes where the previous one ended, or starts a row.
  auto place = [&](size_t i) {
    if (i > 0) {
      const ImVec2 previous = ImGui::GetItemRectMax();
      const bool fits = previous.x + kToolbarGap + widths[i] <= rowLimit;
      at = fits ? ImVec2(previous.x + kToolbarGap, ImGui::GetItemRectMin().y) : ImVec2(rowStart, previous.y + 4.0f);
    }
    ImGui::SetCursorScreenPos(at);
  };

  ImGui::PushID("CanvasMoveMode");
  const ButtonColours& on = textColours(view.darkTheme).toolbarOn;

  // The highlight is decided before each button and popped by the same
  // decision, so a click that flips the mode keeps the colour stack balanced.
  const bool freeActive = !graph.snapToGrid();
  place(0);
  if (freeActive) ImGui::PushStyleColor(ImGuiCol_Button, on.fill);
  if (ImGui::Button(kToolbar[0].label, ImVec2(widths[0], 25))) graph.setSnapToGrid(false);
  if (freeActive) ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Nodes move freely");

  const bool snapActive = graph.snapToGrid();
  place(1);
  if (snapActive) ImGui::PushStyleColor(ImGuiCol_Button, on.fill);
  if (ImGui::Button(kToolbar[1].label, ImVec2(widths[1], 25))) graph.setSnapToGrid(true);
  if (snapActive) ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Nodes snap to the grid");

  place(2);
  ImGui::BeginDisabled(!graph.canUndo());
  if (ImGui::Button(kToolbar[2].label, ImVec2(widths[2], 25))) graph.undo();
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Undo  Ctrl+Z");

  place(3);
  ImGui::BeginDisabled(!graph.canRedo());
  if (ImGui::Button(kToolbar[3].label, ImVec2(widths[3], 25))) graph.redo();
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Redo  Ctrl+Y / Ctrl+Shift+Z");

  place(4);
  const ButtonColours& clear = textColours(view.darkTheme).clear;
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, clear.hovered);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, clear.pressed);
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1.0f, 0.22f, 0.32f, 0.62f));
  if (ImGui::Button(kToolbar[4].label, ImVec2(widths[4], 25))) clearCanvas();
  ImGui::PopStyleColor(3);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Clear all nodes and wires. You can Undo it.");
  ImGui::PopID();
}

}  // namespace rivulo

// Node cards: the cut-corner panel of each node with its accent, icon disc,
// texts, status light and ports, and the card's own mouse handling.
#include "ui/node_card.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/editor.h"
#include "graph/node_catalogue.h"
#include "ui/contrast.h"
#include "ui/draw_kit.h"
#include "ui/draw_stamps.h"
#include "ui/text_measure.h"
#include "ui/theme_colours.h"

namespace rivulo {

namespace {

uint32_t rgb255(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

// How far a card's drawing reaches past its rectangle: the widest glow
// frame (5 px out, 10 px thick), the port glows (radius 11 on the side
// edges) and the shadow (10 px below).
constexpr float kCardReach = 12.0f;

// The parts of a card drawn from stamps, each under its own keys.
enum class CardPart : uint32_t { Body, Icon, Status, InPort, OutPort };
constexpr uint32_t part(CardPart p) { return static_cast<uint32_t>(p); }

}  // namespace

uint32_t nodeAccentColor(int type) {
  switch (static_cast<NodeType>(type)) {
    case NodeType::Drop: return rgb255(251, 113, 133);
    case NodeType::Jitter: return rgb255(167, 139, 250);
    case NodeType::Throttle: return rgb255(245, 158, 11);
    case NodeType::HoldGate: return rgb255(56, 189, 248);
    case NodeType::Burst: return rgb255(129, 140, 248);
    case NodeType::Duplicate: return rgb255(45, 212, 191);
    case NodeType::NthDrop: return rgb255(244, 114, 182);
    case NodeType::Block: return rgb255(239, 68, 68);
    case NodeType::PacketMeter: return rgb255(96, 165, 250);
    case NodeType::Note: return rgb255(250, 204, 21);
    default: return rgb255(34, 211, 238);
  }
}

void drawCardShape(ImDrawList* drawList, ImVec2 min, ImVec2 max, float cut, uint32_t fill, uint32_t outline,
                   float thickness) {
  const float small = 0.55f * cut;
  const ImVec2 points[8] = {
      ImVec2(min.x + cut, min.y),   ImVec2(max.x - cut, min.y),   ImVec2(max.x, min.y + cut),
      ImVec2(max.x, max.y - small), ImVec2(max.x - small, max.y), ImVec2(min.x + cut, max.y),
      ImVec2(min.x, max.y - cut),   ImVec2(min.x, min.y + small),
  };
  drawList->AddConvexPolyFilled(points, 8, fill);
  if ((outline & IM_COL32_A_MASK) != 0 && thickness > 0.0f) {
    strokeClosed(drawList, points, 8, outline, thickness);
  }
}

std::string clipText(const std::string& text, float maxWidth) {
  if (maxWidth <= 1.0f) return {};
  if (measureTextWidth(text) <= maxWidth) return text;
  if (measureTextWidth("...") > maxWidth) return {};
  std::string rest = text;
  while (!rest.empty()) {
    // Drop one whole character: never leave half of a UTF-8 sequence behind.
    size_t cut = rest.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
    rest.erase(cut);
    std::string candidate = rest + "...";
    if (measureTextWidth(candidate) <= maxWidth) return candidate;
  }
  return "...";
}

bool pointInRect(ImVec2 p, ImVec2 min, ImVec2 max) {
  return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y;
}

void Editor::drawNodeCard(ImDrawList* drawList, const Node& node) {
  const ImVec2 min(view.canvasOrigin.x + node.position.x, view.canvasOrigin.y + node.position.y);
  const ImVec2 max(min.x + node.size.x, min.y + node.size.y);
  const bool selected = graph.selectedNodeId() == node.id;
  const bool hovered = pointInRect(ImGui::GetIO().MousePos, min, max) && view.canvasHovered;
  // A card wholly outside the visible canvas is not drawn; its mouse is
  // handled all the same.
  if (!view.canvasShortcuts || reachesClip(drawList, ImVec2(min.x - kCardReach, min.y - kCardReach),
                                           ImVec2(max.x + kCardReach, max.y + kCardReach))) {
    drawCardFace(drawList, node, min, max, selected, hovered);
  }
  const bool wireMode = view.editMode == EditMode::WireOut || view.editMode == EditMode::WireIn;
  if (hovered && wireMode) {
    drawList->AddRect(ImVec2(min.x - 3, min.y - 3), ImVec2(max.x + 3, max.y + 3),
                      withAlpha(nodeAccentColor(node.type), 0.7f), 16.0f, 0, 2.0f);
  }
}

// Shadow, halo, glow, the cut-corner panel, icon disc, texts, status light and ports.
void Editor::drawCardFace(ImDrawList* drawList, const Node& node, const ImVec2& min, const ImVec2& max, bool selected,
                          bool hovered) {
  const bool dark = view.darkTheme;
  const float w = node.size.x;
  const float h = node.size.y;
  const uint32_t accent = nodeAccentColor(node.type);
  const uint32_t magenta = rgba(0.96f, 0.12f, 0.68f, 1.0f);
  const uint32_t red = rgba(0.98f, 0.30f, 0.42f, 1.0f);
  const uint32_t cyan = rgba(0.13f, 0.83f, 0.93f, 1.0f);
  const std::string valueText = nodeValueLabel(node, monitor.readings());

  uint32_t fill;
  if (dark) {
    fill = node.enabled ? rgba(0.035f, 0.06f, 0.10f, 0.97f) : rgba(0.028f, 0.038f, 0.055f, 0.90f);
  } else {
    fill = node.enabled ? rgba(0.965f, 0.98f, 1.0f, 0.98f) : rgba(0.90f, 0.92f, 0.95f, 0.96f);
  }

  // The card's body, its icon disc, status light and ports look the same
  // wherever the card stands: they are drawn from stamps (see DrawStamps),
  // with everything they depend on in their keys; all but the body are
  // placed by their centres, so that they do not depend on the card's width.
  // The running light and the texts move.
  auto stamped = [&](const StampKey& key, ImVec2 at, auto&& drawAt) {
    if (view.canvasShortcuts) {
      view.stamps.draw(drawList, key, at, drawAt);
    } else {
      drawAt(drawList, at);
    }
  };
  const ImVec2 size(w, h);
  stamped(StampKey()
              .add(part(CardPart::Body))
              .add(w)
              .add(h)
              .add(accent)
              .add(dark)
              .add(node.enabled)
              .add(selected)
              .add(hovered),
          min, [&](ImDrawList* list, ImVec2 at) {
            const ImVec2 to(at.x + size.x, at.y + size.y);
            drawCardShape(list, ImVec2(at.x, at.y + 7), ImVec2(to.x, to.y + 10), 11.0f,
                          rgba(0, 0, 0, dark ? 0.30f : 0.12f), 0, 0.0f);
            if (selected) {
              drawCardShape(list, ImVec2(at.x - 5, at.y - 5), ImVec2(to.x + 5, to.y + 5), 15.0f,
                            withAlpha(accent, 0.07f), withAlpha(accent, 0.4f), 4.4f);
            }
            glowFrame(list, at, to, accent, 11.0f, selected ? 1.15f : (hovered ? 0.72f : 0.30f));
            const uint32_t outline =
                selected ? accent : (dark ? withAlpha(accent, 0.36f) : rgba(0.72f, 0.82f, 0.93f, 1.0f));
            drawCardShape(list, at, to, 11.0f, fill, outline, selected ? 2.0f : 1.15f);
            if (dark) {
              const ImVec2 wash0(at.x + 7, at.y + 7);
              const ImVec2 wash1(to.x - 7, to.y - 7);
              list->AddRectFilledMultiColor(wash0, wash1, withAlpha(accent, 0.055f), rgba(0.96f, 0.12f, 0.68f, 0.018f),
                                            rgba(0.96f, 0.12f, 0.68f, 0.06f), withAlpha(accent, 0.012f));
            }
          });

  runningLight(drawList, ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), accent, magenta,
               79.0f * static_cast<float>(node.id), (selected || hovered) ? 145.0f : 66.0f, selected ? 92.0f : 58.0f);

  drawList->AddLine(ImVec2(min.x + 14, min.y + 7), ImVec2(min.x + 35, min.y + 7), withAlpha(accent, 0.55f), 1.1f);
  drawList->AddLine(ImVec2(max.x - 34, max.y - 7), ImVec2(max.x - 14, max.y - 7), withAlpha(accent, 0.30f), 1.0f);

  const ImVec2 barMin(min.x + 12, min.y + 1);
  const ImVec2 barMax(max.x - 12, min.y + 4.2f);
  drawList->AddRectFilledMultiColor(barMin, barMax, accent, lerpColor(accent, rgba(0.98f, 0.12f, 0.68f, 1.0f), 0.58f),
                                    rgba(1.0f, 0.34f, 0.08f, 0.9f), accent);
  glowLine(drawList, ImVec2(min.x + 12, min.y + 2.2f), ImVec2(max.x - 12, min.y + 3.0f), withAlpha(accent, 0.62f), 0.8f,
           2.5f);

  const ImVec2 iconCenter(min.x + 28, min.y + h / 2);
  stamped(StampKey().add(part(CardPart::Icon)).add(accent).add(dark).add(selected), iconCenter,
          [&](ImDrawList* list, ImVec2 at) {
            radialGlow(list, at, selected ? 34.0f : 29.0f, withAlpha(accent, selected ? 0.88f : 0.64f), 7);
            fillCircle(list, at, 19.0f, dark ? rgba(0.045f, 0.085f, 0.135f, 1.0f) : rgba(0.88f, 0.94f, 1.0f, 1.0f), 32);
            strokeCircle(list, at, 19.0f, withAlpha(accent, 0.65f), 32, 1.0f);
          });
  drawNodeIcon(drawList, node, iconCenter);

  const float textX = min.x + 55;
  const float textWidth = std::max(20.0f, w - 70.0f);
  const std::string displayName = clipText(node.name, textWidth);
  const std::string displayType = clipText(nodeTypeLabel(node.type), textWidth);
  const std::string displayValue = clipText(valueText, textWidth);
  const TextColours& colours = textColours(dark);
  drawList->AddText(ImVec2(textX, min.y + 13), ImGui::ColorConvertFloat4ToU32(colours.cardName), displayName.c_str());
  drawList->AddText(ImVec2(textX, min.y + 34), ImGui::ColorConvertFloat4ToU32(colours.cardKind), displayType.c_str());
  if (!displayValue.empty()) {
    // The value in the kind's accent, darkened where a light card needs it.
    const ImVec4 surface = surfaceColour(node.enabled ? Surface::NodeCard : Surface::NodeCardOff, dark);
    drawList->AddText(ImVec2(textX, min.y + 55),
                      ImGui::ColorConvertFloat4ToU32(readableOn(unpackColor(accent), surface)), displayValue.c_str());
  }

  const uint32_t green = rgba(0.20f, 0.93f, 0.68f, 1.0f);
  const uint32_t grey = rgba(0.35f, 0.40f, 0.47f, 1.0f);
  uint32_t status = node.enabled ? green : grey;
  if (node.type == static_cast<int32_t>(NodeType::PingProbe)) status = monitor.readings().pingOnline ? green : red;
  if (node.type == static_cast<int32_t>(NodeType::PacketMeter)) status = cyan;
  if (node.type == static_cast<int32_t>(NodeType::Block)) status = node.enabled ? red : grey;
  stamped(StampKey().add(part(CardPart::Status)).add(status), ImVec2(max.x - 12, min.y + 13),
          [&](ImDrawList* list, ImVec2 at) {
            radialGlow(list, at, 10.0f, status, 4);
            fillCircle(list, at, 3.5f, status, 16);
          });
  stamped(StampKey().add(part(CardPart::InPort)), ImVec2(min.x, min.y + h / 2), [&](ImDrawList* list, ImVec2 at) {
    radialGlow(list, at, 11.0f, red, 4);
    fillCircle(list, at, 5.0f, red, 16);
    strokeCircle(list, at, 5.0f, rgba(1.0f, 0.72f, 0.76f, 1.0f), 16, 1.0f);
  });
  stamped(StampKey().add(part(CardPart::OutPort)), ImVec2(max.x, min.y + h / 2), [&](ImDrawList* list, ImVec2 at) {
    radialGlow(list, at, 11.0f, cyan, 4);
    fillCircle(list, at, 5.0f, rgba(0.018f, 0.025f, 0.035f, 1.0f), 16);
    strokeCircle(list, at, 5.0f, cyan, 16, 1.4f);
  });
}

// Select and drag, wire ends and deletion by click, the context menu and the
// tooltip. Returns true when the card asks to be deleted.
bool Editor::handleCardMouse(const Node& node) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const ImVec2 min(view.canvasOrigin.x + node.position.x, view.canvasOrigin.y + node.position.y);
  const float w = node.size.x;
  const float h = node.size.y;
  bool wantsDelete = false;
  // Cards overlap the canvas surface and each other; they are submitted
  // from the one on top down, so the first under the mouse takes the click.
  ImGui::PushID(node.id);
  ImGui::SetCursorScreenPos(min);
  ImGui::InvisibleButton("##Node", ImVec2(std::max(1.0f, w), std::max(1.0f, h)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  // The context menu below submits items of its own; read the card's state first.
  const bool leftClicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool buttonHovered = ImGui::IsItemHovered();
  const bool buttonActive = ImGui::IsItemActive();
  const bool buttonReleased = ImGui::IsItemDeactivated();

  if (leftClicked) {
    switch (view.editMode) {
      case EditMode::Select:
        graph.selectNode(node.id);
        view.dragOffset = Vec2f{mouse.x - min.x, mouse.y - min.y};
        break;
      case EditMode::Delete: wantsDelete = true; break;
      case EditMode::WireOut:
      case EditMode::WireIn:
        if (graph.wireStartNodeId() == -1) {
          graph.beginWire(node.id);
        } else {
          graph.finishWire(node.id,
                           view.editMode == EditMode::WireIn ? WireDirection::Inbound : WireDirection::Outbound);
        }
        break;
    }
  }

  if (ImGui::BeginPopupContextItem("##NodeContext")) {
    graph.selectNode(node.id);
    if (ImGui::MenuItem(node.enabled ? "Disable" : "Enable")) graph.toggleEnabled(node.id);
    ImGui::Separator();
    if (ImGui::MenuItem("Delete")) wantsDelete = true;
    ImGui::EndPopup();
  }

  if (buttonHovered) {
    if (view.editMode == EditMode::Select) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    const std::string valueText = nodeValueLabel(node, monitor.readings());
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(node.name.c_str());
    ImGui::TextDisabled("%s  /  ID %d", nodeTypeLabel(node.type), node.id);
    if (!valueText.empty()) {
      ImGui::TextColored(
          readableOn(unpackColor(nodeAccentColor(node.type)), surfaceColour(Surface::Popup, view.darkTheme)), "%s",
          valueText.c_str());
    }
    ImGui::Separator();
    ImGui::TextDisabled("Drag to move | Right-click for actions | Ctrl+D duplicate");
    ImGui::EndTooltip();
  }

  if (view.editMode == EditMode::Select && buttonActive && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    graph.selectNode(node.id);
    graph.dragNode(node.id, Vec2f{mouse.x - view.canvasOrigin.x - view.dragOffset.x,
                                  mouse.y - view.canvasOrigin.y - view.dragOffset.y});
  }
  if (buttonReleased) graph.endDrag();
  ImGui::PopID();
  return wantsDelete;
}

std::string nodeValueLabel(const Node& node, const MonitorReadings& readings) {
  char text[96] = {};
  switch (static_cast<NodeType>(node.type)) {
    case NodeType::Latency: std::snprintf(text, sizeof(text), "%.0f ms", static_cast<double>(node.delayMs)); break;
    case NodeType::Drop: std::snprintf(text, sizeof(text), "LOSS %.1f%%", static_cast<double>(node.dropPercent)); break;
    case NodeType::Jitter:
      std::snprintf(text, sizeof(text), "JITTER %.0f ms", static_cast<double>(node.jitterMs));
      break;
    case NodeType::Throttle: std::snprintf(text, sizeof(text), "%.0f KB/s", static_cast<double>(node.limitKBps)); break;
    case NodeType::HoldGate: std::snprintf(text, sizeof(text), "HOLD %.0f ms", static_cast<double>(node.holdMs)); break;
    case NodeType::Burst: std::snprintf(text, sizeof(text), "BURST %.0f ms", static_cast<double>(node.burstMs)); break;
    case NodeType::Duplicate:
      std::snprintf(text, sizeof(text), "DUP %.1f%%", static_cast<double>(node.duplicatePercent));
      break;
    case NodeType::NthDrop: std::snprintf(text, sizeof(text), "EVERY %d", node.dropEveryNth); break;
    case NodeType::Block: return node.enabled ? "BLOCK 100%" : "DISABLED";
    case NodeType::PingProbe:
      if (!readings.pingOnline) return "PING N/A";
      std::snprintf(text, sizeof(text), "PING %.0f ms", static_cast<double>(readings.pingMs));
      break;
    case NodeType::PacketMeter:
      std::snprintf(text, sizeof(text), "IN %.0f/s  OUT %.0f/s", static_cast<double>(readings.rateIn),
                    static_cast<double>(readings.rateOut));
      break;
    default: break;
  }
  return text;
}

Vec2f cardSizeFor(const Node& node, const MonitorReadings& readings) {
  const std::string value = nodeValueLabel(node, readings);
  const float widest =
      std::max({measureTextWidth(node.name), measureTextWidth(nodeTypeLabel(node.type)), measureTextWidth(value)});
  // The card's text column starts 55 px in and stops 15 px short of the
  // right edge (the status light sits there), so a card is 70 px wider than
  // its widest text line; any less and that line is always cut short.
  Vec2f size;
  size.x = std::clamp(70.0f + widest, 132.0f, 280.0f);
  if (node.type == static_cast<int32_t>(NodeType::Note)) {
    size.y = 76.0f;
  } else {
    size.y = value.empty() ? 72.0f : 86.0f;
  }
  return size;
}

}  // namespace rivulo

/*
 * Builds each theme's colours for text, buttons and surfaces, and lists every text-on-surface pair
 * that the contrast test checks. surfaceColour makes each Surface opaque by compositing its own
 * fill, which may be translucent, over the surface beneath it. That chain starts from the style's
 * window background or from the fixed canvas colour. makeTextColours fills one theme's
 * TextColours, and textColours builds both tables once and hands out references to them.
 * textOnSurfaces reads those tables and surfaceColour, so a colour changed here or in the style
 * also changes the pairs under test.
 */
#include "ui/theme_colours.h"

#include "graph/node_catalogue.h"
#include "ui/contrast.h"
#include "ui/draw_kit.h"
#include "ui/node_card.h"

namespace rivulo {

namespace {

// Forwards to themeSlotColour, so every style colour used here comes from one place for the given
// theme.
ImVec4 slot(ImGuiCol which, bool dark) { return themeSlotColour(which, dark); }

ImVec4 pick(bool dark, const ImVec4& darkValue, const ImVec4& lightValue) { return dark ? darkValue : lightValue; }

// The theme picks between two values for most colours. The strong button fills instead take fixed
// values, with pressed and text colours from the dark theme.
TextColours makeTextColours(bool dark) {
  // Both of these are read from the dark theme whatever `dark` is, so Start, Stop and the active
  // mode press and carry text the same way in both themes.
  const ImVec4 lightText = slot(ImGuiCol_Text, true);
  const ImVec4 pressedDark = slot(ImGuiCol_ButtonActive, true);
  TextColours c;
  // Only the dark version colour is translucent (alpha 0.72), which is why textOnSurfaces
  // composites it over the top bar before checking it.
  c.version = pick(dark, ImVec4(0.08f, 0.83f, 1.0f, 0.72f), ImVec4(0.0f, 0.42f, 0.60f, 1.0f));
  c.heading = pick(dark, ImVec4(0.22f, 0.84f, 0.94f, 1.0f), ImVec4(0.03f, 0.48f, 0.66f, 1.0f));
  c.alarm = pick(dark, ImVec4(0.98f, 0.30f, 0.42f, 1.0f), ImVec4(0.80f, 0.08f, 0.20f, 1.0f));
  c.online = pick(dark, ImVec4(0.20f, 0.93f, 0.68f, 1.0f), ImVec4(0.0f, 0.46f, 0.30f, 1.0f));
  c.pingValue = pick(dark, ImVec4(0.05f, 0.83f, 0.98f, 1.0f), ImVec4(0.0f, 0.42f, 0.62f, 1.0f));
  // The dark reds and green of the driver lines are made for a light page;
  // on the dark one they take the same hues lightened.
  c.inbound = pick(dark, ImVec4(0.95f, 0.30f, 0.30f, 1.0f), ImVec4(0.70f, 0.05f, 0.05f, 1.0f));
  c.pipeline = pick(dark, ImVec4(1.0f, 0.38f, 0.38f, 1.0f), ImVec4(0.66f, 0.08f, 0.08f, 1.0f));
  c.monitor = pick(dark, ImVec4(0.30f, 0.80f, 0.36f, 1.0f), ImVec4(0.05f, 0.38f, 0.08f, 1.0f));
  c.graphLabel = pick(dark, ImVec4(0.86f, 0.87f, 0.88f, 1.0f), ImVec4(0.28f, 0.28f, 0.25f, 1.0f));
  c.cardName = pick(dark, ImVec4(0.93f, 0.96f, 1.0f, 1.0f), ImVec4(0.07f, 0.12f, 0.20f, 1.0f));
  c.cardKind = pick(dark, ImVec4(0.44f, 0.56f, 0.70f, 1.0f), ImVec4(0.30f, 0.38f, 0.48f, 1.0f));
  c.folder = pick(dark, ImVec4(0.35f, 0.80f, 1.0f, 1.0f), ImVec4(0.0f, 0.33f, 0.52f, 1.0f));
  c.warning = pick(dark, ImVec4(1.0f, 0.55f, 0.35f, 1.0f), ImVec4(0.72f, 0.25f, 0.02f, 1.0f));

  // The strong fills (the mode in use, Start, Stop) look the same in both
  // themes and carry light text in both.
  c.activeMode = {ImVec4(0.025f, 0.24f, 0.38f, 0.96f), ImVec4(0.04f, 0.40f, 0.56f, 1.0f), pressedDark, lightText};
  // The pressed fill and the text here are fixed, but hovering still switches the fill, so each
  // button's three states are checked separately.
  c.start = {ImVec4(0.025f, 0.39f, 0.27f, 0.97f), ImVec4(0.03f, 0.47f, 0.32f, 1.0f), pressedDark, lightText};
  c.stop = {ImVec4(0.55f, 0.055f, 0.16f, 0.97f), ImVec4(0.78f, 0.08f, 0.22f, 1.0f), pressedDark, lightText};
  // Unlike the strong fills, the timer follows the theme in every state, and its pressed fill and
  // text are the style's own.
  c.timer = {pick(dark, ImVec4(0.025f, 0.055f, 0.095f, 0.96f), ImVec4(0.88f, 0.94f, 0.99f, 1.0f)),
             pick(dark, ImVec4(0.035f, 0.075f, 0.125f, 0.98f), ImVec4(0.83f, 0.91f, 0.98f, 1.0f)),
             slot(ImGuiCol_ButtonActive, dark), slot(ImGuiCol_Text, dark)};
  // The indicator does nothing when pressed, so it keeps its fill.
  const ImVec4 idleFill(0.08f, 0.12f, 0.21f, 0.88f);
  c.idle = {idleFill, idleFill, idleFill,
            pick(dark, ImVec4(0.48f, 0.64f, 0.80f, 1.0f), ImVec4(0.60f, 0.74f, 0.88f, 1.0f))};
  const ImVec4 liveFill(0.02f, 0.30f, 0.22f, 0.82f);
  // All three states share one fill, so hovering or pressing the LIVE indicator changes nothing;
  // its text colour is the same in both themes.
  c.live = {liveFill, liveFill, liveFill, ImVec4(0.52f, 1.0f, 0.80f, 1.0f)};
  c.toolbarOn = {pick(dark, ImVec4(0.2f, 0.36f, 0.58f, 1.0f), ImVec4(0.66f, 0.73f, 0.84f, 1.0f)),
                 slot(ImGuiCol_ButtonHovered, dark), slot(ImGuiCol_ButtonActive, dark), slot(ImGuiCol_Text, dark)};
  // CLEAR rests on the style's button fill and turns red (dark) or pale pink (light) under the
  // mouse. Pressed, it borrows the dark theme's ButtonActive in the dark theme.
  c.clear = {
      slot(ImGuiCol_Button, dark), pick(dark, ImVec4(0.72f, 0.07f, 0.16f, 0.96f), ImVec4(1.0f, 0.84f, 0.86f, 1.0f)),
      pick(dark, slot(ImGuiCol_ButtonActive, true), ImVec4(1.0f, 0.74f, 0.77f, 1.0f)), slot(ImGuiCol_Text, dark)};
  return c;
}

// Adds three pairs, at rest, hovered and pressed, each fill composited over `under` with the
// button's text left as it is. A translucent button fill is therefore checked as it shows on that
// background.
void addButton(std::vector<TextOnSurface>& pairs, const std::string& what, const ButtonColours& button,
               const ImVec4& under) {
  pairs.push_back({what, button.text, composite(button.fill, under)});
  pairs.push_back({what + " (hovered)", button.text, composite(button.hovered, under)});
  pairs.push_back({what + " (pressed)", button.text, composite(button.pressed, under)});
}

}  // namespace

// Each case composites a translucent fill over what lies under it on screen. Panel lies over the
// window, Popup over a panel, Badge and both node cards over the canvas, and PingCard over a
// panel. Canvas and Graph are fixed opaque colours.
ImVec4 surfaceColour(Surface surface, bool dark) {
  const ImVec4 window = slot(ImGuiCol_WindowBg, dark);
  const ImVec4 panel = composite(slot(ImGuiCol_ChildBg, dark), window);
  const ImVec4 canvas = pick(dark, ImVec4(0.006f, 0.014f, 0.032f, 1.0f), ImVec4(0.945f, 0.97f, 1.0f, 1.0f));
  switch (surface) {
    case Surface::Panel: return panel;
    // Popups are checked over a panel rather than the bare window, since that is where they open
    // in this chain.
    case Surface::Popup: return composite(slot(ImGuiCol_PopupBg, dark), panel);
    case Surface::TopBar:
      return composite(pick(dark, ImVec4(0.01f, 0.022f, 0.047f, 0.985f), ImVec4(0.94f, 0.97f, 1.0f, 0.985f)), window);
    case Surface::Canvas: return canvas;
    case Surface::Badge:
      return composite(pick(dark, ImVec4(0.012f, 0.032f, 0.065f, 0.91f), ImVec4(0.92f, 0.97f, 1.0f, 0.94f)), canvas);
    case Surface::NodeCard:
      return composite(pick(dark, ImVec4(0.035f, 0.06f, 0.10f, 0.97f), ImVec4(0.965f, 0.98f, 1.0f, 0.98f)), canvas);
    case Surface::NodeCardOff:
      return composite(pick(dark, ImVec4(0.028f, 0.038f, 0.055f, 0.90f), ImVec4(0.90f, 0.92f, 0.95f, 0.96f)), canvas);
    case Surface::PingCard:
      return composite(pick(dark, ImVec4(0.012f, 0.032f, 0.065f, 0.96f), ImVec4(0.91f, 0.97f, 1.0f, 0.98f)), panel);
    case Surface::Graph: return pick(dark, ImVec4(0.02f, 0.04f, 0.07f, 1.0f), ImVec4(0.955f, 0.978f, 1.0f, 1.0f));
  }
  // Reached only for a value outside the listed enumerators.
  return panel;
}

ImVec4 libraryTile(bool dark) {
  return pick(dark, ImVec4(0.055f, 0.085f, 0.135f, 0.92f), ImVec4(0.92f, 0.96f, 1.0f, 1.0f));
}

// The result is always opaque, and the accent's alpha is ignored. In the dark theme the accent
// lifts a fixed dark base: accent (1, 0.5, 0) gives (0.26, 0.19, 0.14). In the light theme the
// tile moves 22% of the way to the accent: accent (0, 0.5, 1) takes (0.92, 0.96, 1.0) to about
// (0.718, 0.859, 1.0).
ImVec4 libraryTileHovered(const ImVec4& accent, bool dark) {
  if (dark) return ImVec4(0.08f + 0.18f * accent.x, 0.10f + 0.18f * accent.y, 0.14f + 0.18f * accent.z, 1.0f);
  const ImVec4 tile = libraryTile(false);
  return ImVec4(tile.x + (accent.x - tile.x) * 0.22f, tile.y + (accent.y - tile.y) * 0.22f,
                tile.z + (accent.z - tile.z) * 0.22f, 1.0f);
}

// Both tables are built on the first call and kept for the program's life. If themeSlotColour
// later returns other values, these tables keep what it returned then.
const TextColours& textColours(bool dark) {
  static const TextColours darkColours = makeTextColours(true);
  static const TextColours lightColours = makeTextColours(false);
  return dark ? darkColours : lightColours;
}

// Builds a fresh list on each call. The `what` strings are not unique: some names repeat for
// different backgrounds, such as the two node card surfaces, the three chooser rows and the two
// hint frames.
std::vector<TextOnSurface> textOnSurfaces(bool dark) {
  std::vector<TextOnSurface> pairs;
  const ImVec4 text = slot(ImGuiCol_Text, dark);
  const ImVec4 dimmed = slot(ImGuiCol_TextDisabled, dark);
  const ImVec4 panel = surfaceColour(Surface::Panel, dark);
  const ImVec4 topBar = surfaceColour(Surface::TopBar, dark);

  // The style's own: text on every fill a widget takes, dimmed text where
  // labels, hints and notes are drawn.
  const struct {
    const char* name;
    ImGuiCol slot;
  } fills[] = {
      {"FrameBg", ImGuiCol_FrameBg},
      {"FrameBgHovered", ImGuiCol_FrameBgHovered},
      {"FrameBgActive", ImGuiCol_FrameBgActive},
      {"Button", ImGuiCol_Button},
      {"ButtonHovered", ImGuiCol_ButtonHovered},
      {"ButtonActive", ImGuiCol_ButtonActive},
      {"Header", ImGuiCol_Header},
      {"HeaderHovered", ImGuiCol_HeaderHovered},
      {"HeaderActive", ImGuiCol_HeaderActive},
      {"Tab", ImGuiCol_Tab},
      {"TabHovered", ImGuiCol_TabHovered},
      {"TabSelected", ImGuiCol_TabSelected},
  };
  // Each widget fill is checked over both backgrounds widgets sit on, because a translucent fill
  // shows differently over the panel and over the top bar.
  for (const auto& fill : fills) {
    pairs.push_back({std::string("Text on ") + fill.name, text, composite(slot(fill.slot, dark), panel)});
    pairs.push_back(
        {std::string("Text on ") + fill.name + " in the top bar", text, composite(slot(fill.slot, dark), topBar)});
  }
  const struct {
    const char* name;
    Surface surface;
  } surfaces[] = {{"Panel", Surface::Panel},
                  {"Popup", Surface::Popup},
                  {"TopBar", Surface::TopBar},
                  {"Badge", Surface::Badge},
                  {"PingCard", Surface::PingCard}};
  // Both the normal and the dimmed text are checked on each plain surface.
  for (const auto& s : surfaces) {
    pairs.push_back({std::string("Text on ") + s.name, text, surfaceColour(s.surface, dark)});
    pairs.push_back({std::string("TextDisabled on ") + s.name, dimmed, surfaceColour(s.surface, dark)});
  }
  // A field's hint stays on screen while the frame is hovered, so the hovered frame is checked
  // too.
  for (ImGuiCol hint : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered}) {
    pairs.push_back({"a field's hint (TextDisabled) on its frame", dimmed, composite(slot(hint, dark), panel)});
    pairs.push_back(
        {"a field's hint (TextDisabled) on its frame in the top bar", dimmed, composite(slot(hint, dark), topBar)});
  }

  const TextColours& c = textColours(dark);
  const ImVec4 popup = surfaceColour(Surface::Popup, dark);
  const ImVec4 pingCard = surfaceColour(Surface::PingCard, dark);
  // The version colour is translucent in the dark theme, so it is checked as it shows over the top
  // bar, not at its raw value.
  pairs.push_back({"version under the title", composite(c.version, topBar), topBar});
  pairs.push_back({"panel heading", c.heading, panel});
  pairs.push_back({"alarm in a panel", c.alarm, panel});
  pairs.push_back({"alarm on the ping card", c.alarm, pingCard});
  pairs.push_back({"alarm under the custom filter", c.alarm, popup});
  pairs.push_back({"ONLINE", c.online, pingCard});
  pairs.push_back({"ping value", c.pingValue, pingCard});
  pairs.push_back({"inbound lines", c.inbound, panel});
  pairs.push_back({"driver pipeline line", c.pipeline, panel});
  pairs.push_back({"driver monitor line", c.monitor, panel});
  pairs.push_back({"graph labels", c.graphLabel, surfaceColour(Surface::Graph, dark)});
  for (Surface card : {Surface::NodeCard, Surface::NodeCardOff}) {
    pairs.push_back({"node card name", c.cardName, surfaceColour(card, dark)});
    pairs.push_back({"node card kind", c.cardKind, surfaceColour(card, dark)});
  }
  for (ImGuiCol row : {ImGuiCol_PopupBg, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive}) {
    // The plain row already is the popup surface; compositing PopupBg over it again would count
    // that fill twice.
    const ImVec4 fill = row == ImGuiCol_PopupBg ? popup : composite(slot(row, dark), popup);
    pairs.push_back({"chooser folder", c.folder, fill});
  }
  pairs.push_back({"chooser warning", c.warning, popup});
  addButton(pairs, "active mode button", c.activeMode, topBar);
  addButton(pairs, "Start", c.start, topBar);
  addButton(pairs, "Stop", c.stop, topBar);
  addButton(pairs, "timer", c.timer, topBar);
  addButton(pairs, "IDLE", c.idle, topBar);
  addButton(pairs, "LIVE", c.live, topBar);
  const ImVec4 canvas = surfaceColour(Surface::Canvas, dark);
  addButton(pairs, "FREE / SNAP GRID in force", c.toolbarOn, canvas);
  addButton(pairs, "CLEAR", c.clear, canvas);
  pairs.push_back({"library tile", text, composite(libraryTile(dark), panel)});
  // The read-only PROJECT field draws both its frame and its text at kReadOnlyFieldAlpha. The
  // frame, already laid over the top bar, is faded over the top bar again, and the faded text is
  // laid over that result.
  const ImVec4 frameInBar = composite(slot(ImGuiCol_FrameBg, dark), topBar);
  const ImVec4 dimmedText(text.x, text.y, text.z, kReadOnlyFieldAlpha);
  pairs.push_back(
      {"PROJECT field (dimmed)",
       composite(dimmedText, composite(ImVec4(frameInBar.x, frameInBar.y, frameInBar.z, kReadOnlyFieldAlpha), topBar)),
       composite(ImVec4(frameInBar.x, frameInBar.y, frameInBar.z, kReadOnlyFieldAlpha), topBar)});
  // Each node type gets its own hovered tile, since every type's accent gives the tile a different
  // fill under the same text.
  for (int kind = 0; kind < kNodeTypeCount; ++kind) {
    pairs.push_back({std::string("library tile of ") + nodeTypeLabel(kind) + " (hovered)", text,
                     libraryTileHovered(unpackColor(nodeAccentColor(kind)), dark)});
  }
  return pairs;
}

}  // namespace rivulo

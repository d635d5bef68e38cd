#pragma once
// The colours text is drawn in beside the GUI style's Text and TextDisabled,
// and the surfaces text lies on, for each theme. Every text colour keeps
// 4.5:1 against its surface (textOnSurfaces lists the pairs; a test checks
// them); accent colours used as text go through readableOn (ui/contrast.h).
#include <imgui.h>

#include <string>
#include <vector>

namespace rivulo {

// Opaque surfaces, each as it shows over what lies under it.
enum class Surface {
  Panel,        // a bordered region of the root window: the panels and the event log
  Popup,        // popups, combo lists, tooltips
  TopBar,       // the top bar's card
  Canvas,       // the canvas background
  Badge,        // the canvas's mode badge
  NodeCard,     // an enabled node card
  NodeCardOff,  // a disabled node card
  PingCard,     // the NETWORK tab's ping card
  Graph,        // a graph box
};
ImVec4 surfaceColour(Surface surface, bool dark);

// Fills of buttons that carry their own colours, with the text drawn on them.
struct ButtonColours {
  ImVec4 fill;
  ImVec4 hovered;
  ImVec4 pressed;
  ImVec4 text;
};

struct TextColours {
  ImVec4 version;            // "V1.0.5" under the title
  ImVec4 heading;            // "NODE LIBRARY", "MODULE ACTIVITY"
  ImVec4 alarm;              // errors: "NO REPLY", "N/A", a filter that does not parse
  ImVec4 online;             // "ONLINE"
  ImVec4 pingValue;          // the ping while a reply comes
  ImVec4 inbound;            // IN, CAPTURED IN and DROPPED lines
  ImVec4 pipeline;           // "DRIVER ACTIVE - EFFECT PIPELINE", "DRIVER ERROR", BLOCK warnings
  ImVec4 monitor;            // "DRIVER ACTIVE - PASSIVE MONITOR"
  ImVec4 graphLabel;         // a graph's top value and legend
  ImVec4 cardName;           // a node card's name
  ImVec4 cardKind;           // a node card's kind
  ImVec4 folder;             // folders in the project chooser
  ImVec4 warning;            // the project chooser's refusals
  ButtonColours activeMode;  // the mode button in use
  ButtonColours start;       // Start while IDLE
  ButtonColours stop;        // Stop while LIVE
  ButtonColours timer;       // the simulation timer
  ButtonColours idle;        // the IDLE indicator
  ButtonColours live;        // the LIVE indicator
  ButtonColours toolbarOn;   // FREE or SNAP GRID, whichever is in force
  ButtonColours clear;       // CLEAR, which turns red under the mouse
};
const TextColours& textColours(bool dark);

// How far read-only fields (the top bar's PROJECT) are dimmed: the GUI
// library's own disabled look, 0.6, leaves their text short of 4.5:1 on the
// light theme's frame.
inline constexpr float kReadOnlyFieldAlpha = 0.8f;

// A node library tile at rest, and under the mouse: tinted with its node's accent, dark
// in the dark theme and light in the light one, under the theme's text.
ImVec4 libraryTile(bool dark);
ImVec4 libraryTileHovered(const ImVec4& accent, bool dark);

// One text colour on one surface, named for the failure message.
struct TextOnSurface {
  std::string what;
  ImVec4 text;
  ImVec4 surface;
};
// Every pair of the theme: the style's texts on the style's fills, and the
// colours above on the surfaces they are drawn on.
std::vector<TextOnSurface> textOnSurfaces(bool dark);

}  // namespace rivulo

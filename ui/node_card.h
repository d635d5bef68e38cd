#pragma once
// Pieces of the node card that other panels reuse: the kind's accent colour,
// the cut-corner card outline, text shortened to fit, and the rectangle test.
#include <imgui.h>

#include <cstdint>
#include <string>

#include "graph/node.h"
#include "monitor/monitor_readings.h"

namespace rivulo {

// Fully opaque accent of a node kind; the default cyan for unknown kinds.
uint32_t nodeAccentColor(int type);

// An octagon over (min, max): top-right and bottom-left corners cut by `cut`,
// bottom-right by 0.55 cut, top-left `cut` wide and 0.55 cut high. Outlined
// only when the outline is visible and `thickness` is above 0.
void drawCardShape(ImDrawList* drawList, ImVec2 min, ImVec2 max, float cut, uint32_t fill, uint32_t outline,
                   float thickness);

// `text` shortened with "..." so that it is at most `maxWidth` wide in the
// current font; empty when not even "..." fits.
std::string clipText(const std::string& text, float maxWidth);

// The value line of a card ("120 ms", "LOSS 10.0%", "PING 24 ms" ...), or ""
// for kinds without one; diagnostics show the monitor's readings.
std::string nodeValueLabel(const Node& node, const MonitorReadings& readings);

// The size a card needs for its texts in the current font: 70 px wider than
// its widest line, 132 to 280 wide; 72 high, 86 with a value line, 76 for a note.
Vec2f cardSizeFor(const Node& node, const MonitorReadings& readings);

// Edges included.
bool pointInRect(ImVec2 p, ImVec2 min, ImVec2 max);

}  // namespace rivulo

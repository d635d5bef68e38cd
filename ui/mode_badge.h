#pragma once
// The canvas's mode badge as laid out for a frame: its texts, the lines its
// hint takes at the canvas's width, and where it sits.
#include <imgui.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/draw_kit.h"

namespace rivulo {

enum class BadgeGlyph { Pointer, Wire, Cross };

struct ModeBadge {
  const char* title = "SELECT MODE";
  const char* hint = "Drag nodes   |   Ctrl+D duplicate   |   Ctrl+S save";
  uint32_t accent = rgba(0.08f, 0.83f, 1.0f, 1.0f);
  BadgeGlyph glyph = BadgeGlyph::Pointer;
  std::vector<std::string_view> lines;  // the hint, one or more lines
  ImVec2 min;
  ImVec2 max;
};

}  // namespace rivulo

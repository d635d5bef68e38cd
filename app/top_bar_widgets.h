#pragma once
// Helpers the top bar's pieces share: the compact or normal size, and widths
// that hold their label in the font in use.
#include <imgui.h>

#include <algorithm>

namespace rivulo {

// The compact (narrow window) or the normal size of a piece.
inline float pickSize(bool compact, float compactValue, float normalValue) {
  return compact ? compactValue : normalValue;
}

// A button wide enough for `label`, never below `atLeast`.
inline float buttonWidthFor(const char* label, float atLeast) {
  return std::max(atLeast, ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x);
}

// A combo box wide enough for `preview` beside its arrow, never below `atLeast`.
inline float comboWidthFor(const char* preview, float atLeast) {
  return std::max(atLeast, ImGui::CalcTextSize(preview, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x +
                               ImGui::GetFrameHeight());
}

}  // namespace rivulo

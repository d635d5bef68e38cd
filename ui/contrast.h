#pragma once
// Contrast of text against the fill it is drawn on, as the WCAG measure it,
// for colours given as (R, G, B, A) floats in sRGB. Text is kept at 4.5:1 or
// more in both themes.
#include <imgui.h>

#include <initializer_list>

namespace rivulo {

inline constexpr float kTextContrast = 4.5f;

float relativeLuminance(const ImVec4& colour);
// From 1 (the same) to 21 (black on white); the order of the two does not matter.
float contrastRatio(const ImVec4& a, const ImVec4& b);
// `top` drawn with its alpha over the opaque `bottom`; opaque.
ImVec4 composite(const ImVec4& top, const ImVec4& bottom);

// `colour` itself when it keeps kTextContrast against every fill; otherwise
// the same colour moved towards black (on light fills) or white (on dark
// ones) just far enough to keep it. Accent colours stay recognisable, and
// those that are readable already are left exactly as they are.
ImVec4 readableOn(const ImVec4& colour, std::initializer_list<ImVec4> fills);
inline ImVec4 readableOn(const ImVec4& colour, const ImVec4& fill) { return readableOn(colour, {fill}); }

}  // namespace rivulo

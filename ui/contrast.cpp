/*
 * Computes WCAG relative luminance and contrast ratios from the RGB channels only, ignoring alpha.
 * readableOn finds the worst ratio of a colour against all fills. When that ratio is under
 * kTextContrast, it moves the colour towards black or white in 2% steps until it passes.
 */
#include "ui/contrast.h"

#include <algorithm>
#include <cmath>

namespace rivulo {

namespace {

float linear(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  // Channels are clamped first. Values up to 0.04045 take the linear part of the sRGB curve, and
  // the rest take the power part.
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

ImVec4 mix(const ImVec4& a, const ImVec4& b, float t) {
  // Alpha is kept from `a`, so only the colour moves.
  return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w);
}

float worstContrast(const ImVec4& colour, std::initializer_list<ImVec4> fills) {
  // 21 is the highest possible ratio, so with no fills the result stays 21.
  float worst = 21.0f;
  for (const ImVec4& fill : fills) worst = std::min(worst, contrastRatio(colour, fill));
  return worst;
}

}  // namespace

float relativeLuminance(const ImVec4& colour) {
  return 0.2126f * linear(colour.x) + 0.7152f * linear(colour.y) + 0.0722f * linear(colour.z);
}

float contrastRatio(const ImVec4& a, const ImVec4& b) {
  const float la = relativeLuminance(a);
  const float lb = relativeLuminance(b);
  // For white on black: (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

ImVec4 composite(const ImVec4& top, const ImVec4& bottom) {
  const float a = std::clamp(top.w, 0.0f, 1.0f);
  return ImVec4(top.x * a + bottom.x * (1.0f - a), top.y * a + bottom.y * (1.0f - a), top.z * a + bottom.z * (1.0f - a),
                1.0f);
}

ImVec4 readableOn(const ImVec4& colour, std::initializer_list<ImVec4> fills) {
  if (fills.size() == 0 || worstContrast(colour, fills) >= kTextContrast) return colour;
  // Towards the end of the scale away from the fills: a fill lighter than
  // mid-grey (by contrast, not by value) wants darker text.
  float lightest = 0.0f;
  for (const ImVec4& fill : fills) lightest = std::max(lightest, relativeLuminance(fill));
  // At luminance 0.18, the ratio to black is 0.23 / 0.05 = 4.6 and to white is 1.05 / 0.23 ≈ 4.57,
  // so this is where the two are about even.
  const ImVec4 target = lightest > 0.18f ? ImVec4(0, 0, 0, colour.w) : ImVec4(1, 1, 1, colour.w);
  for (int step = 1; step <= 50; ++step) {
    const ImVec4 candidate = mix(colour, target, static_cast<float>(step) / 50.0f);
    if (worstContrast(candidate, fills) >= kTextContrast) return candidate;
  }
  // Reached only when even pure black or white fails against some fill.
  return target;
}

}  // namespace rivulo

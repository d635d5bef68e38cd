/*
 * Computes the main window's first size and position from a display's work area, the same for a
 * size asked on the command line, a font scale, and which resize border a point falls on. Every
 * size comes from fitted, and every position centres the window in the work area.
 */
#include "app/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace rivulo {

namespace {

// Clamped to 1 so an empty or inverted rectangle still gives a positive size and scale.
int workWidth(const ScreenRect& work) { return std::max(1, work.right - work.left); }
int workHeight(const ScreenRect& work) { return std::max(1, work.bottom - work.top); }

int fitted(int workSize, int cap, int floor) {
  // For 1920 wide: round(1843.2) = 1843, capped to 1500. For 600 wide: 576 rises to the 720 floor,
  // then falls back to 600, the work area itself.
  int wanted = static_cast<int>(std::round(static_cast<double>(workSize) * 0.96));  // halves away from zero
  wanted = std::min(wanted, cap);
  return std::min(workSize, std::max(floor, wanted));
}

}  // namespace

WindowGeometry initialWindowGeometry(const ScreenRect& work) {
  const int w = workWidth(work);
  const int h = workHeight(work);
  WindowGeometry g;
  g.width = fitted(w, 1500, kMinWindowWidth);
  g.height = fitted(h, 900, kMinWindowHeight);
  g.x = work.left + (w - g.width) / 2;
  g.y = work.top + (h - g.height) / 2;
  return g;
}

WindowGeometry windowGeometryFor(const ScreenRect& work, int width, int height) {
  WindowGeometry g = initialWindowGeometry(work);
  // A non-positive width or height discards both and keeps the default.
  if (width <= 0 || height <= 0) return g;
  g.width = width;
  g.height = height;
  // A requested size wider than the work area gives a negative offset, overhanging both sides
  // equally.
  g.x = work.left + (workWidth(work) - width) / 2;
  g.y = work.top + (workHeight(work) - height) / 2;
  return g;
}

float uiScaleFor(const ScreenRect& work) {
  float sx = static_cast<float>(workWidth(work)) / 1500.0f;
  float sy = static_cast<float>(workHeight(work)) / 900.0f;
  // A 1920 x 1040 area gives min(1.28, 1.156), which is clamped to 1.08.
  return std::clamp(std::min(sx, sy), 0.74f, 1.08f);
}

BorderHit hitTestBorders(bool maximized, const ScreenRect& rect, ScreenPoint p) {
  if (maximized) return BorderHit::Client;
  const bool left = rect.left <= p.x && p.x < rect.left + kResizeBorder;
  const bool right = rect.right - kResizeBorder <= p.x && p.x < rect.right;
  const bool top = rect.top <= p.y && p.y < rect.top + kResizeBorder;
  const bool bottom = rect.bottom - kResizeBorder <= p.y && p.y < rect.bottom;
  // Corners are tested before sides, so a point in two strips resizes diagonally.
  if (top && left) return BorderHit::TopLeft;
  if (top && right) return BorderHit::TopRight;
  if (bottom && left) return BorderHit::BottomLeft;
  if (bottom && right) return BorderHit::BottomRight;
  if (left) return BorderHit::Left;
  if (right) return BorderHit::Right;
  if (top) return BorderHit::Top;
  if (bottom) return BorderHit::Bottom;
  return BorderHit::Client;
}

}  // namespace rivulo

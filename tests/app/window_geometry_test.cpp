/*
 * Checks the window-geometry helpers: initialWindowGeometry sizes and centres a window in a work
 * area, uiScaleFor gives that area's UI scale, windowGeometryFor centres a requested size, and
 * hitTestBorders sorts a point into resize borders or client area.
 */
#include "app/window_geometry.h"

#include <gtest/gtest.h>

namespace rivulo {
namespace {

struct GeometryCase {
  ScreenRect work;
  WindowGeometry expected;
  float scale;
};

TEST(WindowGeometry, SizeAndPositionFollowTheWorkArea) {
  // Traces: 1920 x 1040 at 96 % is 1843 x 998, capped to 1500 x 900 and centred at (1920 - 1500) /
  // 2 = 210 and (1040 - 900) / 2 = 70; 1000 x 700 at 96 % is 960 x 672, centred at 100 + 20 = 120
  // and 50 + 14 = 64.
  const GeometryCase cases[] = {
      // 96 % capped at 1500 x 900, centred.
      {{0, 0, 1920, 1040}, {210, 70, 1500, 900}, 1.08f},
      // The 720 x 480 floor is capped by the work area itself.
      {{0, 0, 700, 450}, {0, 0, 700, 450}, 0.74f},
      // 96 % of 1000 x 700, and the work origin carries over.
      {{100, 50, 1100, 750}, {120, 64, 960, 672}, 0.74f},
      // A degenerate rectangle counts as 1 x 1.
      {{0, 0, 0, 0}, {0, 0, 1, 1}, 0.74f},
  };
  for (const GeometryCase& c : cases) {
    WindowGeometry g = initialWindowGeometry(c.work);
    EXPECT_EQ(g.x, c.expected.x);
    EXPECT_EQ(g.y, c.expected.y);
    EXPECT_EQ(g.width, c.expected.width);
    EXPECT_EQ(g.height, c.expected.height);
    EXPECT_FLOAT_EQ(uiScaleFor(c.work), c.scale);
  }
  // 17 x 1.08 = 18.36, checked with a tolerance because the product is a float.
  EXPECT_NEAR(17.0f * uiScaleFor({0, 0, 1920, 1040}), 18.36f, 1e-4);
  EXPECT_FLOAT_EQ(uiScaleFor({0, 0, 1200, 900}), 0.8f);
}

TEST(WindowGeometry, ASizeAskedForIsCentredInTheWorkArea) {
  const ScreenRect work{100, 50, 1100, 750};
  // 900 x 640 in the 1000 x 700 area starting at (100, 50) gives x = 100 + 50 = 150 and y = 50 +
  // 30 = 80.
  const WindowGeometry asked = windowGeometryFor(work, 900, 640);
  EXPECT_EQ(asked.x, 150);
  EXPECT_EQ(asked.y, 80);
  EXPECT_EQ(asked.width, 900);
  EXPECT_EQ(asked.height, 640);
  // A zero size falls back to the same geometry as initialWindowGeometry.
  const WindowGeometry fallback = windowGeometryFor(work, 0, 0);
  const WindowGeometry initial = initialWindowGeometry(work);
  EXPECT_EQ(fallback.x, initial.x);
  EXPECT_EQ(fallback.width, initial.width);
}

TEST(WindowGeometry, BorderHitTest) {
  // x 100..107 hits Left while 108 is Client, and 492..499 hits Right while 491 is Client, so each
  // band is 8 pixels wide; x = 500 already counts as Client.
  const ScreenRect r{100, 100, 500, 400};
  struct HitCase {
    ScreenPoint p;
    BorderHit hit;
  };
  const HitCase cases[] = {
      {{100, 100}, BorderHit::TopLeft},     {{499, 100}, BorderHit::TopRight}, {{100, 399}, BorderHit::BottomLeft},
      {{499, 399}, BorderHit::BottomRight}, {{107, 250}, BorderHit::Left},     {{108, 250}, BorderHit::Client},
      {{492, 250}, BorderHit::Right},       {{491, 250}, BorderHit::Client},   {{300, 107}, BorderHit::Top},
      {{300, 392}, BorderHit::Bottom},      {{500, 250}, BorderHit::Client},   {{300, 250}, BorderHit::Client},
  };
  for (const HitCase& c : cases) {
    EXPECT_EQ(hitTestBorders(false, r, c.p), c.hit) << c.p.x << "," << c.p.y;
    // With the first argument true, every point is Client, borders included.
    EXPECT_EQ(hitTestBorders(true, r, c.p), BorderHit::Client);
  }
}

}  // namespace
}  // namespace rivulo

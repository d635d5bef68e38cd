/*
 * Checks how graphScale turns the span that seriesRange finds into a graph's vertical scale. The
 * expected scales follow these rules. The top gains 8% of the span. An automatic bottom (-1) loses
 * the same 8% but never goes under zero. A flat series is widened to a span of 1. A fixed top
 * counts only when it is above the bottom. For example, {10, 20} spans 10 and gives 9.2..20.8. {1,
 * 20} gives 1 - 1.52, which is clamped to 0.
 */
#include "ui/graphs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/editor.h"

namespace rivulo {
namespace {

TEST(GraphScale, RangeAndHeadroom) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<float> a;
    std::vector<float> b;
    float fixedMin, fixedMax;
    float min, max;
  };
  const Case cases[] = {
      {"no valid entry scales 0..1 plus headroom", {-1, nan, inf}, {}, 0, -1, 0, 1.08f},
      {"0..50 from zero tops at 54", {0, 50, 20}, {}, 0, -1, 0, 54},
      {"second series widens the range", {5, 10}, {40}, 0, -1, 0, 43.2f},
      {"automatic bottom gets headroom too", {10, 20}, {}, -1, -1, 9.2f, 20.8f},
      {"automatic bottom never below zero", {1, 20}, {}, -1, -1, 0, 21.52f},
      {"flat line gets a unit range", {5, 5}, {}, -1, -1, 4.92f, 6.08f},
      {"fixed top above the bottom wins", {0, 500}, {}, 0, 100, 0, 108},
      {"fixed top at the bottom is ignored", {0, 50}, {}, 0, 0, 0, 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null second series means one series; an empty b is passed as null rather than as an empty
    // vector.
    const GraphScale scale = graphScale(seriesRange(c.a, c.b.empty() ? nullptr : &c.b), c.fixedMin, c.fixedMax);
    EXPECT_NEAR(scale.min, c.min, 1e-4);
    EXPECT_NEAR(scale.max, c.max, 1e-4);
  }
  // The top label is "%.0f" of the scale's top.
  char label[16];
  std::snprintf(label, sizeof(label), "%.0f", graphScale(seriesRange({0, 50}, nullptr), 0, -1).max);
  EXPECT_STREQ(label, "54");
  // With no entries the scale is 0..1.08, so "%.0f" prints "1".
  std::snprintf(label, sizeof(label), "%.0f", graphScale(seriesRange({}, nullptr), 0, -1).max);
  EXPECT_STREQ(label, "1");
}

}  // namespace
}  // namespace rivulo

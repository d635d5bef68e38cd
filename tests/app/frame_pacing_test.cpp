/*
 * Tests idleWaitSeconds: it waits 0.2 s, less the part of the interval already gone and never
 * below zero. It waits only when not LIVE, no button is held and input did not just happen, e.g.
 * 0.15 gone leaves 0.05.
 */
#include "app/frame_pacing.h"

#include <gtest/gtest.h>

namespace rivulo {
namespace {

TEST(FramePacing, WaitsOnlyWhileIdleAndStill) {
  const struct {
    const char* name;
    FrameActivity activity;
    double wait;
  } cases[] = {
      {"still", {false, false, 5.0, 0.0}, 0.2},
      {"still, part of the interval gone", {false, false, 5.0, 0.15}, 0.05},
      {"still, the interval gone", {false, false, 5.0, 0.3}, 0.0},
      {"just after input", {false, false, 0.1, 0.0}, 0.0},
      {"input settled", {false, false, 0.5, 0.0}, 0.2},
      {"button held (a drag)", {false, true, 5.0, 0.0}, 0.0},
      {"LIVE", {true, false, 5.0, 0.0}, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(idleWaitSeconds(c.activity), c.wait, 1e-9) << c.name;
}

}  // namespace
}  // namespace rivulo

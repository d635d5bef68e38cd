/*
 * Turns the last frame's activity into a wait: none while LIVE, held or just touched, otherwise
 * the rest of the idle interval.
 */
#include "app/frame_pacing.h"

#include <algorithm>

namespace rivulo {

double idleWaitSeconds(const FrameActivity& activity) {
  if (activity.live || activity.buttonHeld || activity.sinceInput < kSettleAfterInput) return 0.0;
  return std::max(0.0, kIdleFrameInterval - activity.sinceFrame);
}

}  // namespace rivulo

#pragma once
// How long the frame loop may wait for input before it draws again. Drawing
// the whole window at the display's rate while nothing moves costs a core
// with a software renderer; while IDLE and still, a few frames a second keep
// the monitor's once-a-second figures fresh. LIVE traffic, a held mouse
// button and the first moments after input (hover, tooltips and popups
// settle over a few frames) are drawn at the display's rate.
namespace rivulo {

struct FrameActivity {
  bool live = false;
  bool buttonHeld = false;
  double sinceInput = 0.0;  // seconds since the last input event
  double sinceFrame = 0.0;  // seconds since the last frame was drawn
};

// Five frames a second while still.
inline constexpr double kIdleFrameInterval = 0.2;
// Full rate for this long after the last input.
inline constexpr double kSettleAfterInput = 0.5;

// Seconds to wait for input before the next frame; 0 draws it at once.
double idleWaitSeconds(const FrameActivity& activity);

}  // namespace rivulo

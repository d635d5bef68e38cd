#pragma once
// Where the top bar's pieces go at a given width. The widths of pieces that
// hold text are measured in the font in use by the caller (never below the
// bar's own sizes); what does not fit waits in the bar's More menu instead of
// running into its neighbours.
namespace rivulo {

inline constexpr float kTopBarHeight = 88.0f;
// Below this bar width the compact sizes apply.
inline constexpr float kTopBarCompactBelow = 1180.0f;

struct TopBarWidths {
  bool compact = false;
  float titleRight = 0.0f;  // right edge of the title and the version caption
  float modes = 0.0f;       // the four mode buttons with the gaps between them
  float startStop = 0.0f;
  float timer = 0.0f;
  float indicator = 0.0f;     // IDLE / LIVE
  float filter = 0.0f;        // FILTER, its combo and, while Custom, the text field
  float filterWidest = 0.0f;  // the same with the text field shown
  float scope = 0.0f;         // SCOPE and its combo (and the interface combo)
  float hotkey = 0.0f;        // HOTKEY and its combo
  float projectLabel = 0.0f;  // PROJECT
  float fileButtons = 0.0f;   // Save As, the gap and Open
};

struct TopBarPlan {
  float left = 0.0f;        // x of the mode buttons and of the second row
  float gripWidth = 0.0f;   // the title's drag handle, which stops short of `left`
  float indicatorX = 0.0f;  // x of IDLE / LIVE; the theme and window buttons follow it
  float rowEnd = 0.0f;      // right edge of the close button and of the More button
  float moreX = 0.0f;       // x of the More button, when there is one
  // The largest the PROJECT field may be: what the second row leaves it.
  float projectFieldRoom = 0.0f;
  bool themeInBar = true;
  bool timerInBar = true;
  bool scopeInBar = true;
  bool hotkeyInBar = true;
  bool projectInBar = true;
  bool fileButtonsInBar = true;
  bool hasMore() const {
    return !(themeInBar && timerInBar && scopeInBar && hotkeyInBar && projectInBar && fileButtonsInBar);
  }
};

// Fixed pieces and gaps, in pixels.
inline constexpr float kThemeButtonsWidth = 7.0f + 34.0f + 5.0f + 34.0f;  // gap, sun, gap, moon
inline constexpr float kWindowButtonsWidth = 10.0f + 34.0f + 4.0f + 34.0f + 4.0f + 34.0f;
inline constexpr float kMoreButtonWidth = 34.0f;
inline constexpr float kProjectFieldMin = 120.0f;

TopBarPlan planTopBar(const TopBarWidths& widths, float barWidth);

// The narrowest bar on which the first row's modes, Start/Stop, indicator and
// window buttons and the second row's FILTER (with its text field) sit side
// by side, everything else in the More menu.
float topBarMinimumWidth(const TopBarWidths& widths);

}  // namespace rivulo

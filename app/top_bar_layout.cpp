#include "app/top_bar_layout.h"

#include <algorithm>

namespace rivulo {

namespace {

// Space kept between the first row's left and right groups, and before the
// More button.
constexpr float kGroupGap = 10.0f;

float standardLeft(bool compact) { return compact ? 160.0f : 190.0f; }
// The bar keeps this much to the right of the close button.
float rightMargin(bool compact) { return compact ? 34.0f : 64.0f; }
float startGap(bool compact) { return compact ? 7.0f : 12.0f; }

// The left start when the standard one leaves too little room: just past
// the title, clear of its text.
float tightLeft(const TopBarWidths& w) { return std::min(standardLeft(w.compact), w.titleRight + 14.0f); }

float firstRowLeftEnd(const TopBarWidths& w, float left, bool timer) {
  return left + w.modes + startGap(w.compact) + w.startStop + (timer ? 5.0f + w.timer : 0.0f);
}

float rightGroupWidth(const TopBarWidths& w, bool theme) {
  return w.indicator + (theme ? kThemeButtonsWidth : 0.0f) + kWindowButtonsWidth;
}

float secondRowEnd(const TopBarWidths& w, const TopBarPlan& p, float filter) {
  float x = p.left + filter;
  if (p.scopeInBar) x += 10.0f + w.scope;
  if (p.hotkeyInBar) x += 10.0f + w.hotkey;
  if (p.projectInBar) x += 11.0f + w.projectLabel + 7.0f + kProjectFieldMin;
  if (p.projectInBar && p.fileButtonsInBar) x += 6.0f + w.fileButtons;
  return x;
}

}  // namespace

TopBarPlan planTopBar(const TopBarWidths& w, float barWidth) {
  TopBarPlan p;
  p.rowEnd = barWidth - rightMargin(w.compact);
  p.left = standardLeft(w.compact);
  auto firstRowFits = [&] {
    return firstRowLeftEnd(w, p.left, p.timerInBar) + kGroupGap <= p.rowEnd - rightGroupWidth(w, p.themeInBar);
  };
  // First the space left of the modes goes, then the theme buttons, then the
  // timer: Start, the indicator and the window buttons always stay.
  if (!firstRowFits()) p.left = tightLeft(w);
  if (!firstRowFits()) p.themeInBar = false;
  if (!firstRowFits()) p.timerInBar = false;
  p.indicatorX = p.rowEnd - rightGroupWidth(w, p.themeInBar);
  p.gripWidth = std::clamp(p.left - 7.0f - 4.0f, 0.0f, 170.0f);

  // The second row gives up HOTKEY, then SCOPE, then Save As and Open, then
  // the PROJECT field; FILTER stays.
  bool* dropOrder[] = {&p.hotkeyInBar, &p.scopeInBar, &p.fileButtonsInBar, &p.projectInBar};
  auto secondRowLimit = [&] { return p.rowEnd - (p.hasMore() ? kMoreButtonWidth + kGroupGap : 0.0f); };
  for (bool* piece : dropOrder) {
    if (secondRowEnd(w, p, w.filter) <= secondRowLimit()) break;
    *piece = false;
  }
  p.moreX = p.rowEnd - kMoreButtonWidth;
  if (p.projectInBar) {
    p.projectFieldRoom =
        secondRowLimit() - (secondRowEnd(w, p, w.filter) - kProjectFieldMin);  // what the row leaves the field
  }
  return p;
}

float topBarMinimumWidth(const TopBarWidths& w) {
  const float left = tightLeft(w);
  const float firstRow = firstRowLeftEnd(w, left, false) + kGroupGap + rightGroupWidth(w, false);
  const float secondRow = left + w.filterWidest + kGroupGap + kMoreButtonWidth;
  return std::max(firstRow, secondRow) + rightMargin(true);
}

}  // namespace rivulo

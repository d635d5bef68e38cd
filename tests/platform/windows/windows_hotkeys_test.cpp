// The game-pad rows of the hotkey: any of the four controllers fires them,
// absent ones never do, and triggers count from past XInput's threshold.
#include "platform/windows/windows_hotkeys.h"

#include <gtest/gtest.h>

#include "app/hotkey_table.h"

namespace rivulo {
namespace {

const HotkeyBinding& row(const char* name) { return hotkeyTable()[static_cast<size_t>(hotkeyRowByName(name))]; }

TEST(WindowsHotkeys, PadRowsAcrossControllers) {
  PadState none[4] = {};
  PadState secondPressesA[4] = {};
  secondPressesA[1] = PadState{true, 0x1000, 0, 0};
  PadState absentButPressed[4] = {};
  absentButPressed[0] = PadState{false, 0xFFFF, 255, 255};
  PadState triggers30[4] = {};
  triggers30[3] = PadState{true, 0, 30, 30};
  PadState triggers31[4] = {};
  triggers31[2] = PadState{true, 0, 31, 0};

  EXPECT_FALSE(padBindingDown(row("Xbox A"), none));
  EXPECT_TRUE(padBindingDown(row("Xbox A"), secondPressesA));
  EXPECT_FALSE(padBindingDown(row("Xbox B"), secondPressesA));
  EXPECT_FALSE(padBindingDown(row("Xbox A"), absentButPressed));
  EXPECT_FALSE(padBindingDown(row("Xbox LT"), triggers30));
  EXPECT_FALSE(padBindingDown(row("Xbox RT"), triggers30));
  EXPECT_TRUE(padBindingDown(row("Xbox LT"), triggers31));
  EXPECT_FALSE(padBindingDown(row("Xbox RT"), triggers31));
}

TEST(WindowsHotkeys, KeysAreReadWithoutAWindow) {
  std::shared_ptr<HotkeySource> source = makeWindowsHotkeySource();
  // Nobody presses F12 in a test run; the call must answer, not block.
  EXPECT_FALSE(source->isDown(row("F12")));
  EXPECT_FALSE(source->isDown(row("None")));
  EXPECT_FALSE(source->isDown(row("Xbox Start"))) << "no controller in a test run";
}

}  // namespace
}  // namespace rivulo

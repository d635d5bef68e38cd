#pragma once
// The Start/Stop hotkey on Windows: keys and mouse buttons from
// GetAsyncKeyState, game-pads from XInput (controllers 0 to 3), read
// whichever window has the focus.
#include <cstdint>
#include <memory>

#include "app/hotkey_binding.h"

namespace rivulo {

// The XInput state of one controller, as far as the hotkey needs it.
struct PadState {
  bool connected = false;
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
};

// Whether `binding` (a pad row) is down on any of the four controllers.
bool padBindingDown(const HotkeyBinding& binding, const PadState (&pads)[4]);

std::shared_ptr<HotkeySource> makeWindowsHotkeySource();

}  // namespace rivulo

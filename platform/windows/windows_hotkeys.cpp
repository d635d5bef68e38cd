#include "platform/windows/windows_hotkeys.h"

#include <windows.h>
// XInput builds on windows.h.
#include <xinput.h>

#include <chrono>

#include "app/hotkey_table.h"

namespace rivulo {

bool padBindingDown(const HotkeyBinding& binding, const PadState (&pads)[4]) {
  for (const PadState& pad : pads) {
    if (!pad.connected) continue;
    switch (binding.kind) {
      case HotkeyKind::PadButton:
        if ((pad.buttons & binding.code) != 0) return true;
        break;
      case HotkeyKind::LeftTrigger:
        if (triggerPressed(pad.leftTrigger)) return true;
        break;
      case HotkeyKind::RightTrigger:
        if (triggerPressed(pad.rightTrigger)) return true;
        break;
      case HotkeyKind::None:
      case HotkeyKind::VirtualKey: return false;
    }
  }
  return false;
}

namespace {

using Clock = std::chrono::steady_clock;
using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

// XInput from the system folder only, the newest version there is; none at
// all (Windows Server without the desktop experience) leaves pads unread.
// Once it answered it stays loaded for the process's life: its device
// thread (Wine's, at least) outlives the last call, and unloading the
// library under that thread crashes the process.
class XInputLibrary {
 public:
  XInputLibrary() {
    for (const wchar_t* name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"}) {
      HMODULE module = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      if (module == nullptr) continue;
      getState_ =
          reinterpret_cast<XInputGetStateFn>(reinterpret_cast<void*>(::GetProcAddress(module, "XInputGetState")));
      if (getState_ != nullptr) return;
      ::FreeLibrary(module);
    }
  }
  XInputLibrary(const XInputLibrary&) = delete;
  XInputLibrary& operator=(const XInputLibrary&) = delete;

  bool loaded() const { return getState_ != nullptr; }
  PadState read(DWORD index) const {
    PadState pad;
    XINPUT_STATE state{};
    if (getState_ == nullptr || getState_(index, &state) != ERROR_SUCCESS) return pad;
    pad.connected = true;
    pad.buttons = state.Gamepad.wButtons;
    pad.leftTrigger = state.Gamepad.bLeftTrigger;
    pad.rightTrigger = state.Gamepad.bRightTrigger;
    return pad;
  }

 private:
  XInputGetStateFn getState_ = nullptr;
};

class WindowsHotkeySource final : public HotkeySource {
 public:
  bool isDown(const HotkeyBinding& binding) override {
    switch (binding.kind) {
      case HotkeyKind::None: return false;
      case HotkeyKind::VirtualKey:
        // The top bit: down now, whichever window has the focus.
        return (static_cast<uint16_t>(::GetAsyncKeyState(static_cast<int>(binding.code))) & 0x8000u) != 0;
      case HotkeyKind::PadButton:
      case HotkeyKind::LeftTrigger:
      case HotkeyKind::RightTrigger: {
        PadState pads[4];
        const auto now = Clock::now();
        for (DWORD i = 0; i < 4; ++i) {
          // Asking for an absent controller costs the system a device scan
          // each time: one that was absent is asked again once a second.
          if (now < retryAbsentAt_[i]) continue;
          pads[i] = xinput_.read(i);
          if (!pads[i].connected) retryAbsentAt_[i] = now + std::chrono::seconds(1);
        }
        return padBindingDown(binding, pads);
      }
    }
    return false;
  }

  const char* unavailableReason() const override {
    return xinput_.loaded() ? "" : "XInput is not installed: game-pad rows cannot fire on this system.";
  }

 private:
  XInputLibrary xinput_;
  Clock::time_point retryAbsentAt_[4] = {};
};

}  // namespace

std::shared_ptr<HotkeySource> makeWindowsHotkeySource() { return std::make_shared<WindowsHotkeySource>(); }

}  // namespace rivulo

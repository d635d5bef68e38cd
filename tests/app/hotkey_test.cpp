// The Start/Stop hotkey: its table, the press edge, the text-field rule and
// the HOTKEY combo.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/editor.h"
#include "app/hotkey_table.h"
#include "tests/support/fake_window_actions.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

// Device state a test sets by hand.
class FakeHotkeySource final : public HotkeySource {
 public:
  // Bindings currently held, keyed like a HotkeyBinding by kind and code.
  std::set<std::pair<HotkeyKind, uint32_t>> down;  // (kind, code)
  std::string reason;

  bool isDown(const HotkeyBinding& binding) override { return down.count({binding.kind, binding.code}) != 0; }
  // Empty unless a test sets reason.
  const char* unavailableReason() const override { return reason.c_str(); }
  void hold(const HotkeyBinding& b) { down.insert({b.kind, b.code}); }
  void release(const HotkeyBinding& b) { down.erase({b.kind, b.code}); }
};

using test::FakeWindowActions;

// Linear search by exact name; a missing name records a failure and falls back to row 0, the None
// row.
int rowOf(const char* name) {
  const auto& table = hotkeyTable();
  for (int i = 0; i < kHotkeyRowCount; ++i) {
    if (std::strcmp(table[static_cast<size_t>(i)].name, name) == 0) return i;
  }
  ADD_FAILURE() << "no hotkey row " << name;
  return 0;
}

const HotkeyBinding& row(const char* name) { return hotkeyTable()[static_cast<size_t>(rowOf(name))]; }

// Without a packet driver every start fails and says so: one such line per
// toggle while the simulation stays stopped.
int toggles(const Editor& editor) {
  // Without a packet driver no start succeeds, so every toggle is a failed start and counting
  // these lines counts the toggles.
  int count = 0;
  for (const LogEntry& entry : editor.eventLog.entries()) {
    count += entry.text.rfind("Could not start active simulation: ", 0) == 0 ? 1 : 0;
  }
  return count;
}

TEST(HotkeyTable, RowsKeepTheirPlaceNameKindAndCode) {
  struct Case {
    int index;
    const char* name;
    uint32_t kind;
    uint32_t code;
  };
  // Sampled rows across the table, each with its index, name, kind as a number and code.
  const Case cases[] = {
      {0, "None", 0, 0},
      {1, "0", 1, 0x30},
      {10, "9", 1, 0x39},
      {11, "A", 1, 0x41},
      {36, "Z", 1, 0x5A},
      {37, "F1", 1, 0x70},
      {48, "F12", 1, 0x7B},
      {49, "` / ~", 1, 0xC0},
      {50, "- / _", 1, 0xBD},
      {59, "/ / ?", 1, 0xBF},
      {60, "Space", 1, 0x20},
      {65, "Shift", 1, 0x10},
      {73, "Right Alt", 1, 0xA5},
      {84, "Arrow Right", 1, 0x27},
      {85, "Mouse Left", 1, 0x01},
      {89, "Mouse Side 2 (X2)", 1, 0x06},
      {90, "Xbox A", 2, 0x1000},
      {99, "Xbox Right Stick", 2, 0x0080},
      {103, "Xbox D-Pad Right", 2, 0x0008},
      {104, "Xbox LT", 3, 0},
      {105, "Xbox RT", 4, 0},
  };
  const auto& table = hotkeyTable();
  // 106 rows; the sampled indices must keep their place.
  ASSERT_EQ(table.size(), 106u);
  for (const Case& c : cases) {
    const HotkeyBinding& b = table[static_cast<size_t>(c.index)];
    EXPECT_STREQ(b.name, c.name) << "row " << c.index;
    EXPECT_EQ(static_cast<uint32_t>(b.kind), c.kind) << "row " << c.index;
    EXPECT_EQ(b.code, c.code) << "row " << c.index;
  }
}

TEST(HotkeyTable, NamesAndCodesAreUniqueWithinTheirKind) {
  std::set<std::string> names;
  std::set<std::pair<HotkeyKind, uint32_t>> codes;
  for (const HotkeyBinding& b : hotkeyTable()) {
    EXPECT_TRUE(names.insert(b.name).second) << b.name;
    // Codes are compared only within the two kinds checked here, while names are compared across
    // all rows.
    if (b.kind == HotkeyKind::VirtualKey || b.kind == HotkeyKind::PadButton) {
      EXPECT_TRUE(codes.insert({b.kind, b.code}).second) << b.name;
    }
  }
}

TEST(HotkeyTable, CommandLineChoosesARowByItsName) {
  struct Case {
    std::vector<const char*> args;
    const char* hotkey;
    bool ok;
  };
  // The name must match a row exactly, so a different case is refused, as is a missing value; a
  // name with spaces and parentheses is taken as one argument.
  const Case cases[] = {
      {{"rivulo", "--hotkey", "F8"}, "F8", true},
      {{"rivulo", "--hotkey", "Mouse Side 1 (X1)"}, "Mouse Side 1 (X1)", true},
      {{"rivulo", "--hotkey", "f8"}, "", false},
      {{"rivulo", "--hotkey"}, "", false},
  };
  for (const Case& c : cases) {
    const CommandLine cl = parseCommandLine(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(cl.error.empty(), c.ok) << cl.error;
    if (c.ok) {
      EXPECT_EQ(cl.hotkey, c.hotkey);
    }
  }
  // The table index, the same 49 the table test expects for this row.
  EXPECT_EQ(hotkeyRowByName("` / ~"), 49);
}

// Keys pressed while typing are allowed, and the line choosing one says that
// it will also fire then; every other row keeps the plain line.
TEST(HotkeyTable, ChoosingAKeyUsedInTypingSaysItAlsoFiresWhileTyping) {
  const char* note = ". It also fires while you type in other programs.";
  const struct {
    const char* name;
    bool typing;
  } cases[] = {
      {"0", true},
      {"Z", true},
      {"` / ~", true},
      {"- / _", true},
      {"/ / ?", true},
      {"Space", true},
      {"Tab", true},
      {"Enter", true},
      {"Backspace", true},
      {"Left Shift", true},
      {"F8", false},
      {"Escape", false},
      {"Arrow Left", false},
      {"Left Ctrl", false},
      {"Insert", false},
      {"Caps Lock", false},
      {"Mouse Side 1 (X1)", false},
      {"Xbox A", false},
      {"Xbox LT", false},
      {"None", false},
  };
  Editor editor;
  // The same Editor chooses each row in turn; only the lines logged since that choice are read.
  for (const auto& c : cases) {
    EXPECT_EQ(typesText(row(c.name)), c.typing) << c.name;
    const size_t from = editor.eventLog.size();
    editor.chooseHotkey(rowOf(c.name));
    ASSERT_GT(editor.eventLog.size(), from) << c.name;
    EXPECT_EQ(editor.eventLog.textsSince(from)[0],
              std::string("Start/Stop hotkey set to: ") + c.name + (c.typing ? note : ""));
  }
}

TEST(HotkeyTrigger, FiresAboveThirtyOnTheByteScale) {
  // 31 is the first value that fires; 30 does not.
  EXPECT_FALSE(triggerPressed(30));
  EXPECT_TRUE(triggerPressed(31));
  // Below zero gives 0, and the top of the axis, 32767, gives 255.
  EXPECT_EQ(triggerByteFromAxis(-5), 0u);
  EXPECT_EQ(triggerByteFromAxis(32767), 255u);
  // An 8-bit trigger reaches us widened to a signed 16-bit axis (x 257) and
  // then halved onto the trigger's 0..32767: every byte must come back whole,
  // or 31 would read as 30 and not fire.
  for (int byte = 0; byte <= 255; ++byte) {
    // For byte 255: 255 times 257 is 65535, and times 32767 divided by 65535 gives axis 32767,
    // which must map back to 255.
    const int axis = static_cast<int>(static_cast<long>(byte) * 257 * 32767 / 65535);
    EXPECT_EQ(triggerByteFromAxis(axis), static_cast<uint32_t>(byte)) << "axis " << axis;
  }
}

// The press edge, frame by frame: `pattern` is the binding's state per poll,
// `expected` the toggles after the last one.
TEST(HotkeyPoll, TogglesOncePerPressHoweverLongItIsHeld) {
  struct Case {
    const char* binding;
    std::string pattern;  // '#' down, '.' up
    int expected;
  };
  const std::string longHold(600, '#');  // ten seconds at 60 frames
  // None never toggles, a 600-frame hold toggles once, and two holds with releases between them
  // toggle twice. Three taps of a pad button toggle three times, and a trigger binding counts one
  // press.
  const Case cases[] = {
      {"None", "####..####", 0}, {"F8", longHold, 1},          {"F8", "." + longHold + "..." + longHold, 2},
      {"Xbox A", "#.#.#.", 3},   {"Xbox LT", "..####....", 1},
  };
  // Each case builds its own source and Editor, so no held state carries over.
  for (const Case& c : cases) {
    FakeHotkeySource source;
    EditorServices services;
    services.hotkeys = &source;
    Editor editor(services);
    editor.chooseHotkey(rowOf(c.binding));
    // One pollHotkey per pattern character, after the binding is set down or up.
    for (char state : c.pattern) {
      if (state == '#') {
        source.hold(row(c.binding));
      } else {
        source.release(row(c.binding));
      }
      editor.pollHotkey();
    }
    EXPECT_EQ(toggles(editor), c.expected) << c.binding << " " << c.pattern.size();
    // With no binding nothing is tracked as down, even while the None row reads as held.
    if (std::string(c.binding) == "None") {
      EXPECT_FALSE(editor.view.hotkeyWasDown);
    }
  }
}

TEST(HotkeyPoll, NoDeviceSourceNeverFires) {
  // No hotkeys source in the services, so no binding can be read.
  Editor editor;
  editor.chooseHotkey(rowOf("Space"));
  for (int i = 0; i < 10; ++i) editor.pollHotkey();
  EXPECT_EQ(toggles(editor), 0);
  // After the polls, the explanation is the last log line.
  EXPECT_EQ(editor.eventLog.lastText(), "Global hotkey unavailable: no input devices can be read on this system.");
}

// With one of our own text fields being edited in the focused window, a key
// binding is tracked but never fires; out of the foreground it fires, and a
// pad binding fires either way.
TEST(HotkeyPoll, TextFieldInTheForegroundSilencesKeysOnly) {
  struct Case {
    const char* binding;
    bool focused;
    int expected;
  };
  const Case cases[] = {
      {"S", true, 0},
      {"S", false, 1},
      {"Xbox A", true, 1},
  };
  for (const Case& c : cases) {
    FakeHotkeySource source;
    FakeWindowActions window;
    window.focused = c.focused;
    EditorServices services;
    services.hotkeys = &source;
    services.window = &window;
    // The probe window comes from afterDraw and is drawn every frame; focus is asked for only on
    // the first frame, and the field then stays active.
    test::UiHarness ui(ImVec2(1600, 900), services);
    bool focusField = true;
    char text[64] = {};
    ui.afterDraw = [&] {
      ImGui::SetNextWindowPos(ImVec2(700, 400));
      ImGui::Begin("##HotkeyFieldProbe", nullptr, ImGuiWindowFlags_NoSavedSettings);
      if (focusField) ImGui::SetKeyboardFocusHere();
      focusField = false;
      ImGui::InputText("##ProbeField", text, sizeof(text));
      ImGui::End();
    };
    ui.editor().chooseHotkey(rowOf(c.binding));
    ui.frame(3);
    // Confirms the field is being edited before the key goes down.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    // Held for five frames and then released, so there is at most one press edge.
    source.hold(row(c.binding));
    ui.frame(5);
    source.release(row(c.binding));
    ui.frame(2);
    EXPECT_EQ(toggles(ui.editor()), c.expected) << c.binding << (c.focused ? " focused" : " background");
  }
}

TEST(HotkeyPoll, KeyHeldThroughTypingDoesNotFireWhenTheFieldCloses) {
  FakeHotkeySource source;
  EditorServices services;
  services.hotkeys = &source;  // no window: counts as the foreground
  test::UiHarness ui(ImVec2(1600, 900), services);
  bool showField = true;
  bool focusField = true;
  char text[64] = {};
  ui.afterDraw = [&] {
    if (!showField) return;
    ImGui::SetNextWindowPos(ImVec2(700, 400));
    ImGui::Begin("##HotkeyFieldProbe", nullptr, ImGuiWindowFlags_NoSavedSettings);
    if (focusField) ImGui::SetKeyboardFocusHere();
    focusField = false;
    ImGui::InputText("##ProbeField", text, sizeof(text));
    ImGui::End();
  };
  ui.editor().chooseHotkey(rowOf("S"));
  ui.frame(3);
  source.hold(row("S"));
  ui.frame(3);
  // The field goes away while S is still down; that hold, begun during typing, must not fire once
  // typing ends.
  showField = false;
  ui.frame(5);
  EXPECT_EQ(toggles(ui.editor()), 0);
  // Only a fresh press after a release counts.
  source.release(row("S"));
  ui.frame(2);
  source.hold(row("S"));
  ui.frame(2);
  EXPECT_EQ(toggles(ui.editor()), 1);
}

class HotkeySelector : public ::testing::Test {
 protected:
  // ui is built from services(), which takes the address of source; source is declared before ui,
  // so it exists when ui is constructed.
  HotkeySelector() : ui(ImVec2(1600, 900), services()) { ui.frame(); }

  EditorServices services() {
    EditorServices s;
    s.hotkeys = &source;
    return s;
  }

  // Opens the ##SimulationHotkey combo, then clicks the row by its label; each click gets a frame
  // to take effect.
  void choose(const char* name) {
    ui.click(ui.itemCenter("##SimulationHotkey"));
    ui.frame();
    ui.click(ui.itemCenter(name));
    ui.frame();
  }

  FakeHotkeySource source;
  test::UiHarness ui;
};

TEST_F(HotkeySelector, ChoosingTheRowOfAHeldInputWaitsForTheNextPress) {
  // The input is held before and while its row is chosen.
  source.hold(row("4"));
  choose("4");
  EXPECT_EQ(ui.editor().view.hotkeyIndex, rowOf("4"));
  // Choosing marks the binding as already down, so the hold in progress is not a press.
  EXPECT_TRUE(ui.editor().view.hotkeyWasDown);
  EXPECT_EQ(ui.logCount("Start/Stop hotkey set to: 4. It also fires while you type in other programs."), 1);
  // Thirty more frames of the same hold toggle nothing, the release toggles nothing, and only the
  // next press toggles.
  ui.frame(30);
  EXPECT_EQ(toggles(ui.editor()), 0);
  source.release(row("4"));
  ui.frame(2);
  EXPECT_EQ(toggles(ui.editor()), 0);
  source.hold(row("4"));
  ui.frame(2);
  EXPECT_EQ(toggles(ui.editor()), 1);
}

TEST_F(HotkeySelector, OpensOnTheCurrentRowAndShowsItAsPreview) {
  ui.editor().chooseHotkey(rowOf("Xbox A"));
  ui.click(ui.itemCenter("##SimulationHotkey"));
  ui.frame();
  // The list scrolled to the current row, far from the top of the table.
  EXPECT_TRUE(ui.hasItem("Xbox A"));
  // None, row 0, is scrolled out of the open list.
  EXPECT_FALSE(ui.hasItem("None"));
  ui.click(ui.itemCenter("Xbox B"));
  ui.frame();
  EXPECT_EQ(ui.editor().view.hotkeyIndex, rowOf("Xbox B"));
  // A pad row gets no typing note.
  EXPECT_EQ(ui.lastLog(), "Start/Stop hotkey set to: Xbox B");
}

TEST_F(HotkeySelector, SaysWhyWhenNoDeviceCanBeRead) {
  source.reason = "Global hotkey unavailable: no access to /dev/input and no X11 display.";
  choose("1");
  EXPECT_EQ(ui.logCount("Start/Stop hotkey set to: 1. It also fires while you type in other programs."), 1);
  // The reason comes after the set line, as the last log line.
  EXPECT_EQ(ui.lastLog(), source.reason);
  // Turning the hotkey off needs no explanation.
  ui.editor().chooseHotkey(0);
  EXPECT_EQ(ui.lastLog(), "Start/Stop hotkey set to: None");
}

}  // namespace
}  // namespace rivulo

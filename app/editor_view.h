#pragma once
// The state of the views: what the user is doing on the canvas, the text
// fields' buffers, the theme, and where the window drag started. None of it
// is saved except the theme, which travels in project files.
#include <cstdint>
#include <string>
#include <vector>

#include "app/window_actions.h"
#include "graph/node.h"
#include "ui/draw_stamps.h"
#include "ui/file_chooser.h"

namespace rivulo {

enum class EditMode : int32_t {
  Select = 0,
  WireOut = 1,
  WireIn = 2,
  Delete = 3,
};

enum class RightTab : int32_t {
  None = -1,
  Properties = 0,
  Network = 1,
  Projects = 2,
};

struct EditorView {
  EditMode editMode = EditMode::Select;
  bool darkTheme = true;
  // Seconds of packet flow drawn on the wires while LIVE.
  float flowClock = 0.0f;

  // The canvas as measured this frame, and the grab point of a card drag.
  Vec2f canvasOrigin{0.0f, 0.0f};
  bool canvasHovered = false;
  Vec2f dragOffset{0.0f, 0.0f};
  // The canvas leaves out cards and wires that cannot show (wholly outside
  // its visible rectangle). Off only where a test compares the drawing with
  // the full one.
  bool canvasShortcuts = true;
  // The parts of cards that look the same wherever they stand, worked out
  // once (drawn without them, too, when the shortcuts are off).
  DrawStamps stamps;

  // Text fields.
  char customFilter[128] = {};
  char toolboxSearch[64] = {};
  char renameBuffer[128] = {};
  char targetInput[128] = "8.8.8.8";
  // The in-window Save As / Open chooser while it is open.
  FileChooserState fileChooser;

  // Top bar: the window drag that began on the grip.
  bool windowDragging = false;
  ScreenPoint windowDragMouseStart;
  ScreenRect windowDragRectStart;

  // Top bar: the machine's interfaces as listed when the SCOPE interface
  // list was last opened, and whether it is open.
  std::vector<std::string> interfaceNames;
  bool interfaceListOpen = false;

  // The global Start/Stop hotkey: its row of the table, and whether its
  // input was down at the last poll (it fires on the press edge).
  int32_t hotkeyIndex = 0;
  bool hotkeyWasDown = false;

  // A right-hand tab to bring forward on the next frame.
  RightTab requestedTab = RightTab::None;

  // Closing with unsaved changes: the question is opened on the next frame;
  // a save that failed from it is shown in it.
  bool closePromptWanted = false;
  std::string closePromptError;
};

}  // namespace rivulo

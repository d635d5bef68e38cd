#pragma once

#include "app/command_line.h"

namespace rivulo {

class Editor;

// What the command line asks of a window's first frame: the project to open
// (a fresh history, nothing to undo back to), the selection, the tab, the
// hotkey, the scope, a start and a dialog.
void applyStartupOptions(Editor& editor, const CommandLine& cl);

}  // namespace rivulo

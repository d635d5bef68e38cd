#pragma once
// The editor's services on Windows: the WinDivert driver, the IP Helper
// monitor probe, the hotkey devices, the native file dialogs and the
// program's own path.
#include <string>

#include "app/editor_services.h"

namespace rivulo {

// `owner`: the main window, parent of the file dialogs (may be null).
EditorServices makeWindowsServices(WindowActions* window, void* owner);

// Full path of the running program (GetModuleFileNameW), UTF-8, or empty
// when it cannot be had whole.
std::string executablePath();

// %LOCALAPPDATA%\Rivulo\projects, or empty when the variable is unset.
std::string dataProjectsDirectory();

}  // namespace rivulo

#pragma once
// The Open and Save As dialogs of Windows for project files.
#include <windows.h>
// The dialogs build on windows.h.
#include <commdlg.h>

#include <memory>
#include <string>

#include "app/file_dialogs.h"

namespace rivulo {

// "Linkweave Projects (*.lwv)" then "All Files (*.*)", each with its
// pattern, NUL-separated and ending in two NULs as the dialogs want.
std::wstring projectFilterList();

// The dialogs' flags: the folder must exist, the working directory stays as
// it is, and either an overwrite prompt (Save As) or an existing file (Open).
DWORD projectDialogFlags(bool forSave);

// `owner` is the main window the dialogs are modal to (may be null).
std::shared_ptr<FileDialogs> makeCommonFileDialogs(HWND owner);

}  // namespace rivulo

#pragma once
// Names that files and other programs rely on. They keep the spelling of the
// first releases, so projects saved then still open, window managers still
// match the window and the GUI keeps its saved layout.
namespace rivulo {

// Project files: the first word of the header, the version written and the
// oldest one read, the file extension.
inline constexpr const char* kProjectFileMagic = "LINKWEAVE";
inline constexpr int kProjectFileVersion = 3;
inline constexpr int kOldestProjectFileVersion = 1;
inline constexpr const char* kProjectExtension = ".lwv";
// The file choosers' filter for project files.
inline constexpr const char* kProjectFilterName = "Linkweave Projects (*.lwv)";

// The projects folder: its autoload setting and the project a first start opens.
inline constexpr const char* kAutoloadFileName = "autoload.txt";
inline constexpr const char* kFirstRunProjectName = "demo.lwv";
inline constexpr const char* kDefaultProjectPath = "projects/last_project.lwv";

// Drag-and-drop between the node library and the canvas.
inline constexpr const char* kNodeDragPayload = "LINKWEAVE_NODE";

// The GUI library's window-settings file, in the working directory.
inline constexpr const char* kGuiSettingsFileName = "linkweave_imgui.ini";

// The main window.
inline constexpr const char* kWindowClassName = "LinkweaveWindow";
inline constexpr const char* kWindowTitle = "Rivulo - Visual Network Editor";

}  // namespace rivulo

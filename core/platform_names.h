#pragma once
// Texts that name this system's own pieces: the packet driver, the program's
// file, the kind of interfaces counted. Everything else the user reads is
// the same on every system.
namespace rivulo {

#ifdef _WIN32
inline constexpr const char* kDriverName = "WinDivert";
inline constexpr const char* kDriverSectionTitle = "WINDIVERT DRIVER / REAL PACKETS";
inline constexpr const char* kCustomFilterHint = "WinDivert filter...";
inline constexpr const char* kDriverStopped = "WinDivert stopped.";
inline constexpr const char* kPassiveMonitorStarted = "WinDivert passive monitor started with filter: ";
inline constexpr const char* kPassiveMonitorFailed = "WinDivert monitor failed: ";
inline constexpr const char* kInterfaceSectionTitle = "WINDOWS INTERFACE COUNTERS";
inline constexpr const char* kInterfacesCountedNote =
    "Active non-loopback Windows interfaces are counted here; WinDivert capture is shown above.";
inline constexpr const char* kProgramFolderLabel = "Folder next to Rivulo.exe";
// What --help says live traffic needs, and what ends a headless run.
inline constexpr const char* kEditorRightsHelp =
    "The editor (a window; live traffic needs administrator rights and the\n"
    "WinDivert driver next to rivulo.exe, editing does not):\n";
inline constexpr const char* kHeadlessRightsHelp =
    "Without a window (needs administrator rights and the WinDivert driver):\n";
inline constexpr const char* kHeadlessEndHelp = "Ctrl+C or\n                         Ctrl+Break";
// rivulo.exe asks for administrator rights whatever it is started for.
inline constexpr const char* kProjectToolsHelp = "Project files (no window; nothing else is read or written):\n";
#else
inline constexpr const char* kDriverName = "NFQUEUE";
inline constexpr const char* kDriverSectionTitle = "NFQUEUE DRIVER / REAL PACKETS";
inline constexpr const char* kCustomFilterHint = "NFQUEUE filter...";
inline constexpr const char* kDriverStopped = "NFQUEUE stopped.";
inline constexpr const char* kPassiveMonitorStarted = "Passive monitor started with filter: ";
inline constexpr const char* kPassiveMonitorFailed = "Passive monitor failed: ";
inline constexpr const char* kInterfaceSectionTitle = "LINUX INTERFACE COUNTERS";
inline constexpr const char* kInterfacesCountedNote =
    "Active non-loopback Linux interfaces are counted here; NFQUEUE capture is shown above.";
inline constexpr const char* kProgramFolderLabel = "Folder next to rivulo";
inline constexpr const char* kEditorRightsHelp =
    "The editor (a window; live traffic needs root or the capabilities\n"
    "CAP_NET_ADMIN and CAP_NET_RAW, editing does not):\n";
inline constexpr const char* kHeadlessRightsHelp = "Without a window (needs root or CAP_NET_ADMIN and CAP_NET_RAW):\n";
inline constexpr const char* kHeadlessEndHelp = "Ctrl+C or\n                         SIGTERM";
inline constexpr const char* kProjectToolsHelp =
    "Project files (no window, no root; nothing else is read or written):\n";
#endif

}  // namespace rivulo

#include "platform/windows/windows_services.h"

#include <windows.h>

#include <vector>

#include "core/external_names.h"
#include "core/file_path.h"
#include "platform/windows/common_dialogs.h"
#include "platform/windows/ip_helper_probe.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windivert_driver.h"
#include "platform/windows/windows_hotkeys.h"

namespace rivulo {

std::string executablePath() {
  // Long paths need more than MAX_PATH; 32768 is the longest there is.
  std::vector<wchar_t> buffer(32768);
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // Zero is a failure; a full buffer means the path was cut.
  if (length == 0 || length >= buffer.size()) return {};
  return utf8FromWide(std::wstring_view(buffer.data(), length));
}

std::string dataProjectsDirectory() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return {};
  return utf8FromWide(std::wstring_view(buffer.data(), length)) + "\\Rivulo\\projects";
}

EditorServices makeWindowsServices(WindowActions* window, void* owner) {
  EditorServices services;
  services.window = window;
  services.packetDrivers = makeWinDivertDriverFactory();
  services.monitorProbes = [] { return makeIpHelperProbe(); };
  services.executablePath = executablePath();
  services.dataProjectsDirectory = dataProjectsDirectory();
  // The demo the archive puts beside the program, seeded into the data
  // folder when projects cannot be kept next to the program.
  if (!services.executablePath.empty()) {
    services.demoProject = utf8FromPath(pathFromUtf8(services.executablePath).parent_path() / "projects" /
                                        pathFromUtf8(kFirstRunProjectName));
  }
  services.openAutoload = true;
  services.ownedHotkeys = makeWindowsHotkeySource();
  services.hotkeys = services.ownedHotkeys.get();
  services.ownedFileDialogs = makeCommonFileDialogs(static_cast<HWND>(owner));
  services.fileDialogs = services.ownedFileDialogs.get();
  return services;
}

}  // namespace rivulo

#pragma once
// What the platform lends the editor. Every entry may be missing: the editor
// then behaves as on a machine without that facility (no driver, no monitor,
// no window actions, no hotkey devices, the in-window file chooser).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/file_dialogs.h"
#include "app/hotkey_binding.h"
#include "app/window_actions.h"
#include "engine/packet_driver.h"
#include "monitor/monitor_probe.h"

namespace rivulo {

struct EditorServices {
  PacketDriverFactory packetDrivers;
  MonitorProbeFactory monitorProbes;
  WindowActions* window = nullptr;
  HotkeySource* hotkeys = nullptr;
  // Keeps a platform hotkey source alive for as long as the services; the
  // platform sets `hotkeys` to it.
  std::shared_ptr<HotkeySource> ownedHotkeys;
  // The platform's own Open / Save As dialogs, or none for the in-window chooser.
  FileDialogs* fileDialogs = nullptr;
  std::shared_ptr<FileDialogs> ownedFileDialogs;
  // Names of the machine's network interfaces that devices may be routed
  // through (loopback left out), asked each time the SCOPE list opens.
  std::function<std::vector<std::string>()> listInterfaces;
  // Full path of the running program, or empty when unknown.
  std::string executablePath;
  // Folder for projects when the program's own folder cannot be written.
  std::string dataProjectsDirectory;
  // The demo project the program ships, copied into an empty projects folder
  // on a first start, and whether the program is installed for every user
  // (then projects always go to the data folder). See ProjectsFolderPlaces.
  std::string demoProject;
  bool installedSystemWide = false;
  // The first ping target instead of 8.8.8.8 (empty: the default), in force
  // before the monitor sends its first echo.
  std::string pingTarget;
  // Open the autoload project at start-up. Off unless the platform asks for
  // it, so that an editor built without services (tests) never reads or
  // writes the projects folder of the installed program.
  bool openAutoload = false;
};

}  // namespace rivulo

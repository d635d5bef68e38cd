#include "platform/linux/linux_services.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/external_names.h"
#include "platform/linux/icmp_probe.h"
#include "platform/linux/interface_counters.h"
#include "platform/linux/linux_hotkeys.h"
#include "platform/linux/nfqueue_driver.h"

namespace rivulo {

std::string executablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

namespace {

std::string dataProjectsDirectory() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome) + "/rivulo/projects";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/rivulo/projects";
  return {};
}

// An installed program is <prefix>/bin/rivulo with its shared files in
// <prefix>/share/rivulo (where the package puts the demo project); a build
// folder has no such neighbour and keeps its projects beside the binary.
std::filesystem::path installedShareFolder(const std::string& executable) {
  if (executable.empty()) return {};
  const std::filesystem::path share = std::filesystem::path(executable).parent_path().parent_path() / "share/rivulo";
  std::error_code error;
  return std::filesystem::is_directory(share, error) ? share : std::filesystem::path();
}

}  // namespace

EditorServices makeLinuxServices(WindowActions* window) {
  EditorServices services;
  services.window = window;
  services.packetDrivers = makeNfqueueDriverFactory();
  services.monitorProbes = [] { return makeLinuxMonitorProbe(); };
  services.listInterfaces = [] { return routableInterfaces(); };
  services.executablePath = executablePath();
  services.dataProjectsDirectory = dataProjectsDirectory();
  const std::filesystem::path share = installedShareFolder(services.executablePath);
  services.installedSystemWide = !share.empty();
  // The demo seeded into a projects folder that starts without projects: the
  // package's copy, or the one the build put beside the binary (used when
  // that folder is read-only and projects go to the data folder).
  if (services.installedSystemWide) {
    services.demoProject = (share / kFirstRunProjectName).string();
  } else if (!services.executablePath.empty()) {
    services.demoProject =
        (std::filesystem::path(services.executablePath).parent_path() / "projects" / kFirstRunProjectName).string();
  }
  services.openAutoload = true;
  services.ownedHotkeys = makeLinuxHotkeySource();
  services.hotkeys = services.ownedHotkeys.get();
  return services;
}

}  // namespace rivulo

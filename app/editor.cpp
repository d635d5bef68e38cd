/*
 * Builds and tears down the editor. The constructor fills the components in member order from the
 * services, each reporting to the one event log and several timed by guiTime. It then ties card
 * sizes to the monitor's readings, applies the dark theme, writes the start-up lines and opens the
 * autoload project when the services ask, and it starts the monitor last. The destructor stops the
 * engine and then the monitor.
 */
#include "app/editor.h"

#include <imgui.h>

#include "core/external_names.h"
#include "core/text.h"
#include "ui/draw_kit.h"
#include "ui/node_card.h"

namespace rivulo {

// Returns 0 rather than calling into ImGui when no context exists, so the components can be built
// and timed without a GUI.
double guiTime() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  return context != nullptr ? ImGui::GetTime() : 0.0;
}

Editor::Editor(EditorServices editorServices)
    : services(std::move(editorServices)),
      eventLog(guiTime),
      graph(eventLog, kDefaultProjectPath),
      projects(eventLog, guiTime,
               ProjectsFolderPlaces{services.executablePath, services.dataProjectsDirectory, services.demoProject,
                                    services.installedSystemWide}),
      monitor(eventLog, services.monitorProbes, services.pingTarget),
      simulation(services.packetDrivers, guiTime) {
  copyToBuffer(view.targetInput, monitor.target());
  // The sizer captures this, so cards are sized from the monitor's current readings, and it must
  // not outlive the editor.
  graph.setCardSizer([this](const Node& node) { return cardSizeFor(node, monitor.readings()); });

  view.darkTheme = true;
  applyStyle();

  addLog("interface ready.");
  addLog("Live network monitor started. Default ping target: 8.8.8.8.");
  addLog("v1.0.5: editor loaded: auto-sizing nodes, toolbox search and diagnostics.");
  addLog("Flow controls ready: Hold Gate, Burst, Duplicate and Nth Drop.");
  addLog("nodes: Access Point, Laptop, Phone, Cloud, Block, Ping Probe, Packet Meter and Note.");
  addLog("Shortcuts: Ctrl+S save, Ctrl+D duplicate selected node, Ctrl+z and Ctrl+R Undo and Redo.");
  addLog("Start/Stop hotkey selector ready: keyboard, mouse and Xbox/XInput inputs.");
  addLog("Global hotkeys remain active while Rivulo is minimized or in the background.");
  addLog("v1.0.5 loaded Modules");

  if (services.openAutoload) openAutoloadProject();
  monitor.start();
}

Editor::~Editor() {
  simulation.engine().stop();
  monitor.stop();
}

void Editor::applyStyle() {
  if (ImGui::GetCurrentContext() == nullptr) return;
  applyThemeStyle(ImGui::GetStyle(), view.darkTheme);
}

}  // namespace rivulo

/*
 * Applies the command line's requests to a new editor in a fixed order: project, selection, tab,
 * hotkey, scope, start, dialog.
 */
#include "app/startup_options.h"

#include "app/editor.h"
#include "app/hotkey_table.h"

namespace rivulo {

void applyStartupOptions(Editor& editor, const CommandLine& cl) {
  // Loaded first, so the selection and a start apply to the opened project.
  if (!cl.projectFile.empty()) editor.loadProject(cl.projectFile, Editor::LoadAs::FreshHistory);
  if (cl.selectNodeId >= 0) editor.graph.selectNode(cl.selectNodeId);
  if (cl.tab == "properties") editor.view.requestedTab = RightTab::Properties;
  if (cl.tab == "network") editor.view.requestedTab = RightTab::Network;
  if (cl.tab == "projects") editor.view.requestedTab = RightTab::Projects;
  // An unknown name gives -1, which chooseHotkey ignores.
  if (!cl.hotkey.empty()) editor.chooseHotkey(hotkeyRowByName(cl.hotkey));
  if (!cl.scope.empty() || !cl.gateway.empty()) editor.chooseScope(scopeFromCommandLine(cl));
  if (cl.startSimulation) editor.startSimulation();
  if (!cl.openDialog.empty()) editor.openProjectDialog(cl.openDialog == "save");
}

}  // namespace rivulo

// rivulo: the visual network editor, its project tools and its headless runner.
#include <cstdio>

#include "app/command_line.h"
#include "app/editor.h"
#include "app/hotkey_table.h"
#include "cli/project_tools.h"
#include "core/text.h"
#include "platform/linux/desktop.h"
#include "platform/linux/headless_run.h"

namespace {

int run(int argc, char** argv) {
  const rivulo::CommandLine cl = rivulo::parseCommandLine(argc, argv);
  if (!cl.error.empty()) {
    std::fprintf(stderr, "rivulo: %s\n%s(rivulo --help says what each option means.)\n", cl.error.c_str(),
                 rivulo::usageText());
    return 2;
  }
  if (cl.help) {
    std::fputs(rivulo::helpText().c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("rivulo %s\n", RIVULO_VERSION);
    return 0;
  }
  if (!cl.checkProject.empty()) return rivulo::runCheckProject(cl.checkProject, stdout);
  if (!cl.convertIn.empty()) return rivulo::runConvertProject(cl.convertIn, cl.convertOut, stdout);
  if (!cl.resolveProject.empty()) return rivulo::runResolveProject(cl.resolveProject, stdout);
  if (!cl.headlessProject.empty()) return rivulo::runHeadless(cl);
  return rivulo::runDesktop(cl, [&cl](rivulo::Editor& editor) {
    if (!cl.projectFile.empty()) editor.loadProject(cl.projectFile, rivulo::Editor::LoadAs::FreshHistory);
    if (cl.selectNodeId >= 0) editor.graph.selectNode(cl.selectNodeId);
    if (cl.tab == "properties") editor.view.requestedTab = rivulo::RightTab::Properties;
    if (cl.tab == "network") editor.view.requestedTab = rivulo::RightTab::Network;
    if (cl.tab == "projects") editor.view.requestedTab = rivulo::RightTab::Projects;
    if (!cl.hotkey.empty()) editor.chooseHotkey(rivulo::hotkeyRowByName(cl.hotkey));
    if (!cl.scope.empty() || !cl.gateway.empty()) editor.chooseScope(rivulo::scopeFromCommandLine(cl));
    if (cl.startSimulation) editor.startSimulation();
    if (!cl.openDialog.empty()) editor.openProjectDialog(cl.openDialog == "save");
  });
}

}  // namespace

int main(int argc, char** argv) {
  // An error that escapes everything still unwinds: the engine's stop sends
  // held packets and the driver removes its rules on the way out.
  try {
    return run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "rivulo: %s\n", rivulo::escapeControls(failure.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "rivulo: stopped after an unknown error\n");
  }
  return 1;
}

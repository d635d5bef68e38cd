// Loading, saving and clearing the design, the autoload project and renames:
// each touches the graph, the projects folder and, for a running simulation,
// the engine.
#include <filesystem>
#include <system_error>

#include "app/editor.h"
#include "core/file_path.h"
#include "core/text.h"
#include "project/project_file.h"

namespace rivulo {

namespace fs = std::filesystem;

// The graph is marked saved only after the write succeeds; a failure logs the writer's error and
// leaves the graph as it was.
bool Editor::saveProject(const std::string& path) {
  const ProjectSave saved = writeProjectFile(path, graph.contents(), view.darkTheme);
  if (!saved.ok) {
    addLog(saved.error);
    return false;
  }
  graph.markSaved(path);
  addLog("Saved project to " + path);
  refreshProjectList(true);
  return true;
}

bool Editor::loadProject(const std::string& path, LoadAs as) {
  // The file is read before anything is stopped, so an unreadable project leaves both the graph
  // and a running simulation untouched.
  ProjectLoad loaded = readProjectFile(path);
  if (!loaded.ok) {
    addLog(loaded.error);
    return false;
  }
  if (simulation.active()) stopSimulation();
  // The last argument is true only for LoadAs::UndoStep; FreshHistory passes false.
  graph.open(std::move(loaded.graph), path, as == LoadAs::UndoStep);
  // The theme changes only when the file stores one.
  if (loaded.darkTheme) view.darkTheme = *loaded.darkTheme;
  applyStyle();
  addLog("Loaded project from " + path);
  refreshProjectList(true);
  return true;
}

void Editor::clearCanvas() {
  // A running simulation is stopped only when there is something to clear.
  if (!graph.empty() && simulation.active()) stopSimulation();
  graph.clear();
}

void Editor::openAutoloadProject() {
  refreshProjectList(true);
  projects.readAutoloadSetting();
  const std::string name = projects.autoloadName();
  if (!name.empty()) {
    const fs::path startupPath = pathFromUtf8(projects.path()) / pathFromUtf8(name);
    std::error_code error;
    // An error from exists counts as not found.
    if (fs::exists(startupPath, error)) {
      if (loadProject(utf8FromPath(startupPath), LoadAs::FreshHistory)) {
        addLog("Autoload project opened: " + name + ".");
      } else {
        addLog("Autoload project could not be opened: " + name + ".");
      }
    } else {
      addLog("Autoload project was not found: " + name + ".");
    }
  }
  refreshProjectList(true);
}

void Editor::renameSelectedProject(const std::string& newName) {
  const std::string before = projectPath();
  const std::string after = projects.renameSelected(newName, before);
  // The graph follows the rename only when the path came back changed.
  if (after != before) graph.renameFile(before, after);
}

void Editor::applyTarget() {
  const std::string applied = monitor.applyTarget(view.targetInput);
  // The input is rewritten with the text the monitor applied; an empty result leaves what was
  // typed.
  if (!applied.empty()) copyToBuffer(view.targetInput, applied);
}

}  // namespace rivulo

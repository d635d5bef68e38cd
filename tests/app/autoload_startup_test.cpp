// The editor's start-up with the projects folder: the autoload project is
// opened, or the reason it is not is logged; and the open project's path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/startup_options.h"
#include "tests/support/temp_folder.h"

namespace rivulo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;
using test::writeFile;

// The editor of a program installed at <temp>/bin/rivulo that opens its
// autoload project at start-up.
EditorServices installedIn(const TempFolder& temp) {
  EditorServices services;
  services.executablePath = (temp / "bin/rivulo").string();
  services.dataProjectsDirectory = (temp / "data/rivulo/projects").string();
  services.openAutoload = true;
  return services;
}

fs::path projectsIn(const TempFolder& temp) { return temp / "bin/projects"; }

fs::path demoProject() {
  const char* source = std::getenv("RIVULO_SOURCE_DIR");
  fs::path root = source != nullptr ? fs::path(source) : fs::path(__FILE__).parent_path().parent_path().parent_path();
  return root / "projects-seed/demo.lwv";
}

TEST(AutoloadStartup, FirstStartOpensTheDemoWhenThereIsOne) {
  TempFolder temp;
  fs::create_directories(projectsIn(temp));
  fs::copy_file(demoProject(), projectsIn(temp) / "demo.lwv");

  Editor editor(installedIn(temp));
  EXPECT_EQ(editor.projects.autoloadName(), "demo.lwv");
  EXPECT_EQ(readFile(projectsIn(temp) / "autoload.txt"), "demo.lwv\n");
  EXPECT_EQ(editor.eventLog.lastText(), "Autoload project opened: demo.lwv.");
  EXPECT_EQ(editor.projects.selectedPath(), (projectsIn(temp) / "demo.lwv").string());

  // The demo shows an OUT chain through Latency and Jitter and an IN chain with a Drop.
  std::vector<int32_t> types;
  for (const Node& node : editor.graph.nodes()) types.push_back(node.type);
  EXPECT_EQ(types, (std::vector<int32_t>{1, 5, 7, 0, 6, 20}));  // PC, Latency, Jitter, Router, Drop, Note
  std::vector<WireDirection> wires;
  for (const Connection& wire : editor.graph.connections()) wires.push_back(wire.direction);
  const auto out = WireDirection::Outbound, in = WireDirection::Inbound;
  EXPECT_EQ(wires, (std::vector<WireDirection>{out, out, out, in, in}));
}

// A project named on the command line replaces the autoload design with a
// fresh history: nothing to undo back to, nothing unsaved.
TEST(AutoloadStartup, AProjectOnTheCommandLineStartsAFreshHistory) {
  TempFolder temp;
  fs::create_directories(projectsIn(temp));
  fs::copy_file(demoProject(), projectsIn(temp) / "demo.lwv");
  writeFile(temp / "other.lwv", "LINKWEAVE 3\nVIEW 1 1\nNODE 1 0 \"Router 1\" 40 60 0 0 0 0 0 0 0 0 1\n");

  Editor editor(installedIn(temp));
  CommandLine cl;
  cl.projectFile = (temp / "other.lwv").string();
  cl.tab = "network";
  applyStartupOptions(editor, cl);
  EXPECT_EQ(editor.graph.nodes().size(), 1u);
  EXPECT_FALSE(editor.graph.canUndo());
  EXPECT_EQ(editor.view.requestedTab, RightTab::Network);
}

TEST(AutoloadStartup, FirstStartWithoutDemoWritesAnEmptySetting) {
  TempFolder temp;
  Editor editor(installedIn(temp));
  EXPECT_EQ(editor.projects.autoloadName(), "");
  ASSERT_TRUE(fs::exists(projectsIn(temp) / "autoload.txt"));
  EXPECT_EQ(readFile(projectsIn(temp) / "autoload.txt"), "");
  EXPECT_EQ(editor.eventLog.size(), 9u);
  EXPECT_TRUE(editor.graph.nodes().empty());
}

TEST(AutoloadStartup, ReportsAMissingOrBrokenAutoloadProject) {
  struct Case {
    const char* setting;
    const char* fileContent;  // nullptr: no such file
    const char* line;
  };
  const Case cases[] = {
      {"gone.lwv\n", nullptr, "Autoload project was not found: gone.lwv."},
      {"broken.lwv\n", "not a project\n", "Autoload project could not be opened: broken.lwv."},
  };
  for (const Case& c : cases) {
    TempFolder temp;
    writeFile(projectsIn(temp) / "autoload.txt", c.setting);
    if (c.fileContent != nullptr) writeFile(projectsIn(temp) / "broken.lwv", c.fileContent);
    Editor editor(installedIn(temp));
    EXPECT_EQ(editor.eventLog.lastText(), c.line);
    EXPECT_TRUE(editor.graph.nodes().empty());
  }
}

// A project deep in a folder tree keeps its whole path: Ctrl+S after a load
// or a save writes the same file, not one at a cut-short path.
TEST(ProjectPath, LongPathsAreKeptWhole) {
  TempFolder folder;
  fs::path deep = folder.path();
  for (int i = 0; i < 12; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const std::string path = (deep / "plan.lwv").string();
  ASSERT_GT(path.size(), 400u);

  Editor editor;
  editor.graph.addNode(NodeType::Router, {10, 10});
  editor.saveProject(path);
  EXPECT_EQ(editor.projectPath(), path);
  editor.clearCanvas();
  ASSERT_TRUE(editor.loadProject(path));
  EXPECT_EQ(editor.projectPath(), path);
  EXPECT_EQ(editor.graph.nodes().size(), 1u);
}

}  // namespace
}  // namespace rivulo

// The Save As / Open chooser: its decisions, and the modal through the real frame.
#include "ui/file_chooser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/editor.h"
#include "tests/support/temp_folder.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;
using test::writeFile;

// Written as the contents of the project files that the chooser must find.
constexpr const char* kProject = "LINKWEAVE 3\nVIEW 0 1\n";

TEST(FileChooser, DecidesWhatTheTypedNameMeans) {
  TempFolder temp;
  const fs::path folder = temp / "work";
  writeFile(folder / "old.lwv", kProject);
  writeFile(folder / "notes.txt", "x");
  fs::create_directories(folder / "sub");
  struct Case {
    bool forSave;
    std::string typed;
    ChooserAction action;
    // An empty path stands for "none", which decisions with action None are expected to return.
    fs::path path;  // empty: none
  };
  // Save adds the extension only when the name has none, so "plan" becomes plan.lwv but "plan.old"
  // stays. Spaces around " plan.lwv " are trimmed. "old" names an existing file and asks first. A
  // missing parent folder, an empty name or a 4100-character name gives None. Open accepts "old"
  // as old.lwv, but refuses names that do not exist.
  const Case cases[] = {
      {true, "plan", ChooserAction::Accept, folder / "plan.lwv"},
      {true, " plan.lwv ", ChooserAction::Accept, folder / "plan.lwv"},
      {true, "plan.old", ChooserAction::Accept, folder / "plan.old"},
      {true, "old", ChooserAction::ConfirmOverwrite, folder / "old.lwv"},
      {true, "sub", ChooserAction::ShowFolder, folder / "sub"},
      {true, "..", ChooserAction::ShowFolder, temp.path()},
      {true, "../up", ChooserAction::Accept, temp / "up.lwv"},
      {true, (folder / "sub/deep").string(), ChooserAction::Accept, folder / "sub/deep.lwv"},
      {true, "missing/plan", ChooserAction::None, {}},
      {true, "", ChooserAction::None, {}},
      {true, std::string(4100, 'x'), ChooserAction::None, {}},  // longer than a project path may be
      {false, "old", ChooserAction::Accept, folder / "old.lwv"},
      {false, "notes.txt", ChooserAction::Accept, folder / "notes.txt"},
      {false, "nothing", ChooserAction::None, {}},
      {false, "nothing.lwv", ChooserAction::None, {}},
      {false, "sub", ChooserAction::ShowFolder, folder / "sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.forSave ? "save " : "open ") + c.typed);
    const ChooserDecision decision = decideChooserChoice(folder.string(), c.typed, c.forSave);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(fs::path(decision.path), c.path);
    // Only a refusal of something typed has to explain itself; an empty name may be refused
    // silently.
    if (c.action == ChooserAction::None && !c.typed.empty()) {
      EXPECT_FALSE(decision.message.empty());
    }
  }
}

TEST(FileChooser, StartsInTheCurrentProjectsFolderMadeAbsolute) {
  const fs::path cwd = fs::current_path();
  // A bare file name like "plan.lwv" still leads to the projects folder under the working
  // directory.
  EXPECT_EQ(fs::path(chooserInitialFolder("projects/last_project.lwv")), cwd / "projects");
  EXPECT_EQ(fs::path(chooserInitialFolder("plan.lwv")), cwd / "projects");
  EXPECT_EQ(fs::path(chooserInitialFolder("/srv/designs/plan.lwv")), fs::path("/srv/designs"));

  FileChooserState chooser;
  // With no project path, Save As proposes last_project.lwv, while Open starts with an empty name.
  beginFileChooser(chooser, "", true);
  EXPECT_STREQ(chooser.fileName, "last_project.lwv");
  beginFileChooser(chooser, "/srv/designs/plan.lwv", false);
  EXPECT_STREQ(chooser.fileName, "");
}

TEST(FileChooser, FilterListsProjectsOrEverything) {
  TempFolder temp;
  writeFile(temp / "b.LWV", kProject);
  writeFile(temp / "a.txt", "x");
  writeFile(temp / ".hidden.lwv", kProject);
  fs::create_directories(temp / "zeta");
  FileChooserState chooser;
  chooser.folder = temp.path().string();
  listChooserFolder(chooser);
  // The default filter keeps folders and .lwv files in any letter case, and leaves out the
  // dot-file, so only two entries remain.
  ASSERT_EQ(chooser.entries.size(), 2u);
  EXPECT_EQ(chooser.entries[0].name, "zeta");  // folders first
  EXPECT_EQ(chooser.entries[1].name, "b.LWV");
  chooser.filterIndex = 1;
  listChooserFolder(chooser);
  // The second filter adds a.txt, while .hidden.lwv stays out.
  EXPECT_EQ(chooser.entries.size(), 3u);
}

// The chooser opened from an editor whose open project is <temp>/work/current.lwv.
class ChooserDialog : public ::testing::Test {
 protected:
  // The two projects on disk differ in content, so an overwrite can be detected by reading old.lwv
  // back.
  ChooserDialog() {
    writeFile(work / "current.lwv", kProject);
    writeFile(work / "old.lwv", "LINKWEAVE 3\nVIEW 1 1\n");
    fs::create_directories(work / "sub");
    EditorServices services;
    services.executablePath = (temp / "bin/rivulo").string();
    ui = std::make_unique<test::UiHarness>(ImVec2(1600, 900), services);
    editor().loadProject((work / "current.lwv").string());
    ui->frame(2);
    // The log length after loading is the baseline; tests compare against it to tell whether a
    // save or open was logged.
    lines = editor().eventLog.size();
  }
  Editor& editor() { return ui->editor(); }
  void open(bool forSave) {
    editor().openProjectDialog(forSave);
    // Three frames let the modal open and lay out before items are looked up by label.
    ui->frame(3);
  }
  // Types into the name field, replacing what it holds, and presses Save / Open.
  void enterName(const std::string& name) {
    ui->click(ui->itemCenter("##ChooserFileName"));
    // Ctrl+A selects whatever the field holds, so the typed name replaces it.
    ui->tapKey(ImGuiKey_A, ImGuiKey_LeftCtrl);
    ui->typeText(name);
    ui->click(ui->itemCenter(editor().view.fileChooser.forSave ? "Save" : "Open"));
  }

  // temp is declared before work, which is built from it, and before ui; members are destroyed in
  // reverse order, so the harness goes before the folder is deleted.
  TempFolder temp;
  fs::path work = temp / "work";
  std::unique_ptr<test::UiHarness> ui;
  size_t lines = 0;
};

TEST_F(ChooserDialog, SaveAsProposesTheNameAndAddsTheExtension) {
  open(true);
  EXPECT_TRUE(ui->hasItem("##ChooserFileName"));
  EXPECT_STREQ(editor().view.fileChooser.fileName, "current.lwv");
  EXPECT_EQ(fs::path(editor().view.fileChooser.folder), work);

  // The proposed name is selected: typing replaces it.
  ui->typeText("plan");
  // Enter accepts without pressing Save.
  ui->tapKey(ImGuiKey_Enter);
  EXPECT_FALSE(editor().view.fileChooser.active);
  EXPECT_EQ(fs::path(editor().projectPath()), work / "plan.lwv");
  ASSERT_GT(editor().eventLog.size(), lines);
  EXPECT_NE(ui->lastLog().find((work / "plan.lwv").string()), std::string::npos);
}

TEST_F(ChooserDialog, SaveAsAsksBeforeReplacingAFile) {
  open(true);
  enterName("old");
  // One more frame lets the overwrite question appear before its buttons are looked up.
  ui->frame();
  EXPECT_EQ(fs::path(editor().view.fileChooser.pendingOverwrite), work / "old.lwv");
  EXPECT_TRUE(ui->hasItem("Yes"));
  // Nothing is logged while the question is open.
  EXPECT_EQ(editor().eventLog.size(), lines);

  ui->click(ui->itemCenter("No"));
  EXPECT_TRUE(editor().view.fileChooser.active);
  // Answering No keeps both the chooser and the file on disk unchanged.
  EXPECT_EQ(readFile(work / "old.lwv"), "LINKWEAVE 3\nVIEW 1 1\n");
  EXPECT_EQ(editor().eventLog.size(), lines);

  enterName("old");
  ui->frame();
  ui->click(ui->itemCenter("Yes"));
  EXPECT_FALSE(editor().view.fileChooser.active);
  EXPECT_EQ(fs::path(editor().projectPath()), work / "old.lwv");
  EXPECT_NE(ui->lastLog().find((work / "old.lwv").string()), std::string::npos);
}

TEST_F(ChooserDialog, OpenRefusesAMissingFileAndCancelChangesNothing) {
  open(false);
  EXPECT_STREQ(editor().view.fileChooser.fileName, "");
  enterName("nothing");
  EXPECT_TRUE(editor().view.fileChooser.active);
  EXPECT_FALSE(editor().view.fileChooser.message.empty());

  ui->click(ui->itemCenter("Cancel"));
  EXPECT_FALSE(editor().view.fileChooser.active);
  EXPECT_EQ(editor().eventLog.size(), lines);
  EXPECT_EQ(fs::path(editor().projectPath()), work / "current.lwv");
}

TEST_F(ChooserDialog, FolderNavigationLeavesTheWorkingDirectory) {
  const fs::path cwd = fs::current_path();
  open(false);
  // Double-clicking a folder entry enters it, and the two Up clicks then go from sub to work and
  // on to temp.
  ui->doubleClick(ui->itemCenter("sub/"));
  EXPECT_EQ(fs::path(editor().view.fileChooser.folder), work / "sub");
  ui->click(ui->itemCenter("Up"));
  ui->click(ui->itemCenter("Up"));
  EXPECT_EQ(fs::path(editor().view.fileChooser.folder), temp.path());
  ui->click(ui->itemCenter("Projects"));
  EXPECT_EQ(editor().view.fileChooser.folder, editor().projects.path());
  ui->click(ui->itemCenter("##ChooserFolder"));
  ui->tapKey(ImGuiKey_A, ImGuiKey_LeftCtrl);
  ui->typeText(temp.path().string());
  ui->tapKey(ImGuiKey_Enter);
  EXPECT_EQ(fs::path(editor().view.fileChooser.folder), temp.path());
  // The relative path is resolved against the chooser's folder, not the working directory, and it
  // still gets the extension.
  enterName("work/old");  // a typed path, extension added
  EXPECT_FALSE(editor().view.fileChooser.active);
  EXPECT_NE(ui->lastLog().find((work / "old.lwv").string()), std::string::npos);
  EXPECT_EQ(fs::current_path(), cwd);
}

}  // namespace
}  // namespace rivulo

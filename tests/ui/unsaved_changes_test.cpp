// Unsaved changes through the real frame: the PROJECT field's mark, a load
// that Ctrl+Z takes back, and the question asked when the window closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/editor.h"
#include "tests/support/fake_packet_driver.h"
#include "tests/support/fake_window_actions.h"
#include "tests/support/graph_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;
using test::writeFile;

// A one-node project written as b.lwv, so a load is told from a.lwv's three nodes by the node
// count.
constexpr const char* kOtherProject =
    "LINKWEAVE 3\nVIEW 0 1\nNODE 1 16 \"Cloud 1\" 300 200 120 0 10 1000 5000 250 5 10 1\n";

// A program installed at <temp>/bin/rivulo whose projects folder holds a.lwv
// (the worked example, opened at start-up) and b.lwv, with a packet driver
// and a window whose close reaches the editor as the platform's does.
struct OpenedProject {
  // The files are written before the harness is built, because the editor opens the autoloaded
  // project while it is constructed.
  OpenedProject() {
    writeFile(folder / "a.lwv", test::kWorkedExampleProject);
    writeFile(folder / "b.lwv", kOtherProject);
    // autoload.txt names a.lwv, which openAutoload makes the editor open at start-up.
    writeFile(folder / "autoload.txt", "a.lwv\n");
    EditorServices services;
    // The projects folder is found beside the executable, so <temp>/bin/rivulo leads to
    // <temp>/bin/projects.
    services.executablePath = (temp / "bin/rivulo").string();
    services.openAutoload = true;
    services.packetDrivers = net->factory();
    services.window = &window;
    ui = std::make_unique<test::UiHarness>(ImVec2(1600, 900), services);
    // onClose is set only once the harness exists, since ed() goes through ui; it routes the fake
    // window's close into requestClose.
    window.onClose = [this] { ed().requestClose(); };
    // The Projects tab is asked for so that b.lwv and Load are on screen.
    ed().view.requestedTab = RightTab::Projects;
    ui->frame(3);
  }
  Editor& ed() { return ui->editor(); }
  // Gives a card's screen centre; a missing id records a failure and returns ImVec2() rather than
  // touching a null node.
  ImVec2 centreOf(int32_t id) {
    const Node* node = ed().graph.findNode(id);
    EXPECT_NE(node, nullptr);
    if (node == nullptr) return ImVec2();
    return ImVec2(ed().view.canvasOrigin.x + node->position.x + node->size.x / 2,
                  ed().view.canvasOrigin.y + node->position.y + node->size.y / 2);
  }
  // Drags a card by (dx, dy) with the mouse.
  void moveCard(int32_t id, float dx, float dy) {
    const ImVec2 from = centreOf(id);
    ui->drag(from, ImVec2(from.x + dx, from.y + dy));
    ui->frame(30);  // the next press is no double click
  }
  bool unsaved() { return ed().graph.hasUnsavedChanges(); }
  // The close question is detected by its Discard button.
  bool asking() { return ui->hasItem("Discard"); }

  TempFolder temp;
  fs::path folder = temp / "bin/projects";
  std::shared_ptr<test::FakeNetwork> net = test::FakeNetwork::create();
  test::FakeWindowActions window;
  std::unique_ptr<test::UiHarness> ui;
};

// Only the file name is shown, with " *" appended while unsaved; an empty path gives a fixed text.
TEST(ProjectField, NamesTheFileAndMarksUnsavedChanges) {
  EXPECT_EQ(projectFieldText("projects/plan.lwv", false), "plan.lwv");
  EXPECT_EQ(projectFieldText("projects/plan.lwv", true), "plan.lwv *");
  EXPECT_EQ(projectFieldText("", false), "No project selected");
}

TEST(UnsavedChanges, AProjectOpenedAtStartUpIsCleanUntilItIsEdited) {
  OpenedProject p;
  const std::string a = (p.folder / "a.lwv").string();
  // The autoloaded file becomes the project path, and opening it leaves no undo step.
  ASSERT_EQ(p.ed().projectPath(), a);
  EXPECT_FALSE(p.unsaved());
  EXPECT_FALSE(p.ed().graph.canUndo());

  p.moveCard(1, 40, 20);
  EXPECT_TRUE(p.unsaved());
  // Hovering the PROJECT field shows the full path and the unsaved hint; two frames let the
  // tooltip appear.
  p.ui->moveMouse(p.ui->itemCenter("##ProjectPathDisplay"));
  p.ui->frame(2);
  const std::string shown = p.ui->frameText();
  EXPECT_NE(shown.find(a), std::string::npos) << shown;
  EXPECT_NE(shown.find("Unsaved changes: Ctrl+S saves them here."), std::string::npos) << shown;

  p.ui->moveMouse(p.centreOf(3));
  p.ui->tapKey(ImGuiKey_S, ImGuiKey_LeftCtrl);
  EXPECT_FALSE(p.unsaved());
  // Node 1's saved position is its place after the move: x 40 + 40 = 80.
  EXPECT_NE(readFile(p.folder / "a.lwv").find("NODE 1 1 \"PC 1\" 80 80"), std::string::npos);

  // Undoing back to what the file holds makes the design clean again.
  p.moveCard(1, 0, 60);
  EXPECT_TRUE(p.unsaved());
  // Undoing back to the saved state is clean, so unsaved is judged against the saved point, not by
  // an empty history.
  p.ui->tapKey(ImGuiKey_Z, ImGuiKey_LeftCtrl);
  EXPECT_FALSE(p.unsaved());
}

TEST(UnsavedChanges, LoadingAnotherProjectIsOneStepThatCtrlZTakesBack) {
  OpenedProject p;
  const std::string a = (p.folder / "a.lwv").string();
  const std::string b = (p.folder / "b.lwv").string();
  p.moveCard(1, 40, 20);

  // b.lwv is selected in the list, then Load replaces the design.
  p.ui->click(p.ui->itemCenter("b.lwv"));
  p.ui->click(p.ui->itemCenter("Load"));
  ASSERT_EQ(p.ed().projectPath(), b);
  ASSERT_EQ(p.ed().graph.nodes().size(), 1u);
  EXPECT_FALSE(p.unsaved());

  // The first Ctrl+Z undoes the whole load: path back to a, three nodes, the move still there and
  // so unsaved. The second undoes the move.
  p.ui->tapKey(ImGuiKey_Z, ImGuiKey_LeftCtrl);
  EXPECT_EQ(p.ed().projectPath(), a);
  ASSERT_EQ(p.ed().graph.nodes().size(), 3u);
  EXPECT_EQ(p.ed().graph.nodes()[0].position.x, 80.0f) << "the move is back";
  EXPECT_TRUE(p.unsaved());
  p.ui->tapKey(ImGuiKey_Z, ImGuiKey_LeftCtrl);
  EXPECT_EQ(p.ed().graph.nodes()[0].position.x, 40.0f);
  EXPECT_FALSE(p.unsaved());

  // Two redos replay the move and then the load, ending clean on b.
  p.ui->tapKey(ImGuiKey_Y, ImGuiKey_LeftCtrl);
  p.ui->tapKey(ImGuiKey_Y, ImGuiKey_LeftCtrl);
  EXPECT_EQ(p.ed().projectPath(), b);
  EXPECT_EQ(p.ed().graph.nodes().size(), 1u);
  EXPECT_FALSE(p.unsaved());
}

// With nothing unsaved, the close button quits at once and no question is shown.
TEST(ClosePrompt, ACleanDesignClosesAtOnce) {
  OpenedProject p;
  p.ui->click(p.ui->itemCenter("##WinClose"));
  EXPECT_TRUE(p.ed().quitRequested());
  EXPECT_FALSE(p.asking());
}

// Each case gives the answer, whether a simulation runs, and whether the window should close and
// the file be written.
TEST(ClosePrompt, UnsavedChangesAskToSaveDiscardOrCancel) {
  const struct {
    const char* answer;  // a button, or "Escape"
    bool live;
    bool quits;
    bool saved;
  } cases[] = {
      {"Cancel", false, false, false}, {"Escape", true, false, false}, {"Discard", false, true, false},
      {"Discard", true, true, false},  {"Save", false, true, true},    {"Save", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.live ? " while LIVE" : ""));
    OpenedProject p;
    p.moveCard(1, 40, 20);
    if (c.live) {
      // Started directly, with the fake network's driver, to check that asking does not stop it.
      ASSERT_TRUE(p.ed().startSimulation());
    }
    p.ui->click(p.ui->itemCenter("##WinClose"));
    p.ui->frame();  // the question appears
    ASSERT_FALSE(p.ed().quitRequested());
    ASSERT_TRUE(p.asking());
    const std::string question = p.ui->frameText();
    EXPECT_NE(question.find("a.lwv has changes that are not saved."), std::string::npos) << question;
    // The warning about stopping the simulation appears only while one runs.
    EXPECT_EQ(question.find("Closing also stops the running simulation.") != std::string::npos, c.live) << question;
    EXPECT_EQ(p.ed().simulation.active(), c.live) << "asking stops nothing";

    if (std::string(c.answer) == "Escape") {
      p.ui->tapKey(ImGuiKey_Escape);
    } else {
      p.ui->click(p.ui->itemCenter(c.answer));
    }
    p.ui->frame();
    EXPECT_EQ(p.ed().quitRequested(), c.quits);
    EXPECT_FALSE(p.asking());
    EXPECT_EQ(p.unsaved(), !c.saved);
    // The file is checked for node 1's moved position to tell whether Save wrote it.
    const bool fileHasTheMove = readFile(p.folder / "a.lwv").find("\"PC 1\" 80 80") != std::string::npos;
    EXPECT_EQ(fileHasTheMove, c.saved);
    // The window manager's close comes the same way as the top bar's.
    if (!c.quits) {
      // When the window stayed open, a second close asks again, so Cancel and Escape leave the
      // question ready to return.
      p.ed().requestClose();
      p.ui->frame(2);
      EXPECT_TRUE(p.asking());
    }
  }
}

TEST(ClosePrompt, ASaveThatFailsKeepsTheWindowOpenAndSaysWhy) {
  OpenedProject p;
  p.moveCard(1, 40, 20);
  // The projects folder becomes a file: a.lwv cannot be written any more.
  fs::rename(p.folder, p.temp / "moved");
  writeFile(p.folder, "not a folder");
  p.ui->click(p.ui->itemCenter("##WinClose"));
  p.ui->frame();
  p.ui->click(p.ui->itemCenter("Save"));
  p.ui->frame(2);  // the question grows to hold the reason
  EXPECT_FALSE(p.ed().quitRequested());
  ASSERT_TRUE(p.asking());
  const std::string question = p.ui->frameText();
  EXPECT_NE(question.find("Save failed"), std::string::npos) << question;
  EXPECT_TRUE(p.unsaved());
  // After a failed save, Discard still closes the window.
  p.ui->click(p.ui->itemCenter("Discard"));
  EXPECT_TRUE(p.ed().quitRequested());
}

}  // namespace
}  // namespace rivulo

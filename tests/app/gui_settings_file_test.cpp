// The window-settings file: read back into a fresh GUI context, written as a
// new file in place of whatever had its name, and not written at all by a
// privileged run in a folder another user controls.
#include "app/gui_settings_file.h"

#include <gtest/gtest.h>
#include <imgui.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>

#include "tests/support/temp_folder.h"
#include "tests/support/ui_harness.h"

namespace rivulo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;
using test::UiHarness;

// Draws a window "Probe" first placed at `firstPos`; returns where it is.
ImVec2 probeWindow(UiHarness& ui, ImVec2 firstPos) {
  ImVec2 pos;
  ui.afterDraw = [&] {
    ImGui::SetNextWindowPos(firstPos, ImGuiCond_FirstUseEver);
    ImGui::Begin("Probe");
    pos = ImGui::GetWindowPos();
    ImGui::End();
  };
  ui.frame(2);
  ui.afterDraw = nullptr;
  return pos;
}

TEST(GuiSettingsFile, RoundTripReplacesALinkInsteadOfWritingThroughIt) {
  TempFolder temp;
  const fs::path settings = temp / "gui.ini";
  test::writeFile(temp / "victim", "precious");
  fs::create_symlink(temp / "victim", settings);
  {
    UiHarness ui;
    ui.frame(0);
    GuiSettingsFile file(settings);
    file.load();  // "precious" is no settings: nothing changes
    EXPECT_EQ(probeWindow(ui, ImVec2(123, 45)).x, 123.0f);
    EXPECT_EQ(file.saveIfWanted(true), "");
  }
  EXPECT_EQ(readFile(temp / "victim"), "precious");
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(settings)));
  EXPECT_NE(readFile(settings).find("[Window][Probe]\nPos=123,45"), std::string::npos) << readFile(settings);

  UiHarness ui;
  ui.frame(0);
  GuiSettingsFile(settings).load();
  const ImVec2 pos = probeWindow(ui, ImVec2(500, 400));
  EXPECT_EQ(pos.x, 123.0f);
  EXPECT_EQ(pos.y, 45.0f);
}

#ifndef _WIN32
TEST(GuiSettingsFile, APrivilegedRunWritesNothingInAnotherUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged run refuses folders it could write";
  TempFolder temp;
  const fs::path folder = temp / "theirs";
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  UiHarness ui;
  ui.frame(0);
  GuiSettingsFile file(folder / "gui.ini");
  probeWindow(ui, ImVec2(10, 10));
  EXPECT_EQ(file.saveIfWanted(true), folder.string() + " belongs to another user");
  EXPECT_EQ(file.saveIfWanted(true), "") << "said once";
  EXPECT_TRUE(fs::is_empty(folder));
}
#endif

}  // namespace
}  // namespace rivulo

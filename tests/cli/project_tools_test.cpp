/*
 * Runs the project command-line tools (check, convert and resolve) on small files in a temporary
 * folder and compares their exit codes and printed text. capture runs a tool against a temporary
 * stream and returns both. The tests cover the load and save lines, conversion to version 3, and
 * quoting of control bytes from a damaged header. On POSIX they also check that the tools write
 * nothing outside the files they are given.
 */
#include "cli/project_tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/graph_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/temp_stream.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace rivulo {
namespace {

using test::readFile;

// Runs a tool with its output going to a temporary stream; returns exit code and text.
template <typename Tool>
std::pair<int, std::string> capture(Tool tool) {
  test::TempStream stream;
  // The tool writes to stream.get(), and the text is read back after it returns.
  const int code = tool(stream.get());
  return {code, stream.text()};
}

TEST(ProjectTools, CheckPrintsTheLoadLinesAndTellsByExitCode) {
  test::TempFolder folder;
  const std::string good = folder.write("good.lwv", "LINKWEAVE 1\nVIEW 0\nNODE 1 1 a 0 0 1 2 3 4 1\n");
  // Direction 9 is neither 0 nor 1, so the wire and the load are refused.
  const std::string bad = folder.write("bad.lwv", "LINKWEAVE 3\nWIRE 1 2 3 9\n");
  EXPECT_EQ(capture([&](std::FILE* s) { return runCheckProject(good, s); }),
            std::make_pair(0, "Loaded project from " + good + "\n"));
  EXPECT_EQ(capture([&](std::FILE* s) { return runCheckProject(bad, s); }),
            std::make_pair(1, std::string("Load failed: invalid wire direction in bad.lwv\n")));
}

TEST(ProjectTools, ConvertWritesVersionThree) {
  test::TempFolder folder;
  // A leading UTF-8 byte-order mark and a version 1 header; the converted file is written as
  // version 3.
  const std::string in = folder.write("old.lwv", "\xEF\xBB\xBFLINKWEAVE 1\nVIEW 1\nNODE 4 5 \"L 4\" 1.5 2 3 4 5 6 0\n");
  const std::string out = folder.file("new.lwv");
  EXPECT_EQ(capture([&](std::FILE* s) { return runConvertProject(in, out, s); }),
            std::make_pair(0, "Loaded project from " + in + "\nSaved project to " + out + "\n"));
  // The values 5000 250 5 10 are inserted before the last node field, and VIEW gains a second
  // value.
  EXPECT_EQ(readFile(out), "LINKWEAVE 3\nVIEW 1 1\nNODE 4 5 \"L 4\" 1.5 2 3 4 5 6 5000 250 5 10 0\n");

  // A refused input writes nothing; a refused output is a failure too.
  const std::string missing = folder.file("missing.lwv");
  // The input cannot be opened, so the output file must not be created.
  EXPECT_EQ(capture([&](std::FILE* s) { return runConvertProject(missing, folder.file("x.lwv"), s); }),
            std::make_pair(1, "Load failed: could not open " + missing + "\n"));
  EXPECT_FALSE(std::filesystem::exists(folder.file("x.lwv")));
  // The output path is the folder itself, so loading succeeds but saving fails with exit code 1.
  const auto [code, text] = capture([&](std::FILE* s) { return runConvertProject(in, folder.path().string(), s); });
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("\nSave failed: "), std::string::npos) << text;
}

// A damaged header is quoted, never played to the terminal.
TEST(ProjectTools, TerminalEscapesInAFileAreShownNotActedOn) {
  test::TempFolder folder;
  // Escape and bell bytes in the header must come back as \x escapes inside the quoted header
  // text.
  const std::string path = folder.write("evil.lwv", "X\x1b[2J\x1b]2;owned-title\x07 3\n");
  EXPECT_EQ(capture([&](std::FILE* s) { return runCheckProject(path, s); }),
            std::make_pair(1, std::string("Load failed: unsupported project format: evil.lwv (header: "
                                          "X\\x1b[2J\\x1b]2;owned-title\\x07 3)\n")));
}

#ifndef _WIN32
// Run as root in a folder another user controls, the tools read the file
// they are given and write nothing else: no projects folder, no probe file
// through a planted link.
TEST(ProjectTools, WriteNothingBesideTheFilesTheyAreGiven) {
  test::TempFolder folder;
  const std::string victim = folder.write("victim", "precious");
  std::filesystem::create_directories(folder / "att/projects");
  // Links named like the probe file and the autoload file point at victim, so any write through
  // them would change its contents.
  std::filesystem::create_symlink(victim, folder / "att/projects/.rivulo-write-check");
  std::filesystem::create_symlink(victim, folder / "att/projects/autoload.txt");
  const std::string design = folder.write("att/design.lwv", test::kWorkedExampleProject);
  std::filesystem::create_directories(folder / "clean");
  // As root, the att tree and clean are handed to uid and gid 65534 so they are not owned by the
  // user running the tools.
  if (::geteuid() == 0) {
    for (const char* owned : {"att", "att/projects", "att/design.lwv", "clean"}) {
      ASSERT_EQ(::chown((folder / owned).c_str(), 65534, 65534), 0) << owned;
    }
  }
  const std::filesystem::path cwd = std::filesystem::current_path();
  // Each tool runs with the working directory first in att, then in clean.
  for (const char* where : {"att", "clean"}) {
    SCOPED_TRACE(where);
    std::filesystem::current_path(folder / where);
    EXPECT_EQ(capture([&](std::FILE* s) { return runResolveProject(design, s); }).first, 0);
    EXPECT_EQ(capture([&](std::FILE* s) { return runCheckProject(design, s); }).first, 0);
    EXPECT_EQ(capture([&](std::FILE* s) { return runConvertProject(design, folder.file("out.lwv"), s); }).first, 0);
    std::filesystem::current_path(cwd);
  }
  // victim keeps its text and no projects folder appears in clean.
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_FALSE(std::filesystem::exists(folder / "clean/projects"));
}
#endif

}  // namespace
}  // namespace rivulo

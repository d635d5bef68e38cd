/*
 * Tests the file helpers. readRegularFile returns a status and reads only regular files up to a
 * byte limit. writeNewFile creates a file only where no name exists yet. replaceFile puts new
 * content at a path while keeping its permissions. untrustedFolderReason says why a folder is
 * refused, and escapeControls shows control and broken bytes as hex escapes. Each test builds its
 * files in a fresh TempFolder. Link tests skip themselves where links cannot be made, and the
 * pipe, fifo, permission and ownership tests are split by platform.
 */
#include "core/file_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/text.h"
#include "tests/support/file_links.h"
#include "tests/support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rivulo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;

TEST(ReadRegularFile, ReadsBoundedRegularFilesOnly) {
  TempFolder folder;
  folder.write("small", "hello");
  folder.write("exact", std::string(64, 'x'));
  folder.write("large", std::string(65, 'x'));
  fs::create_directory(folder / "dir");

  FileRead read = readRegularFile(folder / "small", 64);
  EXPECT_EQ(read.status, FileReadStatus::Ok);
  EXPECT_EQ(read.bytes, "hello");
  // The limit is inclusive: a 64-byte file is read in full at a limit of 64, while 65 bytes give
  // TooLarge with the size reported and no bytes.
  EXPECT_EQ(readRegularFile(folder / "exact", 64).bytes.size(), 64u);
  read = readRegularFile(folder / "large", 64);
  EXPECT_EQ(read.status, FileReadStatus::TooLarge);
  EXPECT_EQ(read.size, 65u);
  EXPECT_TRUE(read.bytes.empty());
  // A folder and a missing path both report CannotOpen, not NotRegular.
  EXPECT_EQ(readRegularFile(folder / "dir", 64).status, FileReadStatus::CannotOpen);
  EXPECT_EQ(readRegularFile(folder / "missing", 64).status, FileReadStatus::CannotOpen);
}

#ifdef _WIN32
TEST(ReadRegularFile, NeverWaitsOnAPipeOrADevice) {
  TempFolder folder;
  // A pipe that nobody ever writes to: a reader that waited would hang here.
  const std::wstring pipeName = L"\\\\.\\pipe\\rivulo-test-" + std::to_wstring(::GetCurrentProcessId());
  // The server end stays open during the read and is closed only afterwards, so the name leads to
  // a live pipe that never delivers data.
  HANDLE pipe = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readRegularFile(fs::path(pipeName), 1 << 20).status, FileReadStatus::NotRegular);
  ::CloseHandle(pipe);
  // The NUL device path is turned away as NotRegular just like the pipe.
  EXPECT_EQ(readRegularFile(fs::path(L"\\\\.\\NUL"), 1 << 20).status, FileReadStatus::NotRegular);
}
#else
TEST(ReadRegularFile, NeverWaitsOnAFifoOrADevice) {
  TempFolder folder;
  // Opening a fifo that has no writer blocks a reader, and /dev/zero never ends, so both must be
  // refused without being read.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder / "zero");
  // A huge sparse file costs nothing to make and must not be read into memory.
  folder.write("sparse", "");
  // 8 << 30 bytes is 8 GiB, far past the 1 MiB limit used below, so TooLarge has to come from the
  // size alone.
  fs::resize_file(folder / "sparse", uintmax_t{8} << 30);
  EXPECT_EQ(readRegularFile(folder / "fifo", 1 << 20).status, FileReadStatus::NotRegular);
  EXPECT_EQ(readRegularFile(folder / "zero", 1 << 20).status, FileReadStatus::NotRegular);
  EXPECT_EQ(readRegularFile(folder / "sparse", 1 << 20).status, FileReadStatus::TooLarge);
}
#endif

TEST(WriteNewFile, NeverWritesOverAFileOrAFolder) {
  TempFolder folder;
  // An existing file and an existing folder both make the write fail with an error text, and
  // neither is changed.
  const std::string victim = folder.write("victim", "precious");
  fs::create_directory(folder / "dir");
  std::string error;
  EXPECT_FALSE(writeNewFile(folder / "victim", "x", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_FALSE(writeNewFile(folder / "dir", "x", error));
  EXPECT_TRUE(fs::is_directory(folder / "dir"));
  // A name that nothing occupies is created with exactly the given bytes.
  EXPECT_TRUE(writeNewFile(folder / "fresh", "new", error)) << error;
  EXPECT_EQ(readFile(folder / "fresh"), "new");
}

TEST(WriteNewFile, NeverWritesThroughALink) {
  TempFolder folder;
  const std::string victim = folder.write("victim", "precious");
  // Skipped where links cannot be made here; kNoLinksHere gives the reason.
  if (!test::makeSymlink(victim, folder / "link")) GTEST_SKIP() << test::kNoLinksHere;
  // A dangling link must not be followed to create the name it points at.
  ASSERT_TRUE(test::makeSymlink(folder / "nowhere", folder / "dangling"));
  std::string error;
  EXPECT_FALSE(writeNewFile(folder / "link", "x", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(writeNewFile(folder / "dangling", "x", error));
  // The target name of the dangling link still does not exist, so nothing was written through it.
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  EXPECT_EQ(readFile(victim), "precious");
}

TEST(ReplaceFile, ReplacesALinkInsteadOfFollowingIt) {
  TempFolder folder;
  const std::string victim = folder.write("victim", "precious");
  if (!test::makeSymlink(victim, folder / "setting")) GTEST_SKIP() << test::kNoLinksHere;
  std::string error;
  // Unlike writeNewFile, replaceFile accepts an existing path; when that path is a link, a regular
  // file takes its place and the link's target keeps its content.
  ASSERT_TRUE(replaceFile(folder / "setting", "mine\n", error)) << error;
  EXPECT_FALSE(fs::is_symlink(folder / "setting"));
  EXPECT_EQ(readFile(folder / "setting"), "mine\n");
  EXPECT_EQ(readFile(victim), "precious");
}

TEST(ReplaceFile, KeepsThePermissionsAndLeavesNothingBehind) {
  TempFolder folder;
  folder.write("setting", "old\n");
  // Windows has one permission bit of its own (read-only), and a read-only
  // file is not replaced at all there.
#ifndef _WIN32
  const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  // The check after the replacement compares the masked mode with exactly these bits.
  fs::permissions(folder / "setting", kept);
#endif
  std::string error;
  ASSERT_TRUE(replaceFile(folder / "setting", "again\n", error)) << error;
  EXPECT_EQ(readFile(folder / "setting"), "again\n");
#ifndef _WIN32
  EXPECT_EQ(fs::status(folder / "setting").permissions() & fs::perms::all, kept);
#endif
  // Only one entry is left in the folder, so no extra file, such as a temporary copy, remains
  // after the replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

#ifndef _WIN32
TEST(UntrustedFolder, APrivilegedRunRefusesFoldersOthersControl) {
  TempFolder folder;
  fs::create_directories(folder / "mine");
  fs::create_directories(folder / "theirs");
  fs::create_directories(folder / "shared");
  fs::permissions(folder / "mine", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(folder / "shared", fs::perms::all);
  // An effective uid of 0 is root.
  if (::geteuid() != 0) {
    // An unprivileged run can only write where it may anyway.
    EXPECT_EQ(untrustedFolderReason(folder / "shared"), "");
    GTEST_SKIP() << "the refusals apply to root; this run is not root";
  }
  // Gives the folder to another uid; chown of this kind needs root, which the check above ensures.
  ASSERT_EQ(::chown((folder / "theirs").c_str(), 65534, 65534), 0);
  EXPECT_EQ(untrustedFolderReason(folder / "mine"), "");
  // A reason is the folder path followed by a fixed phrase; an empty string means the folder is
  // accepted.
  EXPECT_EQ(untrustedFolderReason(folder / "theirs"), (folder / "theirs").string() + " belongs to another user");
  EXPECT_EQ(untrustedFolderReason(folder / "shared"), (folder / "shared").string() + " can be written by other users");
}
#endif

TEST(EscapeControls, ShowsControlsAndBrokenBytesKeepsText) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Printable ASCII and well-formed UTF-8 pass unchanged. Each control byte, DEL, C1 control
  // encoded in UTF-8, stray continuation byte, cut sequence, overlong form and surrogate becomes
  // lowercase \xNN escapes, one per byte.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"X\x1b[2J\x1b]2;owned-title\x07 3", "X\\x1b[2J\\x1b]2;owned-title\\x07 3"},
      {"tab\there\nline", "tab\\x09here\\x0aline"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"},  // UTF-8 stays
      {"c1 \xC2\x9B"
       "31m",
       "c1 \\xc2\\x9b31m"},  // U+009B
      {"raw \x9b\x80 bytes", "raw \\x9b\\x80 bytes"},
      {"cut \xE2\x9C", "cut \\xe2\\x9c"},
      {"overlong \xC0\xAF", "overlong \\xc0\\xaf"},
      {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  // The expected text is streamed on failure so that the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(escapeControls(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace rivulo

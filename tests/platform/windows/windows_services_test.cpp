// Where the program finds itself and its data folder, and how its file
// dialogs are set up.
#include "platform/windows/windows_services.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/file_path.h"
#include "platform/windows/common_dialogs.h"

namespace rivulo {
namespace {

// The path comes back as UTF-8 text and must be absolute and end in the test runner's own file
// name, so it names the running binary rather than a folder or a relative path.
TEST(WindowsServices, TheProgramPathIsThisProgram) {
  const std::filesystem::path self = pathFromUtf8(executablePath());
  EXPECT_TRUE(self.is_absolute());
  EXPECT_EQ(self.filename(), "test_windows.exe");
}

TEST(WindowsServices, TheDataFolderIsUnderLocalAppData) {
  // 32768 wide characters is the largest value a Windows environment variable can hold, so
  // whatever the variable had before fits and can be put back.
  wchar_t saved[32768] = {};
  // A return of 0 means the variable was unset, and that zero later decides between restoring the
  // saved text and removing the variable again.
  const DWORD had = ::GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 32768);
  ::SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Users\\\u00e9l\u00e8ve\\AppData\\Local");
  // Non-ASCII characters set through the wide API must come back UTF-8 encoded, with the program's
  // projects folder appended below.
  EXPECT_EQ(dataProjectsDirectory(), "C:\\Users\\\xC3\xA9l\xC3\xA8ve\\AppData\\Local\\Rivulo\\projects");
  ::SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  // With the variable removed there is no data folder, and the answer is an empty string.
  EXPECT_EQ(dataProjectsDirectory(), "");
  ::SetEnvironmentVariableW(L"LOCALAPPDATA", had > 0 ? saved : nullptr);
}

TEST(CommonDialogs, FilterAndFlags) {
  const std::wstring filter = projectFilterList();
  // Each label and pattern ends in its own NUL, and the literal's implicit terminator supplies the
  // extra NUL that closes the list.
  constexpr wchar_t kExpected[] = L"Linkweave Projects (*.lwv)\0*.lwv\0All Files (*.*)\0*.*\0";
  // Dropping one from the array size leaves out only the literal's implicit terminator, so the
  // compared string holds every explicit NUL.
  EXPECT_EQ(filter, std::wstring(kExpected, std::size(kExpected) - 1));
  // c_str guarantees one more NUL past size(), which together with the last explicit NUL gives the
  // double NUL that ends the list.
  EXPECT_EQ(filter.c_str()[filter.size()], L'\0') << "ends in two NULs";
  const DWORD common = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // The save dialog asks before overwriting and the open dialog needs an existing file; both keep
  // the current directory unchanged.
  EXPECT_EQ(projectDialogFlags(true), common | OFN_OVERWRITEPROMPT);
  EXPECT_EQ(projectDialogFlags(false), common | OFN_FILEMUSTEXIST);
}

}  // namespace
}  // namespace rivulo

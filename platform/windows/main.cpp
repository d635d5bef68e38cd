// rivulo.exe: the visual network editor, its project tools and its headless
// runner, for Windows.
#include <windows.h>
// The headers that build on windows.h.
#include <shellapi.h>
#include <timeapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/editor.h"
#include "app/startup_options.h"
#include "cli/project_tools.h"
#include "core/text.h"
#include "platform/windows/console.h"
#include "platform/windows/desktop.h"
#include "platform/windows/headless_run.h"
#include "platform/windows/wide_text.h"

namespace {

// The command line as UTF-8 words: paths in any script reach the program whole.
std::vector<std::string> utf8Arguments() {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return words;
  for (int i = 0; i < count; ++i) words.push_back(rivulo::utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return words;
}

// A finer system timer for the program's life: held packets are released on
// time to the millisecond rather than to the default 15.6 ms tick.
struct FineTimer {
  FineTimer() { ::timeBeginPeriod(1); }
  ~FineTimer() { ::timeEndPeriod(1); }
};

int run() {
  const std::vector<std::string> words = utf8Arguments();
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  const rivulo::CommandLine cl = rivulo::parseCommandLine(static_cast<int>(words.size()), argv.data());

  const bool windowed = cl.error.empty() && !cl.help && !cl.version && cl.checkProject.empty() &&
                        cl.convertIn.empty() && cl.resolveProject.empty() && cl.headlessProject.empty();
  if (!windowed) rivulo::useParentConsole();
  if (const auto answer = rivulo::answerWithoutWork(cl, stdout, stderr)) return *answer;
  if (!cl.checkProject.empty()) return rivulo::runCheckProject(cl.checkProject, stdout);
  if (!cl.convertIn.empty()) return rivulo::runConvertProject(cl.convertIn, cl.convertOut, stdout);
  if (!cl.resolveProject.empty()) return rivulo::runResolveProject(cl.resolveProject, stdout);
  FineTimer timer;
  if (!cl.headlessProject.empty()) return rivulo::runHeadless(cl);
  return rivulo::runDesktop(cl, [&cl](rivulo::Editor& editor) { rivulo::applyStartupOptions(editor, cl); });
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Libraries loaded by name come from the system folder only, never from
  // the working directory or PATH. WinDivert.dll is loaded by its full path.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
  // An error that escapes everything still unwinds: the engine's stop sends
  // held packets on the way out.
  try {
    return run();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "rivulo: %s\n", rivulo::escapeControls(failure.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "rivulo: stopped after an unknown error\n");
  }
  return 1;
}

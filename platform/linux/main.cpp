// rivulo: the visual network editor, its project tools and its headless runner.
#include <cstdio>

#include "app/command_line.h"
#include "app/editor.h"
#include "app/startup_options.h"
#include "cli/project_tools.h"
#include "core/text.h"
#include "platform/linux/desktop.h"
#include "platform/linux/headless_run.h"

namespace {

int run(int argc, char** argv) {
  const rivulo::CommandLine cl = rivulo::parseCommandLine(argc, argv);
  if (const auto answer = rivulo::answerWithoutWork(cl, stdout, stderr)) return *answer;
  if (!cl.checkProject.empty()) return rivulo::runCheckProject(cl.checkProject, stdout);
  if (!cl.convertIn.empty()) return rivulo::runConvertProject(cl.convertIn, cl.convertOut, stdout);
  if (!cl.resolveProject.empty()) return rivulo::runResolveProject(cl.resolveProject, stdout);
  if (!cl.headlessProject.empty()) return rivulo::runHeadless(cl);
  return rivulo::runDesktop(cl, [&cl](rivulo::Editor& editor) { rivulo::applyStartupOptions(editor, cl); });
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

#include "platform/windows/headless_run.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/headless_pipeline.h"
#include "platform/windows/windivert_driver.h"

namespace rivulo {

namespace {

std::atomic<bool> gStopRequested{false};
std::atomic<bool> gStopped{false};

// Runs on a thread of its own. For a closing console Windows ends the
// process once the handler returns: it waits (a few seconds at most) for
// the stop to send the held packets first.
BOOL WINAPI onConsoleEvent(DWORD event) {
  gStopRequested = true;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    for (int i = 0; i < 400 && !gStopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return TRUE;
}

}  // namespace

int runHeadless(const CommandLine& cl) {
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  // Every conditioned packet waits for our threads: above-normal priority
  // keeps a busy machine from adding its time slices to their delays.
  ::SetPriorityClass(::GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS);
  HeadlessOptions options;
  options.projectPath = cl.headlessProject;
  options.filter = cl.filter;
  options.scope = scopeFromCommandLine(cl);
  options.seconds = cl.seconds;
  const int code = runHeadlessPipeline(options, makeWinDivertDriverFactory(), stdout, gStopRequested);
  gStopped = true;
  return code;
}

}  // namespace rivulo

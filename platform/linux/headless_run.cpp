#include "platform/linux/headless_run.h"

#include <signal.h>

#include <atomic>
#include <cstdio>

#include "cli/headless_pipeline.h"
#include "platform/linux/nfqueue_driver.h"

namespace rivulo {

namespace {

std::atomic<bool> gSignalled{false};

void onSignal(int) { gSignalled = true; }

}  // namespace

int runHeadless(const CommandLine& cl) {
  // Our own handlers first: the driver then leaves these signals to us, and a
  // signal ends the run through a proper stop (flush, rule removal).
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  // The packet threads' priority and timer precision are the driver's
  // (NfqueueDriver::prepareThread), as in the window.
  HeadlessOptions options;
  options.projectPath = cl.headlessProject;
  options.filter = cl.filter;
  options.scope = scopeFromCommandLine(cl);
  options.seconds = cl.seconds;
  return runHeadlessPipeline(options, makeNfqueueDriverFactory(), stdout, gSignalled);
}

}  // namespace rivulo

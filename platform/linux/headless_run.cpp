#include "platform/linux/headless_run.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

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
  // Every conditioned packet waits for our threads: on a busy machine a
  // plain-priority capture or release thread waits for a time slice of its
  // own, which shows as milliseconds of extra delay. The engine's threads
  // inherit this (a privileged run only; ignored otherwise).
  setpriority(PRIO_PROCESS, 0, -10);
  // Release times are kept to the microsecond; the default 50 us of timer
  // slack would be added to every delayed packet.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  HeadlessOptions options;
  options.projectPath = cl.headlessProject;
  options.filter = cl.filter;
  options.scope = scopeFromCommandLine(cl);
  options.seconds = cl.seconds;
  return runHeadlessPipeline(options, makeNfqueueDriverFactory(), stdout, gSignalled);
}

}  // namespace rivulo

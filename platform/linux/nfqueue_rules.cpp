/*
 * Installs and removes the iptables/ip6tables mangle rules that divert packets to an NFQUEUE queue
 * by feeding generated scripts to `iptables-restore --noflush`. The scripts go through runCommand,
 * which spawns the program with the script on stdin and collects its combined output.
 * InstalledRules::install first clears leftovers found by parsing iptables-save output with
 * staleRemovalScript, then commits the IPv4 script and, when it can, the IPv6 one; remove and the
 * destructor run the matching removal scripts. For each family it installs, the removal script is
 * also parked in a memfd in a global slot, so an atexit hook or a SIGINT, SIGTERM or SIGHUP
 * handler can still run it if the owner never does. Slots are armed and disarmed under a mutex,
 * and the handler itself uses only fork, dup2, execve and waitpid.
 */
#include "platform/linux/nfqueue_rules.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

// Handed unchanged to every spawned child, so the restore and save programs see this process's
// environment.
extern char** environ;

namespace rivulo {

namespace {

// Looks a program up in PATH and in the sbin folders a root shell usually
// has (PATH under sudo or `ip netns exec` may lack them).
std::string findProgram(const std::string& name) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream in(path);
    std::string dir;
    while (std::getline(in, dir, ':'))
      if (!dir.empty()) dirs.push_back(dir);
  }
  // The fallback folders come after PATH, so a program found earlier in PATH wins; a folder listed
  // twice is simply checked twice.
  for (const char* d : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) dirs.push_back(d);
  for (const auto& dir : dirs) {
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // An empty result means nothing executable was found; restore turns it into ENOENT and
  // listMangle into an empty listing.
  return {};
}

// --- Emergency removal --------------------------------------------------
// A signal handler can reach nothing but globals, so the removal scripts of
// the rules installed right now are kept here, ready to be fed to
// iptables-restore with only async-signal-safe calls (fork, dup2, execve,
// waitpid). The owning InstalledRules object fills and clears them.
struct EmergencySlot {
  int scriptFd = -1;       // memfd with the removal script
  char program[256] = {};  // full path of iptables-restore / ip6tables-restore
};
EmergencySlot gEmergency[2];  // [0] IPv4, [1] IPv6
std::mutex gEmergencyMutex;   // guards filling/clearing from normal code
// Indexed like kCleanupSignals; an entry is filled only for a signal whose default action was
// replaced.
struct sigaction gPreviousAction[3];
const int kCleanupSignals[3] = {SIGINT, SIGTERM, SIGHUP};
// Read and set only inside armEmergency, which holds gEmergencyMutex, so the hooks are registered
// once.
bool gHooksInstalled = false;

// Runs each armed slot's script once, IPv4 first. It is reached from the atexit hook or a signal
// handler, possibly both in one run.
void runEmergencyRemoval() {
  for (auto& slot : gEmergency) {
    int fd = slot.scriptFd;
    if (fd < 0) continue;
    // Cleared before forking so a second call (a signal followed by atexit) skips this slot
    // instead of running the script again.
    slot.scriptFd = -1;
    pid_t pid = fork();
    if (pid == 0) {
      // The write in armEmergency left the offset at the end of the memfd, and the child's stdin
      // shares that offset, so it must be rewound.
      lseek(fd, 0, SEEK_SET);
      // The duplicate on fd 0 does not carry the memfd's close-on-exec flag, so the script
      // survives execve as stdin.
      dup2(fd, 0);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      char noflush[] = "--noflush";
      char* argv[] = {slot.program, noflush, nullptr};
      // execve takes no PATH search, so program must be the full path stored by armEmergency; an
      // empty or stale path falls through to _exit(127).
      execve(slot.program, argv, environ);
      _exit(127);
    }
    if (pid > 0) {
      int status = 0;
      // Waits for the child so its removal finishes before the process goes on dying; it retries
      // only when interrupted.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    close(fd);
  }
}

// Installed only for signals whose action was the default, so the saved previous action is that
// default.
void emergencySignal(int sig) {
  runEmergencyRemoval();
  // Then let the signal do what it would have done without us.
  for (int i = 0; i < 3; ++i)
    if (kCleanupSignals[i] == sig) sigaction(sig, &gPreviousAction[i], nullptr);
  // The signal stays blocked while this handler runs, so the raised copy is delivered after return
  // and then takes the restored default action, ending the process.
  raise(sig);
}

// Registers the atexit hook and the signal handlers the first time any family is armed.
void installHooksOnce() {
  if (gHooksInstalled) return;
  gHooksInstalled = true;
  // atexit covers exit() and returning from main, not _exit or signals, hence the separate
  // handlers below.
  std::atexit([] { runEmergencyRemoval(); });
  for (int i = 0; i < 3; ++i) {
    struct sigaction current {};
    sigaction(kCleanupSignals[i], nullptr, &current);
    // A program that handles the signal itself (the headless runner, the
    // window's event loop) stops the engine properly; only a signal that would
    // kill us outright needs the emergency removal.
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
    gPreviousAction[i] = current;
    struct sigaction action {};
    action.sa_handler = emergencySignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND puts the default action back on entry, so a second identical signal during the
    // removal kills the process at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(kCleanupSignals[i], &action, nullptr);
  }
}

// family is 0 for IPv4 and 1 for IPv6. When memfd_create or the write fails, the slot keeps its
// previous contents and no emergency removal is armed.
void armEmergency(int family, const std::string& program, const std::string& script) {
  std::lock_guard lock(gEmergencyMutex);
  installHooksOnce();
  auto& slot = gEmergency[family];
  // MFD_CLOEXEC keeps the script from leaking into children spawned by runCommand.
  int fd = memfd_create("rivulo-rules", MFD_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
    close(fd);
    return;
  }
  // snprintf cuts paths longer than 255 bytes and always terminates the buffer.
  std::snprintf(slot.program, sizeof slot.program, "%s", program.c_str());
  slot.scriptFd = fd;
}

// The slot is cleared before the descriptor is closed, so a handler that fires in between never
// uses a closed fd.
void disarmEmergency(int family) {
  std::lock_guard lock(gEmergencyMutex);
  auto& slot = gEmergency[family];
  int fd = slot.scriptFd;
  slot.scriptFd = -1;
  if (fd >= 0) close(fd);
}

const char* restoreProgram(bool ipv6) { return ipv6 ? "ip6tables-restore" : "iptables-restore"; }
const char* saveProgram(bool ipv6) { return ipv6 ? "ip6tables-save" : "iptables-save"; }

// A missing program is reported with exitCode -1 and ENOENT, the same shape runCommand uses for a
// start failure, so restoreError reports NotFound.
CommandResult restore(bool ipv6, const std::string& script) {
  std::string program = findProgram(restoreProgram(ipv6));
  if (program.empty()) {
    CommandResult r;
    r.startErrno = ENOENT;
    return r;
  }
  return runCommand({program, "--noflush"}, script);
}

// Sorts a failed restore into a DriverError kind by looking for well-known substrings in the
// tool's output; the access checks come first, so output containing both kinds of message counts
// as AccessDenied.
DriverError restoreError(const CommandResult& r, const char* what) {
  DriverError e;
  // exitCode -1 means the program never ran, so there is no output to search.
  if (r.exitCode == -1) {
    e.kind = r.startErrno == ENOENT ? DriverErrorKind::NotFound : DriverErrorKind::Other;
    e.code = static_cast<uint32_t>(r.startErrno);
    e.detail = std::string(what) + " could not be started";
    return e;
  }
  const std::string& out = r.output;
  if (out.find("Permission denied") != std::string::npos || out.find("must be root") != std::string::npos ||
      out.find("Operation not permitted") != std::string::npos) {
    e.kind = DriverErrorKind::AccessDenied;
  } else if (out.find("NFQUEUE") != std::string::npos || out.find("No such file") != std::string::npos ||
             out.find("not supported") != std::string::npos || out.find("Protocol not") != std::string::npos ||
             out.find("can't initialize") != std::string::npos || out.find("Couldn't load") != std::string::npos) {
    e.kind = DriverErrorKind::NotFound;
  } else {
    e.kind = DriverErrorKind::Other;
    // Only the unclassified case sets code; the other kinds leave it at DriverError's default.
    e.code = EPROTO;
  }
  e.detail = std::string(what) + ": " + out;
  while (!e.detail.empty() && (e.detail.back() == '\n' || e.detail.back() == ' ')) e.detail.pop_back();
  return e;
}

bool hasOurChains(const std::string& listing) {
  return listing.find(kInboundChain) != std::string::npos || listing.find(kOutboundChain) != std::string::npos;
}

// Returns an empty listing when the save program is missing or fails, which both
// staleRemovalScript and hasOurChains read as "nothing of ours".
std::string listMangle(bool ipv6) {
  std::string program = findProgram(saveProgram(ipv6));
  if (program.empty()) return {};
  CommandResult r = runCommand({program, "-t", "mangle"}, "");
  return r.exitCode == 0 ? r.output : std::string();
}

}  // namespace

// argv[0] must be a full path and argv must not be empty. Returns exitCode -1 with startErrno set
// when the program could not be started, the exit status when it exited, or 128 plus the signal
// number when it was killed.
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input) {
  CommandResult result;
  int in[2], out[2];
  // Both pipes are close-on-exec; the dup2 actions below create the child's 0, 1 and 2 without
  // that flag.
  if (pipe2(in, O_CLOEXEC) != 0) {
    result.startErrno = errno;
    return result;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.startErrno = errno;
    close(in[0]);
    close(in[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // stderr shares stdout's pipe, so output holds both streams interleaved as the child wrote them.
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn, unlike posix_spawnp, does not search PATH, which is why callers resolve paths
  // with findProgram.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // The parent's copies of the child's ends are closed so that read below sees end of file once
  // the child exits.
  close(out[1]);
  if (rc != 0) {
    result.startErrno = rc;
    close(in[1]);
    close(out[0]);
    return result;
  }
  // The scripts are a few hundred bytes, well below a pipe's capacity, so
  // writing all of it before reading cannot deadlock.
  size_t written = 0;
  while (written < input.size()) {
    ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // Closing the write end gives the child end of file on stdin, which it needs in order to finish.
  close(in[1]);
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  if (status == -1) {
    result.exitCode = -1;
    result.startErrno = ECHILD;
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
    // 127 is the status the shell convention and this file's emergency child use when exec fails,
    // so it is reported as a start failure with ENOENT.
    if (result.exitCode == 127) {
      result.exitCode = -1;
      result.startErrno = ENOENT;
    }
  } else {
    result.exitCode = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  return result;
}

// Produces one atomic iptables-restore transaction: it declares both chains, fills them and hooks
// them first in PREROUTING and OUTPUT.
std::string installScript(const RulePlan& plan, bool ipv6) {
  (void)ipv6;  // the same rule text serves both families
  std::ostringstream s;
  // With mark 16 and queue 3 this reads " -m mark ! --mark 16/16 -j NFQUEUE --queue-num 3
  // --queue-bypass": only packets lacking all of the mark's bits are queued.
  const std::string target = " -m mark ! --mark " + std::to_string(plan.mark) + "/" + std::to_string(plan.mark) +
                             " -j NFQUEUE --queue-num " + std::to_string(plan.queueNumber) + " --queue-bypass";
  const std::string proto = plan.protocol.empty() ? std::string() : " -p " + plan.protocol;
  s << "*mangle\n";
  // Both chains are always declared and hooked, even when inbound or outbound is off; a disabled
  // direction's chain stays empty and its packets just return.
  s << ":" << kInboundChain << " - [0:0]\n";
  s << ":" << kOutboundChain << " - [0:0]\n";
  if (plan.inbound) {
    if (!plan.includeLoopback) s << "-A " << kInboundChain << " -i lo -j RETURN\n";
    s << "-A " << kInboundChain << proto << target << "\n";
  }
  if (plan.outbound) {
    if (!plan.includeLoopback) s << "-A " << kOutboundChain << " -o lo -j RETURN\n";
    s << "-A " << kOutboundChain << proto << target << "\n";
  }
  // Inserted at position 1 so the jump comes before any existing rule in those built-in chains.
  s << "-I PREROUTING 1 -j " << kInboundChain << "\n";
  s << "-I OUTPUT 1 -j " << kOutboundChain << "\n";
  s << "COMMIT\n";
  return s.str();
}

// The jumps are deleted before the chains, and each chain is flushed before -X, because iptables
// refuses to delete a chain that is referenced or not empty.
std::string removeScript(const RulePlan&) {
  std::ostringstream s;
  s << "*mangle\n";
  s << "-D PREROUTING -j " << kInboundChain << "\n";
  s << "-D OUTPUT -j " << kOutboundChain << "\n";
  s << "-F " << kInboundChain << "\n-X " << kInboundChain << "\n";
  s << "-F " << kOutboundChain << "\n-X " << kOutboundChain << "\n";
  s << "COMMIT\n";
  return s.str();
}

// Expects iptables-save style lines. Each "-A" line outside our chains that jumps or goes to one
// of them becomes a "-D" line, and each of our chain declarations leads to a flush and a delete.
std::string staleRemovalScript(const std::string& listing) {
  std::istringstream in(listing);
  std::string line;
  std::vector<std::string> deletes, chains;
  while (std::getline(in, line)) {
    if (line.rfind("-A ", 0) == 0) {
      std::istringstream words(line);
      std::string dash, chain;
      words >> dash >> chain;
      // Rules inside our own chains need no deletes; the -F below drops them.
      if (chain == kInboundChain || chain == kOutboundChain) continue;  // flushed below
      // "-A PREROUTING -j RIVULO_IN" becomes "-D PREROUTING -j RIVULO_IN": substr(2) keeps the
      // rest of the line, leading space included.
      if (line.find(std::string("-j ") + kInboundChain) != std::string::npos ||
          line.find(std::string("-j ") + kOutboundChain) != std::string::npos ||
          line.find(std::string("-g ") + kInboundChain) != std::string::npos ||
          line.find(std::string("-g ") + kOutboundChain) != std::string::npos)
        deletes.push_back("-D" + line.substr(2));
    } else if (line.rfind(":", 0) == 0) {
      // For ":RIVULO_IN - [0:0]" the first space is at 10, so substr(1, 9) yields "RIVULO_IN"; a
      // line without a space keeps everything after the colon.
      std::string chain = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1);
      if (chain == kInboundChain || chain == kOutboundChain) chains.push_back(chain);
    }
  }
  // An empty string tells removeStaleRules there is nothing to run for that family.
  if (deletes.empty() && chains.empty()) return {};
  std::ostringstream s;
  s << "*mangle\n";
  for (const auto& d : deletes) s << d << "\n";
  for (const auto& c : chains) s << "-F " << c << "\n";
  // Every chain is flushed before any is deleted, and the references are already gone by then, so
  // each -X finds an empty, unreferenced chain.
  for (const auto& c : chains) s << "-X " << c << "\n";
  s << "COMMIT\n";
  return s.str();
}

// Checks IPv4 then IPv6 and ignores the restore result, so true means leftovers were found, not
// that removing them worked.
bool removeStaleRules() {
  bool found = false;
  for (bool ipv6 : {false, true}) {
    std::string script = staleRemovalScript(listMangle(ipv6));
    if (script.empty()) continue;
    found = true;
    restore(ipv6, script);
  }
  return found;
}

// Returns true when either family's mangle listing contains one of our chain names.
bool ourRulesPresent() { return hasOurChains(listMangle(false)) || hasOurChains(listMangle(true)); }

InstalledRules::~InstalledRules() { remove(); }

// The IPv4 rules must install or nothing is kept. Any IPv6 failure other than access denied leaves
// IPv4 active and returns success with hasIpv6() false.
DriverError InstalledRules::install(const RulePlan& plan) {
  // Drops rules this object installed earlier, then clears those of any other run, so the script's
  // chain declarations start from nothing.
  remove();
  plan_ = plan;
  removeStaleRules();

  CommandResult r4 = restore(false, installScript(plan, false));
  if (r4.exitCode != 0) return restoreError(r4, "iptables-restore");
  v4_ = true;
  // Armed only after the commit succeeds, so the emergency script never tries to delete chains
  // that were not installed.
  armEmergency(0, findProgram(restoreProgram(false)), removeScript(plan));

  // A system without IPv6 netfilter (or with IPv6 disabled) still conditions
  // IPv4; only a permission problem is an error here.
  CommandResult r6 = restore(true, installScript(plan, true));
  if (r6.exitCode == 0) {
    v6_ = true;
    armEmergency(1, findProgram(restoreProgram(true)), removeScript(plan));
  } else {
    DriverError e = restoreError(r6, "ip6tables-restore");
    // A permission failure rolls back the IPv4 rules too, leaving nothing installed.
    if (e.kind == DriverErrorKind::AccessDenied) {
      remove();
      return e;
    }
  }
  return {};
}

void InstalledRules::remove() {
  if (v4_) {
    // Disarmed first so that a signal arriving during removal does not run the same script a
    // second time.
    disarmEmergency(0);
    // If the exact removal fails (say, the chains were changed by hand), a scan of the live tables
    // in both families removes whatever of ours remains.
    if (restore(false, removeScript(plan_)).exitCode != 0) removeStaleRules();
    v4_ = false;
  }
  if (v6_) {
    disarmEmergency(1);
    if (restore(true, removeScript(plan_)).exitCode != 0) removeStaleRules();
    v6_ = false;
  }
}

}  // namespace rivulo

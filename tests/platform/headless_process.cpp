/*
 * Builds small LINKWEAVE project texts, reads the captured totals out of a run's output, lists one
 * chain of a namespace's nft table, and runs the headless program as a child inside a network
 * namespace. Headless forks in its constructor and sends the child's stdout and stderr into a temp
 * file of its own, which output() rereads whole on every call. exited() reaps the child and
 * records its exit code, and waitStarted alternates between reading the output and checking for
 * exit. The destructor kills any child still running, reaps it and deletes the file.
 */
#include "tests/platform/headless_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/run_command.h"

namespace rivulo::test {

namespace fs = std::filesystem;

std::string projectText(const std::vector<Effect>& out, const std::vector<Effect>& in) {
  std::ostringstream s;
  s << "LINKWEAVE 3\nVIEW 1 1\n";
  s << "NODE 1 1 \"PC 1\" 40 60 0 0 0 0 0 0 0 0 1\n";
  s << "NODE 2 0 \"Router 2\" 600 60 0 0 0 0 0 0 0 0 1\n";
  // Ids 1 and 2 are taken by the PC and the Router, so effects start at 3; id and wire are shared
  // by both chains, so the IN chain numbers on after the OUT chain.
  int id = 3, wire = 1;
  std::ostringstream wires;
  auto chain = [&](const std::vector<Effect>& effects, int from, int to, int direction) {
    if (effects.empty()) return;
    int previous = from;
    for (const Effect& e : effects) {
      // Types with no case here, such as 17, write seven zeros and an nth of 0.
      double v[8] = {};  // delay jitter drop limit hold burst dup (nth separately)
      int nth = 0;
      switch (e.type) {
        case 5: v[0] = e.value; break;
        case 6: v[2] = e.value; break;
        case 8: v[3] = e.value; break;
        case 9: v[4] = e.value; break;
        case 10: v[5] = e.value; break;
        case 11: v[6] = e.value; break;
        case 12: nth = static_cast<int>(e.value); break;
        default: break;
      }
      // Effects sit 60 px apart by id (id 3 at x 280), on y 100 for the OUT chain and y 200 for
      // the IN chain.
      s << "NODE " << id << " " << e.type << " \"Effect " << id << "\" " << 100 + 60 * id << " "
        << (direction ? 200 : 100);
      for (int i = 0; i < 7; ++i) s << " " << v[i];
      s << " " << nth << " 1\n";
      // Each effect is wired from the node before it, and the last one to `to`: one OUT effect
      // gives "WIRE 1 1 3 0" and "WIRE 2 3 2 0".
      wires << "WIRE " << wire++ << " " << previous << " " << id << " " << direction << "\n";
      previous = id++;
    }
    wires << "WIRE " << wire++ << " " << previous << " " << to << " " << direction << "\n";
  };
  chain(out, 1, 2, 0);
  chain(in, 2, 1, 1);
  return s.str() + wires.str();
}

CapturedCounts finalCounts(const std::string& output) {
  CapturedCounts c;
  // Only the last "final [" line counts; the CAPTURED text is looked for after it.
  const size_t at = output.rfind("final [");
  if (at == std::string::npos) return c;
  const size_t in = output.find("CAPTURED IN ", at);
  if (in == std::string::npos) return c;
  // found holds only when all four numbers parse.
  c.found = std::sscanf(output.c_str() + in, "CAPTURED IN %llu (%llu bytes)  CAPTURED OUT %llu (%llu bytes)", &c.in,
                        &c.inBytes, &c.out, &c.outBytes) == 4;
  return c;
}

std::string ourChain(const std::string& ns, const std::string& chain) {
  const std::string tables = runCommand("ip netns exec " + ns + " nft list tables").output;
  const size_t at = tables.find("rivulo_");
  if (at == std::string::npos) return "";
  // The table name runs from "rivulo_" to the next space or newline; only the first such table is
  // listed.
  const std::string table = tables.substr(at, tables.find_first_of(" \n", at) - at);
  return runCommand("ip netns exec " + ns + " nft list chain inet " + table + " " + chain).output;
}

Headless::Headless(const std::string& ns, const std::string& project, const std::string& filter, double seconds,
                   const Launch& launch) {
  // The pid plus a static counter keeps paths apart across test processes and across objects in
  // one process.
  outputPath_ = fs::temp_directory_path() /
                ("rivulo-headless-" + std::to_string(getpid()) + "-" + std::to_string(serial_++) + ".out");
  std::vector<std::string> args = {"ip", "netns", "exec", ns};
  args.insert(args.end(), launch.wrapper.begin(), launch.wrapper.end());
  for (const std::string& a : {launch.binary, std::string("--headless"), project, std::string("--filter"), filter})
    args.push_back(a);
  if (seconds > 0) {
    args.push_back("--seconds");
    args.push_back(std::to_string(seconds));
  }
  args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
  pid_ = fork();
  if (pid_ == 0) {
    // Runs only in the child: the file is created or truncated, and both streams go into it.
    int fd = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("ip", argv.data());
    // Reached only when exec fails; the 127 shows up as exitCode().
    _exit(127);
  }
}

Headless::~Headless() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove(outputPath_, ec);
}

std::string Headless::output() const {
  std::ifstream in(outputPath_);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Headless::waitStarted() {
  // 200 rounds of 50 ms bound the wait to about 10 s.
  for (int i = 0; i < 200; ++i) {
    if (output().find("Active simulation started") != std::string::npos) return true;
    if (exited(0)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool Headless::exited(int ms) {
  if (pid_ <= 0) return true;
  for (int waited = 0;; waited += 50) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A death by signal maps to 128 plus its number: SIGKILL (9) gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
      return true;
    }
    // Checked after each try, so exited(0) looks once without sleeping, and the wait rounds up to
    // a multiple of 50 ms.
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void Headless::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

}  // namespace rivulo::test

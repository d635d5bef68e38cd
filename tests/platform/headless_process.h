#pragma once
// `rivulo --headless` as a child process inside a network namespace, and
// the small projects the end-to-end tests give it.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rivulo::test {

// One effect node of a chain: kind and its one value.
struct Effect {
  int type;  // 5 Latency, 6 Drop, 8 Throttle, 9 Hold Gate, 10 Burst, 11 Duplicate, 12 Nth Drop, 17 Block
  double value = 0;
};

// A PC and a Router joined by an OUT chain and an IN chain through the given
// effects (an empty list: no chain of that colour).
std::string projectText(const std::vector<Effect>& out, const std::vector<Effect>& in);

// The captured figures of a run's "final" status line.
struct CapturedCounts {
  bool found = false;
  unsigned long long in = 0, inBytes = 0, out = 0, outBytes = 0;
};
CapturedCounts finalCounts(const std::string& output);

// The rules of one chain of our table in a namespace, as nft lists them.
std::string ourChain(const std::string& ns, const std::string& chain);

// How the program is started inside the namespace: which binary, behind
// which command (e.g. one that drops privileges), with which further
// arguments.
struct Launch {
  std::string binary = RIVULO_BINARY;
  std::vector<std::string> wrapper;
  std::vector<std::string> arguments;
};

// One `rivulo --headless` process inside a namespace; killed if still alive
// when the object goes.
class Headless {
 public:
  Headless(const std::string& ns, const std::string& project, const std::string& filter = "true", double seconds = 0,
           const Launch& launch = {});
  ~Headless();
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  std::string output() const;
  // True once the pipeline runs (bounded wait); false when it exited.
  bool waitStarted();
  // Waits up to `ms` for the process to end; true when it has.
  bool exited(int ms);
  void signal(int sig);
  int exitCode() const { return exitCode_; }

 private:
  static inline int serial_ = 0;
  std::filesystem::path outputPath_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

}  // namespace rivulo::test

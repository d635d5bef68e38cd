/*
 * Runs the resolve tool on a saved design and checks the effect summary it prints. Each test gets
 * its own folder under the system temp directory, named from the random seed and the test name,
 * created in SetUp and removed in TearDown.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/project_tools.h"
#include "tests/support/temp_stream.h"

namespace rivulo {
namespace {

// Returns the printed text and hands the exit code back through code.
std::string runResolve(const std::string& path, int& code) {
  test::TempStream out;
  code = runResolveProject(path, out.get());
  return out.text();
}

class ResolveTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("rivulo-resolve-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ResolveTool, PrintsWhatTheSavedDesignDoesToTraffic) {
  // A PC wired by OUT wires through a 150 ms Latency node to a Router, plus an
  // IN chain with a Throttle of 100 KB/s.
  const std::string path = (dir_ / "design.lwv").string();
  // The last field of each WIRE is its direction: 0 for the outbound 1 -> 2 -> 3 chain and 1 for
  // the inbound 3 -> 4 -> 1 chain; node 4 carries 100 where the other nodes have 1000.
  std::ofstream(path) << "LINKWEAVE 3\n"
                         "VIEW 1 1\n"
                         "NODE 1 1 \"PC 1\" 40 60 120 0 10 1000 5000 250 5 10 1\n"
                         "NODE 2 5 \"Latency 2\" 220 60 150 0 10 1000 5000 250 5 10 1\n"
                         "NODE 3 0 \"Router 3\" 400 60 120 0 10 1000 5000 250 5 10 1\n"
                         "NODE 4 8 \"Throttle 4\" 220 200 120 0 10 100 5000 250 5 10 1\n"
                         "WIRE 1 1 2 0\n"
                         "WIRE 2 2 3 0\n"
                         "WIRE 3 3 4 1\n"
                         "WIRE 4 4 1 1\n";
  int code = -1;
  // Only OUT gets the 150 ms latency and only IN is throttled, with 100 KB/s printed as 100 x 1024
  // = 102400 bytes/s.
  EXPECT_EQ(runResolve(path, code),
            "IN   latency 0ms  hold 0ms  burst 0ms\n"
            "     jitter 0ms  drop 0.0%  dup 0.0%  everyN 0\n"
            "OUT  latency 150ms  hold 0ms  burst 0ms\n"
            "     jitter 0ms  drop 0.0%  dup 0.0%  everyN 0\n"
            "Throttle: IN ON  OUT OFF\n"
            "Block:    IN OFF  OUT OFF\n"
            "Throttle rate: IN 102400  OUT 0 bytes/s\n"
            "Ping timeout: 2650 ms\n");
  EXPECT_EQ(code, 0);
}

TEST_F(ResolveTool, ALoadFailurePrintsItsLogLineAndFails) {
  const std::string missing = (dir_ / "missing.lwv").string();
  int code = -1;
  // A path that does not exist in the fresh folder.
  const std::string text = runResolve(missing, code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(text.rfind("Load failed: ", 0), 0u) << text;
  EXPECT_NE(text.find("missing.lwv"), std::string::npos) << text;
  EXPECT_EQ(text.find("latency"), std::string::npos) << "nothing resolved from a file that did not load";
}

}  // namespace
}  // namespace rivulo

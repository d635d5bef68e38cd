/*
 * Runs the headless pipeline on its own thread against a fake network and a worked-example design
 * in a temporary folder. The test then changes the design file underneath it and polls the
 * pipeline's output for the expected lines. start() launches runHeadlessPipeline with a 30-second
 * run and the shared stop flag. A test ends the run by setting stop and joining, and the
 * destructor does the same, so a failed assertion never leaves a joinable thread to be destroyed.
 */
#include "cli/headless_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/fake_packet_driver.h"
#include "tests/support/graph_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/temp_stream.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace rivulo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HeadlessPipeline : public ::testing::Test {
 protected:
  ~HeadlessPipeline() override {
    stop = true;
    if (run.joinable()) run.join();
  }
  void start() {
    HeadlessOptions options;
    options.projectPath = design;
    options.seconds = 30;
    // options is copied into the lambda, and the thread stores the pipeline's exit code in the
    // atomic exitCode for reading after join.
    run = std::thread([this, options] { exitCode = runHeadlessPipeline(options, net->factory(), out.get(), stop); });
  }
  // Waits until the output holds `text`.
  bool waitFor(const std::string& text) {
    // Polls every 20 ms for up to 5 s; false means the text never appeared.
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
      if (out.text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  test::TempFolder folder;
  std::string design = folder.write("design.lwv", test::kWorkedExampleProject);
  std::shared_ptr<test::FakeNetwork> net = test::FakeNetwork::create();
  test::TempStream out;  // the pipeline's output
  std::atomic<bool> stop{false};
  std::atomic<int> exitCode{-1};
  std::thread run;
};

#ifndef _WIN32
// The watched design may vanish, come back, or be swapped for something
// that is no project at all; the run keeps its effects and says so.
TEST_F(HeadlessPipeline, TheWatchedFileMayVanishOrTurnIntoAnythingWithoutHarm) {
  start();
  ASSERT_TRUE(waitFor("Active simulation started on " + design));

  fs::remove(design);
  EXPECT_TRUE(waitFor(design + " was removed; the last design stays in force until the file is back."));
  folder.write("design.lwv", test::kWorkedExampleProject);
  EXPECT_TRUE(waitFor("Reloaded " + design));

  fs::remove(design);
  // A FIFO at the design path must be refused as not a regular file rather than opened.
  ASSERT_EQ(::mkfifo(design.c_str(), 0600), 0);
  EXPECT_TRUE(waitFor("Load failed: not a regular file: " + design + " (keeping the effects in force)"));

  fs::remove(design);
  folder.write("design.lwv", "");
  // 8 << 30 bytes is 8 GiB, so the load is expected to stop at the size check.
  fs::resize_file(design, uintmax_t{8} << 30);  // sparse: costs nothing on disk
  EXPECT_TRUE(waitFor("Load failed: project file is too large: " + design));

  fs::remove(design);
  // A link to /dev/zero is refused in the same way as the FIFO.
  fs::create_symlink("/dev/zero", design);
  EXPECT_TRUE(waitFor("Load failed: not a regular file: " + design + " (keeping the effects in force)"));
  EXPECT_EQ(net->opens().size(), 1u);  // never restarted, never stopped

  stop = true;
  run.join();
  // Setting the stop flag ends the run with code 0 and the stop line printed.
  EXPECT_EQ(exitCode, 0);
  EXPECT_NE(out.text().find("Simulation stopped. Held packets were flushed."), std::string::npos);
}
#endif

}  // namespace
}  // namespace rivulo

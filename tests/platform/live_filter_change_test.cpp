// A FILTER changed while LIVE, on real packets: the simulation (engine and
// NFQUEUE driver) runs in a child process that has moved into a test
// namespace, delaying everything A sends by 200 ms under the filter "true";
// the parent pings B from A, switches the filter to UDP, and pings again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/nfqueue_driver.h"
#include "simulation/simulation.h"
#include "tests/platform/namespace_pair.h"

namespace rivulo {
namespace {

using test::NamespacePair;
using test::parsePing;

constexpr uint32_t kDelayMs = 200;

bool writeByte(int fd, char c) { return ::write(fd, &c, 1) == 1; }

// The child: LIVE in namespace `ns`. On 'U' it waits until a packet is held,
// chooses UDP and reports the outcome ('O' in force, 'N' not) and whether a
// packet was held then ('H' / '-'); it stops when `commandFd` closes.
[[noreturn]] void runSimulation(const std::string& ns, int replyFd, int commandFd) {
  int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0) _exit(3);
  Simulation simulation([] { return std::make_unique<NfqueueDriver>(); }, {});
  ActiveEffects effects;
  effects.outbound.latencyMs = kDelayMs;
  if (!simulation.start(effects)) {
    writeByte(replyFd, 'E');
    _exit(2);
  }
  writeByte(replyFd, 'R');
  char command = 0;
  while (::read(commandFd, &command, 1) == 1) {
    if (command != 'U') continue;
    bool held = false;
    for (int i = 0; i < 300 && !held; ++i) {  // at most 3 s
      held = simulation.engine().stats().heldQueue > 0;
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    simulation.setFilterChoice({FilterMode::Udp, ""});
    const bool inForce =
        simulation.reopen() == Simulation::Reopen::Reopened && simulation.engine().stats().filter == "udp";
    writeByte(replyFd, inForce ? 'O' : 'N');
    writeByte(replyFd, held ? 'H' : '-');
  }
  simulation.stop();
  _exit(0);
}

class LiveFilterChange : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = test::namespaceSkipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    net_ = std::make_unique<NamespacePair>();
    ASSERT_TRUE(net_->ok()) << net_->error();
    int reply[2], command[2];
    ASSERT_EQ(pipe2(reply, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(command, O_CLOEXEC), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::close(reply[0]);
      ::close(command[1]);
      runSimulation(net_->a(), reply[1], command[0]);
    }
    ::close(reply[1]);
    ::close(command[0]);
    replyFd_ = reply[0];
    commandFd_ = command[1];
    ASSERT_EQ(readByte(), 'R') << "the simulation did not start in " << net_->a();
  }
  void TearDown() override {
    if (commandFd_ >= 0) ::close(commandFd_);
    if (replyFd_ >= 0) ::close(replyFd_);
    if (pid_ <= 0) return;
    // A clean stop sends what is held and removes the rules; bounded.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      ::usleep(100000);
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  char readByte() {
    char c = 0;
    return ::read(replyFd_, &c, 1) == 1 ? c : 0;
  }
  test::PingStats ping(int count) {
    return parsePing(
        net_->in(net_->a(), "ping -c " + std::to_string(count) + " -i 0.2 -W 2 " + std::string(NamespacePair::kAddrB))
            .output);
  }

  std::unique_ptr<NamespacePair> net_;
  pid_t pid_ = -1;
  int replyFd_ = -1;
  int commandFd_ = -1;
};

TEST_F(LiveFilterChange, TrafficTheNewFilterNoLongerMatchesIsNoLongerDelayed) {
  const test::PingStats before = ping(3);
  EXPECT_EQ(before.received, 3);
  EXPECT_GT(before.minMs, kDelayMs - 5.0) << "ICMP is delayed under \"true\"";

  // An echo request on its way (held) when UDP is chosen is sent at once.
  test::PingStats inFlight;
  std::thread pinger([&] { inFlight = ping(1); });
  ASSERT_TRUE(writeByte(commandFd_, 'U'));
  const char outcome = readByte();
  const char held = readByte();
  pinger.join();
  EXPECT_EQ(outcome, 'O');
  EXPECT_EQ(held, 'H');
  EXPECT_EQ(inFlight.received, 1);
  EXPECT_LT(inFlight.maxMs, kDelayMs - 20.0) << "the held request left with the flush";

  const test::PingStats after = ping(3);
  EXPECT_EQ(after.received, 3);
  EXPECT_LT(after.maxMs, 50.0) << "ICMP is no longer delayed under \"udp\"";
}

}  // namespace
}  // namespace rivulo

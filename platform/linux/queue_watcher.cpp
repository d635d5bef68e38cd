/*
 * Forks a watcher process that, once the owning process dies, lets the packets left in its
 * netfilter queues through. start maps an anonymous shared block of atomics, opens a pipe and
 * forks. The parent keeps the pipe's write end and records each taken id with noteId, while the
 * child blocks reading the pipe. A farewell byte from stop makes the child exit untouched. End of
 * file instead starts the rescue: flush the rules, accept each queue up to the highest id known,
 * remove the table, then exit.
 */
#include "platform/linux/queue_watcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <linux/netlink.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/linux/netlink_io.h"
#include "platform/linux/verdict_batch.h"

namespace rivulo {

namespace {

// How long the watcher keeps accepting stragglers after a crash, and how
// long a quiet socket means that nothing more is coming.
constexpr int kRescueRounds = 40;
// With these values the rescue lasts at most 40 × 25 ms, about one second, and ends sooner after
// three rounds, about 75 ms, in which no queued packet turned up.
constexpr int kRoundMs = 25;
constexpr int kQuietRounds = 3;

// Closes every descriptor but the three given ones (sorted ascending).
void closeAllBut(int a, int b, int c) {
  // Sorting lets the kept descriptors split the range into gaps that are closed in turn; negative
  // ones are skipped, so fewer than three may be kept.
  int keep[3] = {a, b, c};
  std::sort(keep, keep + 3);
  unsigned first = 0;
  for (int fd : keep) {
    if (fd < 0) continue;
    const unsigned upto = static_cast<unsigned>(fd);
    // Closes the gap below this kept descriptor; when close_range fails, each descriptor in the
    // gap is closed one by one.
    if (upto > first && syscall(SYS_close_range, first, upto - 1, 0) != 0) {
      for (unsigned i = first; i < upto; ++i) ::close(static_cast<int>(i));
    }
    first = upto + 1;
  }
  // Everything above the highest kept descriptor; the fallback loop reaches only 4096 descriptors
  // past it.
  if (syscall(SYS_close_range, first, ~0U, 0) != 0) {
    for (unsigned i = first; i < first + 4096; ++i) ::close(static_cast<int>(i));
  }
}

// Wraparound order: true when id is less than 2^31 ahead of than, e.g. id 1 is after 0xFFFFFFFF,
// since 1 − 0xFFFFFFFF wraps to 2.
bool idAfter(uint32_t id, uint32_t than) { return static_cast<int32_t>(id - than) > 0; }

}  // namespace

QueueWatcher::~QueueWatcher() { stop(); }

bool QueueWatcher::start(int queueFd, const uint16_t (&queues)[kQueues], int tableFd,
                         const std::vector<char>& rulesFlush, const std::vector<char>& tableRemoval) {
  stop();
  // MAP_SHARED keeps one block that both processes see after the fork, so noteId's stores reach
  // the child; placement new builds the atomics in it.
  void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  shared_ = new (memory) Shared{};
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::munmap(memory, sizeof(Shared));
    shared_ = nullptr;
    return false;
  }
  // All the child will touch, made before the fork.
  const std::vector<char> flush = rulesFlush;
  const std::vector<char> removal = tableRemoval;
  const Batches batches{flush.data(), flush.size(), removal.data(), removal.size()};
  // Allocated before the fork because the child must not allocate; it fits a 64 KiB packet plus
  // room for netlink headers.
  std::vector<char> buffer(0xffff + 4096);
  uint16_t queueNumbers[kQueues];
  for (int q = 0; q < kQueues; ++q) queueNumbers[q] = queues[q];
  const pid_t pid = ::fork();
  if (pid == 0) {
    // run never returns, so the child never reaches the code below.
    run(pipeFds[0], queueFd, queueNumbers, tableFd, batches, shared_, buffer.data(), buffer.size());
  }
  ::close(pipeFds[0]);
  if (pid < 0) {
    ::close(pipeFds[1]);
    ::munmap(memory, sizeof(Shared));
    shared_ = nullptr;
    return false;
  }
  pid_ = pid;
  // Holding the write end keeps the child blocked; its closing, by stop or by the death of this
  // process, is the signal.
  farewell_.reset(pipeFds[1]);
  return true;
}

void QueueWatcher::noteId(int index, uint32_t id) {
  if (shared_ == nullptr) return;
  // The id is stored before seen is released, so a watcher that acquires seen as true also sees an
  // id stored before it.
  shared_->lastId[index].store(id, std::memory_order_relaxed);
  shared_->seen[index].store(true, std::memory_order_release);
}

void QueueWatcher::stop() {
  if (pid_ > 0) {
    const char bye = 'q';
    // The 'q' makes the child exit at once, without flushing rules or giving verdicts.
    if (::write(farewell_.get(), &bye, 1) != 1) {
      // It is gone already; waitpid below reaps it.
    }
    farewell_.reset();
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  farewell_.reset();
  if (shared_ != nullptr) {
    shared_->~Shared();
    ::munmap(shared_, sizeof(Shared));
    shared_ = nullptr;
  }
}

void QueueWatcher::run(int pipeFd, int queueFd, const uint16_t* queues, int tableFd, const Batches& batches,
                       Shared* shared, char* buffer, size_t bufferSize) {
  // A terminal's Ctrl+C reaches the whole process group: the watcher must
  // outlive the program it watches, not die with it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaction(sig, &ignore, nullptr);
  prctl(PR_SET_NAME, "rivulo-watcher", 0, 0, 0);
  // This also closes the child's copy of the pipe's write end, so the read ends only when the
  // parent's copy is closed.
  closeAllBut(pipeFd, queueFd, tableFd);

  for (;;) {
    char c = 0;
    const ssize_t n = ::read(pipeFd, &c, 1);
    if (n == 1 && c == 'q') _exit(0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file: the program died
  }

  // No new packet is queued once our rules are gone; the chains stay, as
  // removing a hook would make the kernel drop every waiting packet.
  sendToKernel(tableFd, batches.flush, batches.flushLength);

  // Snapshot of what the parent recorded; from here on only this copy is raised.
  bool seen[kQueues];
  uint32_t lastId[kQueues];
  for (int q = 0; q < kQueues; ++q) {
    seen[q] = shared->seen[q].load(std::memory_order_acquire);
    lastId[q] = shared->lastId[q].load(std::memory_order_relaxed);
  }
  int quiet = 0;
  for (int round = 0; round < kRescueRounds && quiet < kQuietRounds; ++round) {
    // Packets queued but never read: their ids raise the verdict's bound.
    bool found = false;
    // Drains the socket without blocking; EINTR and ENOBUFS retry the receive.
    for (;;) {
      const ssize_t got = ::recv(queueFd, buffer, bufferSize, MSG_DONTWAIT);
      if (got < 0 && (errno == EINTR || errno == ENOBUFS)) continue;
      if (got <= 0) break;
      int left = static_cast<int>(got);
      for (auto* nlh = reinterpret_cast<nlmsghdr*>(buffer); mnl_nlmsg_ok(nlh, left); nlh = mnl_nlmsg_next(nlh, &left)) {
        if (nlh->nlmsg_type != ((NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET)) continue;
        if (nlh->nlmsg_len < NLMSG_LENGTH(sizeof(nfgenmsg))) continue;
        const auto* nfg = static_cast<const nfgenmsg*>(mnl_nlmsg_get_payload(nlh));
        const uint16_t queue = ntohs(nfg->res_id);
        int index = -1;
        for (int q = 0; q < kQueues; ++q)
          if (queue == queues[q]) index = q;
        if (index < 0) continue;
        forEachAttribute(nlh, sizeof(nfgenmsg), [&](const nlattr* attr) {
          if (mnl_attr_get_type(attr) != NFQA_PACKET_HDR) return;
          if (mnl_attr_get_payload_len(attr) < sizeof(nfqnl_msg_packet_hdr)) return;
          const auto* header = static_cast<const nfqnl_msg_packet_hdr*>(mnl_attr_get_payload(attr));
          const uint32_t id = ntohl(header->packet_id);
          // Keeps the newest id by wraparound order, so a straggler older than the parent's last
          // id leaves the bound unchanged.
          if (!seen[index] || idAfter(id, lastId[index])) lastId[index] = id;
          seen[index] = true;
          found = true;
        });
      }
    }
    for (int q = 0; q < kQueues; ++q) {
      if (!seen[q]) continue;
      char message[kVerdictMessageBytes];
      // One batch verdict per queue accepts every waiting packet up to lastId; resending it each
      // round releases packets found in later rounds.
      sendToKernel(queueFd, message, putVerdict(message, VerdictReach::UpTo, queues[q], lastId[q], NF_ACCEPT));
    }
    // Any packet found resets the count; three empty rounds in a row end the rescue.
    quiet = found ? 0 : quiet + 1;
    pollfd p{queueFd, POLLIN, 0};
    ::poll(&p, 1, kRoundMs);
  }
  // The table, with its hooks, goes only after the last verdicts.
  sendToKernel(tableFd, batches.removal, batches.removalLength);
  _exit(0);
}

}  // namespace rivulo

#pragma once
// A small process that outlives a crash of ours just long enough to let the
// packets waiting in our kernel queues through.
//
// When the process that reads a queue dies, the kernel drops every packet
// still queued: arriving packets held for a delay would be lost with it. The
// watcher is forked at start and shares the queue socket and the table's
// socket; it sleeps on a pipe whose only writer is us. End of file without a
// farewell means we died: it deletes our rules (no new packet is queued),
// gives one batch ACCEPT verdict per queue up to the last packet id we saw or
// it finds waiting, deletes the table and exits. (Deleting the table first
// would not do: the kernel drops all queued packets when a hook goes.) A
// clean stop says farewell and reaps it.
//
// After the fork the watcher only makes system calls on memory prepared
// beforehand: the forking process may have other threads holding locks.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace rivulo {

class QueueWatcher {
 public:
  static constexpr int kQueues = 4;

  QueueWatcher() = default;
  ~QueueWatcher();
  QueueWatcher(const QueueWatcher&) = delete;
  QueueWatcher& operator=(const QueueWatcher&) = delete;

  // Forks the watcher. `rulesFlush` and `tableRemoval` are the batches that
  // delete our rules and our table, sent on `tableFd`. False when it could
  // not be started (we then run without it).
  bool start(int queueFd, const uint16_t (&queues)[kQueues], int tableFd, const std::vector<char>& rulesFlush,
             const std::vector<char>& tableRemoval);
  // The newest packet id taken from queue `index`.
  void noteId(int index, uint32_t id);
  // A clean end: the watcher exits without touching anything; it is reaped.
  void stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  struct Shared {
    std::atomic<uint32_t> lastId[kQueues];
    std::atomic<bool> seen[kQueues];
  };
  static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

  struct Batches {
    const char* flush;
    size_t flushLength;
    const char* removal;
    size_t removalLength;
  };
  [[noreturn]] static void run(int pipeFd, int queueFd, const uint16_t* queues, int tableFd, const Batches& batches,
                               Shared* shared, char* buffer, size_t bufferSize);

  pid_t pid_ = -1;
  UniqueFd farewell_;  // the pipe's write end
  Shared* shared_ = nullptr;
};

}  // namespace rivulo

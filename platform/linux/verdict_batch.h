#pragma once
// Verdicts for queued packets, collected and sent as few netlink messages as
// the kernel's rules allow. A batch verdict answers every packet of a queue
// up to an id; it may stand for a run of equal verdicts only when no other
// packet of that queue waits for an answer, which the caller knows and says
// per queue when the messages are built. Plain data: no socket here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace rivulo {

// Room for one verdict message as putVerdict writes it.
inline constexpr size_t kVerdictMessageBytes = 64;

enum class VerdictReach {
  One,   // the packet of that id
  UpTo,  // every packet of the queue up to that id
};

// Writes a verdict message for `queue` at `at` (kVerdictMessageBytes of
// room) and returns its length, padded as netlink messages follow each
// other. No allocation: the crash watcher calls it in a forked child.
size_t putVerdict(char* at, VerdictReach reach, uint16_t queue, uint32_t id, int verdict);

class VerdictBatch {
 public:
  struct Entry {
    uint16_t queue = 0;
    uint32_t id = 0;
    int verdict = 0;  // NF_ACCEPT, NF_DROP
  };

  void add(uint16_t queue, uint32_t id, int verdict) { entries_.push_back({queue, id, verdict}); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  // How many of the collected verdicts answer packets of `queue`.
  size_t countFor(uint16_t queue) const;
  const std::vector<Entry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

  // The messages, appended to `out`. For a queue where `whole(queue)` is
  // true (every packet of it that waits is answered here) runs of equal
  // verdicts, in id order, become one batch verdict each; every other
  // verdict is a message of its own. Reorders the collected verdicts.
  void build(const std::function<bool(uint16_t queue)>& whole, std::vector<char>& out);

 private:
  std::vector<Entry> entries_;
};

}  // namespace rivulo

#include "platform/linux/verdict_batch.h"

#include <libmnl/libmnl.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_queue.h>
// The library header declares its own copies of some kernel structures.
#include <libnetfilter_queue/libnetfilter_queue.h>

#include <algorithm>

namespace rivulo {

size_t putVerdict(char* at, VerdictReach reach, uint16_t queue, uint32_t id, int verdict) {
  // A netlink header, the nfgenmsg and one attribute.
  nlmsghdr* nlh = nfq_nlmsg_put(at, reach == VerdictReach::UpTo ? NFQNL_MSG_VERDICT_BATCH : NFQNL_MSG_VERDICT, queue);
  nfq_nlmsg_verdict_put(nlh, static_cast<int>(id), verdict);
  return NLMSG_ALIGN(nlh->nlmsg_len);
}

namespace {

void append(std::vector<char>& out, VerdictReach reach, const VerdictBatch::Entry& e) {
  char buf[kVerdictMessageBytes];
  const size_t length = putVerdict(buf, reach, e.queue, e.id, e.verdict);
  out.insert(out.end(), buf, buf + length);
}

// Ids of a queue wrap around; within the packets that wait they are ordered.
bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

size_t VerdictBatch::countFor(uint16_t queue) const {
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [queue](const Entry& e) { return e.queue == queue; }));
}

void VerdictBatch::build(const std::function<bool(uint16_t)>& whole, std::vector<char>& out) {
  // By queue, and within a queue by id: the order of answers does not
  // matter to the kernel, and runs of equal verdicts become neighbours.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.queue != b.queue ? a.queue < b.queue : before(a.id, b.id); });
  for (size_t begin = 0; begin < entries_.size();) {
    size_t end = begin;
    while (end < entries_.size() && entries_[end].queue == entries_[begin].queue) ++end;
    const bool collapse = whole(entries_[begin].queue);
    for (size_t i = begin; i < end; ++i) {
      if (!collapse) {
        append(out, VerdictReach::One, entries_[i]);
      } else if (i + 1 == end || entries_[i + 1].verdict != entries_[i].verdict) {
        append(out, VerdictReach::UpTo, entries_[i]);
      }
    }
    begin = end;
  }
}

}  // namespace rivulo

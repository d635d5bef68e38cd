// The verdict messages a batch becomes, decoded again; no root needed.
#include "platform/linux/verdict_batch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_queue.h>

#include <string>
#include <vector>

#include "platform/linux/netlink_io.h"

namespace rivulo {
namespace {

// One message as "queue kind id verdict", kind "one" or "upto".
std::vector<std::string> decode(std::vector<char> bytes) {
  // Each netlink message adds one line per NFQA_VERDICT_HDR attribute it carries, so a message
  // without one adds nothing. The walk stops as soon as mnl_nlmsg_ok rejects what is left, for
  // example a message cut short.
  std::vector<std::string> out;
  int left = static_cast<int>(bytes.size());
  for (auto* nlh = reinterpret_cast<nlmsghdr*>(bytes.data()); mnl_nlmsg_ok(nlh, left);
       nlh = mnl_nlmsg_next(nlh, &left)) {
    // The low byte of nlmsg_type is the queue message type and the high byte is the nfnetlink
    // subsystem, which must be the queue one.
    const int type = nlh->nlmsg_type & 0xff;
    EXPECT_EQ(nlh->nlmsg_type >> 8, NFNL_SUBSYS_QUEUE);
    const auto* nfg = static_cast<const nfgenmsg*>(mnl_nlmsg_get_payload(nlh));
    // Attributes begin after the nfgenmsg header. Its res_id holds the queue number in network
    // byte order, and so do the id and verdict read below.
    forEachAttribute(nlh, sizeof(nfgenmsg), [&](const nlattr* attr) {
      if (mnl_attr_get_type(attr) != NFQA_VERDICT_HDR) return;
      const auto* v = static_cast<const nfqnl_msg_verdict_hdr*>(mnl_attr_get_payload(attr));
      out.push_back(std::to_string(ntohs(nfg->res_id)) + (type == NFQNL_MSG_VERDICT_BATCH ? " upto " : " one ") +
                    std::to_string(ntohl(v->id)) + (ntohl(v->verdict) == NF_ACCEPT ? " accept" : " drop"));
    });
  }
  return out;
}

TEST(VerdictBatch, RunsOfEqualAnswersCollapseOnlyWhereEveryWaitingPacketIsAnswered) {
  struct Case {
    const char* name;
    std::vector<VerdictBatch::Entry> entries;
    std::vector<uint16_t> whole;  // queues whose every waiting packet is in the batch
    std::vector<std::string> expected;
  };
  // In the third case the sorted ids are 10 drop, 11 accept, 12 drop and 13 drop, which make three
  // runs, each sent as a batch up to its last id. In the last case 0xfffffffe and 0xffffffff sort
  // before 1, so one batch up to 1 covers all three.
  const Case cases[] = {
      {"a stream of passing packets is one message",
       {{7, 10, NF_ACCEPT}, {7, 11, NF_ACCEPT}, {7, 12, NF_ACCEPT}},
       {7},
       {"7 upto 12 accept"}},
      {"another packet waits: every answer stands alone",
       {{7, 10, NF_DROP}, {7, 11, NF_DROP}},
       {},
       {"7 one 10 drop", "7 one 11 drop"}},
      {"answers given out of order are put in id order before runs are formed",
       {{7, 12, NF_DROP}, {7, 10, NF_DROP}, {7, 11, NF_ACCEPT}, {7, 13, NF_DROP}},
       {7},
       {"7 upto 10 drop", "7 upto 11 accept", "7 upto 13 drop"}},
      {"each queue decides for itself",
       {{8, 5, NF_ACCEPT}, {7, 20, NF_ACCEPT}, {8, 6, NF_ACCEPT}, {7, 21, NF_ACCEPT}},
       {8},
       {"7 one 20 accept", "7 one 21 accept", "8 upto 6 accept"}},
      {"ids that wrapped around stay in order",
       {{7, 1, NF_ACCEPT}, {7, 0xfffffffe, NF_ACCEPT}, {7, 0xffffffff, NF_ACCEPT}},
       {7},
       {"7 upto 1 accept"}},
  };
  for (const Case& c : cases) {
    // A fresh batch for each case, so no entries carry over from the one before.
    VerdictBatch batch;
    for (const auto& e : c.entries) batch.add(e.queue, e.id, e.verdict);
    std::vector<char> bytes;
    // The predicate treats a queue as whole only when it is listed in c.whole. In the fourth case,
    // queue 7 is not listed and gets single verdicts, while queue 8 is batched.
    batch.build(
        [&](uint16_t queue) {
          for (uint16_t q : c.whole)
            if (q == queue) return true;
          return false;
        },
        bytes);
    EXPECT_EQ(decode(bytes), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace rivulo

// The table we ask nftables for, and the netlink batches that carry it,
// decoded again with libnftnl; no root needed. Only one of the two queue
// verdict forms can run on a given kernel, so both are checked here.
#include "platform/linux/nft_plan.h"

#include <gtest/gtest.h>
#include <libmnl/libmnl.h>
#include <libnftnl/expr.h>
#include <libnftnl/rule.h>
#include <libnftnl/table.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/xt_NFQUEUE.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace rivulo {
namespace {

QueueSelection selection() {
  QueueSelection s;
  s.tcpQueue = 7311;
  s.otherQueue = 7312;
  s.mark = 0x10000000;
  return s;
}

NftRule queueTo(uint16_t queue, int proto) {
  NftRule r;
  r.l4proto = proto;
  r.verdict = RuleVerdict::Queue;
  r.queue = queue;
  return r;
}

TEST(NftPlan, RulesFollowTheSelection) {
  NftRule skipLoOut;
  skipLoOut.outInterface = "lo";
  NftRule skipOurs;
  skipOurs.markBits = 0x10000000;

  NftTablePlan all = queueTablePlan("rivulo_1_2", selection());
  EXPECT_EQ(all.name, "rivulo_1_2");
  ASSERT_EQ(all.chains.size(), 2u);
  // Arriving packets after routing: those passing through are not this machine's.
  EXPECT_EQ(all.chains[0].hook, NetHook::Input);
  EXPECT_EQ(all.chains[1].hook, NetHook::Output);
  EXPECT_EQ(all.chains[1].priority, -150);
  EXPECT_EQ(all.chains[0].rules[0].inInterface, "lo");
  EXPECT_EQ(all.chains[1].rules, (std::vector<NftRule>{skipLoOut, skipOurs, queueTo(7311, 6), queueTo(7312, -1)}));

  QueueSelection udpOut = selection();
  udpOut.l4proto = 17;
  udpOut.inbound = false;
  udpOut.includeLoopback = true;
  NftTablePlan narrow = queueTablePlan("t", udpOut);
  ASSERT_EQ(narrow.chains.size(), 1u);
  EXPECT_EQ(narrow.chains[0].hook, NetHook::Output);
  EXPECT_EQ(narrow.chains[0].rules, (std::vector<NftRule>{skipOurs, queueTo(7312, 17)}));

  QueueSelection tcpIn = selection();
  tcpIn.l4proto = 6;
  tcpIn.outbound = false;
  NftTablePlan tcp = queueTablePlan("t", tcpIn);
  ASSERT_EQ(tcp.chains.size(), 1u);
  EXPECT_EQ(tcp.chains[0].hook, NetHook::Input);
  EXPECT_EQ(tcp.chains[0].rules.back(), queueTo(7311, 6));
}

NftRule queueVia(uint16_t queue, int proto, const std::string& in, const std::string& out) {
  NftRule r = queueTo(queue, proto);
  r.inInterface = in;
  r.outInterface = out;
  return r;
}

// Routed devices: one forward chain whose rules tell the devices' two
// directions apart by the interface they are on; this machine's chains only
// when its own traffic is wanted too.
TEST(NftPlan, RoutedDevicesAreTakenOnTheForwardPath) {
  NftRule skipOurs;
  skipOurs.markBits = 0x10000000;
  struct Case {
    const char* what;
    bool local;
    bool inbound, outbound;
    int l4proto;
    std::vector<NetHook> hooks;
    std::vector<NftRule> forwardRules;
  };
  const Case cases[] = {
      {"routed devices",
       false,
       true,
       true,
       -1,
       {NetHook::Forward},
       {skipOurs, queueVia(7311, 6, "wlan0", ""), queueVia(7312, -1, "wlan0", ""), queueVia(7311, 6, "", "wlan0"),
        queueVia(7312, -1, "", "wlan0")}},
      {"both",
       true,
       true,
       true,
       -1,
       {NetHook::Input, NetHook::Output, NetHook::Forward},
       {skipOurs, queueVia(7311, 6, "wlan0", ""), queueVia(7312, -1, "wlan0", ""), queueVia(7311, 6, "", "wlan0"),
        queueVia(7312, -1, "", "wlan0")}},
      {"what the devices send, UDP only",
       false,
       false,
       true,
       17,
       {NetHook::Forward},
       {skipOurs, queueVia(7312, 17, "wlan0", "")}},
      {"what the devices receive, TCP only",
       false,
       true,
       false,
       6,
       {NetHook::Forward},
       {skipOurs, queueVia(7311, 6, "", "wlan0")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueSelection s = selection();
    s.localTraffic = c.local;
    s.routedInterface = "wlan0";
    s.inbound = c.inbound;
    s.outbound = c.outbound;
    s.l4proto = c.l4proto;
    const NftTablePlan plan = queueTablePlan("t", s);
    std::vector<NetHook> hooks;
    for (const NftChain& chain : plan.chains) hooks.push_back(chain.hook);
    EXPECT_EQ(hooks, c.hooks);
    const NftChain& forward = plan.chains.back();
    EXPECT_EQ(forward.priority, -150);
    EXPECT_EQ(forward.rules, c.forwardRules);
  }
}

// One message of a batch, as the kernel would read it.
struct Message {
  uint16_t type = 0;  // NFT_MSG_* (subsystem stripped) or the batch markers
  uint16_t flags = 0;
  std::vector<char> bytes;
};

std::vector<Message> split(const std::vector<char>& batch) {
  std::vector<Message> out;
  int left = static_cast<int>(batch.size());
  for (auto* nlh = reinterpret_cast<nlmsghdr*>(const_cast<char*>(batch.data())); mnl_nlmsg_ok(nlh, left);
       nlh = mnl_nlmsg_next(nlh, &left)) {
    const char* p = reinterpret_cast<const char*>(nlh);
    const uint16_t type = nlh->nlmsg_type == NFNL_MSG_BATCH_BEGIN || nlh->nlmsg_type == NFNL_MSG_BATCH_END
                              ? nlh->nlmsg_type
                              : static_cast<uint16_t>(nlh->nlmsg_type & 0xff);
    out.push_back({type, nlh->nlmsg_flags, std::vector<char>(p, p + nlh->nlmsg_len)});
  }
  EXPECT_EQ(left, 0) << "trailing bytes";
  return out;
}

// "name" of each expression, and the queue it sends to, if any.
struct Decoded {
  std::vector<std::string> expressions;
  int queue = -1;
  bool bypass = false;
};

Decoded decodeRule(const Message& m) {
  Decoded d;
  std::unique_ptr<nftnl_rule, decltype(&nftnl_rule_free)> rule(nftnl_rule_alloc(), nftnl_rule_free);
  auto* nlh = reinterpret_cast<const nlmsghdr*>(m.bytes.data());
  EXPECT_GE(nftnl_rule_nlmsg_parse(nlh, rule.get()), 0);
  nftnl_expr_foreach(
      rule.get(),
      [](nftnl_expr* e, void* data) {
        auto* d = static_cast<Decoded*>(data);
        const std::string name = nftnl_expr_get_str(e, NFTNL_EXPR_NAME);
        d->expressions.push_back(name);
        if (name == "queue") {
          d->queue = nftnl_expr_get_u16(e, NFTNL_EXPR_QUEUE_NUM);
          d->bypass = nftnl_expr_get_u16(e, NFTNL_EXPR_QUEUE_FLAGS) & NFT_QUEUE_FLAG_BYPASS;
        } else if (name == "target") {
          EXPECT_STREQ(nftnl_expr_get_str(e, NFTNL_EXPR_TG_NAME), "NFQUEUE");
          EXPECT_EQ(nftnl_expr_get_u32(e, NFTNL_EXPR_TG_REV), 3u);
          uint32_t length = 0;
          const void* info = nftnl_expr_get(e, NFTNL_EXPR_TG_INFO, &length);
          xt_NFQ_info_v3 v3{};
          EXPECT_GE(length, sizeof v3);
          if (length >= sizeof v3) std::memcpy(&v3, info, sizeof v3);
          d->queue = v3.queuenum;
          d->bypass = v3.flags & NFQ_FLAG_BYPASS;
          EXPECT_EQ(v3.queues_total, 1);
        }
        return 0;
      },
      &d);
  return d;
}

TEST(NftPlan, InstallBatchCarriesTheTableInOneTransaction) {
  const NftTablePlan plan = queueTablePlan("rivulo_42_7", selection());
  for (QueueTarget target : {QueueTarget::Native, QueueTarget::Compat}) {
    for (bool owned : {true, false}) {
      SCOPED_TRACE(std::string(target == QueueTarget::Native ? "native" : "compat") + (owned ? " owned" : ""));
      const std::vector<char> batch = installBatch(plan, target, owned, 100);
      const std::vector<Message> messages = split(batch);
      // begin, table, 2 × (chain + 4 rules), end
      ASSERT_EQ(messages.size(), 13u);
      EXPECT_EQ(messages.front().type, NFNL_MSG_BATCH_BEGIN);
      EXPECT_EQ(messages.back().type, NFNL_MSG_BATCH_END);
      EXPECT_EQ(acknowledgedMessages(batch), 11u);

      ASSERT_EQ(messages[1].type, NFT_MSG_NEWTABLE);
      EXPECT_TRUE(messages[1].flags & NLM_F_EXCL) << "never adopt a table that exists";
      std::unique_ptr<nftnl_table, decltype(&nftnl_table_free)> table(nftnl_table_alloc(), nftnl_table_free);
      ASSERT_GE(nftnl_table_nlmsg_parse(reinterpret_cast<const nlmsghdr*>(messages[1].bytes.data()), table.get()), 0);
      EXPECT_STREQ(nftnl_table_get_str(table.get(), NFTNL_TABLE_NAME), "rivulo_42_7");
      EXPECT_EQ(nftnl_table_get_u32(table.get(), NFTNL_TABLE_FLAGS), owned ? uint32_t{NFT_TABLE_F_OWNER} : 0u);

      EXPECT_EQ(messages[2].type, NFT_MSG_NEWCHAIN);
      EXPECT_EQ(messages[7].type, NFT_MSG_NEWCHAIN);
      const std::string verdict = target == QueueTarget::Native ? "queue" : "target";
      // Leaving chain: lo, our mark, TCP queue, the rest.
      const Decoded lo = decodeRule(messages[8]);
      EXPECT_EQ(lo.expressions, (std::vector<std::string>{"meta", "cmp", "counter", "immediate"}));
      const Decoded mark = decodeRule(messages[9]);
      EXPECT_EQ(mark.expressions, (std::vector<std::string>{"meta", "bitwise", "cmp", "counter", "immediate"}));
      const Decoded tcp = decodeRule(messages[10]);
      EXPECT_EQ(tcp.expressions, (std::vector<std::string>{"meta", "cmp", "counter", verdict}));
      EXPECT_EQ(tcp.queue, 7311);
      EXPECT_TRUE(tcp.bypass) << "traffic must flow while nobody reads the queue";
      const Decoded rest = decodeRule(messages[11]);
      EXPECT_EQ(rest.expressions, (std::vector<std::string>{"counter", verdict}));
      EXPECT_EQ(rest.queue, 7312);
      EXPECT_TRUE(rest.bypass);
    }
  }
}

TEST(NftPlan, RemoveBatchDeletesTheWholeTable) {
  const std::vector<Message> messages = split(removeBatch("rivulo_42_7", 5));
  ASSERT_EQ(messages.size(), 3u);
  ASSERT_EQ(messages[1].type, NFT_MSG_DELTABLE);
  std::unique_ptr<nftnl_table, decltype(&nftnl_table_free)> table(nftnl_table_alloc(), nftnl_table_free);
  ASSERT_GE(nftnl_table_nlmsg_parse(reinterpret_cast<const nlmsghdr*>(messages[1].bytes.data()), table.get()), 0);
  EXPECT_STREQ(nftnl_table_get_str(table.get(), NFTNL_TABLE_NAME), "rivulo_42_7");
  EXPECT_EQ(nftnl_table_get_u32(table.get(), NFTNL_TABLE_FAMILY), uint32_t{NFPROTO_INET});
}

}  // namespace
}  // namespace rivulo

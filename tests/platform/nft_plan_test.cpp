// The table we ask nftables for, and the netlink batches that carry it,
// decoded again with libnftnl; no root needed. Only one of the two queue
// verdict forms can run on a given kernel, so both are checked here.
#include "platform/linux/nft_plan.h"

#include <gtest/gtest.h>
#include <libmnl/libmnl.h>
#include <libnftnl/expr.h>
#include <libnftnl/object.h>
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

// Fixed queue numbers for each direction (kArriving, kSent) and each protocol class, plus the
// mark, so every expected rule below can name its queue: in each direction TCP goes to one queue
// and everything else to the next.
QueueSelection selection() {
  QueueSelection s;
  s.tcpQueue[kArriving] = 7313;
  s.otherQueue[kArriving] = 7314;
  s.tcpQueue[kSent] = 7311;
  s.otherQueue[kSent] = 7312;
  s.mark = 0x10000000;
  return s;
}

// Expected rule that queues one protocol; proto -1 is the catch-all that follows the TCP rule, so
// queueTo(7314, -1) reads as "everything else to 7314".
NftRule queueTo(uint16_t queue, int proto) {
  NftRule r;
  r.l4proto = proto;
  r.verdict = RuleVerdict::Queue;
  r.queue = queue;
  return r;
}

// Expected jump into a direction chain; an empty interface name leaves that side unmatched, which
// the forward-chain cases use to tell the devices' two directions apart by input or output
// interface alone.
NftRule jumpTo(const char* chain, const std::string& in = "", const std::string& out = "") {
  NftRule r;
  r.inInterface = in;
  r.outInterface = out;
  r.verdict = RuleVerdict::Jump;
  r.target = chain;
  return r;
}

// Expected rule for a direction that is only counted: it names that direction's counter object
// from kPassedCounter and accepts; proto stays -1 (no protocol match) unless the filter narrows
// it, as the TCP-only case does with 6.
NftRule countedPass(int direction, int proto = -1) {
  NftRule r;
  r.l4proto = proto;
  r.counter = kPassedCounter[direction];
  r.verdict = RuleVerdict::Accept;
  return r;
}

// Points into plan.chains, so the result is only valid while the plan lives; nullptr when no chain
// has that name, which the tests use to check that a chain is absent.
const NftChain* findChain(const NftTablePlan& plan, const std::string& name) {
  for (const NftChain& chain : plan.chains)
    if (chain.name == name) return &chain;
  return nullptr;
}

// Base (hooked) chains in plan order, so comparing against a vector also pins the order in which
// the hooks are listed.
std::vector<std::string> hookedChains(const NftTablePlan& plan) {
  std::vector<std::string> names;
  for (const NftChain& chain : plan.chains)
    if (chain.base) names.push_back(chain.name);
  return names;
}

// The hooks hand each direction to a chain of its own; only that chain's
// rules say whether the direction is queued or only counted.
TEST(NftPlan, RulesFollowTheSelection) {
  // Rules with only a match and no verdict set stand for the hook chains' skip rules; the
  // install-batch test below decodes such a rule with a return verdict, so skipped packets leave
  // the hook chain before its jump.
  NftRule skipLoIn;
  skipLoIn.inInterface = "lo";
  NftRule skipLoOut;
  skipLoOut.outInterface = "lo";
  NftRule skipOurs;
  skipOurs.markBits = 0x10000000;

  // With the selection as built above, both directions are hooked, loopback is skipped and every
  // protocol is queued; one named counter exists for each direction.
  NftTablePlan all = queueTablePlan("rivulo_1_2", selection());
  EXPECT_EQ(all.name, "rivulo_1_2");
  EXPECT_EQ(all.counters, (std::vector<std::string>{"passed_inbound", "passed_outbound"}));
  EXPECT_EQ(hookedChains(all), (std::vector<std::string>{"arriving", "leaving"}));
  const NftChain* arriving = findChain(all, "arriving");
  const NftChain* leaving = findChain(all, "leaving");
  ASSERT_TRUE(arriving && leaving);
  // Arriving packets after routing: those passing through are not this machine's.
  EXPECT_EQ(arriving->hook, NetHook::Input);
  EXPECT_EQ(leaving->hook, NetHook::Output);
  EXPECT_EQ(leaving->priority, -150);
  // Skip rules come before the jump, so loopback and marked packets return before reaching the
  // direction chain.
  EXPECT_EQ(arriving->rules, (std::vector<NftRule>{skipLoIn, skipOurs, jumpTo("inbound")}));
  EXPECT_EQ(leaving->rules, (std::vector<NftRule>{skipLoOut, skipOurs, jumpTo("outbound")}));
  ASSERT_TRUE(findChain(all, "inbound") && findChain(all, "outbound"));
  EXPECT_FALSE(findChain(all, "outbound")->base);
  // The TCP rule (6) is first, so TCP reaches its own queue and only what is left falls through to
  // the catch-all queue 7314.
  EXPECT_EQ(findChain(all, "inbound")->rules, (std::vector<NftRule>{queueTo(7313, 6), queueTo(7314, -1)}));
  EXPECT_EQ(findChain(all, "outbound")->rules, (std::vector<NftRule>{queueTo(7311, 6), queueTo(7312, -1)}));

  // UDP only, outbound only, loopback kept: the arriving hook and the inbound chain disappear,
  // only the outbound counter remains, the lo skip rule is dropped, and a single rule sends
  // protocol 17 to the "other" queue 7312 rather than the TCP one.
  QueueSelection udpOut = selection();
  udpOut.l4proto = 17;
  udpOut.inbound = false;
  udpOut.includeLoopback = true;
  NftTablePlan narrow = queueTablePlan("t", udpOut);
  EXPECT_EQ(hookedChains(narrow), std::vector<std::string>{"leaving"});
  EXPECT_EQ(narrow.counters, std::vector<std::string>{"passed_outbound"});
  EXPECT_EQ(findChain(narrow, "inbound"), nullptr);
  EXPECT_EQ(findChain(narrow, "leaving")->rules, (std::vector<NftRule>{skipOurs, jumpTo("outbound")}));
  EXPECT_EQ(findChain(narrow, "outbound")->rules, std::vector<NftRule>{queueTo(7312, 17)});

  // Narrowing the filter to TCP leaves only the TCP queue rule; no catch-all follows it.
  QueueSelection tcpIn = selection();
  tcpIn.l4proto = 6;
  tcpIn.outbound = false;
  NftTablePlan tcp = queueTablePlan("t", tcpIn);
  EXPECT_EQ(hookedChains(tcp), std::vector<std::string>{"arriving"});
  EXPECT_EQ(findChain(tcp, "inbound")->rules, std::vector<NftRule>{queueTo(7313, 6)});
}

// A direction that needs no conditioning is counted and let pass, with the
// filter's protocol still selecting what counts; without counter objects
// it is queued as before.
TEST(NftPlan, DirectionsWithoutEffectsAreOnlyCounted) {
  // passIn and passOut feed s.pass for each direction; counters toggles passedCounters, which
  // decides whether counter objects exist at all.
  struct Case {
    const char* what;
    int l4proto;
    bool passIn, passOut;
    bool counters;
    std::vector<NftRule> inbound, outbound;
  };
  // The "no counter objects" case asks for both directions to pass, yet both are still queued:
  // passing needs a counter to count into.
  const Case cases[] = {
      {"both counted", -1, true, true, true, {countedPass(kArriving)}, {countedPass(kSent)}},
      {"leaving queued", -1, true, false, true, {countedPass(kArriving)}, {queueTo(7311, 6), queueTo(7312, -1)}},
      {"TCP only, arriving queued", 6, false, true, true, {queueTo(7313, 6)}, {countedPass(kSent, 6)}},
      {"no counter objects",
       -1,
       true,
       true,
       false,
       {queueTo(7313, 6), queueTo(7314, -1)},
       {queueTo(7311, 6), queueTo(7312, -1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueSelection s = selection();
    s.l4proto = c.l4proto;
    s.pass[kArriving] = c.passIn;
    s.pass[kSent] = c.passOut;
    s.passedCounters = c.counters;
    const NftTablePlan plan = queueTablePlan("t", s);
    EXPECT_EQ(findChain(plan, "inbound")->rules, c.inbound);
    EXPECT_EQ(findChain(plan, "outbound")->rules, c.outbound);
    // directionRules must yield exactly the plan's outbound chain rules, since the live-replace
    // test below builds a chain from it alone.
    EXPECT_EQ(directionRules(s, kSent), c.outbound);
    // The counter list is empty exactly when passedCounters is false.
    EXPECT_EQ(plan.counters.empty(), !c.counters);
  }
}

// Routed devices: one forward chain that tells the devices' two directions
// apart by the interface they are on and hands them to the same direction
// chains as this machine's own; this machine's hooks only when its own
// traffic is wanted too.
TEST(NftPlan, RoutedDevicesAreTakenOnTheForwardPath) {
  NftRule skipOurs;
  skipOurs.markBits = 0x10000000;
  // local feeds localTraffic; hooked lists the base chains expected in order, the forward chain
  // always last.
  struct Case {
    const char* what;
    bool local;
    bool inbound, outbound;
    std::vector<std::string> hooked;
    std::vector<NftRule> forwardRules;
  };
  // Packets entering on wlan0 are what the devices send, so they jump to outbound; packets leaving
  // on wlan0 are what they receive, so they jump to inbound. The mark skip rule still comes first.
  const Case cases[] = {
      {"routed devices",
       false,
       true,
       true,
       {"forwarded"},
       {skipOurs, jumpTo("outbound", "wlan0", ""), jumpTo("inbound", "", "wlan0")}},
      {"both",
       true,
       true,
       true,
       {"arriving", "leaving", "forwarded"},
       {skipOurs, jumpTo("outbound", "wlan0", ""), jumpTo("inbound", "", "wlan0")}},
      {"what the devices send", false, false, true, {"forwarded"}, {skipOurs, jumpTo("outbound", "wlan0", "")}},
      {"what the devices receive", false, true, false, {"forwarded"}, {skipOurs, jumpTo("inbound", "", "wlan0")}},
  };
  // Each case routes through wlan0 and varies only localTraffic and the two directions.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueSelection s = selection();
    s.localTraffic = c.local;
    s.routedInterface = "wlan0";
    s.inbound = c.inbound;
    s.outbound = c.outbound;
    const NftTablePlan plan = queueTablePlan("t", s);
    EXPECT_EQ(hookedChains(plan), c.hooked);
    const NftChain* forward = findChain(plan, "forwarded");
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->hook, NetHook::Forward);
    EXPECT_EQ(forward->priority, -150);
    EXPECT_EQ(forward->rules, c.forwardRules);
    // A direction chain exists only for a wanted direction, whether it is reached from the forward
    // chain or from this machine's hooks.
    EXPECT_EQ(findChain(plan, "inbound") != nullptr, c.inbound);
    EXPECT_EQ(findChain(plan, "outbound") != nullptr, c.outbound);
  }
}

// One message of a batch, as the kernel would read it.
struct Message {
  // Batch markers keep their full type; every other type is masked to its low byte, the NFT_MSG_*
  // command.
  uint16_t type = 0;  // NFT_MSG_* (subsystem stripped) or the batch markers
  uint16_t flags = 0;
  std::vector<char> bytes;
};

// Walks the batch with libmnl's message iteration and copies each message whole, by its nlmsg_len;
// left counts the bytes not yet walked, so a non-zero remainder means a partial message at the
// end.
std::vector<Message> split(const std::vector<char>& batch) {
  std::vector<Message> out;
  int left = static_cast<int>(batch.size());
  for (auto* nlh = reinterpret_cast<nlmsghdr*>(const_cast<char*>(batch.data())); mnl_nlmsg_ok(nlh, left);
       nlh = mnl_nlmsg_next(nlh, &left)) {
    const char* p = reinterpret_cast<const char*>(nlh);
    // The high byte of an nftables message type holds the nfnetlink subsystem; masking it off lets
    // the tests compare against NFT_MSG_* directly, while the batch markers carry no subsystem and
    // are kept unchanged.
    const uint16_t type = nlh->nlmsg_type == NFNL_MSG_BATCH_BEGIN || nlh->nlmsg_type == NFNL_MSG_BATCH_END
                              ? nlh->nlmsg_type
                              : static_cast<uint16_t>(nlh->nlmsg_type & 0xff);
    out.push_back({type, nlh->nlmsg_flags, std::vector<char>(p, p + nlh->nlmsg_len)});
  }
  EXPECT_EQ(left, 0) << "trailing bytes";
  return out;
}

// "name" of each expression, the queue it sends to, the chain it jumps to
// and the named counter it counts in, if any.
struct Decoded {
  std::vector<std::string> expressions;
  // -1 when the rule has neither a queue expression nor an NFQUEUE target.
  int queue = -1;
  bool bypass = false;
  std::string chain;
  std::string counter;
  // 0 when no immediate expression carried a verdict.
  int verdict = 0;
};

// Parses the rule message with libnftnl and visits its expressions in order, recording each name
// and pulling out the queue, bypass flag, jump target, counter name and verdict it finds; the
// callback returns 0 so every expression is visited.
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
        // Only an immediate expression that carries a verdict is read; the chain name is taken
        // only when one is set, as it is for the jump.
        if (name == "immediate" && nftnl_expr_is_set(e, NFTNL_EXPR_IMM_VERDICT)) {
          d->verdict = static_cast<int>(nftnl_expr_get_u32(e, NFTNL_EXPR_IMM_VERDICT));
          if (nftnl_expr_is_set(e, NFTNL_EXPR_IMM_CHAIN)) d->chain = nftnl_expr_get_str(e, NFTNL_EXPR_IMM_CHAIN);
        } else if (name == "objref") {
          // An objref must point at a counter object; its name is kept to compare with the plan's
          // counters.
          EXPECT_EQ(nftnl_expr_get_u32(e, NFTNL_EXPR_OBJREF_IMM_TYPE), uint32_t{NFT_OBJECT_COUNTER});
          d->counter = nftnl_expr_get_str(e, NFTNL_EXPR_OBJREF_IMM_NAME);
        } else if (name == "queue") {
          // Native verdict form: the queue expression carries the queue number and flags directly.
          d->queue = nftnl_expr_get_u16(e, NFTNL_EXPR_QUEUE_NUM);
          d->bypass = nftnl_expr_get_u16(e, NFTNL_EXPR_QUEUE_FLAGS) & NFT_QUEUE_FLAG_BYPASS;
        } else if (name == "target") {
          // Compat form: the xtables NFQUEUE target at revision 3, whose info blob is laid out as
          // xt_NFQ_info_v3.
          EXPECT_STREQ(nftnl_expr_get_str(e, NFTNL_EXPR_TG_NAME), "NFQUEUE");
          EXPECT_EQ(nftnl_expr_get_u32(e, NFTNL_EXPR_TG_REV), 3u);
          uint32_t length = 0;
          const void* info = nftnl_expr_get(e, NFTNL_EXPR_TG_INFO, &length);
          xt_NFQ_info_v3 v3{};
          EXPECT_GE(length, sizeof v3);
          // The blob is copied only when it is long enough; otherwise v3 stays zeroed and queue
          // reads as 0, which the queue checks then reject.
          if (length >= sizeof v3) std::memcpy(&v3, info, sizeof v3);
          d->queue = v3.queuenum;
          d->bypass = v3.flags & NFQ_FLAG_BYPASS;
          // queues_total of 1 means a single queue rather than a spread over several.
          EXPECT_EQ(v3.queues_total, 1);
        }
        return 0;
      },
      &d);
  return d;
}

// The chain a rule message belongs to, or "" when the message names none.
std::string chainOf(const Message& m) {
  std::unique_ptr<nftnl_rule, decltype(&nftnl_rule_free)> rule(nftnl_rule_alloc(), nftnl_rule_free);
  EXPECT_GE(nftnl_rule_nlmsg_parse(reinterpret_cast<const nlmsghdr*>(m.bytes.data()), rule.get()), 0);
  const char* chain = nftnl_rule_get_str(rule.get(), NFTNL_RULE_CHAIN);
  return chain ? chain : "";
}

TEST(NftPlan, InstallBatchCarriesTheTableInOneTransaction) {
  QueueSelection s = selection();
  // Arriving traffic is counted and leaving traffic queued, so one batch holds both a
  // counted-accept rule and queue rules.
  s.pass[kArriving] = true;
  const NftTablePlan plan = queueTablePlan("rivulo_42_7", s);
  // Both verdict forms and both table flag settings must yield the same message layout; only the
  // verdict expression and the table flags differ.
  for (QueueTarget target : {QueueTarget::Native, QueueTarget::Compat}) {
    for (bool owned : {true, false}) {
      SCOPED_TRACE(std::string(target == QueueTarget::Native ? "native" : "compat") + (owned ? " owned" : ""));
      const std::vector<char> batch = installBatch(plan, target, owned, 100);
      const std::vector<Message> messages = split(batch);
      // begin, table, 2 counters, 4 chains, 1 + 2 + 3 + 3 rules, end
      ASSERT_EQ(messages.size(), 18u);
      EXPECT_EQ(messages.front().type, NFNL_MSG_BATCH_BEGIN);
      EXPECT_EQ(messages.back().type, NFNL_MSG_BATCH_END);
      // The batch begin and end markers are not counted, leaving 18 - 2 = 16.
      EXPECT_EQ(acknowledgedMessages(batch), 16u);

      ASSERT_EQ(messages[1].type, NFT_MSG_NEWTABLE);
      EXPECT_TRUE(messages[1].flags & NLM_F_EXCL) << "never adopt a table that exists";
      std::unique_ptr<nftnl_table, decltype(&nftnl_table_free)> table(nftnl_table_alloc(), nftnl_table_free);
      ASSERT_GE(nftnl_table_nlmsg_parse(reinterpret_cast<const nlmsghdr*>(messages[1].bytes.data()), table.get()), 0);
      EXPECT_STREQ(nftnl_table_get_str(table.get(), NFTNL_TABLE_NAME), "rivulo_42_7");
      // The owner flag is set exactly when owned is true, and no other table flag is set.
      EXPECT_EQ(nftnl_table_get_u32(table.get(), NFTNL_TABLE_FLAGS), owned ? uint32_t{NFT_TABLE_F_OWNER} : 0u);

      // The counters and every chain exist before a rule refers to them.
      EXPECT_EQ(messages[2].type, NFT_MSG_NEWOBJ);
      EXPECT_EQ(messages[3].type, NFT_MSG_NEWOBJ);
      for (size_t i = 4; i < 8; ++i) EXPECT_EQ(messages[i].type, NFT_MSG_NEWCHAIN);
      // Rules sit at 8 (inbound), 9 and 10 (outbound), 11 to 13 (arriving) and 14 to 16 (leaving).
      for (size_t i = 8; i < 17; ++i) EXPECT_EQ(messages[i].type, NFT_MSG_NEWRULE);

      // The last expression of a queue rule is named "queue" in the native form and "target" in
      // the compat one.
      const std::string verdict = target == QueueTarget::Native ? "queue" : "target";
      // Arriving packets are counted and let pass.
      EXPECT_EQ(chainOf(messages[8]), "inbound");
      const Decoded counted = decodeRule(messages[8]);
      EXPECT_EQ(counted.expressions, (std::vector<std::string>{"objref", "immediate"}));
      EXPECT_EQ(counted.counter, "passed_inbound");
      EXPECT_EQ(counted.verdict, NF_ACCEPT);
      // Leaving ones are queued: TCP and the rest.
      EXPECT_EQ(chainOf(messages[9]), "outbound");
      const Decoded tcp = decodeRule(messages[9]);
      // meta and cmp match the protocol, counter counts the packet, then the verdict queues it.
      EXPECT_EQ(tcp.expressions, (std::vector<std::string>{"meta", "cmp", "counter", verdict}));
      EXPECT_EQ(tcp.queue, 7311);
      EXPECT_TRUE(tcp.bypass) << "traffic must flow while nobody reads the queue";
      const Decoded rest = decodeRule(messages[10]);
      EXPECT_EQ(rest.expressions, (std::vector<std::string>{"counter", verdict}));
      EXPECT_EQ(rest.queue, 7312);
      EXPECT_TRUE(rest.bypass);
      // The leaving hook: lo, our mark, then the direction's chain.
      EXPECT_EQ(chainOf(messages[14]), "leaving");
      const Decoded lo = decodeRule(messages[14]);
      EXPECT_EQ(lo.expressions, (std::vector<std::string>{"meta", "cmp", "counter", "immediate"}));
      EXPECT_EQ(lo.verdict, NFT_RETURN);
      const Decoded mark = decodeRule(messages[15]);
      // The mark rule loads the mark with meta, masks it with bitwise to the mark bits, then
      // compares.
      EXPECT_EQ(mark.expressions, (std::vector<std::string>{"meta", "bitwise", "cmp", "counter", "immediate"}));
      const Decoded jump = decodeRule(messages[16]);
      EXPECT_EQ(jump.verdict, NFT_JUMP);
      EXPECT_EQ(jump.chain, "outbound");
    }
  }
}

// A live switch of a direction: its chain is emptied and refilled in one
// transaction, so every packet meets either the old rules or the new ones.
TEST(NftPlan, ReplacingADirectionsRulesIsOneTransaction) {
  QueueSelection s = selection();
  // With the sent direction passing, directionRules gives a single counted-accept rule for
  // outbound.
  s.pass[kSent] = true;
  NftChain outbound{"outbound", false, NetHook::Output, 0, directionRules(s, kSent)};
  const std::vector<Message> messages = split(replaceRulesBatch("rivulo_42_7", {outbound}, QueueTarget::Native, 9));
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].type, NFNL_MSG_BATCH_BEGIN);
  // A rule deletion that names the chain but no handle empties that whole chain inside the same
  // batch, just before the new rule is added.
  ASSERT_EQ(messages[1].type, NFT_MSG_DELRULE);
  EXPECT_EQ(chainOf(messages[1]), "outbound");
  std::unique_ptr<nftnl_rule, decltype(&nftnl_rule_free)> all(nftnl_rule_alloc(), nftnl_rule_free);
  ASSERT_GE(nftnl_rule_nlmsg_parse(reinterpret_cast<const nlmsghdr*>(messages[1].bytes.data()), all.get()), 0);
  EXPECT_FALSE(nftnl_rule_is_set(all.get(), NFTNL_RULE_HANDLE)) << "every rule of the chain, not one";
  ASSERT_EQ(messages[2].type, NFT_MSG_NEWRULE);
  // The refilled rule counts into the outbound counter, confirming that the pass rule replaced the
  // queue rules.
  EXPECT_EQ(decodeRule(messages[2]).counter, "passed_outbound");
  EXPECT_EQ(messages[3].type, NFNL_MSG_BATCH_END);
}

TEST(NftPlan, RemoveBatchDeletesTheWholeTable) {
  // Begin marker, one table deletion, end marker: the table goes with all its chains, rules and
  // counters in a single message.
  const std::vector<Message> messages = split(removeBatch("rivulo_42_7", 5));
  ASSERT_EQ(messages.size(), 3u);
  ASSERT_EQ(messages[1].type, NFT_MSG_DELTABLE);
  std::unique_ptr<nftnl_table, decltype(&nftnl_table_free)> table(nftnl_table_alloc(), nftnl_table_free);
  ASSERT_GE(nftnl_table_nlmsg_parse(reinterpret_cast<const nlmsghdr*>(messages[1].bytes.data()), table.get()), 0);
  EXPECT_STREQ(nftnl_table_get_str(table.get(), NFTNL_TABLE_NAME), "rivulo_42_7");
  // The table lives in the inet family, so one table covers both IPv4 and IPv6.
  EXPECT_EQ(nftnl_table_get_u32(table.get(), NFTNL_TABLE_FAMILY), uint32_t{NFPROTO_INET});
}

}  // namespace
}  // namespace rivulo

/*
 * Builds nftables rule sets that send selected packets to NFQUEUE and serializes them into netlink
 * messages with libnftnl. queueTablePlan turns a QueueSelection into plain data: an inet table
 * with one regular chain per wanted direction, base chains at the input, output and forward hooks
 * that jump into them, and optional named counters. installBatch, replaceRulesBatch, removeBatch
 * and flushBatch wrap table, object, chain and rule messages between batch-begin and batch-end
 * markers through BatchWriter. BatchWriter numbers the messages with consecutive sequence numbers
 * from firstSeq, and buildRule translates one NftRule into expressions. countersRequest builds a
 * separate dump request, and acknowledgedMessages tells the caller how many acknowledgements a
 * batch should produce.
 */
#include "platform/linux/nft_plan.h"

#include <libmnl/libmnl.h>
#include <libnftnl/chain.h>
#include <libnftnl/common.h>
#include <libnftnl/expr.h>
#include <libnftnl/object.h>
#include <libnftnl/rule.h>
#include <libnftnl/table.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/xt_NFQUEUE.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace rivulo {

namespace {

uint32_t hookNumber(NetHook hook) {
  switch (hook) {
    case NetHook::Prerouting: return NF_INET_PRE_ROUTING;
    case NetHook::Input: return NF_INET_LOCAL_IN;
    case NetHook::Forward: return NF_INET_FORWARD;
    case NetHook::Output: return NF_INET_LOCAL_OUT;
    case NetHook::Postrouting: return NF_INET_POST_ROUTING;
  }
  // Reached only for a value outside the enumerators.
  return NF_INET_LOCAL_OUT;
}

// l4proto -1 leaves the protocol unmatched, since buildRule compares it only when it is zero or
// more.
NftRule queueRule(uint16_t queue, int l4proto) {
  NftRule rule;
  rule.l4proto = l4proto;
  rule.verdict = RuleVerdict::Queue;
  rule.queue = queue;
  return rule;
}

// direction indexes kDirectionChain; an empty interface name adds no interface match.
NftRule jumpRule(int direction, const std::string& inInterface = "", const std::string& outInterface = "") {
  NftRule rule;
  rule.inInterface = inInterface;
  rule.outInterface = outInterface;
  rule.verdict = RuleVerdict::Jump;
  rule.target = kDirectionChain[direction];
  return rule;
}

// A zero mark adds nothing. Otherwise the rule matches packets whose mark holds all these bits and
// sets no verdict here, so it keeps NftRule's default verdict.
void appendSkipOurs(std::vector<NftRule>& rules, const QueueSelection& s) {
  if (s.mark == 0) return;
  NftRule ours;
  ours.markBits = s.mark;
  rules.push_back(ours);
}

// This machine's packets of one direction: what is never ours to take,
// then the direction's own chain.
std::vector<NftRule> hookRules(const QueueSelection& s, int direction) {
  // The loopback and own-mark rules come before the jump, so those packets are dealt with before
  // they could reach the direction chain.
  std::vector<NftRule> rules;
  if (!s.includeLoopback) {
    NftRule lo;
    (direction == kArriving ? lo.inInterface : lo.outInterface) = "lo";
    rules.push_back(lo);
  }
  appendSkipOurs(rules, s);
  rules.push_back(jumpRule(direction));
  return rules;
}

// Forwarded packets of the devices behind one interface: what they send
// arrives on it, what they receive leaves through it. A packet between two
// devices on the same side does both and counts as sent (the first match:
// both direction chains end with a verdict for what they select).
std::vector<NftRule> forwardRules(const QueueSelection& s) {
  std::vector<NftRule> rules;
  // Our own marked packets are checked first, as in hookRules.
  appendSkipOurs(rules, s);
  if (s.outbound) rules.push_back(jumpRule(kSent, s.routedInterface, ""));
  if (s.inbound) rules.push_back(jumpRule(kArriving, "", s.routedInterface));
  return rules;
}

}  // namespace

// Builds the rules of one direction chain. A passed direction with counters gets a single counted
// accept. Otherwise, with l4proto -1, TCP goes to tcpQueue and anything else falls through to
// otherQueue; a queue verdict ends evaluation, so TCP never reaches the second rule. With l4proto
// 17, a single UDP rule sends to otherQueue.
std::vector<NftRule> directionRules(const QueueSelection& s, int direction) {
  constexpr int kTcp = 6;
  std::vector<NftRule> rules;
  // A passed direction without passedCounters is still queued by the code below.
  if (s.pass[direction] && s.passedCounters) {
    // Counted and let pass: the queue never sees these packets.
    NftRule counted;
    counted.l4proto = s.l4proto;
    counted.counter = kPassedCounter[direction];
    counted.verdict = RuleVerdict::Accept;
    rules.push_back(counted);
    return rules;
  }
  if (s.l4proto == -1) {
    rules.push_back(queueRule(s.tcpQueue[direction], kTcp));
    rules.push_back(queueRule(s.otherQueue[direction], -1));
  } else {
    rules.push_back(queueRule(s.l4proto == kTcp ? s.tcpQueue[direction] : s.otherQueue[direction], s.l4proto));
  }
  return rules;
}

namespace {

using Expr = std::unique_ptr<nftnl_expr, decltype(&nftnl_expr_free)>;
using Rule = std::unique_ptr<nftnl_rule, decltype(&nftnl_rule_free)>;

// The expression is freed on scope exit unless add hands it to a rule.
Expr makeExpr(const char* name) { return Expr(nftnl_expr_alloc(name), nftnl_expr_free); }

// release transfers ownership: from here on the rule frees the expression.
void add(nftnl_rule* rule, Expr expr) { nftnl_rule_add_expr(rule, expr.release()); }

void loadMeta(nftnl_rule* rule, uint32_t key) {
  Expr meta = makeExpr("meta");
  nftnl_expr_set_u32(meta.get(), NFTNL_EXPR_META_KEY, key);
  // Every match in this file uses register 1, so each meta load overwrites the value the previous
  // comparison used.
  nftnl_expr_set_u32(meta.get(), NFTNL_EXPR_META_DREG, NFT_REG_1);
  add(rule, std::move(meta));
}

void compareEqual(nftnl_rule* rule, const void* data, uint32_t length) {
  Expr cmp = makeExpr("cmp");
  nftnl_expr_set_u32(cmp.get(), NFTNL_EXPR_CMP_SREG, NFT_REG_1);
  nftnl_expr_set_u32(cmp.get(), NFTNL_EXPR_CMP_OP, NFT_CMP_EQ);
  nftnl_expr_set(cmp.get(), NFTNL_EXPR_CMP_DATA, data, length);
  add(rule, std::move(cmp));
}

void matchInterface(nftnl_rule* rule, uint32_t key, const std::string& name) {
  // The whole IFNAMSIZ field, zero-padded: an exact name, not a prefix.
  char field[IFNAMSIZ] = {};
  // strncpy never writes the last byte, so the field stays terminated; a longer name is cut to
  // IFNAMSIZ - 1 characters.
  std::strncpy(field, name.c_str(), IFNAMSIZ - 1);
  loadMeta(rule, key);
  compareEqual(rule, field, IFNAMSIZ);
}

void appendQueue(nftnl_rule* rule, uint16_t queue, QueueTarget target) {
  // The native queue expression gets one queue (total 1) and the bypass flag, so traffic flows
  // when no program is bound.
  if (target == QueueTarget::Native) {
    Expr q = makeExpr("queue");
    nftnl_expr_set_u16(q.get(), NFTNL_EXPR_QUEUE_NUM, queue);
    nftnl_expr_set_u16(q.get(), NFTNL_EXPR_QUEUE_TOTAL, 1);
    nftnl_expr_set_u16(q.get(), NFTNL_EXPR_QUEUE_FLAGS, NFT_QUEUE_FLAG_BYPASS);
    add(rule, std::move(q));
    return;
  }
  // The target's own record, padded to the 8-byte alignment of xtables. The
  // expression takes this buffer over and frees it.
  constexpr size_t kInfoSize = 8;
  xt_NFQ_info_v3 v3{};
  static_assert(sizeof v3 <= kInfoSize);
  v3.queuenum = queue;
  v3.queues_total = 1;
  v3.flags = NFQ_FLAG_BYPASS;
  // calloc zero-fills the buffer, so the bytes past the copied record are zero padding.
  void* info = std::calloc(1, kInfoSize);
  if (info == nullptr) throw std::bad_alloc();
  std::memcpy(info, &v3, sizeof v3);
  Expr tg = makeExpr("target");
  nftnl_expr_set_str(tg.get(), NFTNL_EXPR_TG_NAME, "NFQUEUE");
  nftnl_expr_set_u32(tg.get(), NFTNL_EXPR_TG_REV, 3);
  // The compat target "NFQUEUE" revision 3 receives the same queue, total and bypass settings as
  // the native form.
  nftnl_expr_set(tg.get(), NFTNL_EXPR_TG_INFO, info, kInfoSize);
  add(rule, std::move(tg));
}

// Expressions are added in a fixed order: interface matches, protocol, mark, counter, then the
// verdict. Any failed match stops the rule before its counter, so counters see only matching
// packets.
Rule buildRule(const std::string& table, const std::string& chain, const NftRule& spec, QueueTarget target) {
  Rule rule(nftnl_rule_alloc(), nftnl_rule_free);
  nftnl_rule_set_str(rule.get(), NFTNL_RULE_TABLE, table.c_str());
  nftnl_rule_set_str(rule.get(), NFTNL_RULE_CHAIN, chain.c_str());
  nftnl_rule_set_u32(rule.get(), NFTNL_RULE_FAMILY, NFPROTO_INET);
  if (!spec.inInterface.empty()) matchInterface(rule.get(), NFT_META_IIFNAME, spec.inInterface);
  if (!spec.outInterface.empty()) matchInterface(rule.get(), NFT_META_OIFNAME, spec.outInterface);
  if (spec.l4proto >= 0) {
    const uint8_t proto = static_cast<uint8_t>(spec.l4proto);
    loadMeta(rule.get(), NFT_META_L4PROTO);
    // The layer-4 protocol meta value is one byte wide, hence the one-byte compare.
    compareEqual(rule.get(), &proto, 1);
  }
  if (spec.markBits != 0) {
    // (mark & bits) == bits
    loadMeta(rule.get(), NFT_META_MARK);
    Expr bitwise = makeExpr("bitwise");
    const uint32_t zero = 0;
    nftnl_expr_set_u32(bitwise.get(), NFTNL_EXPR_BITWISE_SREG, NFT_REG_1);
    nftnl_expr_set_u32(bitwise.get(), NFTNL_EXPR_BITWISE_DREG, NFT_REG_1);
    nftnl_expr_set_u32(bitwise.get(), NFTNL_EXPR_BITWISE_LEN, sizeof(uint32_t));
    nftnl_expr_set(bitwise.get(), NFTNL_EXPR_BITWISE_MASK, &spec.markBits, sizeof spec.markBits);
    nftnl_expr_set(bitwise.get(), NFTNL_EXPR_BITWISE_XOR, &zero, sizeof zero);
    add(rule.get(), std::move(bitwise));
    compareEqual(rule.get(), &spec.markBits, sizeof spec.markBits);
  }
  // Each rule counts its matches: an anonymous counter by default, or a reference to a named
  // counter object that must already exist in the table.
  if (spec.counter.empty()) {
    add(rule.get(), makeExpr("counter"));
  } else {
    Expr counter = makeExpr("objref");
    nftnl_expr_set_u32(counter.get(), NFTNL_EXPR_OBJREF_IMM_TYPE, NFT_OBJECT_COUNTER);
    nftnl_expr_set_str(counter.get(), NFTNL_EXPR_OBJREF_IMM_NAME, spec.counter.c_str());
    add(rule.get(), std::move(counter));
  }
  // Queue rules end with the queue expression instead of an immediate verdict.
  if (spec.verdict == RuleVerdict::Queue) {
    appendQueue(rule.get(), spec.queue, target);
    return rule;
  }
  Expr verdict = makeExpr("immediate");
  nftnl_expr_set_u32(verdict.get(), NFTNL_EXPR_IMM_DREG, NFT_REG_VERDICT);
  switch (spec.verdict) {
    case RuleVerdict::Jump:
      nftnl_expr_set_u32(verdict.get(), NFTNL_EXPR_IMM_VERDICT, static_cast<uint32_t>(NFT_JUMP));
      nftnl_expr_set_str(verdict.get(), NFTNL_EXPR_IMM_CHAIN, spec.target.c_str());
      break;
    case RuleVerdict::Accept:
      nftnl_expr_set_u32(verdict.get(), NFTNL_EXPR_IMM_VERDICT, static_cast<uint32_t>(NF_ACCEPT));
      break;
    case RuleVerdict::Return:
    case RuleVerdict::Queue:
      // A Queue verdict has already returned above, so in practice only Return reaches this case.
      nftnl_expr_set_u32(verdict.get(), NFTNL_EXPR_IMM_VERDICT, static_cast<uint32_t>(NFT_RETURN));
      break;
  }
  add(rule.get(), std::move(verdict));
  return rule;
}

// Appends netlink messages to a growing batch.
class BatchWriter {
 public:
  explicit BatchWriter(uint32_t firstSeq) : seq_(firstSeq) {}

  template <typename Fill>
  void message(Fill fill) {
    const size_t at = bytes_.size();
    bytes_.resize(at + MNL_SOCKET_BUFFER_SIZE);
    // The pointer into bytes_ is valid only during fill, since the next resize may move the
    // buffer. The sequence number advances for every message, begin and end markers included.
    nlmsghdr* nlh = fill(bytes_.data() + at, seq_++);
    bytes_.resize(at + NLMSG_ALIGN(nlh->nlmsg_len));
  }
  // Leaves the writer empty.
  std::vector<char> take() { return std::move(bytes_); }

 private:
  std::vector<char> bytes_;
  uint32_t seq_;
};

// NLM_F_EXCL makes a create fail when the table, chain or object already exists, and NLM_F_ACK
// asks for one acknowledgement per message.
constexpr uint16_t kCreate = NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;

}  // namespace

// Only regular chains for wanted directions and base chains for enabled hooks are created. For
// example, localTraffic off, routedInterface "eth1" and inbound only give one arriving chain plus
// a forwarded base chain jumping to it for packets leaving via eth1.
NftTablePlan queueTablePlan(const std::string& tableName, const QueueSelection& s) {
  NftTablePlan plan;
  plan.name = tableName;
  const bool routed = !s.routedInterface.empty();
  // A direction is wanted when it is enabled and there is either local traffic or a routed
  // interface to take it from.
  const bool wanted[2] = {s.inbound && (s.localTraffic || routed), s.outbound && (s.localTraffic || routed)};
  if (s.passedCounters) {
    for (int direction : {kArriving, kSent})
      if (wanted[direction]) plan.counters.push_back(kPassedCounter[direction]);
  }
  for (int direction : {kArriving, kSent}) {
    if (!wanted[direction]) continue;
    NftChain chain;
    chain.name = kDirectionChain[direction];
    // Direction chains are regular chains, reached only through jumps from the base chains below.
    chain.base = false;
    chain.rules = directionRules(s, direction);
    plan.chains.push_back(std::move(chain));
  }
  // Arriving packets are taken at input, after routing: only those for this
  // machine. (Before routing, packets on their way through would be taken
  // too, as if they were this machine's.)
  if (s.localTraffic && s.inbound)
    plan.chains.push_back({"arriving", true, NetHook::Input, kManglePriority, hookRules(s, kArriving)});
  // Leaving packets are taken at the output hook, which sees only packets this machine sends.
  if (s.localTraffic && s.outbound)
    plan.chains.push_back({"leaving", true, NetHook::Output, kManglePriority, hookRules(s, kSent)});
  if (routed && (s.inbound || s.outbound))
    plan.chains.push_back({"forwarded", true, NetHook::Forward, kManglePriority, forwardRules(s)});
  return plan;
}

namespace {

// Base chains get type filter, their hook, their priority and an accept policy, so a packet no
// rule decides on continues through the stack; regular chains carry only table and name.
void appendChain(BatchWriter& batch, const std::string& table, const NftChain& spec) {
  batch.message([&](char* buf, uint32_t seq) {
    std::unique_ptr<nftnl_chain, decltype(&nftnl_chain_free)> chain(nftnl_chain_alloc(), nftnl_chain_free);
    nftnl_chain_set_str(chain.get(), NFTNL_CHAIN_TABLE, table.c_str());
    nftnl_chain_set_str(chain.get(), NFTNL_CHAIN_NAME, spec.name.c_str());
    if (spec.base) {
      nftnl_chain_set_str(chain.get(), NFTNL_CHAIN_TYPE, "filter");
      nftnl_chain_set_u32(chain.get(), NFTNL_CHAIN_HOOKNUM, hookNumber(spec.hook));
      nftnl_chain_set_s32(chain.get(), NFTNL_CHAIN_PRIO, spec.priority);
      nftnl_chain_set_u32(chain.get(), NFTNL_CHAIN_POLICY, NF_ACCEPT);
    }
    nlmsghdr* nlh = nftnl_nlmsg_build_hdr(buf, NFT_MSG_NEWCHAIN, NFPROTO_INET, kCreate, seq);
    nftnl_chain_nlmsg_build_payload(nlh, chain.get());
    return nlh;
  });
}

// Each rule is appended to the chain's end in vector order, so spec.rules order is evaluation
// order.
void appendRules(BatchWriter& batch, const std::string& table, const NftChain& spec, QueueTarget target) {
  for (const NftRule& ruleSpec : spec.rules) {
    batch.message([&](char* buf, uint32_t seq) {
      Rule rule = buildRule(table, spec.name, ruleSpec, target);
      nlmsghdr* nlh =
          nftnl_nlmsg_build_hdr(buf, NFT_MSG_NEWRULE, NFPROTO_INET, NLM_F_CREATE | NLM_F_APPEND | NLM_F_ACK, seq);
      nftnl_rule_nlmsg_build_payload(nlh, rule.get());
      return nlh;
    });
  }
}

using Object = std::unique_ptr<nftnl_obj, decltype(&nftnl_obj_free)>;

// With an empty name no name is set, which countersRequest uses to ask for every counter of the
// table.
Object counterObject(const std::string& table, const std::string& name) {
  Object counter(nftnl_obj_alloc(), nftnl_obj_free);
  nftnl_obj_set_str(counter.get(), NFTNL_OBJ_TABLE, table.c_str());
  if (!name.empty()) nftnl_obj_set_str(counter.get(), NFTNL_OBJ_NAME, name.c_str());
  nftnl_obj_set_u32(counter.get(), NFTNL_OBJ_TYPE, NFT_OBJECT_COUNTER);
  nftnl_obj_set_u32(counter.get(), NFTNL_OBJ_FAMILY, NFPROTO_INET);
  return counter;
}

}  // namespace

// Messages go in the order table, counters, chains, rules, so everything a rule refers to is
// created earlier in the same batch.
std::vector<char> installBatch(const NftTablePlan& plan, QueueTarget target, bool ownedBySocket, uint32_t firstSeq) {
  BatchWriter batch(firstSeq);
  batch.message([](char* buf, uint32_t seq) { return nftnl_batch_begin(buf, seq); });
  batch.message([&](char* buf, uint32_t seq) {
    std::unique_ptr<nftnl_table, decltype(&nftnl_table_free)> table(nftnl_table_alloc(), nftnl_table_free);
    nftnl_table_set_str(table.get(), NFTNL_TABLE_NAME, plan.name.c_str());
    nftnl_table_set_u32(table.get(), NFTNL_TABLE_FAMILY, NFPROTO_INET);
    // NFT_TABLE_F_OWNER ties the table to the netlink socket that creates it; the kernel deletes
    // the table when that socket closes.
    nftnl_table_set_u32(table.get(), NFTNL_TABLE_FLAGS, ownedBySocket ? NFT_TABLE_F_OWNER : 0);
    nlmsghdr* nlh = nftnl_nlmsg_build_hdr(buf, NFT_MSG_NEWTABLE, NFPROTO_INET, kCreate, seq);
    nftnl_table_nlmsg_build_payload(nlh, table.get());
    return nlh;
  });
  for (const std::string& name : plan.counters) {
    batch.message([&](char* buf, uint32_t seq) {
      Object counter = counterObject(plan.name, name);
      // The kernel wants the counter's values with it.
      nftnl_obj_set_u64(counter.get(), NFTNL_OBJ_CTR_PKTS, 0);
      nftnl_obj_set_u64(counter.get(), NFTNL_OBJ_CTR_BYTES, 0);
      nlmsghdr* nlh = nftnl_nlmsg_build_hdr(buf, NFT_MSG_NEWOBJ, NFPROTO_INET, kCreate, seq);
      nftnl_obj_nlmsg_build_payload(nlh, counter.get());
      return nlh;
    });
  }
  // Every chain exists before the first rule that jumps to one.
  for (const NftChain& spec : plan.chains) appendChain(batch, plan.name, spec);
  for (const NftChain& spec : plan.chains) appendRules(batch, plan.name, spec, target);
  batch.message([](char* buf, uint32_t seq) { return nftnl_batch_end(buf, seq); });
  return batch.take();
}

// For each chain, deletes all its rules and appends the new ones inside one batch, so the change
// is applied as one transaction. The chains must already exist in the table.
std::vector<char> replaceRulesBatch(const std::string& tableName, const std::vector<NftChain>& chains,
                                    QueueTarget target, uint32_t firstSeq) {
  BatchWriter batch(firstSeq);
  batch.message([](char* buf, uint32_t seq) { return nftnl_batch_begin(buf, seq); });
  for (const NftChain& spec : chains) {
    batch.message([&](char* buf, uint32_t seq) {
      // A rule deletion naming only the table and the chain deletes every
      // rule of that chain.
      Rule rule(nftnl_rule_alloc(), nftnl_rule_free);
      nftnl_rule_set_str(rule.get(), NFTNL_RULE_TABLE, tableName.c_str());
      nftnl_rule_set_str(rule.get(), NFTNL_RULE_CHAIN, spec.name.c_str());
      nftnl_rule_set_u32(rule.get(), NFTNL_RULE_FAMILY, NFPROTO_INET);
      nlmsghdr* nlh = nftnl_nlmsg_build_hdr(buf, NFT_MSG_DELRULE, NFPROTO_INET, NLM_F_ACK, seq);
      nftnl_rule_nlmsg_build_payload(nlh, rule.get());
      return nlh;
    });
    appendRules(batch, tableName, spec, target);
  }
  batch.message([](char* buf, uint32_t seq) { return nftnl_batch_end(buf, seq); });
  return batch.take();
}

// A single dump request outside any batch; the reply lists the table's counter objects.
std::vector<char> countersRequest(const std::string& tableName, uint32_t seq) {
  std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
  Object filter = counterObject(tableName, "");
  nlmsghdr* nlh = nftnl_nlmsg_build_hdr(buf.data(), NFT_MSG_GETOBJ, NFPROTO_INET, NLM_F_DUMP, seq);
  nftnl_obj_nlmsg_build_payload(nlh, filter.get());
  buf.resize(nlh->nlmsg_len);
  return buf;
}

// Deleting the table removes its chains, rules and counters with it.
std::vector<char> removeBatch(const std::string& tableName, uint32_t firstSeq) {
  BatchWriter batch(firstSeq);
  batch.message([](char* buf, uint32_t seq) { return nftnl_batch_begin(buf, seq); });
  batch.message([&](char* buf, uint32_t seq) {
    std::unique_ptr<nftnl_table, decltype(&nftnl_table_free)> table(nftnl_table_alloc(), nftnl_table_free);
    nftnl_table_set_str(table.get(), NFTNL_TABLE_NAME, tableName.c_str());
    nftnl_table_set_u32(table.get(), NFTNL_TABLE_FAMILY, NFPROTO_INET);
    nlmsghdr* nlh = nftnl_nlmsg_build_hdr(buf, NFT_MSG_DELTABLE, NFPROTO_INET, NLM_F_ACK, seq);
    nftnl_table_nlmsg_build_payload(nlh, table.get());
    return nlh;
  });
  batch.message([](char* buf, uint32_t seq) { return nftnl_batch_end(buf, seq); });
  return batch.take();
}

// The table, its chains and its counters stay; only the rules go.
std::vector<char> flushBatch(const std::string& tableName, uint32_t firstSeq) {
  BatchWriter batch(firstSeq);
  batch.message([](char* buf, uint32_t seq) { return nftnl_batch_begin(buf, seq); });
  batch.message([&](char* buf, uint32_t seq) {
    // A rule deletion naming only the table deletes every rule in it.
    Rule rule(nftnl_rule_alloc(), nftnl_rule_free);
    nftnl_rule_set_str(rule.get(), NFTNL_RULE_TABLE, tableName.c_str());
    nftnl_rule_set_u32(rule.get(), NFTNL_RULE_FAMILY, NFPROTO_INET);
    nlmsghdr* nlh = nftnl_nlmsg_build_hdr(buf, NFT_MSG_DELRULE, NFPROTO_INET, NLM_F_ACK, seq);
    nftnl_rule_nlmsg_build_payload(nlh, rule.get());
    return nlh;
  });
  batch.message([](char* buf, uint32_t seq) { return nftnl_batch_end(buf, seq); });
  return batch.take();
}

// Counts the messages in the batch whose header asks for an acknowledgement. mnl_nlmsg_ok stops at
// a truncated or malformed tail.
size_t acknowledgedMessages(const std::vector<char>& batch) {
  size_t count = 0;
  int left = static_cast<int>(batch.size());
  for (auto* nlh = reinterpret_cast<nlmsghdr*>(const_cast<char*>(batch.data())); mnl_nlmsg_ok(nlh, left);
       nlh = mnl_nlmsg_next(nlh, &left)) {
    if (nlh->nlmsg_flags & NLM_F_ACK) ++count;
  }
  return count;
}

}  // namespace rivulo

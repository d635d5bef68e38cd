#pragma once
// What our nftables table holds, as plain data, and the netlink batches that
// add or delete it. Nothing here opens a socket: the batches are bytes, so
// they can be checked without privileges and sent by whoever owns the socket.
//
// A table is a list of chains, most of them hooked at one point of the
// stack, with a list of rules each; a rule is a few exact matches, a counter
// and a verdict. The hooked chains pass each direction's packets to a chain
// of its own, whose rules alone change when the direction switches between
// being queued and being only counted. The queue verdict exists in two forms: nftables' own `queue`
// expression, and the xtables NFQUEUE target run through nftables'
// compatibility layer (what iptables-nft uses). Kernels may have either.
#include <cstdint>
#include <string>
#include <vector>

namespace rivulo {

enum class NetHook { Prerouting, Input, Forward, Output, Postrouting };

enum class QueueTarget {
  Native,  // the nft `queue` expression
  Compat,  // the xtables NFQUEUE target (revision 3) through nft_compat
};

enum class RuleVerdict {
  Return,
  Queue,
  Jump,    // to `target`, a chain of the same table
  Accept,  // ends the table's work on the packet
};

// One rule: every match that is set must hold, then the verdict applies.
// Each rule counts what it matched, in a counter of its own or in a named
// counter object of the table.
struct NftRule {
  std::string inInterface;   // exact name; "" matches any
  std::string outInterface;  // exact name; "" matches any
  int l4proto = -1;          // IP protocol number; -1 matches any
  uint32_t markBits = 0;     // non-zero: only packets carrying all these mark bits
  std::string counter;       // a named counter object; "" for the rule's own counter
  RuleVerdict verdict = RuleVerdict::Return;
  uint16_t queue = 0;  // RuleVerdict::Queue: the queue number; the queue is bypassed while nobody reads it
  std::string target;  // RuleVerdict::Jump: the chain

  bool operator==(const NftRule&) const = default;
};

struct NftChain {
  std::string name;
  bool base = true;  // hooked into the stack; false: only reached by a jump
  NetHook hook = NetHook::Output;
  int priority = 0;
  std::vector<NftRule> rules;
};

struct NftTablePlan {
  std::string name;
  std::vector<std::string> counters;  // named counter objects, made before the chains
  std::vector<NftChain> chains;
};

// The priority of the mangle table: after connection tracking and
// defragmentation, before routing decisions of the filter table.
inline constexpr int kManglePriority = -150;

// Directions of traffic as the engine numbers them: what arrives at its
// owner, and what its owner sends.
inline constexpr int kArriving = 0;
inline constexpr int kSent = 1;

// The chain that decides the packets of one direction (reached by a jump
// from the hooks), and the counter of those it lets pass.
inline constexpr const char* kDirectionChain[2] = {"inbound", "outbound"};
inline constexpr const char* kPassedCounter[2] = {"passed_inbound", "passed_outbound"};

// Which packets the kernel sends to our queues. Directions are those of
// the traffic's owner: this machine for its own packets, the routed devices
// for forwarded ones.
struct QueueSelection {
  bool inbound = true;   // packets arriving at their owner
  bool outbound = true;  // packets their owner sends
  // This machine's own packets: those delivered to it (input) and those it
  // sends (output). Forwarded packets pass neither hook.
  bool localTraffic = true;
  // Non-empty: packets forwarded to and from the devices behind this
  // interface (forward). Arriving on it, they are sent by a device; leaving
  // through it, they are received by one.
  std::string routedInterface;
  bool includeLoopback = false;
  int l4proto = -1;  // only this IP protocol; -1: all
  // Per direction (kArriving, kSent): TCP goes to a queue of its own, which
  // hands us large segments whole, while the other one gets every datagram
  // as it will be on the wire.
  uint16_t tcpQueue[2] = {0, 0};
  uint16_t otherQueue[2] = {0, 0};
  uint32_t mark = 0;  // packets carrying it are our own re-sends: never queued
  // Per direction: the selected packets are not queued but let pass and
  // counted in the direction's kPassedCounter (the table then has them).
  bool pass[2] = {false, false};
  bool passedCounters = true;  // the table holds the kPassedCounter objects
};

NftTablePlan queueTablePlan(const std::string& tableName, const QueueSelection& selection);

// The rules of the chain that decides one direction's packets: to the
// queues, or counted and let pass.
std::vector<NftRule> directionRules(const QueueSelection& selection, int direction);

// The batch that creates the whole table in one transaction. `ownedBySocket`
// sets the kernel's owner flag: the table then vanishes with the socket that
// made it (kernel 5.12 and later).
std::vector<char> installBatch(const NftTablePlan& plan, QueueTarget target, bool ownedBySocket, uint32_t firstSeq);
// The batch that replaces the rules of the given (non-base) chains in one
// transaction: each packet meets either the old rules or the new ones.
std::vector<char> replaceRulesBatch(const std::string& tableName, const std::vector<NftChain>& chains,
                                    QueueTarget target, uint32_t firstSeq);
// The batch that deletes the table with everything in it. Deleting a base
// chain makes the kernel drop every packet waiting in any queue of the
// namespace, so packets that must survive get their verdicts first.
std::vector<char> removeBatch(const std::string& tableName, uint32_t firstSeq);
// The batch that deletes the table's rules and keeps its chains: nothing is
// queued any more, and what waits in the queues stays there.
std::vector<char> flushBatch(const std::string& tableName, uint32_t firstSeq);
// The request for the table's named counters (a dump of its counter objects).
std::vector<char> countersRequest(const std::string& tableName, uint32_t seq);
// Messages in a batch that the kernel acknowledges (all but begin and end).
size_t acknowledgedMessages(const std::vector<char>& batch);

}  // namespace rivulo

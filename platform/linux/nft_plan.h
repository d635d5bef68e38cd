#pragma once
// What our nftables table holds, as plain data, and the netlink batches that
// add or delete it. Nothing here opens a socket: the batches are bytes, so
// they can be checked without privileges and sent by whoever owns the socket.
//
// A table is a list of base chains, each hooked at one point of the stack
// with a list of rules; a rule is a few exact matches, a counter and a
// verdict. The queue verdict exists in two forms: nftables' own `queue`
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

enum class RuleVerdict { Return, Queue };

// One rule: every match that is set must hold, then the verdict applies.
// Each rule counts what it matched.
struct NftRule {
  std::string inInterface;   // exact name; "" matches any
  std::string outInterface;  // exact name; "" matches any
  int l4proto = -1;          // IP protocol number; -1 matches any
  uint32_t markBits = 0;     // non-zero: only packets carrying all these mark bits
  RuleVerdict verdict = RuleVerdict::Return;
  uint16_t queue = 0;  // RuleVerdict::Queue: the queue number; the queue is bypassed while nobody reads it

  bool operator==(const NftRule&) const = default;
};

struct NftChain {
  std::string name;
  NetHook hook = NetHook::Output;
  int priority = 0;
  std::vector<NftRule> rules;
};

struct NftTablePlan {
  std::string name;
  std::vector<NftChain> chains;
};

// The priority of the mangle table: after connection tracking and
// defragmentation, before routing decisions of the filter table.
inline constexpr int kManglePriority = -150;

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
  // TCP goes to its own queue: that queue hands us large segments whole,
  // while the other one gets every datagram as it will be on the wire.
  uint16_t tcpQueue = 0;
  uint16_t otherQueue = 0;
  uint32_t mark = 0;  // packets carrying it are our own re-sends: never queued
};

NftTablePlan queueTablePlan(const std::string& tableName, const QueueSelection& selection);

// The batch that creates the whole table in one transaction. `ownedBySocket`
// sets the kernel's owner flag: the table then vanishes with the socket that
// made it (kernel 5.12 and later).
std::vector<char> installBatch(const NftTablePlan& plan, QueueTarget target, bool ownedBySocket, uint32_t firstSeq);
// The batch that deletes the table with everything in it. Deleting a base
// chain makes the kernel drop every packet waiting in any queue of the
// namespace, so packets that must survive get their verdicts first.
std::vector<char> removeBatch(const std::string& tableName, uint32_t firstSeq);
// The batch that deletes the table's rules and keeps its chains: nothing is
// queued any more, and what waits in the queues stays there.
std::vector<char> flushBatch(const std::string& tableName, uint32_t firstSeq);
// Messages in a batch that the kernel acknowledges (all but begin and end).
size_t acknowledgedMessages(const std::vector<char>& batch);

}  // namespace rivulo

#pragma once
// The link address a leaving packet is sent to: the route the kernel would
// take for its destination through a given interface, and the neighbour
// entry of that route's next hop, asked of the kernel over rtnetlink and kept
// for a moment. Only Ethernet-like links whose neighbour is known answer;
// anything else (a tunnel, loopback, a route through another interface, a
// neighbour not yet resolved, IPsec policies, netfilter rules of anyone
// else) has no answer and the caller sends the packet the ordinary way,
// through the IP stack.
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace rivulo {

class NextHops {
 public:
  struct LinkTarget {
    uint8_t address[6] = {};  // the next hop's
    uint8_t source[6] = {};   // the interface's own
  };

  // `ownTable`: the nftables table whose rules are ours; any other rule in
  // this network namespace is met only on the way through the IP stack.
  explicit NextHops(std::string ownTable);
  // False when the packet should go through the IP stack instead. The route
  // is looked up as the kernel does for the packet: by its source,
  // destination and mark, through the interface it was routed to.
  bool find(uint32_t interfaceIndex, uint32_t mark, const uint8_t* packet, size_t length, LinkTarget& target);
  // Forgets every answer (an interface or a neighbour changed).
  void clear() { answers_.clear(); }

 private:
  // What a route is looked up by. Words and bytes without padding between
  // them: compared and hashed as its bytes.
  struct Destination {
    uint32_t interfaceIndex = 0;
    uint32_t family = 0;
    uint32_t mark = 0;
    uint8_t source[16] = {};
    uint8_t destination[16] = {};
    bool operator==(const Destination& other) const;
  };
  struct DestinationHash {
    size_t operator()(const Destination& d) const;
  };
  struct Answer {
    bool found = false;
    LinkTarget target;
    std::chrono::steady_clock::time_point until;
  };
  bool resolve(const Destination& to, LinkTarget& target);
  // One request and its answer; the answer's bytes in reply_.
  bool ask(const void* request, size_t length, uint16_t answerType);
  // The interface's own link address, when it is an Ethernet-like link.
  bool ethernetLike(uint32_t interfaceIndex, uint8_t source[6]);
  bool ipsecPolicies();
  bool otherRules();

  UniqueFd route_;
  UniqueFd xfrm_;
  UniqueFd tables_;  // nftables, for chains that translate addresses
  UniqueFd query_;   // for interface look-ups
  uint32_t sequence_ = 0;
  std::vector<char> reply_;
  // Looked up for every packet that goes straight to its link.
  std::unordered_map<Destination, Answer, DestinationHash> answers_;
  std::chrono::steady_clock::time_point policiesCheckedAt_{};
  bool stackDecides_ = true;  // until checked
  std::string ownTable_;
};

}  // namespace rivulo

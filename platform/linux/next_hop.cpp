#include "platform/linux/next_hop.h"

#include <net/if.h>
#include <net/if_arp.h>
// After the C library's interface headers, which the kernel's defer to.
#include <libmnl/libmnl.h>
#include <linux/neighbour.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/xfrm.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#include "platform/linux/netlink_io.h"

namespace rivulo {

namespace {

// How long an answer is kept: the kernel's own neighbour entries stay
// reachable for tens of seconds; one look-up a second per destination costs
// nothing against the packets it serves.
constexpr std::chrono::milliseconds kKeepFound{1000};
constexpr std::chrono::milliseconds kKeepMissing{250};
constexpr std::chrono::milliseconds kPolicyCheck{1000};

UniqueFd netlinkSocket(int protocol) {
  UniqueFd fd = openNetlink(protocol);
  // An answer comes at once or not at all: never wait long for it.
  timeval wait{0, 100000};
  if (fd) setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

// Sends a dump request and hands each message of the answer to `each`; true
// once the whole dump was read. Bounded: a dump of many objects comes in a
// few datagrams, and an answer that does not come ends the wait.
template <typename Each>
bool dump(int fd, nlmsghdr* request, uint32_t sequence, std::vector<char>& buffer, Each&& each) {
  request->nlmsg_seq = sequence;
  if (!sendToKernel(fd, request, request->nlmsg_len)) return false;
  for (int reads = 0; reads < 256; ++reads) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    const int rc = forEachMessage(buffer.data(), static_cast<size_t>(n), sequence, each);
    if (rc == MNL_CB_STOP) return true;
    // The rest of an answer to an earlier request that timed out: skipped.
    if (rc < 0 && errno != EPROTO) return false;
  }
  return false;
}

}  // namespace

NextHops::NextHops(std::string ownTable)
    : route_(netlinkSocket(NETLINK_ROUTE)),
      xfrm_(netlinkSocket(NETLINK_XFRM)),
      tables_(netlinkSocket(NETLINK_NETFILTER)),
      query_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
      reply_(MNL_SOCKET_BUFFER_SIZE),
      ownTable_(std::move(ownTable)) {}

bool NextHops::find(uint32_t interfaceIndex, uint32_t mark, const uint8_t* packet, size_t length, LinkTarget& target) {
  if (!route_ || interfaceIndex == 0 || length < 20) return false;
  const auto now = std::chrono::steady_clock::now();
  // IPsec policies decide in the IP stack whether a packet is sealed, and a
  // rule of anyone else (a firewall, address translation, connection
  // tracking) would meet the packet on its second way through it: while
  // there are any, everything goes that way. Rules added meanwhile are seen
  // within a second.
  if (now - policiesCheckedAt_ > kPolicyCheck) {
    stackDecides_ = ipsecPolicies() || otherRules();
    policiesCheckedAt_ = now;
  }
  if (stackDecides_) return false;
  Destination key;
  key.interfaceIndex = interfaceIndex;
  key.mark = mark;
  const uint8_t version = packet[0] >> 4;
  if (version == 4) {
    key.family = AF_INET;
    std::memcpy(key.source, packet + 12, 4);
    std::memcpy(key.destination, packet + 16, 4);
  } else if (version == 6 && length >= 40) {
    key.family = AF_INET6;
    std::memcpy(key.source, packet + 8, 16);
    std::memcpy(key.destination, packet + 24, 16);
  } else {
    return false;
  }
  auto it = answers_.find(key);
  if (it == answers_.end() || now >= it->second.until) {
    if (it == answers_.end()) {
      // Bounded: a flood of destinations starts the table again.
      if (answers_.size() >= 1024) answers_.clear();
      it = answers_.emplace(key, Answer{}).first;
    }
    Answer& answer = it->second;
    answer.found = resolve(key, answer.target);
    answer.until = now + (answer.found ? kKeepFound : kKeepMissing);
  }
  if (!it->second.found) return false;
  target = it->second.target;
  return true;
}

bool NextHops::Destination::operator==(const Destination& other) const {
  static_assert(std::has_unique_object_representations_v<Destination>);
  return std::memcmp(this, &other, sizeof other) == 0;
}

size_t NextHops::DestinationHash::operator()(const Destination& d) const {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(&d), sizeof d));
}

bool NextHops::resolve(const Destination& to, LinkTarget& target) {
  if (!ethernetLike(to.interfaceIndex, target.source)) return false;
  const size_t addressLength = to.family == AF_INET ? 4 : 16;

  // The route through this interface, and its gateway if it has one.
  char request[256] = {};
  nlmsghdr* nlh = mnl_nlmsg_put_header(request);
  nlh->nlmsg_type = RTM_GETROUTE;
  nlh->nlmsg_flags = NLM_F_REQUEST;
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(rtmsg)));
  rtm->rtm_family = static_cast<unsigned char>(to.family);
  rtm->rtm_dst_len = static_cast<unsigned char>(addressLength * 8);
  rtm->rtm_src_len = rtm->rtm_dst_len;
  mnl_attr_put(nlh, RTA_DST, addressLength, to.destination);
  mnl_attr_put(nlh, RTA_SRC, addressLength, to.source);
  mnl_attr_put_u32(nlh, RTA_OIF, to.interfaceIndex);
  if (to.mark != 0) mnl_attr_put_u32(nlh, RTA_MARK, to.mark);
  if (!ask(request, nlh->nlmsg_len, RTM_NEWROUTE)) return false;
  auto* answer = reinterpret_cast<nlmsghdr*>(reply_.data());
  const auto* route = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(answer));
  if (route->rtm_type != RTN_UNICAST) return false;
  uint8_t hop[16];
  std::memcpy(hop, to.destination, addressLength);
  uint32_t oif = 0;
  bool elsewhere = false;
  forEachAttribute(answer, sizeof(rtmsg), [&](const nlattr* attr) {
    const uint16_t type = mnl_attr_get_type(attr);
    if (type == RTA_OIF && mnl_attr_get_payload_len(attr) == 4) oif = mnl_attr_get_u32(attr);
    if (type == RTA_GATEWAY && mnl_attr_get_payload_len(attr) == addressLength)
      std::memcpy(hop, mnl_attr_get_payload(attr), addressLength);
    // Another family's gateway, or several next hops: the IP stack decides.
    if ((type == RTA_GATEWAY && mnl_attr_get_payload_len(attr) != addressLength) || type == RTA_VIA ||
        type == RTA_MULTIPATH || type == RTA_ENCAP)
      elsewhere = true;
  });
  if (elsewhere || oif != to.interfaceIndex) return false;

  // The next hop's link address, only while the kernel holds it for sure.
  std::memset(request, 0, sizeof request);
  nlh = mnl_nlmsg_put_header(request);
  nlh->nlmsg_type = RTM_GETNEIGH;
  nlh->nlmsg_flags = NLM_F_REQUEST;
  auto* ndm = static_cast<ndmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ndmsg)));
  ndm->ndm_family = static_cast<uint8_t>(to.family);
  ndm->ndm_ifindex = static_cast<int>(to.interfaceIndex);
  mnl_attr_put(nlh, NDA_DST, addressLength, hop);
  if (!ask(request, nlh->nlmsg_len, RTM_NEWNEIGH)) return false;
  answer = reinterpret_cast<nlmsghdr*>(reply_.data());
  const auto* neighbour = static_cast<const ndmsg*>(mnl_nlmsg_get_payload(answer));
  // A stale entry is checked again by the kernel when the IP stack uses it:
  // until then packets go that way.
  if ((neighbour->ndm_state & (NUD_REACHABLE | NUD_PERMANENT)) == 0) return false;
  bool known = false;
  forEachAttribute(answer, sizeof(ndmsg), [&](const nlattr* attr) {
    if (mnl_attr_get_type(attr) != NDA_LLADDR || mnl_attr_get_payload_len(attr) != 6) return;
    std::memcpy(target.address, mnl_attr_get_payload(attr), 6);
    known = true;
  });
  return known;
}

bool NextHops::ask(const void* request, size_t length, uint16_t answerType) {
  auto* nlh = reinterpret_cast<nlmsghdr*>(const_cast<void*>(request));
  nlh->nlmsg_seq = ++sequence_;
  if (!sendToKernel(route_.get(), request, length)) return false;
  // Answers to requests that timed out may still come: skip them.
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t n = ::recv(route_.get(), reply_.data(), reply_.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto* answer = reinterpret_cast<nlmsghdr*>(reply_.data());
    if (!mnl_nlmsg_ok(answer, static_cast<int>(n))) return false;
    if (answer->nlmsg_seq != sequence_) continue;
    return answer->nlmsg_type == answerType &&
           answer->nlmsg_len >= NLMSG_LENGTH(answerType == RTM_NEWROUTE ? sizeof(rtmsg) : sizeof(ndmsg));
  }
  return false;
}

bool NextHops::ethernetLike(uint32_t interfaceIndex, uint8_t source[6]) {
  ifreq request{};
  if (!query_ || if_indextoname(interfaceIndex, request.ifr_name) == nullptr) return false;
  if (ioctl(query_.get(), SIOCGIFHWADDR, &request) != 0) return false;
  if (request.ifr_hwaddr.sa_family != ARPHRD_ETHER) return false;
  std::memcpy(source, request.ifr_hwaddr.sa_data, 6);
  return true;
}

bool NextHops::otherRules() {
  // The legacy tables of this network namespace, by name: any at all.
  for (const char* names : {"/proc/net/ip_tables_names", "/proc/net/ip6_tables_names"}) {
    FILE* f = std::fopen(names, "re");
    if (f == nullptr) continue;
    char line[64];
    const bool any = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (any) return true;
  }
  // nftables: any chain of another table.
  if (!tables_) return true;
  char request[256] = {};
  nlmsghdr* nlh = mnl_nlmsg_put_header(request);
  nlh->nlmsg_type = (NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_GETCHAIN;
  nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  auto* nfg = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(nfgenmsg)));
  nfg->nfgen_family = AF_UNSPEC;
  nfg->version = NFNETLINK_V0;
  bool others = false;
  const bool read = dump(tables_.get(), nlh, ++sequence_, reply_, [&](const nlmsghdr* chain) {
    forEachAttribute(chain, sizeof(nfgenmsg), [&](const nlattr* attr) {
      if (mnl_attr_get_type(attr) != NFTA_CHAIN_TABLE) return;
      const char* table = static_cast<const char*>(mnl_attr_get_payload(attr));
      if (std::string_view(table, strnlen(table, mnl_attr_get_payload_len(attr))) != ownTable_) others = true;
    });
  });
  return !read || others;
}

bool NextHops::ipsecPolicies() {
  if (!xfrm_) return true;
  char request[256] = {};
  nlmsghdr* nlh = mnl_nlmsg_put_header(request);
  nlh->nlmsg_type = XFRM_MSG_GETPOLICY;
  nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  mnl_nlmsg_put_extra_header(nlh, sizeof(xfrm_userpolicy_id));
  bool found = false;
  const bool read = dump(xfrm_.get(), nlh, ++sequence_, reply_, [&](const nlmsghdr* message) {
    if (message->nlmsg_type == XFRM_MSG_NEWPOLICY) found = true;
  });
  return !read || found;
}

}  // namespace rivulo

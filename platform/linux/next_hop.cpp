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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace rivulo {

namespace {

// How long an answer is kept: the kernel's own neighbour entries stay
// reachable for tens of seconds; one look-up a second per destination costs
// nothing against the packets it serves.
constexpr std::chrono::milliseconds kKeepFound{1000};
constexpr std::chrono::milliseconds kKeepMissing{250};
constexpr std::chrono::milliseconds kPolicyCheck{1000};

UniqueFd netlinkSocket(int protocol) {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol));
  if (!fd) return fd;
  // An answer comes at once or not at all: never wait long for it.
  timeval wait{0, 100000};
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return UniqueFd();
  return fd;
}

bool toKernel(int fd, const void* request, size_t length) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return ::sendto(fd, request, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0;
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
  Entry key;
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
  auto same = [&](const Entry& e) {
    return e.interfaceIndex == key.interfaceIndex && e.family == key.family && e.mark == key.mark &&
           std::memcmp(e.destination, key.destination, sizeof key.destination) == 0 &&
           std::memcmp(e.source, key.source, sizeof key.source) == 0;
  };
  auto it = std::find_if(entries_.begin(), entries_.end(), same);
  if (it == entries_.end() || now >= it->until) {
    if (it == entries_.end()) {
      // Bounded: a flood of destinations starts the list again.
      if (entries_.size() >= 1024) entries_.clear();
      entries_.push_back(key);
      it = entries_.end() - 1;
    }
    it->found = resolve(*it);
    it->until = now + (it->found ? kKeepFound : kKeepMissing);
  }
  if (!it->found) return false;
  target = it->target;
  return true;
}

bool NextHops::resolve(Entry& entry) {
  if (!ethernetLike(entry.interfaceIndex, entry.target.source)) return false;
  const size_t addressLength = entry.family == AF_INET ? 4 : 16;

  // The route through this interface, and its gateway if it has one.
  char request[256] = {};
  nlmsghdr* nlh = mnl_nlmsg_put_header(request);
  nlh->nlmsg_type = RTM_GETROUTE;
  nlh->nlmsg_flags = NLM_F_REQUEST;
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(rtmsg)));
  rtm->rtm_family = entry.family;
  rtm->rtm_dst_len = static_cast<unsigned char>(addressLength * 8);
  rtm->rtm_src_len = rtm->rtm_dst_len;
  mnl_attr_put(nlh, RTA_DST, addressLength, entry.destination);
  mnl_attr_put(nlh, RTA_SRC, addressLength, entry.source);
  mnl_attr_put_u32(nlh, RTA_OIF, entry.interfaceIndex);
  if (entry.mark != 0) mnl_attr_put_u32(nlh, RTA_MARK, entry.mark);
  if (!ask(request, nlh->nlmsg_len, RTM_NEWROUTE)) return false;
  auto* answer = reinterpret_cast<nlmsghdr*>(reply_.data());
  const auto* route = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(answer));
  if (route->rtm_type != RTN_UNICAST) return false;
  uint8_t hop[16];
  std::memcpy(hop, entry.destination, addressLength);
  uint32_t oif = 0;
  bool elsewhere = false;
  const auto* tail = static_cast<const char*>(mnl_nlmsg_get_payload_tail(answer));
  for (auto* attr = static_cast<nlattr*>(mnl_nlmsg_get_payload_offset(answer, sizeof(rtmsg)));
       mnl_attr_ok(attr, static_cast<int>(tail - reinterpret_cast<const char*>(attr))); attr = mnl_attr_next(attr)) {
    const uint16_t type = mnl_attr_get_type(attr);
    if (type == RTA_OIF && mnl_attr_get_payload_len(attr) == 4) oif = mnl_attr_get_u32(attr);
    if (type == RTA_GATEWAY) {
      if (mnl_attr_get_payload_len(attr) != addressLength) return false;
      std::memcpy(hop, mnl_attr_get_payload(attr), addressLength);
    }
    // Another family's gateway, or several next hops: the IP stack decides.
    if (type == RTA_VIA || type == RTA_MULTIPATH || type == RTA_ENCAP) elsewhere = true;
  }
  if (elsewhere || oif != entry.interfaceIndex) return false;

  // The next hop's link address, only while the kernel holds it for sure.
  std::memset(request, 0, sizeof request);
  nlh = mnl_nlmsg_put_header(request);
  nlh->nlmsg_type = RTM_GETNEIGH;
  nlh->nlmsg_flags = NLM_F_REQUEST;
  auto* ndm = static_cast<ndmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ndmsg)));
  ndm->ndm_family = entry.family;
  ndm->ndm_ifindex = static_cast<int>(entry.interfaceIndex);
  mnl_attr_put(nlh, NDA_DST, addressLength, hop);
  if (!ask(request, nlh->nlmsg_len, RTM_NEWNEIGH)) return false;
  answer = reinterpret_cast<nlmsghdr*>(reply_.data());
  const auto* neighbour = static_cast<const ndmsg*>(mnl_nlmsg_get_payload(answer));
  // A stale entry is checked again by the kernel when the IP stack uses it:
  // until then packets go that way.
  if ((neighbour->ndm_state & (NUD_REACHABLE | NUD_PERMANENT)) == 0) return false;
  tail = static_cast<const char*>(mnl_nlmsg_get_payload_tail(answer));
  for (auto* attr = static_cast<nlattr*>(mnl_nlmsg_get_payload_offset(answer, sizeof(ndmsg)));
       mnl_attr_ok(attr, static_cast<int>(tail - reinterpret_cast<const char*>(attr))); attr = mnl_attr_next(attr)) {
    if (mnl_attr_get_type(attr) == NDA_LLADDR && mnl_attr_get_payload_len(attr) == 6) {
      std::memcpy(entry.target.address, mnl_attr_get_payload(attr), 6);
      return true;
    }
  }
  return false;
}

bool NextHops::ask(const void* request, size_t length, uint16_t answerType) {
  auto* nlh = reinterpret_cast<nlmsghdr*>(const_cast<void*>(request));
  nlh->nlmsg_seq = ++sequence_;
  if (!toKernel(route_.get(), request, length)) return false;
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
  nlh->nlmsg_seq = ++sequence_;
  auto* nfg = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(nfgenmsg)));
  nfg->nfgen_family = AF_UNSPEC;
  nfg->version = NFNETLINK_V0;
  if (!toKernel(tables_.get(), request, nlh->nlmsg_len)) return true;
  bool others = false;
  // Bounded: a dump of many chains comes in a few datagrams.
  for (int reads = 0; reads < 256; ++reads) {
    const ssize_t n = ::recv(tables_.get(), reply_.data(), reply_.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    int left = static_cast<int>(n);
    for (auto* m = reinterpret_cast<nlmsghdr*>(reply_.data()); mnl_nlmsg_ok(m, left); m = mnl_nlmsg_next(m, &left)) {
      if (m->nlmsg_seq != sequence_) continue;
      if (m->nlmsg_type == NLMSG_DONE) return others;
      if (m->nlmsg_type == NLMSG_ERROR) return true;
      const auto* tail = static_cast<const char*>(mnl_nlmsg_get_payload_tail(m));
      for (auto* a = static_cast<nlattr*>(mnl_nlmsg_get_payload_offset(m, sizeof(nfgenmsg)));
           mnl_attr_ok(a, static_cast<int>(tail - reinterpret_cast<const char*>(a))); a = mnl_attr_next(a)) {
        if (mnl_attr_get_type(a) != NFTA_CHAIN_TABLE) continue;
        const char* table = static_cast<const char*>(mnl_attr_get_payload(a));
        const size_t length = strnlen(table, mnl_attr_get_payload_len(a));
        if (std::string_view(table, length) != ownTable_) others = true;
      }
    }
  }
  return true;
}

bool NextHops::ipsecPolicies() {
  if (!xfrm_) return true;
  char request[256] = {};
  nlmsghdr* nlh = mnl_nlmsg_put_header(request);
  nlh->nlmsg_type = XFRM_MSG_GETPOLICY;
  nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  nlh->nlmsg_seq = ++sequence_;
  mnl_nlmsg_put_extra_header(nlh, sizeof(xfrm_userpolicy_id));
  if (!toKernel(xfrm_.get(), request, nlh->nlmsg_len)) return true;
  // The dump's first message says it: a policy, or the end.
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t n = ::recv(xfrm_.get(), reply_.data(), reply_.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    int left = static_cast<int>(n);
    bool found = false;
    bool done = false;
    for (auto* m = reinterpret_cast<nlmsghdr*>(reply_.data()); mnl_nlmsg_ok(m, left); m = mnl_nlmsg_next(m, &left)) {
      if (m->nlmsg_seq != sequence_) continue;
      if (m->nlmsg_type == XFRM_MSG_NEWPOLICY) found = true;
      if (m->nlmsg_type == NLMSG_DONE || m->nlmsg_type == NLMSG_ERROR) done = true;
    }
    if (found) {
      // Read the rest of the dump away so the next check starts clean.
      while (!done) {
        const ssize_t more = ::recv(xfrm_.get(), reply_.data(), reply_.size(), MSG_DONTWAIT);
        if (more <= 0) break;
        left = static_cast<int>(more);
        for (auto* m = reinterpret_cast<nlmsghdr*>(reply_.data()); mnl_nlmsg_ok(m, left); m = mnl_nlmsg_next(m, &left))
          if (m->nlmsg_type == NLMSG_DONE || m->nlmsg_type == NLMSG_ERROR) done = true;
      }
      return true;
    }
    if (done) return false;
  }
  return true;
}

}  // namespace rivulo

/*
 * Builds and drives this process's nftables table over a netfilter netlink socket. install() first
 * deletes its own earlier table and the tables of dead runs, then sends the batches of nft_plan.h
 * until the kernel accepts one. It records which queue form and ownership succeeded and builds the
 * flush and removal batches at once, so stopQueueing() and remove() only send prepared bytes.
 * sendBatch() waits for one acknowledgement per acknowledged message, while listTables and
 * readCounters parse dump replies through libnftnl callbacks. Table names carry the pid and
 * process start time, which removeStaleTables() compares with /proc to find stale tables.
 */
#include "platform/linux/nft_table.h"

#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <libnftnl/common.h>
#include <libnftnl/object.h>
#include <libnftnl/table.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "platform/linux/netlink_io.h"

namespace rivulo {

namespace {

constexpr const char* kTablePrefix = "rivulo_";
constexpr int kReplyTimeoutMs = 5000;

// Returns the invalid descriptor unchanged when the netlink socket cannot be opened; install reads
// errno after such a failure.
UniqueFd openNetfilterSocket() {
  UniqueFd fd = openNetlink(NETLINK_NETFILTER);
  if (!fd) return fd;
  // Error replies without a copy of the request: they stay small.
  int one = 1;
  setsockopt(fd.get(), SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
  return fd;
}

// Successive values are 256 apart, starting from the clock shifted left by eight bits; one counter
// serves every request and batch of the process.
uint32_t nextSeq() {
  static uint32_t seq = static_cast<uint32_t>(time(nullptr)) << 8;
  return seq += 256;
}

// The start time of a process in clock ticks since boot (field 22 of
// /proc/PID/stat), or nothing when there is no such process.
std::optional<uint64_t> processStart(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  char buf[1024];
  // A single read of at most 1023 bytes, leaving room for the terminator that lets the parse use C
  // string functions.
  ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  // The command name may hold spaces and parentheses; the fields after the
  // last ')' are plain numbers and letters.
  char* p = std::strrchr(buf, ')');
  if (p == nullptr) return std::nullopt;
  ++p;
  // Counting starts at 3 because pid and command name are fields 1 and 2; after the last ')' the
  // loop skips fields 3 to 21 and converts field 22 with strtoull.
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0') return std::nullopt;
    if (field == 22) return std::strtoull(p, nullptr, 10);
    while (*p != ' ' && *p != '\0') ++p;
  }
  return std::nullopt;
}

// "rivulo_<pid>_<start>" → pid and start; false for any other name.
bool parseOwnName(const std::string& name, long& pid, uint64_t& start) {
  // Examples: "rivulo_1234_5678" gives pid 1234 and start 5678; "rivulo_0_5" fails on the pid,
  // "rivulo_12_" on the empty start, and "rivulo_12_5x" on the trailing text.
  if (name.rfind(kTablePrefix, 0) != 0) return false;
  const char* p = name.c_str() + std::strlen(kTablePrefix);
  char* end = nullptr;
  pid = std::strtol(p, &end, 10);
  if (end == p || *end != '_' || pid <= 0) return false;
  p = end + 1;
  start = std::strtoull(p, &end, 10);
  return end != p && *end == '\0';
}

// What listTables keeps of each table: the name, and the flags that let removeStaleTables skip
// socket-owned tables.
struct TableInfo {
  std::string name;
  uint32_t flags = 0;
};

// mnl callback run once per message of the table dump. Parse failures and tables without our
// prefix are skipped rather than reported, so one odd table cannot end the dump.
int collectTable(const nlmsghdr* nlh, void* data) {
  auto* tables = static_cast<std::vector<TableInfo>*>(data);
  std::unique_ptr<nftnl_table, decltype(&nftnl_table_free)> table(nftnl_table_alloc(), nftnl_table_free);
  if (nftnl_table_nlmsg_parse(nlh, table.get()) < 0) return MNL_CB_OK;
  const char* name = nftnl_table_get_str(table.get(), NFTNL_TABLE_NAME);
  if (name == nullptr || std::strncmp(name, kTablePrefix, std::strlen(kTablePrefix)) != 0) return MNL_CB_OK;
  TableInfo info;
  info.name = name;
  if (nftnl_table_is_set(table.get(), NFTNL_TABLE_FLAGS))
    info.flags = nftnl_table_get_u32(table.get(), NFTNL_TABLE_FLAGS);
  tables->push_back(std::move(info));
  return MNL_CB_OK;
}

// Our family's tables whose names start with our prefix.
std::vector<TableInfo> listTables(int fd) {
  std::vector<TableInfo> tables;
  char request[MNL_SOCKET_BUFFER_SIZE];
  const uint32_t seq = nextSeq();
  // A dump request for the inet family only; tables of other families are never listed, whatever
  // their names.
  nlmsghdr* nlh = nftnl_nlmsg_build_hdr(request, NFT_MSG_GETTABLE, NFPROTO_INET, NLM_F_DUMP, seq);
  if (!sendToKernel(fd, nlh, nlh->nlmsg_len)) return tables;
  std::vector<char> buf(32768);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The loop ends after five seconds of silence, on a receive error, or when mnl_cb_run reports
    // the end of the dump or an error; whatever was collected so far is returned in every case.
    if (::poll(&p, 1, kReplyTimeoutMs) <= 0) break;
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    int rc = mnl_cb_run(buf.data(), static_cast<size_t>(n), seq, 0, collectTable, &tables);
    if (rc <= MNL_CB_STOP) break;  // done, or an error
  }
  return tables;
}

}  // namespace

// Returns errno when the batch cannot be sent at all.
int sendBatch(int fd, const std::vector<char>& batch) {
  if (!sendToKernel(fd, batch.data(), batch.size())) return errno;
  // Every acknowledged message gets one reply, errors included; the replies
  // of a failed batch tell which message the kernel refused.
  size_t expected = acknowledgedMessages(batch);
  int firstError = 0;
  std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
  // One deadline covers all replies, so interrupted or repeated polls never stretch the total wait
  // past five seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  while (expected > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // When time runs out, an error already reported wins over ETIMEDOUT.
    if (left <= 0) return firstError != 0 ? firstError : ETIMEDOUT;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    int remaining = static_cast<int>(n);
    for (auto* nlh = reinterpret_cast<nlmsghdr*>(buf.data()); mnl_nlmsg_ok(nlh, remaining);
         nlh = mnl_nlmsg_next(nlh, &remaining)) {
      if (nlh->nlmsg_type != NLMSG_ERROR) continue;
      // Messages too short to hold an nlmsgerr are ignored and not counted.
      if (nlh->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) continue;
      const auto* err = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(nlh));
      // The kernel reports errors as negative numbers; they are stored positive, as errno values
      // are.
      if (err->error != 0 && firstError == 0) firstError = -err->error;
      if (expected > 0) --expected;
    }
  }
  return firstError;
}

// A process whose stat file cannot be read gets start 0, e.g. "rivulo_4321_0".
std::string NftTable::ownName() {
  const long pid = static_cast<long>(::getpid());
  return kTablePrefix + std::to_string(pid) + "_" + std::to_string(processStart(pid).value_or(0));
}

NftTable::~NftTable() { remove(); }

DriverError NftTable::install(const NftTablePlan& plan) {
  // Installing again first deletes this object's previous table.
  remove();
  if (!socket_) socket_ = openNetfilterSocket();
  if (!socket_) {
    const int err = errno;
    DriverError e{err == EPERM || err == EACCES ? DriverErrorKind::AccessDenied : DriverErrorKind::NotFound,
                  static_cast<uint32_t>(err), std::string("nftables socket: ") + std::strerror(err)};
    return e;
  }
  // Runs on a socket of its own, before any attempt, so tables of dead runs are gone before ours
  // is made.
  removeStaleTables();
  // The first combination the kernel accepts wins: the owner flag needs
  // 5.12; the native queue expression is often built, the xtables target
  // is what iptables-nft systems always have.
  int lastError = 0;
  // The attempts run in order: owned with native, owned with compat, unowned with native, unowned
  // with compat. Each is a whole batch, so a refused attempt adds nothing.
  for (bool owned : {true, false}) {
    for (QueueTarget target : {QueueTarget::Native, QueueTarget::Compat}) {
      int err = sendBatch(socket_.get(), installBatch(plan, target, owned, nextSeq()));
      if (err == EEXIST) {
        // Only this very process makes a table of this name: an earlier
        // capture of ours that could not delete it.
        sendBatch(socket_.get(), removeBatch(plan.name, nextSeq()));
        err = sendBatch(socket_.get(), installBatch(plan, target, owned, nextSeq()));
      }
      if (err == 0) {
        name_ = plan.name;
        target_ = target;
        owned_ = owned;
        installed_ = true;
        queueing_ = true;
        // Both batches are built now with their own sequence numbers, so stopQueueing, remove and
        // any process handed flush() or removal() only send bytes.
        flush_ = flushBatch(name_, nextSeq());
        removal_ = removeBatch(name_, nextSeq());
        return {};
      }
      // Permission errors end the search at once instead of trying the next combination.
      if (err == EPERM || err == EACCES) {
        return {DriverErrorKind::AccessDenied, static_cast<uint32_t>(err),
                std::string("nftables: ") + std::strerror(err)};
      }
      lastError = err;
    }
  }
  DriverError e;
  // ENOENT, EOPNOTSUPP or EAFNOSUPPORT from the last attempt give NotFound; any other error, e.g.
  // EINVAL, gives Other.
  e.kind = lastError == ENOENT || lastError == EOPNOTSUPP || lastError == EAFNOSUPPORT ? DriverErrorKind::NotFound
                                                                                       : DriverErrorKind::Other;
  e.code = static_cast<uint32_t>(lastError);
  e.detail = std::string("nftables: ") + std::strerror(lastError);
  return e;
}

DriverError NftTable::replaceRules(const std::vector<NftChain>& chains) {
  // When nothing is installed, queueing has stopped or there is no socket, it returns an empty
  // error without sending, so rules cannot bring queueing back after stopQueueing.
  if (!installed_ || !queueing_ || !socket_) return {};
  const int err = sendBatch(socket_.get(), replaceRulesBatch(name_, chains, target_, nextSeq()));
  if (err == 0) return {};
  return {err == EPERM || err == EACCES ? DriverErrorKind::AccessDenied : DriverErrorKind::Other,
          static_cast<uint32_t>(err), std::string("nftables: ") + std::strerror(err)};
}

namespace {

int collectCounter(const nlmsghdr* nlh, void* data) {
  auto* counters = static_cast<std::vector<NftTable::Counter>*>(data);
  std::unique_ptr<nftnl_obj, decltype(&nftnl_obj_free)> obj(nftnl_obj_alloc(), nftnl_obj_free);
  if (nftnl_obj_nlmsg_parse(nlh, obj.get()) < 0) return MNL_CB_OK;
  const char* name = nftnl_obj_get_str(obj.get(), NFTNL_OBJ_NAME);
  // Only counter objects are kept, with packets and bytes as the dump reported them.
  if (name == nullptr || nftnl_obj_get_u32(obj.get(), NFTNL_OBJ_TYPE) != NFT_OBJECT_COUNTER) return MNL_CB_OK;
  counters->push_back(
      {name, nftnl_obj_get_u64(obj.get(), NFTNL_OBJ_CTR_PKTS), nftnl_obj_get_u64(obj.get(), NFTNL_OBJ_CTR_BYTES)});
  return MNL_CB_OK;
}

}  // namespace

bool NftTable::readCounters(std::vector<Counter>& counters) {
  // The output is cleared first, so after false it is empty or holds only the counters parsed
  // before the failure.
  counters.clear();
  if (!installed_ || !socket_) return false;
  const int fd = socket_.get();
  const uint32_t seq = nextSeq();
  const std::vector<char> request = countersRequest(name_, seq);
  if (!sendToKernel(fd, request.data(), request.size())) return false;
  std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReplyTimeoutMs) <= 0) return false;
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Replies to earlier requests (acknowledgements that arrived late) carry
    // other sequence numbers: skipped.
    bool done = false, failed = false, ours = false;
    int left = static_cast<int>(n);
    for (auto* nlh = reinterpret_cast<nlmsghdr*>(buf.data()); mnl_nlmsg_ok(nlh, left);
         nlh = mnl_nlmsg_next(nlh, &left)) {
      if (nlh->nlmsg_seq != seq) continue;
      ours = true;
      if (nlh->nlmsg_type == NLMSG_DONE) done = true;
      if (nlh->nlmsg_type == NLMSG_ERROR) failed = true;
    }
    // A datagram with no message of ours is skipped whole. In one of ours, any error message with
    // our sequence number fails the read; otherwise its counters are collected, and NLMSG_DONE
    // ends the read with true.
    if (!ours) continue;
    if (failed) return false;
    mnl_cb_run(buf.data(), static_cast<size_t>(n), seq, 0, collectCounter, &counters);
    if (done) return true;
  }
}

void NftTable::stopQueueing() {
  if (!installed_ || !queueing_) return;
  // queueing_ is cleared before the send, so the flush goes out at most once even when it fails.
  queueing_ = false;
  if (socket_) sendBatch(socket_.get(), flush_);
}

void NftTable::remove() {
  if (!installed_) return;
  // installed_ is cleared before the send, so the destructor and a later install never send the
  // removal twice; the result is not checked.
  installed_ = false;
  if (socket_) sendBatch(socket_.get(), removal_);
}

std::vector<std::string> rivuloTables() {
  std::vector<std::string> names;
  // Each call opens a socket of its own; without one the list is empty.
  UniqueFd fd = openNetfilterSocket();
  if (!fd) return names;
  for (TableInfo& t : listTables(fd.get())) names.push_back(std::move(t.name));
  return names;
}

int removeStaleTables() {
  UniqueFd fd = openNetfilterSocket();
  if (!fd) return 0;
  int removed = 0;
  for (const TableInfo& t : listTables(fd.get())) {
    // An owned table lives exactly as long as its socket: never stale.
    if (t.flags & NFT_TABLE_F_OWNER) continue;
    long pid = 0;
    uint64_t start = 0;
    if (!parseOwnName(t.name, pid, start)) continue;  // not a name we give
    std::optional<uint64_t> running = processStart(pid);
    // Same pid and same start time means the run is alive. A pid reused by another process shows a
    // different start time, so its table is deleted.
    if (running && *running == start) continue;
    // Only deletions the kernel acknowledged without error are counted.
    if (sendBatch(fd.get(), removeBatch(t.name, nextSeq())) == 0) ++removed;
  }
  return removed;
}

}  // namespace rivulo

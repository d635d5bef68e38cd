#pragma once
// Our nftables table in this network namespace, added and deleted through
// netlink in one transaction each; no program is run for it.
//
// The table's name carries the owning process's id and start time, so that a
// later start can tell a dead run's table from a running one's. Where the
// kernel supports it the table is also owned by our netlink socket and
// vanishes with it, so even a killed run leaves nothing behind.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/packet_driver.h"
#include "platform/linux/nft_plan.h"
#include "platform/linux/unique_fd.h"

namespace rivulo {

class NftTable {
 public:
  NftTable() = default;
  ~NftTable();
  NftTable(const NftTable&) = delete;
  NftTable& operator=(const NftTable&) = delete;

  // The name this process gives its table: "rivulo_<pid>_<start time>".
  static std::string ownName();

  // Deletes leftovers of dead runs, then creates the table in one batch:
  // owned by the socket where the kernel allows it, with the native queue
  // expression where the kernel has it, else the xtables target.
  DriverError install(const NftTablePlan& plan);
  // Replaces the rules of the given chains of the table in one transaction;
  // nothing once queueing has stopped.
  DriverError replaceRules(const std::vector<NftChain>& chains);
  // Deletes the table's rules: no packet is queued from now on, and those
  // that wait in the queues keep waiting for their verdicts.
  void stopQueueing();

  struct Counter {
    std::string name;
    uint64_t packets = 0;
    uint64_t bytes = 0;
  };
  // The table's named counters as they are now; false when they could not
  // be read.
  bool readCounters(std::vector<Counter>& counters);
  // Deletes the table; nothing when none is installed. The kernel drops
  // whatever still waits in the queues of the namespace.
  void remove();

  bool installed() const { return installed_; }
  QueueTarget target() const { return target_; }
  bool ownedBySocket() const { return owned_; }
  // The netlink socket the table was made through (its owner).
  int socketFd() const { return socket_.get(); }
  // Ready batches for a process that must act without building anything
  // (see QueueWatcher).
  const std::vector<char>& flush() const { return flush_; }
  const std::vector<char>& removal() const { return removal_; }

 private:
  UniqueFd socket_;
  std::string name_;
  std::vector<char> flush_;
  std::vector<char> removal_;
  bool queueing_ = false;
  QueueTarget target_ = QueueTarget::Native;
  bool owned_ = false;
  bool installed_ = false;
};

// The names of the rivulo tables in this network namespace.
std::vector<std::string> rivuloTables();

// Deletes the rivulo tables whose process is gone; tables of running
// processes and tables owned by a live socket are kept. Returns how many
// were deleted.
int removeStaleTables();

// Sends a batch on a netfilter netlink socket and waits for every
// acknowledgement; 0 or the first error number the kernel reported.
int sendBatch(int fd, const std::vector<char>& batch);

}  // namespace rivulo

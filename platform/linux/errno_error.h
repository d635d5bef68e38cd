#pragma once
// A failed system call as the engine reports driver errors.
#include <cstddef>
#include <string>
#include <utility>

#include "engine/packet_driver.h"

namespace rivulo {

// The error of `err` (an errno value) in `what`: its kind (access, missing
// support, other), its code and a text naming both.
DriverError errnoError(int err, const std::string& what);

// Packets a re-send could not hand to the kernel since they were last
// taken, and the last reason.
class FailedSends {
 public:
  // A failure; `anotherPacket` false when it is one more piece of the
  // packet that failed last (it counts once, its reason is kept).
  void note(DriverError error, bool anotherPacket = true) {
    last_ = std::move(error);
    if (anotherPacket) ++count_;
  }
  // The count since the last call; `error` is set when it is not 0.
  size_t take(DriverError& error) {
    const size_t count = count_;
    if (count > 0) error = last_;
    count_ = 0;
    return count;
  }

 private:
  size_t count_ = 0;
  DriverError last_;
};

}  // namespace rivulo

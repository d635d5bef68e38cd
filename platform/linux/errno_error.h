#pragma once
// A failed system call as the engine reports driver errors.
#include <string>

#include "engine/packet_driver.h"

namespace rivulo {

// The error of `err` (an errno value) in `what`: its kind (access, missing
// support, other), its code and a text naming both.
DriverError errnoError(int err, const std::string& what);

}  // namespace rivulo

/*
 * Converts an errno value into a DriverError with a kind, the raw number and a readable text.
 */
#include "platform/linux/errno_error.h"

#include <cerrno>
#include <cstring>

namespace rivulo {

DriverError errnoError(int err, const std::string& what) {
  DriverError e;
  switch (err) {
    case EPERM:
    case EACCES: e.kind = DriverErrorKind::AccessDenied; break;
    // A missing node and an unsupported protocol, family or operation all count as NotFound.
    case ENOENT:
    case EPROTONOSUPPORT:
    case EAFNOSUPPORT:
    case EOPNOTSUPP: e.kind = DriverErrorKind::NotFound; break;
    default: e.kind = DriverErrorKind::Other; break;
  }
  e.code = static_cast<uint32_t>(err);
  e.detail = what + ": " + std::strerror(err);
  return e;
}

}  // namespace rivulo

/*
 * Opens a netlink socket bound to a kernel-assigned port and sends requests to the kernel,
 * retrying any send that a signal interrupts.
 */
#include "platform/linux/netlink_io.h"

#include <linux/netlink.h>
#include <sys/socket.h>

#include <cerrno>

namespace rivulo {

UniqueFd openNetlink(int protocol) {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol));
  if (!fd) return fd;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  // A zeroed nl_pid lets the kernel choose the port id.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return UniqueFd();
  return fd;
}

bool sendToKernel(int fd, const void* data, size_t length) {
  // nl_pid 0 addresses the kernel itself.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (;;) {
    if (::sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace rivulo

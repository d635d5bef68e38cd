#pragma once
// The few steps every conversation with the kernel over netlink shares: a
// bound socket, a request sent to the kernel, and the attributes of an
// answer walked one by one.
#include <libmnl/libmnl.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/linux/unique_fd.h"

namespace rivulo {

// A netlink socket of `protocol`, bound to an address the kernel picks; none
// when either step fails.
UniqueFd openNetlink(int protocol);

// Sends `length` bytes to the kernel, again when a signal interrupts; false
// when the kernel refuses them.
bool sendToKernel(int fd, const void* data, size_t length);

// Calls each(attribute) for every attribute of `message` after the first
// `offset` bytes of its payload (the family's own header).
template <typename Each>
void forEachAttribute(const nlmsghdr* message, size_t offset, Each&& each) {
  using Callable = std::remove_reference_t<Each>;
  mnl_attr_parse(
      message, static_cast<unsigned>(offset),
      [](const nlattr* attribute, void* data) {
        (*static_cast<Callable*>(data))(attribute);
        return static_cast<int>(MNL_CB_OK);
      },
      &each);
}

// Calls each(message) for the messages of one received datagram that answer
// request `sequence`, as libmnl's mnl_cb_run does: MNL_CB_STOP at the end of
// a dump, MNL_CB_OK when more is to come, MNL_CB_ERROR for an error answer
// (errno says which) or one to another request (errno EPROTO).
template <typename Each>
int forEachMessage(const void* datagram, size_t length, uint32_t sequence, Each&& each) {
  using Callable = std::remove_reference_t<Each>;
  return mnl_cb_run(
      datagram, length, sequence, 0,
      [](const nlmsghdr* message, void* data) {
        (*static_cast<Callable*>(data))(message);
        return static_cast<int>(MNL_CB_OK);
      },
      &each);
}

}  // namespace rivulo

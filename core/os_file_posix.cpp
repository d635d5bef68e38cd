/*
 * Implements os::File over POSIX descriptors, keeping the descriptor in the integer handle_ with
 * -1 for none. Each failing call stores errno in error_, which file_access.cpp turns into its
 * error text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_file.h"

namespace rivulo::os {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

}  // namespace

File File::openForReading(const fs::path& path) {
  File file;
  // Non-blocking, so that a FIFO does not wait for a writer; the descriptor
  // is checked for a regular file before anything is read.
  file.handle_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.handle_ < 0) file.error_ = lastError();
  return file;
}

File File::createExclusively(const fs::path& path) {
  File file;
  // O_EXCL makes a link at the name count as taken; O_NOFOLLOW says so twice.
  file.handle_ = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0644);
  if (file.handle_ < 0) file.error_ = lastError();
  return file;
}

// The moved-from file gets -1, so only one of the two ever closes the descriptor.
File::File(File&& other) noexcept : handle_(other.handle_), error_(other.error_) { other.handle_ = -1; }

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool File::valid() const { return handle_ >= 0; }

bool File::isRegular(uint64_t& size) {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) {
    error_ = lastError();
    return false;
  }
  size = static_cast<uint64_t>(st.st_size);
  return S_ISREG(st.st_mode);
}

long long File::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
    if (got >= 0) return got;
    // A call cut short by a signal is retried, so callers see -1 only for a real failure.
    if (errno == EINTR) continue;
    error_ = lastError();
    return -1;
  }
}

long long File::write(const char* data, size_t size) {
  for (;;) {
    const ssize_t put = ::write(static_cast<int>(handle_), data, size);
    if (put >= 0) return put;
    if (errno == EINTR) continue;
    error_ = lastError();
    return -1;
  }
}

bool File::flush() {
  if (::fsync(static_cast<int>(handle_)) == 0) return true;
  error_ = lastError();
  return false;
}

bool File::close() {
  const int fd = static_cast<int>(handle_);
  // Cleared before the close, so the destructor never closes the descriptor a second time, even
  // when this close fails.
  handle_ = -1;
  if (fd < 0 || ::close(fd) == 0) return true;
  error_ = lastError();
  return false;
}

std::string untrustedFolderReason(const fs::path& folder) {
  // Only a process with effective user id 0 refuses; any other gets "" at once.
  if (::geteuid() != 0) return {};
  struct stat st {};
  // stat follows a link, so a folder reached through one is judged by the folder it points to.
  if (::stat(folder.c_str(), &st) != 0) return {};  // not there: whoever creates it decides
  if (st.st_uid != 0) return folder.string() + " belongs to another user";
  // A mode of 0775 or 1777 has a group or other write bit and is refused; 0755 passes.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return folder.string() + " can be written by other users";
  return {};
}

}  // namespace rivulo::os

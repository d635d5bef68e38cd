#pragma once
// The few file operations file_access.cpp builds on, one implementation per
// system (os_file_posix.cpp, os_file_windows.cpp). Each keeps the rules of
// file_access.h: reading never blocks on something that is not a regular
// file, creating never goes through a link or over an existing name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace rivulo::os {

class File {
 public:
  // Opens for reading without waiting on a FIFO, a pipe or a device.
  static File openForReading(const std::filesystem::path& path);
  // Creates a new file; fails when anything (a file, a folder, a link,
  // dangling or not) already has the name.
  static File createExclusively(const std::filesystem::path& path);

  File(File&& other) noexcept;
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  ~File();

  bool valid() const;
  // The error of the last failed call on this file (or of the open).
  std::error_code error() const { return error_; }

  // True for a regular file (not a folder, FIFO, pipe, device or socket);
  // `size` is its size then.
  bool isRegular(uint64_t& size);
  // Bytes read (0 at the end) or -1; retries interrupted reads itself.
  long long read(char* buffer, size_t size);
  // Bytes written or -1; retries interrupted writes itself.
  long long write(const char* data, size_t size);
  // Forces the written bytes to the disk.
  bool flush();
  // Closes now; false when the close reported a failed write.
  bool close();

 private:
  File() = default;
  intptr_t handle_ = -1;
  std::error_code error_;
};

// Why this process must not write into `folder`, or "" when it may.
std::string untrustedFolderReason(const std::filesystem::path& folder);

}  // namespace rivulo::os

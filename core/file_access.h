#pragma once
// Reading and writing files in places other users may control. The program
// may run as root (or with capabilities), so a file it creates is always a
// new one (never through a link, never over someone else's file), a file it
// reads is a regular one of bounded size, and a folder another user owns or
// may write is not written to at all.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace rivulo {

enum class FileReadStatus {
  Ok,
  CannotOpen,  // missing, unreadable, or a folder
  NotRegular,  // a FIFO, a device, a socket: never opened for reading
  TooLarge,
  ReadError,
};

struct FileRead {
  FileReadStatus status = FileReadStatus::CannotOpen;
  std::string bytes;
  uint64_t size = 0;  // the file's size, also when it was too large
};

// Reads a whole regular file of at most `maxBytes` without ever blocking on
// a FIFO or a device.
FileRead readRegularFile(const std::filesystem::path& path, size_t maxBytes);

// Creates `path` as a new file and writes `bytes` to it. Fails, leaving
// nothing behind, when anything (a file, a folder, a link) already has that
// name. `error` says why.
bool writeNewFile(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// Replaces `target` (a file or nothing) by `bytes`: written to a new file
// with a random name beside it, then renamed over it, so the old content
// stays whole until the new one is complete. A link at `target` is replaced,
// never followed. Keeps the old file's permissions.
bool replaceFile(const std::filesystem::path& target, std::string_view bytes, std::string& error);

// Why this process must not write into `folder`, or "" when it may. Only a
// privileged process refuses: a folder owned by another user, or one that
// users other than its owner may write, could hold links planted to make us
// overwrite files we never meant to touch.
std::string untrustedFolderReason(const std::filesystem::path& folder);

}  // namespace rivulo

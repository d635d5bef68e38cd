/*
 * Builds bounded reading, exclusive creation and replacement by rename on the per-system os::File
 * calls. readRegularFile checks type and size on the open handle, so they belong to the file
 * actually read. writeNewFile removes what it created when a later step fails. replaceFile writes
 * a fresh file beside the target through writeNewFile, then renames it over the target.
 */
#include "core/file_access.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <system_error>

#include "core/os_file.h"

namespace rivulo {

namespace fs = std::filesystem;

namespace {

// A name beside `target` that nothing uses yet; creating it exclusively
// settles any race.
fs::path temporaryNameBeside(const fs::path& target) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
  std::ostringstream suffix;
  suffix << '.' << std::hex << random() << ".tmp";
  // Joined as paths, so that a name in any script survives on Windows too.
  fs::path name(".");
  // For target "a/b.lwv" this gives "a/.b.lwv.<hex>.tmp", in the target's own folder, so the
  // rename stays on one file system.
  name += target.filename();
  name += suffix.str();
  return target.parent_path() / name;
}

}  // namespace

FileRead readRegularFile(const fs::path& path, size_t maxBytes) {
  FileRead result;
  std::error_code error;
  // Checked first so that a folder reports CannotOpen, as the header says, rather than NotRegular.
  if (fs::is_directory(path, error)) return result;  // CannotOpen
  os::File file = os::File::openForReading(path);
  if (!file.valid()) return result;
  if (!file.isRegular(result.size)) {
    result.status = FileReadStatus::NotRegular;
    return result;
  }
  if (result.size > maxBytes) {
    result.status = FileReadStatus::TooLarge;
    return result;
  }
  // The size may change while we read: read at most one byte more than
  // allowed, and call it too large when that byte arrives.
  result.bytes.resize(static_cast<size_t>(result.size) + 1);
  size_t filled = 0;
  for (;;) {
    // A full buffer longer than maxBytes means more than maxBytes arrived; otherwise it doubles,
    // up to maxBytes+1. A file reported as 10 bytes that grows, with maxBytes 100, fills 11, 22,
    // 44, 88, then 101 bytes and is TooLarge.
    if (filled == result.bytes.size()) {
      if (result.bytes.size() > maxBytes) {
        result.status = FileReadStatus::TooLarge;
        result.bytes.clear();
        return result;
      }
      result.bytes.resize(std::min(maxBytes + 1, result.bytes.size() * 2));
    }
    const long long got = file.read(result.bytes.data() + filled, result.bytes.size() - filled);
    if (got < 0) {
      result.status = FileReadStatus::ReadError;
      result.bytes.clear();
      return result;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  result.bytes.resize(filled);
  result.size = filled;
  result.status = FileReadStatus::Ok;
  return result;
}

bool writeNewFile(const fs::path& path, std::string_view bytes, std::string& error) {
  os::File file = os::File::createExclusively(path);
  if (!file.valid()) {
    error = file.error().message();
    return false;
  }
  bool ok = true;
  for (size_t written = 0; ok && written < bytes.size();) {
    const long long put = file.write(bytes.data() + written, bytes.size() - written);
    // Zero bytes written counts as a generic I/O error, so the loop cannot spin without progress.
    if (put <= 0) {
      error = put < 0 ? file.error().message() : std::make_error_code(std::errc::io_error).message();
      ok = false;
    } else {
      written += static_cast<size_t>(put);
    }
  }
  if (ok && !file.flush()) {
    error = file.error().message();
    ok = false;
  }
  // Closes even after a failure; the close's own error is reported only when nothing failed before
  // it.
  if (!file.close() && ok) {
    error = file.error().message();
    ok = false;
  }
  if (!ok) {
    std::error_code ignored;
    // Reached only after the exclusive create succeeded, so only the file this call made is
    // removed.
    fs::remove(path, ignored);
  }
  return ok;
}

bool replaceFile(const fs::path& target, std::string_view bytes, std::string& error) {
  fs::path temporary;
  for (int attempt = 0; attempt < 16 && temporary.empty(); ++attempt) {
    const fs::path candidate = temporaryNameBeside(target);
    std::string why;
    if (writeNewFile(candidate, bytes, why)) {
      temporary = candidate;
    } else if (fs::exists(fs::symlink_status(candidate))) {
      continue;  // the name was taken after all: another one
    } else {
      error = why;
      return false;
    }
  }
  if (temporary.empty()) {
    error = "no free name for a temporary file";
    return false;
  }
  std::error_code ignored;
  const fs::file_status old = fs::symlink_status(target, ignored);
  // symlink_status does not follow links, so permissions come only from a regular file at the
  // target itself, never from what a link points to.
  if (fs::is_regular_file(old)) fs::permissions(temporary, old.permissions(), ignored);
  std::error_code renameError;
  fs::rename(temporary, target, renameError);
  if (renameError) {
    fs::remove(temporary, ignored);
    error = renameError.message();
    return false;
  }
  return true;
}

std::string untrustedFolderReason(const fs::path& folder) { return os::untrustedFolderReason(folder); }

}  // namespace rivulo

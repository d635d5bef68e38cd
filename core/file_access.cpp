#include "core/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rivulo {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
int openForReading(const fs::path& path) { return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY); }
int createExclusively(const fs::path& path) {
  return ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int closeFile(int fd) { return ::_close(fd); }
long long readSome(int fd, char* buffer, size_t size) {
  return ::_read(fd, buffer, static_cast<unsigned>(size > 1u << 30 ? 1u << 30 : size));
}
long long writeSome(int fd, const char* data, size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(size > 1u << 30 ? 1u << 30 : size));
}
bool isRegular(int fd, uint64_t& size) {
  struct _stat64 st {};
  if (::_fstat64(fd, &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return (st.st_mode & _S_IFMT) == _S_IFREG;
}
bool flushToDisk(int fd) { return ::_commit(fd) == 0; }
#else
// Non-blocking, so that a FIFO does not wait for a writer; the descriptor
// is checked for a regular file before anything is read.
int openForReading(const fs::path& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
// O_EXCL makes a link at the name count as taken; O_NOFOLLOW says so twice.
int createExclusively(const fs::path& path) {
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0644);
}
int closeFile(int fd) { return ::close(fd); }
long long readSome(int fd, char* buffer, size_t size) { return ::read(fd, buffer, size); }
long long writeSome(int fd, const char* data, size_t size) { return ::write(fd, data, size); }
bool isRegular(int fd, uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return S_ISREG(st.st_mode);
}
bool flushToDisk(int fd) { return ::fsync(fd) == 0; }
#endif

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) closeFile(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; false when the close reported a failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || closeFile(fd) == 0;
  }

 private:
  int fd_;
};

std::string errnoText(int error) { return std::generic_category().message(error); }

// A name beside `target` that nothing uses yet; creating it exclusively
// settles any race.
fs::path temporaryNameBeside(const fs::path& target) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
  std::ostringstream name;
  name << '.' << target.filename().string() << '.' << std::hex << random() << ".tmp";
  return target.parent_path() / name.str();
}

}  // namespace

FileRead readRegularFile(const fs::path& path, size_t maxBytes) {
  FileRead result;
  std::error_code error;
  if (fs::is_directory(path, error)) return result;  // CannotOpen
  Descriptor fd(openForReading(path));
  if (fd.get() < 0) return result;
  if (!isRegular(fd.get(), result.size)) {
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
    if (filled == result.bytes.size()) {
      if (result.bytes.size() > maxBytes) {
        result.status = FileReadStatus::TooLarge;
        result.bytes.clear();
        return result;
      }
      result.bytes.resize(std::min(maxBytes + 1, result.bytes.size() * 2));
    }
    const long long got = readSome(fd.get(), result.bytes.data() + filled, result.bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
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
  Descriptor fd(createExclusively(path));
  if (fd.get() < 0) {
    error = errnoText(errno);
    return false;
  }
  bool ok = true;
  for (size_t written = 0; ok && written < bytes.size();) {
    const long long put = writeSome(fd.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error = errnoText(put < 0 ? errno : EIO);
      ok = false;
    } else {
      written += static_cast<size_t>(put);
    }
  }
  if (ok && !flushToDisk(fd.get())) {
    error = errnoText(errno);
    ok = false;
  }
  if (!fd.close() && ok) {
    error = errnoText(errno);
    ok = false;
  }
  if (!ok) {
    std::error_code ignored;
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

std::string untrustedFolderReason(const fs::path& folder) {
#ifdef _WIN32
  (void)folder;
  return {};
#else
  if (::geteuid() != 0) return {};
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};  // not there: whoever creates it decides
  if (st.st_uid != 0) return folder.string() + " belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return folder.string() + " can be written by other users";
  return {};
#endif
}

}  // namespace rivulo

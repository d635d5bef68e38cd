#include <windows.h>
// The headers that build on windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>

#include "core/file_path.h"
#include "core/os_file.h"

namespace rivulo::os {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); }

HANDLE asHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// One call moves at most this much, so that a size never overflows a DWORD.
constexpr size_t kLargestTransfer = size_t{1} << 30;

// Frees what the security calls allocate with LocalAlloc.
struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// Token information of this process, allocated to the size it needs.
std::unique_ptr<char[]> tokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  std::unique_ptr<char[]> buffer;
  if (size > 0) {
    buffer = std::make_unique<char[]>(size);
    if (!::GetTokenInformation(token, kind, buffer.get(), size, &size)) buffer.reset();
  }
  ::CloseHandle(token);
  return buffer;
}

bool processIsElevated() {
  const std::unique_ptr<char[]> info = tokenInformation(TokenElevation);
  return info != nullptr && reinterpret_cast<const TOKEN_ELEVATION*>(info.get())->TokenIsElevated != 0;
}

bool sidIs(PSID sid, const char* text) {
  PSID wellKnown = nullptr;
  if (!::ConvertStringSidToSidA(text, &wellKnown)) return false;
  const bool same = ::EqualSid(sid, wellKnown) != 0;
  ::LocalFree(wellKnown);
  return same;
}

// Owners an elevated run may trust: itself, the administrators, the system
// and the installer service.
bool trustedOwner(PSID owner) {
  const std::unique_ptr<char[]> user = tokenInformation(TokenUser);
  if (user != nullptr && ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.get())->User.Sid)) return true;
  for (const char* sid :
       {"S-1-5-32-544", "S-1-5-18", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
    if (sidIs(owner, sid)) return true;
  }
  return false;
}

// Groups that stand for other users: everyone, any signed-in user, the
// local users, whoever sits at the machine.
bool meansOtherUsers(PSID sid) {
  for (const char* group : {"S-1-1-0", "S-1-5-11", "S-1-5-32-545", "S-1-5-4"}) {
    if (sidIs(sid, group)) return true;
  }
  return false;
}

// True when the folder's access list lets other users add files to it (or
// take it over). Deny entries are not weighed: a folder that grants and
// denies is refused all the same.
bool othersMayWrite(const ACL* dacl) {
  if (dacl == nullptr) return true;  // no access list: everyone has every right
  constexpr ACCESS_MASK kWriting = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | GENERIC_WRITE |
                                   GENERIC_ALL | WRITE_DAC | WRITE_OWNER | DELETE;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(const_cast<ACL*>(dacl), i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & kWriting) != 0 && meansOtherUsers(sid)) return true;
  }
  return false;
}

}  // namespace

File File::openForReading(const fs::path& path) {
  File file;
  // Others may go on writing or deleting the file meanwhile: the reader
  // bounds what it takes. Opening never waits: a pipe that is busy fails.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    file.error_ = lastError();
  } else {
    file.handle_ = reinterpret_cast<intptr_t>(h);
  }
  return file;
}

File File::createExclusively(const fs::path& path) {
  File file;
  // CREATE_NEW fails on any existing name; with FILE_FLAG_OPEN_REPARSE_POINT
  // a link (symbolic link or junction) is the name itself and is never
  // followed to a file elsewhere, dangling or not.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    file.error_ = lastError();
  } else {
    file.handle_ = reinterpret_cast<intptr_t>(h);
  }
  return file;
}

File::File(File&& other) noexcept : handle_(other.handle_), error_(other.error_) { other.handle_ = -1; }

File::~File() {
  if (valid()) ::CloseHandle(asHandle(handle_));
}

bool File::valid() const { return handle_ != -1; }

bool File::isRegular(uint64_t& size) {
  // Pipes, consoles and devices (CON, NUL, COM1, \\.\pipe\...) are not disk files.
  if (::GetFileType(asHandle(handle_)) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(asHandle(handle_), &info)) {
    error_ = lastError();
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

long long File::read(char* buffer, size_t size) {
  DWORD got = 0;
  if (!::ReadFile(asHandle(handle_), buffer, static_cast<DWORD>(std::min(size, kLargestTransfer)), &got, nullptr)) {
    error_ = lastError();
    return -1;
  }
  return got;
}

long long File::write(const char* data, size_t size) {
  DWORD put = 0;
  if (!::WriteFile(asHandle(handle_), data, static_cast<DWORD>(std::min(size, kLargestTransfer)), &put, nullptr)) {
    error_ = lastError();
    return -1;
  }
  return put;
}

bool File::flush() {
  if (::FlushFileBuffers(asHandle(handle_))) return true;
  error_ = lastError();
  return false;
}

bool File::close() {
  if (!valid()) return true;
  HANDLE h = asHandle(handle_);
  handle_ = -1;
  if (::CloseHandle(h)) return true;
  error_ = lastError();
  return false;
}

std::string untrustedFolderReason(const fs::path& folder) {
  if (!processIsElevated()) return {};
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};  // not there: whoever creates it decides
  }
  const std::unique_ptr<void, LocalFreeDeleter> release(descriptor);
  if (owner != nullptr && !trustedOwner(owner)) return utf8FromPath(folder) + " belongs to another user";
  if (othersMayWrite(dacl)) return utf8FromPath(folder) + " can be written by other users";
  return {};
}

}  // namespace rivulo::os

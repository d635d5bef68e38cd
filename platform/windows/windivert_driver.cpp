/*
 * Gives the engine its packet driver on Windows by loading WinDivert.dll from an absolute path,
 * resolving its six entry points and keeping one open handle per driver. Failures of the loader
 * and of the library become DriverError kinds through winDivertError. Each received packet's
 * address record is packed into the engine's PacketAddress and unpacked again for sending. The
 * handle is only read or swapped under a mutex, so close() from one thread hands it over exactly
 * once while another thread may be inside receive or send. Receive, send and shutdown expect a
 * successful open() first.
 */
#include "platform/windows/windivert_driver.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <mutex>

#include "core/file_path.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_services.h"

namespace rivulo {

// All four loader codes count as NotFound, whether the file, a folder or an export is missing. An
// aborted operation and an invalid handle both become Aborted, so callers treat them alike.
DriverError winDivertError(uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_MOD_NOT_FOUND:
    case ERROR_PROC_NOT_FOUND: return {DriverErrorKind::NotFound, code, {}};
    case ERROR_ACCESS_DENIED: return {DriverErrorKind::AccessDenied, code, {}};
    case ERROR_INVALID_PARAMETER: return {DriverErrorKind::FilterRejected, code, {}};
    case ERROR_NO_DATA: return {DriverErrorKind::NoData, code, {}};
    case ERROR_OPERATION_ABORTED:
    case ERROR_INVALID_HANDLE: return {DriverErrorKind::Aborted, code, {}};
    default: return {DriverErrorKind::Other, code, {}};
  }
}

// packetId keeps the whole flag word, outbound bit included. driverData puts reserved2 in the high
// half and the sub-interface in the low half: reserved2 1 with sub-interface 5 gives 0x100000005.
PacketAddress packAddress(const windivert::Address& address) {
  PacketAddress packed;
  packed.outbound = (address.bits & windivert::kOutboundBit) != 0;
  packed.packetId = address.bits;
  packed.interfaceIndex = address.network.interfaceIndex;
  packed.driverData = (static_cast<uint64_t>(address.reserved2) << 32) | address.network.subInterfaceIndex;
  return packed;
}

// The zero-initialised record leaves the timestamp and the rest of the 64-byte union at zero.
windivert::Address unpackAddress(const PacketAddress& packed) {
  windivert::Address address{};
  address.bits = packed.packetId;
  address.reserved2 = static_cast<uint32_t>(packed.driverData >> 32);
  address.network.interfaceIndex = packed.interfaceIndex;
  address.network.subInterfaceIndex = static_cast<uint32_t>(packed.driverData);
  return address;
}

namespace {

// GetProcAddress's result is cast through void* to reach the typed pointer; an absent export
// leaves `out` null and returns false.
template <typename Fn>
bool resolve(HMODULE module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  return out != nullptr;
}

// The library, loaded by its full path: never from the working directory
// or PATH, where anyone could have put a file of that name.
class WinDivertLibrary {
 public:
  ~WinDivertLibrary() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }

  // A relative path is refused as NotFound before any loading is tried.
  DriverError load(const std::wstring& path) {
    // Without the program's own folder there is no safe place to load from.
    if (!std::filesystem::path(path).is_absolute()) return winDivertError(ERROR_FILE_NOT_FOUND);
    // What it needs in turn comes from its own folder or the system's.
    module_ = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module_ == nullptr) return winDivertError(::GetLastError());
    // The && chain stops at the first missing export, and any of the six missing fails the load.
    const bool all = resolve(module_, "WinDivertOpen", open) && resolve(module_, "WinDivertRecv", recv) &&
                     resolve(module_, "WinDivertSend", send) && resolve(module_, "WinDivertShutdown", shutdown) &&
                     resolve(module_, "WinDivertClose", close) && resolve(module_, "WinDivertSetParam", setParam);
    if (!all) return winDivertError(ERROR_PROC_NOT_FOUND);
    return {};
  }

  windivert::OpenFn open = nullptr;
  windivert::RecvFn recv = nullptr;
  windivert::SendFn send = nullptr;
  windivert::ShutdownFn shutdown = nullptr;
  windivert::CloseFn close = nullptr;
  windivert::SetParamFn setParam = nullptr;

 private:
  HMODULE module_ = nullptr;
};

class WinDivertDriver final : public PacketDriver {
 public:
  explicit WinDivertDriver(std::wstring libraryPath) : libraryPath_(std::move(libraryPath)) {}
  ~WinDivertDriver() override { close(); }

  // The scope is checked first, so an unsupported setup fails without touching the library. The
  // library is loaded again on each open.
  DriverError open(const std::string& filter, DriverMode mode, const DriverParams& params) override {
    if (params.scope.routed() || !params.scope.localTraffic) {
      return {DriverErrorKind::Unsupported, 0,
              "Routed devices are not supported on Windows: Rivulo conditions this machine's own traffic there."};
    }
    if (DriverError error = library_.load(libraryPath_)) return error;
    // The filter text goes to the library as it is: its own filter language.
    const uint64_t flags = mode == DriverMode::PassiveMonitor ? windivert::kFlagsSniffReceiveOnly : 0;
    HANDLE handle = library_.open(filter.c_str(), windivert::kLayerNetwork, 0, flags);
    // WinDivertOpen signals failure with INVALID_HANDLE_VALUE, not null.
    if (handle == INVALID_HANDLE_VALUE) return winDivertError(::GetLastError());
    // The results are not needed: a driver that keeps its defaults still works.
    library_.setParam(handle, windivert::kParamQueueLength, params.queueLength);
    library_.setParam(handle, windivert::kParamQueueTime, params.queueTimeMs);
    // The handle is published only after both parameters are set.
    std::lock_guard lock(mutex_);
    handle_ = handle;
    return {};
  }

  DriverError receive(uint8_t* buffer, size_t capacity, size_t& length, PacketAddress& address) override {
    windivert::Address record{};
    UINT received = 0;
    // A capacity above UINT_MAX is offered as UINT_MAX, and the length reported back never exceeds
    // capacity.
    const UINT room = static_cast<UINT>(std::min<size_t>(capacity, UINT_MAX));
    if (!library_.recv(currentHandle(), buffer, room, &received, &record)) return winDivertError(::GetLastError());
    length = std::min<size_t>(received, capacity);
    address = packAddress(record);
    return {};
  }

  DriverError send(const uint8_t* data, size_t length, const PacketAddress& address) override {
    // A length that would not fit the library's UINT is refused rather than truncated.
    if (length > UINT_MAX) return {DriverErrorKind::Other, ERROR_INVALID_PARAMETER, {}};
    const windivert::Address record = unpackAddress(address);
    UINT sent = 0;
    if (!library_.send(currentHandle(), data, static_cast<UINT>(length), &sent, &record)) {
      return winDivertError(::GetLastError());
    }
    return {};
  }

  void shutdown(ShutdownHow how) override {
    HANDLE handle = currentHandle();
    // Before open or after close there is nothing to shut down.
    if (handle == INVALID_HANDLE_VALUE) return;
    library_.shutdown(handle, how == ShutdownHow::Receive ? windivert::kShutdownReceive : windivert::kShutdownBoth);
  }

  // Swapping under the lock hands the handle to one caller only. A second close, or the destructor
  // after an explicit close, finds INVALID_HANDLE_VALUE and does nothing.
  void close() override {
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
      std::lock_guard lock(mutex_);
      std::swap(handle, handle_);
    }
    if (handle != INVALID_HANDLE_VALUE) library_.close(handle);
  }

 private:
  // Returns a copy, so the library call runs outside the lock.
  HANDLE currentHandle() const {
    std::lock_guard lock(mutex_);
    return handle_;
  }

  std::wstring libraryPath_;
  WinDivertLibrary library_;
  mutable std::mutex mutex_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

// The path is fixed once, and every call of the returned factory builds a fresh driver over it.
// When executablePath() is empty, the parent path is empty too, the result is the bare relative
// "WinDivert.dll", and load() refuses it as NotFound.
PacketDriverFactory makeWinDivertDriverFactory(const std::string& folder) {
  std::string base = folder;
  if (base.empty()) base = utf8FromPath(pathFromUtf8(executablePath()).parent_path());
  const std::wstring libraryPath = (pathFromUtf8(base) / windivert::kLibraryFileName).wstring();
  return [libraryPath]() -> std::unique_ptr<PacketDriver> { return std::make_unique<WinDivertDriver>(libraryPath); };
}

}  // namespace rivulo

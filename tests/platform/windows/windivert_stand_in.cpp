// A stand-in for the WinDivert library, built as WinDivert.dll for the
// Windows tests: the six calls Rivulo uses, over a scripted list of packets
// instead of the driver, with every call and every packet sent recorded.
//
// It reads "stand-in-script.txt" from its own folder, one instruction a line:
//   open-error CODE            WinDivertOpen fails with that error code
//   packet in|out ID SIZE MS   a packet, handed out no sooner than MS ms after
//                              the open; ID is its IPv4 identification
// and appends to "stand-in-record.txt" beside it, one call a line, with the
// milliseconds since the open:
//   open MS LAYER PRIORITY FLAGS FILTER
//   set-param MS PARAM VALUE
//   recv MS ID | recv-end MS ERROR
//   send MS ID LENGTH same-address|changed-address
//   shutdown MS HOW
//   close MS
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/windivert_api.h"

namespace {

using rivulo::windivert::Address;
using Clock = std::chrono::steady_clock;

struct ScriptedPacket {
  bool outbound = false;
  uint16_t id = 0;
  size_t size = 20;
  double atMs = 0;
};

// The fields a packet is handed out with; all but the timestamp must come
// back unchanged with its send.
Address addressFor(const ScriptedPacket& packet) {
  Address address{};
  address.timestamp = 1000 + packet.id;
  // Network layer, IPv4 checksums valid, loopback off; outbound as scripted.
  address.bits = (1u << 21) | (packet.outbound ? rivulo::windivert::kOutboundBit : 0u);
  address.network.interfaceIndex = 7;
  address.network.subInterfaceIndex = 3;
  return address;
}

bool sameBesidesTimestamp(const Address& a, const Address& b) {
  return std::memcmp(reinterpret_cast<const char*>(&a) + 8, reinterpret_cast<const char*>(&b) + 8,
                     sizeof(Address) - 8) == 0;
}

class StandIn {
 public:
  void load(const std::wstring& folder) {
    folder_ = folder;
    std::ifstream script(std::filesystem::path(folder + L"\\stand-in-script.txt"));
    std::string line;
    while (std::getline(script, line)) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word == "open-error") {
        words >> openError_;
      } else if (word == "packet") {
        std::string direction;
        ScriptedPacket packet;
        words >> direction >> packet.id >> packet.size >> packet.atMs;
        packet.outbound = direction == "out";
        if (packet.size < 20) packet.size = 20;
        packets_.push_back(packet);
      }
    }
  }

  HANDLE open(const char* filter, int layer, int16_t priority, uint64_t flags) {
    {
      std::lock_guard lock(mutex_);
      opened_ = Clock::now();
      shutdown_ = closed_ = false;
    }
    record("open " + ms() + " " + std::to_string(layer) + " " + std::to_string(priority) + " " + std::to_string(flags) +
           " " + filter);
    if (openError_ != 0) {
      ::SetLastError(openError_);
      return INVALID_HANDLE_VALUE;
    }
    return handle();
  }

  BOOL setParam(HANDLE h, int parameter, uint64_t value) {
    if (h != handle()) return fail(ERROR_INVALID_HANDLE);
    record("set-param " + ms() + " " + std::to_string(parameter) + " " + std::to_string(value));
    return TRUE;
  }

  BOOL recv(HANDLE h, void* packet, UINT length, UINT* received, Address* address) {
    if (h != handle()) return fail(ERROR_INVALID_HANDLE);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (closed_ || shutdown_) {
        const DWORD error = closed_ ? ERROR_OPERATION_ABORTED : ERROR_NO_DATA;
        lock.unlock();
        record("recv-end " + ms() + " " + std::to_string(error));
        return fail(error);
      }
      if (!packets_.empty()) {
        const auto due = opened_ + std::chrono::duration<double, std::milli>(packets_.front().atMs);
        if (Clock::now() >= due) break;
        wake_.wait_until(lock, due);
        continue;
      }
      wake_.wait(lock);
    }
    const ScriptedPacket next = packets_.front();
    packets_.pop_front();
    lock.unlock();
    if (length < next.size) return fail(ERROR_INSUFFICIENT_BUFFER);
    std::vector<uint8_t> bytes(next.size, 0);
    bytes[0] = 0x45;
    bytes[2] = static_cast<uint8_t>(next.size >> 8);
    bytes[3] = static_cast<uint8_t>(next.size);
    bytes[4] = static_cast<uint8_t>(next.id >> 8);
    bytes[5] = static_cast<uint8_t>(next.id);
    bytes[8] = 64;
    bytes[9] = 17;
    std::memcpy(packet, bytes.data(), bytes.size());
    if (received != nullptr) *received = static_cast<UINT>(bytes.size());
    if (address != nullptr) *address = addressFor(next);
    record("recv " + ms() + " " + std::to_string(next.id));
    return TRUE;
  }

  BOOL send(HANDLE h, const void* packet, UINT length, UINT* sent, const Address* address) {
    if (h != handle()) return fail(ERROR_INVALID_HANDLE);
    if (length < 20 || address == nullptr) return fail(ERROR_INVALID_PARAMETER);
    const auto* bytes = static_cast<const uint8_t*>(packet);
    ScriptedPacket original;
    original.id = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    original.outbound = (address->bits & rivulo::windivert::kOutboundBit) != 0;
    const bool same = sameBesidesTimestamp(*address, addressFor(original));
    record("send " + ms() + " " + std::to_string(original.id) + " " + std::to_string(length) + " " +
           (same ? "same-address" : "changed-address"));
    if (sent != nullptr) *sent = length;
    return TRUE;
  }

  BOOL shutdown(HANDLE h, int how) {
    if (h != handle()) return fail(ERROR_INVALID_HANDLE);
    record("shutdown " + ms() + " " + std::to_string(how));
    {
      std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    wake_.notify_all();
    return TRUE;
  }

  BOOL close(HANDLE h) {
    if (h != handle()) return fail(ERROR_INVALID_HANDLE);
    record("close " + ms());
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
    return TRUE;
  }

 private:
  static HANDLE handle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x5157)); }
  static BOOL fail(DWORD error) {
    ::SetLastError(error);
    return FALSE;
  }
  std::string ms() {
    std::lock_guard lock(mutex_);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double, std::milli>(Clock::now() - opened_).count());
    return text;
  }
  void record(const std::string& line) {
    std::lock_guard lock(recordMutex_);
    std::ofstream(std::filesystem::path(folder_ + L"\\stand-in-record.txt"), std::ios::app) << line << "\n";
  }

  std::wstring folder_;
  DWORD openError_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ScriptedPacket> packets_;
  Clock::time_point opened_ = Clock::now();
  bool shutdown_ = false;
  bool closed_ = false;
  std::mutex recordMutex_;
};

StandIn gStandIn;

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(instance, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L"\\/") == std::wstring::npos ? 0 : folder.find_last_of(L"\\/"));
    gStandIn.load(folder);
  }
  return TRUE;
}

extern "C" {

__declspec(dllexport) HANDLE WinDivertOpen(const char* filter, int layer, int16_t priority, uint64_t flags) {
  return gStandIn.open(filter, layer, priority, flags);
}
__declspec(dllexport) BOOL WinDivertRecv(HANDLE handle, void* packet, UINT length, UINT* received, Address* address) {
  return gStandIn.recv(handle, packet, length, received, address);
}
__declspec(dllexport) BOOL
    WinDivertSend(HANDLE handle, const void* packet, UINT length, UINT* sent, const Address* address) {
  return gStandIn.send(handle, packet, length, sent, address);
}
__declspec(dllexport) BOOL WinDivertShutdown(HANDLE handle, int how) { return gStandIn.shutdown(handle, how); }
__declspec(dllexport) BOOL WinDivertClose(HANDLE handle) { return gStandIn.close(handle); }
__declspec(dllexport) BOOL WinDivertSetParam(HANDLE handle, int parameter, uint64_t value) {
  return gStandIn.setParam(handle, parameter, value);
}
}

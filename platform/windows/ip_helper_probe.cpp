#include "platform/windows/ip_helper_probe.h"

// Winsock first, before anything includes windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
// Then IP Helper, whose headers need both.
#include <iphlpapi.h>
// And its ICMP and interface-table parts.
#include <icmpapi.h>
#include <netioapi.h>

#include <atomic>
#include <vector>

namespace rivulo {

std::string pingFailureText(uint32_t code, bool fromReply) {
  if (code == IP_REQ_TIMED_OUT) return "Request timed out";
  return (fromReply ? "ICMP status " : "Ping error ") + std::to_string(code);
}

InterfaceCounters sumInterfaceRows(const InterfaceRow* rows, size_t count) {
  InterfaceCounters counters;
  counters.ok = true;
  for (size_t i = 0; i < count; ++i) {
    const InterfaceRow& row = rows[i];
    if (row.operStatus != IfOperStatusUp) continue;
    if (row.type == IF_TYPE_SOFTWARE_LOOPBACK || row.type == IF_TYPE_TUNNEL) continue;
    counters.inPackets += row.inUnicast + row.inNonUnicast;
    counters.outPackets += row.outUnicast + row.outNonUnicast;
  }
  return counters;
}

namespace {

// "Rivulo" and its terminating NUL.
constexpr char kPayload[] = "Rivulo";
// Room for one reply with our payload, an ICMP error's quoted header, the
// status block the asynchronous call keeps at the end (16 bytes), and more.
constexpr DWORD kReplyBufferSize = sizeof(ICMP_ECHO_REPLY) + sizeof kPayload + 8 + 16 + 64;

// One echo request whose reply may still arrive after we stopped waiting:
// its event and buffer must live until the system is done with them.
struct Echo {
  HANDLE event = nullptr;
  std::vector<char> reply = std::vector<char>(kReplyBufferSize);
  Echo() : event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Echo() {
    if (event != nullptr) ::CloseHandle(event);
  }
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;
};

class IpHelperProbe final : public MonitorProbe {
 public:
  IpHelperProbe() {
    WSADATA wsa{};
    winsockStarted_ = ::WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    icmp_ = ::IcmpCreateFile();
  }

  ~IpHelperProbe() override {
    // Closing the handle cancels what is still in flight; an abandoned echo
    // is then completed (or cancelled) at once, and its memory can go.
    if (icmp_ != INVALID_HANDLE_VALUE) ::IcmpCloseHandle(icmp_);
    for (std::unique_ptr<Echo>& echo : abandoned_) {
      // One the system still holds after a second is left to the process's
      // end rather than freed under it.
      if (::WaitForSingleObject(echo->event, 1000) != WAIT_OBJECT_0) (void)echo.release();
    }
    if (winsockStarted_) ::WSACleanup();
  }

  IpHelperProbe(const IpHelperProbe&) = delete;
  IpHelperProbe& operator=(const IpHelperProbe&) = delete;

  ResolveResult resolve(const std::string& target) override {
    ResolveResult result;
    if (!winsockStarted_) return result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(target.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
      if (list != nullptr) ::freeaddrinfo(list);
      return result;
    }
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    result.ok = true;
    result.address = ipv4->sin_addr.s_addr;
    char dotted[22] = {};
    in_addr copy = ipv4->sin_addr;
    result.dotted = ::inet_ntop(AF_INET, &copy, dotted, sizeof dotted) != nullptr ? std::string(dotted) : target;
    ::freeaddrinfo(list);
    return result;
  }

  bool icmpAvailable() override { return icmp_ != INVALID_HANDLE_VALUE; }

  PingResult ping(uint32_t address, uint32_t timeoutMs, const std::atomic<bool>& stop) override {
    PingResult result;
    auto echo = std::make_unique<Echo>();
    if (echo->event == nullptr) {
      result.message = pingFailureText(::GetLastError(), false);
      return result;
    }
    // Sent asynchronously, so that closing the program does not wait for a
    // long timeout: the wait below looks at `stop` every 50 ms.
    const DWORD immediate = ::IcmpSendEcho2(icmp_, echo->event, nullptr, nullptr, address, const_cast<char*>(kPayload),
                                            sizeof kPayload, nullptr, echo->reply.data(), kReplyBufferSize, timeoutMs);
    if (immediate == 0) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_IO_PENDING) {
        result.message = pingFailureText(error, false);
        return result;
      }
      // The system's own timeout ends the wait; a second more is its grace.
      const ULONGLONG giveUpAt = ::GetTickCount64() + timeoutMs + 1000;
      for (;;) {
        if (::WaitForSingleObject(echo->event, 50) == WAIT_OBJECT_0) break;
        if (stop || ::GetTickCount64() >= giveUpAt) {
          result.message = pingFailureText(IP_REQ_TIMED_OUT, false);
          abandoned_.push_back(std::move(echo));
          return result;
        }
      }
    }
    const DWORD replies = ::IcmpParseReplies(echo->reply.data(), kReplyBufferSize);
    if (replies == 0) {
      result.message = pingFailureText(::GetLastError(), false);
      return result;
    }
    const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(echo->reply.data());
    if (reply->Status != IP_SUCCESS) {
      result.message = pingFailureText(reply->Status, true);
      return result;
    }
    result.online = true;
    result.pingMs = static_cast<float>(reply->RoundTripTime);
    return result;
  }

  InterfaceCounters readCounters() override {
    MIB_IF_TABLE2* table = nullptr;
    if (::GetIfTable2(&table) != NO_ERROR || table == nullptr) return {};
    std::vector<InterfaceRow> rows;
    rows.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_IF_ROW2& row = table->Table[i];
      rows.push_back(InterfaceRow{static_cast<uint32_t>(row.OperStatus), static_cast<uint32_t>(row.Type),
                                  row.InUcastPkts, row.InNUcastPkts, row.OutUcastPkts, row.OutNUcastPkts});
    }
    ::FreeMibTable(table);
    return sumInterfaceRows(rows.data(), rows.size());
  }

 private:
  bool winsockStarted_ = false;
  HANDLE icmp_ = INVALID_HANDLE_VALUE;
  std::vector<std::unique_ptr<Echo>> abandoned_;
};

}  // namespace

std::unique_ptr<MonitorProbe> makeIpHelperProbe() { return std::make_unique<IpHelperProbe>(); }

}  // namespace rivulo

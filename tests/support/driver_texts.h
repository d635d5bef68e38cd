#pragma once
// What the user reads when the packet driver fails, as each system's driver
// puts it: NFQUEUE on Linux, the WinDivert library on Windows.
#include <cstdint>
#include <string>

namespace rivulo::test {

#ifdef _WIN32
inline const std::string kNoDriverText = "WinDivert driver/DLL was not found next to rivulo.exe.";
inline const std::string kNoRightsText = "Access denied. Run Rivulo as Administrator.";
// WinDivert says only that it refused the text.
inline std::string filterRejectedText(const std::string&) { return "WinDivert rejected the packet filter."; }
inline std::string otherErrorText(uint32_t code, const std::string&) {
  return "WinDivert error " + std::to_string(code);
}
inline const std::string kFilterCodeText = "WinDivert rejected the packet filter.";
inline const std::string kCode1275Text = "WinDivert error 1275";
#else
inline const std::string kNoDriverText = "NFQUEUE or nftables support was not found on this system.";
inline const std::string kNoRightsText = "Access denied. Run Rivulo as root or give it CAP_NET_ADMIN.";
inline std::string filterRejectedText(const std::string& detail) { return "Packet filter rejected: " + detail; }
// With the system's own description of the error number.
inline std::string otherErrorText(uint32_t code, const std::string& description) {
  return "NFQUEUE error " + std::to_string(code) + " (" + description + ")";
}
inline const std::string kFilterCodeText = "NFQUEUE rejected the packet filter.";
inline const std::string kCode1275Text = "NFQUEUE error 1275";
#endif

}  // namespace rivulo::test

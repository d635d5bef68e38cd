// The WinDivert driver inside the process, over the stand-in library: the
// passive monitor's flags and shutdown, and the address record's way
// through the engine's PacketAddress.
#include "platform/windows/windivert_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/file_path.h"
#include "engine/divert_engine.h"
#include "tests/platform/windows/stand_in_run.h"

namespace rivulo {
namespace {

TEST(WinDivertDriver, ThePassiveMonitorSniffsAndShutsBothSides) {
  test::StandInFolder folder(true);
  folder.writeScript("packet out 1 60 0\npacket in 2 70 0\n");
  DivertEngine engine(makeWinDivertDriverFactory(utf8FromPath(folder.path())));
  ASSERT_TRUE(engine.startMonitor("udp")) << engine.stats().lastError;
  for (int i = 0; i < 200 && engine.stats().capturedIn + engine.stats().capturedOut < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stopping before reading stats and the record makes the counts final and puts shutdown and
  // close into the record.
  engine.stop();
  const DivertStats stats = engine.stats();
  EXPECT_EQ(stats.capturedOut, 1u);
  EXPECT_EQ(stats.capturedIn, 1u);
  EXPECT_EQ(stats.capturedOutBytes, 60u);
  EXPECT_EQ(stats.reinjected, 0u) << "a sniffed copy is never sent";

  const std::vector<test::RecordedCall> calls = folder.record();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().name, "open");
  // The open call's words are layer, priority, flags and filter. The flags value 5 is what the
  // message calls sniff and receive only.
  EXPECT_EQ(calls.front().words, (std::vector<std::string>{"0", "0", "5", "udp"})) << "sniff + receive only";
  // Each shutdown overwrites the flag, so the last shutdown decides, and it must name both sides
  // as 3.
  bool shutBoth = false;
  for (const test::RecordedCall& call : calls) {
    EXPECT_NE(call.name, "send");
    if (call.name == "shutdown") shutBoth = call.words == std::vector<std::string>{"3"};
  }
  EXPECT_TRUE(shutBoth);
  EXPECT_EQ(calls.back().name, "close");
}

TEST(WinDivertDriver, AFolderWithoutTheLibraryOrWithoutAPathIsNotFound) {
  test::StandInFolder folder(false);
  // A folder that lacks the DLL and a relative path must both give the same not-found error from
  // startPipeline.
  for (const std::string& where : {utf8FromPath(folder.path()), std::string("relative\\folder")}) {
    SCOPED_TRACE(where);
    DivertEngine engine(makeWinDivertDriverFactory(where));
    EXPECT_FALSE(engine.startPipeline("true"));
    EXPECT_EQ(engine.stats().lastError, "WinDivert driver/DLL was not found next to rivulo.exe.");
  }
}

TEST(WinDivertDriver, AddressRecordsSurviveThePacketAddress) {
  windivert::Address address{};
  address.timestamp = 123456789;
  // Network layer, outbound, loopback, impostor, IPv6 and the three checksum bits.
  address.bits = windivert::kOutboundBit | (1u << 18) | (1u << 19) | (1u << 20) | (7u << 21);
  // reserved2 and the interface index use high bits, so a field narrowed or lost on the way
  // through PacketAddress would show in the comparisons below.
  address.reserved2 = 0xA5A5A5A5u;
  address.network.interfaceIndex = 0xFFFFFFF0u;
  address.network.subInterfaceIndex = 42;
  const PacketAddress packed = packAddress(address);
  EXPECT_TRUE(packed.outbound);
  const windivert::Address back = unpackAddress(packed);
  EXPECT_EQ(back.bits, address.bits);
  EXPECT_EQ(back.reserved2, address.reserved2);
  EXPECT_EQ(back.network.interfaceIndex, address.network.interfaceIndex);
  EXPECT_EQ(back.network.subInterfaceIndex, address.network.subInterfaceIndex);

  // Clearing only the outbound bit must make packed.outbound false, which shows the flag is read
  // from the bits.
  address.bits &= ~windivert::kOutboundBit;
  EXPECT_FALSE(packAddress(address).outbound);
}

TEST(WinDivertDriver, LibraryErrorCodesMeanWhatTheEngineSays) {
  struct Case {
    uint32_t code;
    DriverErrorKind kind;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, DriverErrorKind::NotFound},          {ERROR_PATH_NOT_FOUND, DriverErrorKind::NotFound},
      {ERROR_MOD_NOT_FOUND, DriverErrorKind::NotFound},           {ERROR_ACCESS_DENIED, DriverErrorKind::AccessDenied},
      {ERROR_INVALID_PARAMETER, DriverErrorKind::FilterRejected}, {ERROR_NO_DATA, DriverErrorKind::NoData},
      {ERROR_OPERATION_ABORTED, DriverErrorKind::Aborted},        {1275, DriverErrorKind::Other},
  };
  // 1275 is outside the mapped codes and must come back as Other. Every case also checks that the
  // raw code is kept unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(winDivertError(c.code).kind, c.kind);
    EXPECT_EQ(winDivertError(c.code).code, c.code);
  }
}

}  // namespace
}  // namespace rivulo

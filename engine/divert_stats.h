#pragma once
#include <cstdint>
#include <string>

#include "engine/packet_driver.h"

namespace rivulo {

enum class EngineMode : int32_t {
  Stopped = 0,
  PassiveMonitor = 1,
  EffectPipeline = 2,
};

// A snapshot of the engine; not atomic as a whole.
struct DivertStats {
  bool running = false;
  bool handleOpen = false;
  EngineMode mode = EngineMode::Stopped;
  uint64_t capturedIn = 0;
  uint64_t capturedOut = 0;
  uint64_t capturedInBytes = 0;
  uint64_t capturedOutBytes = 0;
  uint64_t delayed = 0;
  uint64_t dropped = 0;
  uint64_t reinjected = 0;
  uint64_t duplicated = 0;
  uint64_t latencyActivity = 0;
  uint64_t dropActivity = 0;
  uint64_t throttleActivity = 0;
  uint64_t jitterActivity = 0;
  uint64_t blockedActivity = 0;
  uint64_t heldQueue = 0;
  std::string filter;
  DriverScope scope;  // of the last successful start
  std::string lastError;
  bool queueFull = false;  // a queue of held packets is at its bound: new ones pass unconditioned
  // Packets that could not be sent back (also counted in `dropped`), and
  // how many of them were held packets sent by the last stop.
  uint64_t sendFailed = 0;
  uint64_t flushFailed = 0;
};

// What a stop did with the held packets: "Held packets were flushed.", or
// how many of them could not be sent.
std::string heldPacketsSummary(const DivertStats& stats);

}  // namespace rivulo

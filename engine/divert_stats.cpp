/*
 * Turns the count of held packets a stop failed to send into one sentence, with singular and
 * plural wording.
 */
#include "engine/divert_stats.h"

namespace rivulo {

std::string heldPacketsSummary(const DivertStats& stats) {
  if (stats.flushFailed == 0) return "Held packets were flushed.";
  if (stats.flushFailed == 1) return "1 held packet could not be sent.";
  return std::to_string(stats.flushFailed) + " held packets could not be sent.";
}

}  // namespace rivulo

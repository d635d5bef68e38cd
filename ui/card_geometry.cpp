/*
 * Keeps each card's recorded pieces by id, with the look they were drawn from and the last frame
 * that asked for them. beginFrame must run before a frame's piecesFor calls, since it advances the
 * frame and drops stale entries.
 */
#include "ui/card_geometry.h"

#include <iterator>

namespace rivulo {

bool operator==(const CardLook& a, const CardLook& b) {
  return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y && a.type == b.type &&
         a.status == b.status && a.enabled == b.enabled && a.selected == b.selected && a.hovered == b.hovered &&
         a.dark == b.dark;
}

void CardGeometryCache::beginFrame(const ImDrawList* drawList) {
  const DrawListSettings settings = DrawListSettings::of(drawList);
  if (frame_ == 0 || settings != settings_) cards_.clear();
  settings_ = settings;
  ++frame_;
  for (auto it = cards_.begin(); it != cards_.end();) {
    // An entry survives only if it was requested in the previous frame: once frame_ becomes 5,
    // entries from frame 4 stay and those from frame 3 go.
    it = it->second.lastFrame + 1 < frame_ ? cards_.erase(it) : std::next(it);
  }
}

CardPieces& CardGeometryCache::piecesFor(int32_t id, const CardLook& look, bool& reuse) {
  Entry& entry = cards_[id];
  // After beginFrame, frame_ is at least 1, so lastFrame 0 marks an entry just inserted, and a new
  // id never reuses.
  reuse = entry.lastFrame != 0 && entry.look == look;
  entry.look = look;
  entry.lastFrame = frame_;
  return entry.pieces;
}

}  // namespace rivulo

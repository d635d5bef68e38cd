#pragma once
// The parts of a card's drawing that stay the same from frame to frame while
// the card neither moves nor changes, kept so that they are copied rather
// than tessellated again: the shadow, halo, glow frame and body; the ticks,
// header strip and icon disc; the status light and ports. The running light,
// the icon and the texts between them are drawn afresh every frame.
#include <imgui.h>

#include <cstdint>
#include <unordered_map>

#include "ui/draw_recording.h"

namespace rivulo {

// Everything the kept parts of a card are drawn from.
struct CardLook {
  ImVec2 min{0.0f, 0.0f};
  ImVec2 max{0.0f, 0.0f};
  int32_t type = 0;
  uint32_t status = 0;  // the status light's colour
  bool enabled = false;
  bool selected = false;
  bool hovered = false;
  bool dark = false;
};
bool operator==(const CardLook& a, const CardLook& b);

struct CardPieces {
  DrawRecording under;  // shadow, halo, glow frame, body, inner wash
  DrawRecording disc;   // ticks, header strip, icon disc
  DrawRecording over;   // status light, ports
};

class CardGeometryCache {
 public:
  // At the start of the cards of a frame: forgets every card when the draw
  // list's settings changed since the last frame, and the cards that were
  // not drawn in the last frame (deleted, or off the canvas).
  void beginFrame(const ImDrawList* drawList);
  // The pieces kept for card `id`. `reuse` tells whether they hold the
  // geometry of this look; when not, they are to be drawn and kept afresh.
  CardPieces& piecesFor(int32_t id, const CardLook& look, bool& reuse);
  size_t size() const { return cards_.size(); }

 private:
  struct Entry {
    CardLook look;
    CardPieces pieces;
    uint64_t lastFrame = 0;
  };
  std::unordered_map<int32_t, Entry> cards_;
  DrawListSettings settings_;
  uint64_t frame_ = 0;
};

}  // namespace rivulo

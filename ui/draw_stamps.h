#pragma once
// Shapes worked out once and copied: most of a card (its frame of glows,
// its discs, its ports) is the same from frame to frame and from card to
// card of a kind; only where it stands changes. A stamp is the vertices and
// indices such a group of shapes gives at the origin; drawing it elsewhere
// adds the offset to each vertex.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace rivulo {

// Everything a stamped drawing depends on besides its place: its sizes,
// colours and states, in the order the caller adds them.
class StampKey {
 public:
  StampKey& add(uint32_t word);
  StampKey& add(float value);
  StampKey& add(bool flag) { return add(static_cast<uint32_t>(flag)); }

  bool operator==(const StampKey& other) const { return words_ == other.words_ && used_ == other.used_; }
  size_t hash() const;

 private:
  static constexpr size_t kWords = 12;
  std::array<uint32_t, kWords> words_{};
  size_t used_ = 0;
};

class DrawStamps {
 public:
  // Draws what `drawAt(list, origin)` draws, from the stamp of `key`, made
  // the first time by drawing at (0, 0). A stamp whose shapes cannot show
  // in the list's clip rectangle is left out as a whole. What changes draw
  // commands on the way (a clip rectangle, a texture) is drawn as it is.
  template <class Draw>
  void draw(ImDrawList* list, const StampKey& key, ImVec2 origin, Draw&& drawAt) {
    if (replay(list, key, origin)) return;
    if (record(list, key, [&drawAt](ImDrawList* scratch) { drawAt(scratch, ImVec2(0.0f, 0.0f)); }) &&
        replay(list, key, origin)) {
      return;
    }
    drawAt(list, origin);
  }

  size_t size() const { return stamps_.size(); }

 private:
  struct Stamp {
    std::vector<ImDrawVert> vertices;  // at the origin
    std::vector<ImDrawIdx> indices;    // from the first vertex
    ImVec2 min, max;                   // around the vertices
  };
  struct KeyHash {
    size_t operator()(const StampKey& key) const { return key.hash(); }
  };
  // What a stamp's vertices were worked out for besides the key: the
  // atlas's white pixel and line coordinates (they move when the atlas
  // grows or is rebuilt), the fringe and the anti-aliasing flags. The
  // texture itself is not compared: those coordinates are all a stamp
  // holds of it.
  struct Surroundings {
    uintptr_t sharedData = 0;
    ImVec2 whitePixel;
    uintptr_t lines = 0;
    float fringe = 0.0f;
    ImDrawListFlags flags = 0;
    bool operator==(const Surroundings& other) const;
  };
  // The room all stamps may take: cards of as many widths as a large design
  // has fit many times over. When it is full they are all let go (those of
  // widths a renamed card no longer has among them) and made again as they
  // are drawn; full again soon after, and what has no stamp is drawn as it
  // is for a while (making stamps every frame would cost more than drawing).
  static constexpr size_t kMaxBytes = 16u << 20;
  static constexpr int kFramesBetweenClears = 600;

  bool replay(ImDrawList* list, const StampKey& key, ImVec2 origin);
  bool record(const ImDrawList* like, const StampKey& key, const std::function<void(ImDrawList*)>& drawAtOrigin);
  void forgetIfChanged(const ImDrawList* list);

  std::unordered_map<StampKey, Stamp, KeyHash> stamps_;
  size_t bytes_ = 0;
  int clearedFrame_ = -1;  // when the room was last found full
  int refuseUntil_ = -1;   // no stamps are made before this frame
  Surroundings surroundings_;
  // The line coordinates' values, compared once a frame.
  std::vector<ImVec4> lineUvs_;
  int checkedFrame_ = -1;
};

}  // namespace rivulo

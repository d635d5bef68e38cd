#pragma once
// A stretch of drawing kept as the vertices and indices the GUI library
// tessellated for it, so that a stretch whose inputs have not changed since
// the last frame is copied into the draw list instead of being worked out
// again. The copy is the very geometry the library made, so the picture is
// the same to the last bit.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <vector>

namespace rivulo {

// What drawn geometry depends on besides the shapes themselves: the draw
// list's anti-aliasing flags and fringe, the detail of circles and rounded
// corners, where the atlas keeps its white pixel and its line textures, and
// the clip rectangle (the drawing kit leaves out what lies outside it). Kept
// geometry is used only while these stay the same.
class DrawListSettings {
 public:
  static DrawListSettings of(const ImDrawList* drawList);
  bool operator==(const DrawListSettings& other) const;
  bool operator!=(const DrawListSettings& other) const { return !(*this == other); }

 private:
  int flags_ = 0;
  float fringeScale_ = 0.0f;
  float circleMaxError_ = 0.0f;
  float arcFastRadiusCutoff_ = 0.0f;
  ImVec2 whitePixel_{0.0f, 0.0f};
  ImVec4 clip_{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<ImVec4, IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1> lineUvs_{};
};

class DrawRecording {
 public:
  // Starts keeping what is drawn into `drawList` from now on.
  void begin(const ImDrawList* drawList);
  // Stops. The geometry is kept unless the draw list started a new command
  // meanwhile (a full 16-bit index range): then nothing is kept and the
  // stretch is drawn afresh next time.
  void end(const ImDrawList* drawList);
  bool holdsGeometry() const { return holds_; }
  // Appends the kept geometry to the current command of `drawList`.
  void replay(ImDrawList* drawList) const;
  void forget();

 private:
  int firstVertex_ = 0;
  int firstIndex_ = 0;
  unsigned int indexBase_ = 0;
  int commandCount_ = 0;
  unsigned int vertexOffset_ = 0;
  bool holds_ = false;
  std::vector<ImDrawVert> vertices_;
  std::vector<ImDrawIdx> indices_;  // counted from the first kept vertex
};

}  // namespace rivulo

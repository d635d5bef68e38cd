/*
 * Captures the vertices and indices that one stretch of drawing appends to an ImDrawList and
 * writes them back into a draw list later, and snapshots the list state that tessellation depends
 * on so two snapshots can be compared. begin must come before the drawing and end after it; replay
 * writes only what the last successful end kept.
 */
#include "ui/draw_recording.h"

#include <imgui_internal.h>

#include <cstring>

namespace rivulo {

DrawListSettings DrawListSettings::of(const ImDrawList* drawList) {
  DrawListSettings s;
  const ImDrawListSharedData* shared = drawList->_Data;
  s.flags_ = drawList->Flags;
  s.fringeScale_ = drawList->_FringeScale;
  s.circleMaxError_ = shared->CircleSegmentMaxError;
  s.arcFastRadiusCutoff_ = shared->ArcFastRadiusCutoff;
  s.whitePixel_ = shared->TexUvWhitePixel;
  s.clip_ = drawList->_CmdHeader.ClipRect;
  // Without line texture coordinates, lineUvs_ keep their default-constructed values.
  if (shared->TexUvLines != nullptr) {
    for (size_t i = 0; i < s.lineUvs_.size(); ++i) s.lineUvs_[i] = shared->TexUvLines[i];
  }
  return s;
}

bool DrawListSettings::operator==(const DrawListSettings& other) const {
  auto same = [](const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
  for (size_t i = 0; i < lineUvs_.size(); ++i) {
    if (!same(lineUvs_[i], other.lineUvs_[i])) return false;
  }
  if (!same(clip_, other.clip_)) return false;
  return flags_ == other.flags_ && fringeScale_ == other.fringeScale_ && circleMaxError_ == other.circleMaxError_ &&
         arcFastRadiusCutoff_ == other.arcFastRadiusCutoff_ && whitePixel_.x == other.whitePixel_.x &&
         whitePixel_.y == other.whitePixel_.y;
}

void DrawRecording::begin(const ImDrawList* drawList) {
  holds_ = false;
  firstVertex_ = drawList->VtxBuffer.Size;
  firstIndex_ = drawList->IdxBuffer.Size;
  indexBase_ = drawList->_VtxCurrentIdx;
  commandCount_ = drawList->CmdBuffer.Size;
  vertexOffset_ = drawList->_CmdHeader.VtxOffset;
}

void DrawRecording::end(const ImDrawList* drawList) {
  vertices_.clear();
  indices_.clear();
  // A new command or a changed vertex offset, as when 16-bit indices overflow, means the span is
  // not one block in a single command, so nothing is kept and holds_ stays false from begin.
  if (drawList->CmdBuffer.Size != commandCount_ || drawList->_CmdHeader.VtxOffset != vertexOffset_) return;
  vertices_.assign(drawList->VtxBuffer.Data + firstVertex_, drawList->VtxBuffer.Data + drawList->VtxBuffer.Size);
  indices_.reserve(static_cast<size_t>(drawList->IdxBuffer.Size - firstIndex_));
  // Indices are kept relative to the first vertex, in the index type's own
  // wrapping arithmetic, as the library writes them.
  const auto base = static_cast<ImDrawIdx>(indexBase_);
  for (int i = firstIndex_; i < drawList->IdxBuffer.Size; ++i) {
    indices_.push_back(static_cast<ImDrawIdx>(drawList->IdxBuffer.Data[i] - base));
  }
  holds_ = true;
}

void DrawRecording::replay(ImDrawList* drawList) const {
  // Nothing to write, so no space is reserved.
  if (!holds_ || vertices_.empty()) return;
  const int vertexCount = static_cast<int>(vertices_.size());
  const int indexCount = static_cast<int>(indices_.size());
  drawList->PrimReserve(indexCount, vertexCount);
  std::memcpy(drawList->_VtxWritePtr, vertices_.data(), vertices_.size() * sizeof(ImDrawVert));
  // Rebasing: an index recorded as 103 with indexBase_ 100 is stored as 3; replayed when
  // _VtxCurrentIdx is 40, it becomes 43.
  const auto base = static_cast<ImDrawIdx>(drawList->_VtxCurrentIdx);
  ImDrawIdx* out = drawList->_IdxWritePtr;
  for (int i = 0; i < indexCount; ++i) out[i] = static_cast<ImDrawIdx>(base + indices_[static_cast<size_t>(i)]);
  drawList->_VtxWritePtr += vertexCount;
  drawList->_IdxWritePtr += indexCount;
  // Advancing the counter makes primitives drawn after the replay index past its vertices.
  drawList->_VtxCurrentIdx += static_cast<unsigned int>(vertexCount);
}

void DrawRecording::forget() {
  holds_ = false;
  vertices_.clear();
  indices_.clear();
}

}  // namespace rivulo

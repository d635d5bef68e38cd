/*
 * Keeps the geometry that groups of shapes produce when drawn at the origin, keyed by a StampKey,
 * and copies it into a draw list shifted by an offset. replay first calls forgetIfChanged, which
 * drops every stamp once the list's shared data, white pixel, line coordinates, fringe or
 * anti-aliasing flags differ from those the stamps were made under. It then copies vertices with
 * the origin added and indices rebased on the list's current vertex index. record draws into a
 * scratch list and keeps the result only when it forms one plain command. It also bounds the total
 * kept bytes, clearing everything when full and refusing new stamps for a while if the room fills
 * again soon.
 */
#include "ui/draw_stamps.h"

#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string_view>

#include "ui/draw_kit.h"

namespace rivulo {

StampKey& StampKey::add(uint32_t word) {
  // A key longer than its room would silently drop what tells two
  // drawings apart: that is a programming error.
  IM_ASSERT(used_ < kWords);
  // With the assert compiled out, words past the twelfth are dropped and the key keeps only its
  // first twelve.
  if (used_ < kWords) words_[used_++] = word;
  return *this;
}

// The float's bit pattern is stored, so 0.0f and -0.0f give different keys while equal bit
// patterns always give the same word.
StampKey& StampKey::add(float value) { return add(std::bit_cast<uint32_t>(value)); }

// Only the used words are hashed, read as bytes. This agrees with operator==, which compares the
// whole array, because unused words stay zero.
size_t StampKey::hash() const {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(words_.data()), used_ * sizeof(uint32_t)));
}

bool DrawStamps::Surroundings::operator==(const Surroundings& other) const {
  // The shared data and the line table are compared by address only; the line table's contents are
  // compared separately in forgetIfChanged.
  return sharedData == other.sharedData && whitePixel.x == other.whitePixel.x && whitePixel.y == other.whitePixel.y &&
         lines == other.lines && fringe == other.fringe && flags == other.flags;
}

void DrawStamps::forgetIfChanged(const ImDrawList* list) {
  Surroundings now;
  now.sharedData = reinterpret_cast<uintptr_t>(list->_Data);
  now.whitePixel = list->_Data->TexUvWhitePixel;
  now.lines = reinterpret_cast<uintptr_t>(list->_Data->TexUvLines);
  now.fringe = list->_FringeScale;
  now.flags = list->Flags & (ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                             ImDrawListFlags_AntiAliasedFill);
  bool same = now == surroundings_;
  // The line coordinates are read through a pointer into the atlas, which
  // a rebuild may rewrite in place: their values are compared once a frame.
  const int frame = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : -1;
  // Without a GUI context the frame is -1, so the line values are compared on every call instead
  // of once a frame.
  if (frame != checkedFrame_ || frame == -1) {
    checkedFrame_ = frame;
    const ImVec4* lines = list->_Data->TexUvLines;
    // A null line table gives a count of 0, which empties lineUvs_; going from a table to none, or
    // back, counts as a change.
    const size_t count = lines != nullptr ? IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1 : 0;
    if (lineUvs_.size() != count || (count > 0 && std::memcmp(lineUvs_.data(), lines, count * sizeof(ImVec4)) != 0)) {
      lineUvs_.assign(lines, lines + count);
      same = false;
    }
  }
  // Any difference drops all stamps and the byte count and lifts a refusal, since every kept
  // vertex was worked out for the old surroundings.
  if (!same) {
    stamps_.clear();
    bytes_ = 0;
    refuseUntil_ = -1;
    surroundings_ = now;
  }
}

bool DrawStamps::replay(ImDrawList* list, const StampKey& key, ImVec2 origin) {
  forgetIfChanged(list);
  const auto found = stamps_.find(key);
  if (found == stamps_.end()) return false;
  const Stamp& stamp = found->second;
  // A found stamp returns true even when nothing is added (an empty one, or one whose shifted box
  // reachesClip rejects), so draw does not record or draw it again.
  if (stamp.indices.empty() || !reachesClip(list, ImVec2(origin.x + stamp.min.x, origin.y + stamp.min.y),
                                            ImVec2(origin.x + stamp.max.x, origin.y + stamp.max.y))) {
    return true;
  }
  const int vertexCount = static_cast<int>(stamp.vertices.size());
  const int indexCount = static_cast<int>(stamp.indices.size());
  // PrimReserve makes room for exactly these counts at the write pointers; the two loops below
  // fill that room.
  list->PrimReserve(indexCount, vertexCount);
  const unsigned int first = list->_VtxCurrentIdx;
  ImDrawVert* v = list->_VtxWritePtr;
  const ImDrawVert* source = stamp.vertices.data();
  for (int i = 0; i < vertexCount; ++i) {
    v[i].pos = ImVec2(source[i].pos.x + origin.x, source[i].pos.y + origin.y);
    v[i].uv = source[i].uv;
    v[i].col = source[i].col;
  }
  ImDrawIdx* idx = list->_IdxWritePtr;
  const ImDrawIdx* from = stamp.indices.data();
  const auto base = static_cast<ImDrawIdx>(first);
  // Example: a 40-vertex stamp replayed when the list's current index is 100 gets indices 100 to
  // 139, with each position moved by origin.
  for (int i = 0; i < indexCount; ++i) idx[i] = static_cast<ImDrawIdx>(base + from[i]);
  list->_VtxWritePtr += vertexCount;
  list->_IdxWritePtr += indexCount;
  // Advancing the vertex counter makes later shapes index after the copied vertices.
  list->_VtxCurrentIdx += static_cast<unsigned int>(vertexCount);
  return true;
}

bool DrawStamps::record(const ImDrawList* like, const StampKey& key,
                        const std::function<void(ImDrawList*)>& drawAtOrigin) {
  // checkedFrame_ was refreshed by the replay that ran just before, so the refusal is measured in
  // current frames.
  if (checkedFrame_ < refuseUntil_) return false;
  // A list of its own, made for the occasion: a list kept alive would
  // outlive the GUI context whose shared data it points into.
  ImDrawList scratch(like->_Data);
  scratch._ResetForNewFrame();
  // The caller's flags give the same anti-aliasing; clearing AllowVtxOffset keeps the scratch
  // commands at vertex offset zero, so stamp indices count from its first vertex.
  scratch.Flags = like->Flags & ~ImDrawListFlags_AllowVtxOffset;
  scratch._FringeScale = like->_FringeScale;
  constexpr float kFar = 1.0e6f;
  scratch.PushClipRect(ImVec2(-kFar, -kFar), ImVec2(kFar, kFar));
  scratch.PushTexture(like->_CmdHeader.TexRef);
  drawAtOrigin(&scratch);

  // Stamped only when everything went into one command under the clip
  // rectangle and texture set here: a clip rectangle or texture of the
  // drawing's own would be lost in the copy.
  const ImVec4 farClip(-kFar, -kFar, kFar, kFar);
  int commands = 0;
  for (const ImDrawCmd& cmd : scratch.CmdBuffer) {
    // Empty commands without a callback, such as the one left after the pushes, are not counted.
    if (cmd.ElemCount == 0 && cmd.UserCallback == nullptr) continue;
    ++commands;
    if (cmd.UserCallback != nullptr || std::memcmp(&cmd.ClipRect, &farClip, sizeof farClip) != 0 ||
        !(cmd.TexRef == like->_CmdHeader.TexRef)) {
      return false;
    }
  }
  // This holds only when no command began at a vertex offset, so the indices address VtxBuffer
  // from its start.
  const bool oneRange = static_cast<int>(scratch._VtxCurrentIdx) == scratch.VtxBuffer.Size;
  if (commands > 1 || !oneRange) return false;

  const size_t bytes = scratch.VtxBuffer.size_in_bytes() + scratch.IdxBuffer.size_in_bytes();
  if (bytes_ + bytes > kMaxBytes) {
    // Example: if the room was cleared at frame 1000 and fills again at frame 1300, refuseUntil_
    // becomes 1600 and nothing is recorded until then.
    if (clearedFrame_ >= 0 && checkedFrame_ - clearedFrame_ < kFramesBetweenClears) {
      refuseUntil_ = clearedFrame_ + kFramesBetweenClears;
      return false;
    }
    stamps_.clear();
    bytes_ = 0;
    clearedFrame_ = checkedFrame_;
  }
  bytes_ += bytes;
  Stamp stamp;
  stamp.vertices.assign(scratch.VtxBuffer.begin(), scratch.VtxBuffer.end());
  stamp.indices.assign(scratch.IdxBuffer.begin(), scratch.IdxBuffer.end());
  // The box starts inverted so the first vertex sets both corners.
  stamp.min = ImVec2(kFar, kFar);
  stamp.max = ImVec2(-kFar, -kFar);
  for (const ImDrawVert& v : stamp.vertices) {
    stamp.min = ImVec2(std::min(stamp.min.x, v.pos.x), std::min(stamp.min.y, v.pos.y));
    stamp.max = ImVec2(std::max(stamp.max.x, v.pos.x), std::max(stamp.max.y, v.pos.y));
  }
  stamps_.emplace(key, std::move(stamp));
  return true;
}

}  // namespace rivulo

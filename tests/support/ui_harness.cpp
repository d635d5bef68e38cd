/*
 * Drives the editor in its own Dear ImGui context with no renderer, and reads back what the last
 * frame drew. Each input helper queues events on that context and then runs one or more frames.
 * Each frame draws the editor between the optional beforeDraw and afterDraw hooks, renders, and
 * marks pending textures as created or destroyed. Item lookups use the labels and rectangles held
 * by the GUI item recorder attached at construction. Window lookups and drawn triangles come
 * straight from the context and its draw data, and log queries read the editor's event log.
 */
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <set>

namespace rivulo::test {

// Exact equality is nearness with zero tolerance.
bool operator==(const DrawnTriangle& a, const DrawnTriangle& b) { return nearlyEqual(a, b, 0.0f); }

// Only positions get the tolerance: a triangle shifted by 0.3 pixels equals the original with
// tolerance 0.5, but a different uv, colour, texture or clip rectangle never matches.
bool nearlyEqual(const DrawnTriangle& a, const DrawnTriangle& b, float tolerance) {
  for (int i = 0; i < 3; ++i) {
    const ImDrawVert& x = a.v[i];
    const ImDrawVert& y = b.v[i];
    if (std::fabs(x.pos.x - y.pos.x) > tolerance || std::fabs(x.pos.y - y.pos.y) > tolerance || x.uv.x != y.uv.x ||
        x.uv.y != y.uv.y || x.col != y.col) {
      return false;
    }
  }
  return a.atlasTexture == b.atlasTexture && a.textureId == b.textureId && a.clip.x == b.clip.x &&
         a.clip.y == b.clip.y && a.clip.z == b.clip.z && a.clip.w == b.clip.w;
}

std::ostream& operator<<(std::ostream& out, const DrawnTriangle& t) {
  out << "triangle";
  for (const ImDrawVert& v : t.v)
    out << " (" << v.pos.x << ", " << v.pos.y << " #" << std::hex << v.col << std::dec << ")";
  return out << " clip (" << t.clip.x << ", " << t.clip.y << ")-(" << t.clip.z << ", " << t.clip.w << ")";
}

// Reads each command's indices three at a time as triangles; callback commands draw nothing and
// are skipped.
std::vector<DrawnTriangle> visibleTriangles(const ImDrawList& list) {
  std::vector<DrawnTriangle> triangles;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.UserCallback != nullptr) continue;
    const ImVec4& clip = cmd.ClipRect;
    // The e + 2 test drops a trailing partial triangle: with 7 indices, e takes only 0 and 3.
    for (unsigned int e = 0; e + 2 < cmd.ElemCount; e += 3) {
      DrawnTriangle t{};
      for (int k = 0; k < 3; ++k) {
        const int at = static_cast<int>(cmd.IdxOffset + e) + k;
        // An index past the index buffer becomes -1, so the check below reports it instead of
        // reading out of range.
        const int vertex = at < list.IdxBuffer.Size ? static_cast<int>(cmd.VtxOffset + list.IdxBuffer[at]) : -1;
        if (vertex < 0 || vertex >= list.VtxBuffer.Size) {
          // The first broken index fails the test, and the triangles found so far are returned.
          ADD_FAILURE() << "index " << at << " names no vertex";
          return triangles;
        }
        t.v[k] = list.VtxBuffer[vertex];
      }
      const float minX = std::min({t.v[0].pos.x, t.v[1].pos.x, t.v[2].pos.x});
      const float maxX = std::max({t.v[0].pos.x, t.v[1].pos.x, t.v[2].pos.x});
      const float minY = std::min({t.v[0].pos.y, t.v[1].pos.y, t.v[2].pos.y});
      const float maxY = std::max({t.v[0].pos.y, t.v[1].pos.y, t.v[2].pos.y});
      // A triangle wholly outside its clip rectangle, allowing one pixel of slack, is hidden: with
      // clip x from 0 to 100, a triangle spanning x 101.5 to 120 is dropped, while one starting at
      // 100.5 is kept.
      if (maxX < clip.x - 1.0f || minX > clip.z + 1.0f || maxY < clip.y - 1.0f || minY > clip.w + 1.0f) continue;
      // Atlas triangles carry no texture id, so frames compare equal whatever id the atlas
      // received.
      t.atlasTexture = cmd.TexRef._TexData != nullptr;
      t.textureId = t.atlasTexture ? ImTextureID_Invalid : cmd.TexRef._TexID;
      t.clip = clip;
      triangles.push_back(t);
    }
  }
  return triangles;
}

UiHarness::UiHarness(ImVec2 displaySize, EditorServices services, float programFontSize) {
  context_ = ImGui::CreateContext();
  // A second harness alive at the same time has its own context.
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // No ini or log file is read or written, so every harness starts from the same layout and leaves
  // nothing on disk.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = displaySize;
  io.DeltaTime = 1.0f / 60.0f;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // No renderer: the harness owns the texture list and never uploads it.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  // The program font is used only when a positive size is asked for and the file exists; otherwise
  // ImGui's default font is loaded, and programFont_ records which one it was.
  if (programFontSize > 0.0f && std::filesystem::exists(kProgramFontPath)) {
    programFont_ = io.Fonts->AddFontFromFileTTF(kProgramFontPath, programFontSize) != nullptr;
  }
  if (!programFont_) io.Fonts->AddFontDefault();
  attachGuiItemRecorder(&recorder_);
  editor_ = std::make_unique<Editor>(std::move(services));
}

UiHarness::~UiHarness() {
  // Made current first, so the destroy acts on this harness's context even if another harness was
  // used last.
  ImGui::SetCurrentContext(context_);
  // The editor outlives the GUI context, as in the program.
  ImGui::DestroyContext(context_);
  editor_.reset();
}

void UiHarness::frame(int count, float dt) {
  ImGui::SetCurrentContext(context_);
  for (int i = 0; i < count; ++i) {
    ImGui::GetIO().DeltaTime = dt;
    ImGui::NewFrame();
    if (captureText_) ImGui::LogToBuffer();
    if (beforeDraw) beforeDraw();
    editor_->drawFrame();
    if (afterDraw) afterDraw();
    if (captureText_) {
      // The logged text is copied out before LogFinish ends the capture.
      capturedText_ = ImGui::GetCurrentContext()->LogBuffer.c_str();
      ImGui::LogFinish();
    }
    ImGui::Render();
    recorder_.endFrame();
    // Textures the renderer would create are marked as done.
    for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
      if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates) {
        tex->SetTexID(static_cast<ImTextureID>(1));
        tex->SetStatus(ImTextureStatus_OK);
      } else if (tex->Status == ImTextureStatus_WantDestroy) {
        tex->SetTexID(ImTextureID_Invalid);
        tex->SetStatus(ImTextureStatus_Destroyed);
      }
    }
  }
}

void UiHarness::setDisplaySize(ImVec2 size) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().DisplaySize = size;
}

// Each helper of this kind queues one event and runs a frame, so moves, presses and releases reach
// the editor in separate frames.
void UiHarness::moveMouse(ImVec2 pos) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
  frame();
}

void UiHarness::pressMouse(int button) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().AddMouseButtonEvent(button, true);
  frame();
}

void UiHarness::releaseMouse(int button) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().AddMouseButtonEvent(button, false);
  frame();
}

void UiHarness::click(ImVec2 pos, int button) {
  moveMouse(pos);
  pressMouse(button);
  releaseMouse(button);
}

// Unlike click, the move, press and release are queued together; ImGui trickles queued input, so
// the release needs a second frame to land.
void UiHarness::tap(ImVec2 pos) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(pos.x, pos.y);
  io.AddMouseButtonEvent(0, true);
  io.AddMouseButtonEvent(0, false);
  frame(2);
}

// Two press and release pairs at one spot, each event in a frame of its own.
void UiHarness::doubleClick(ImVec2 pos) {
  moveMouse(pos);
  pressMouse(0);
  releaseMouse(0);
  pressMouse(0);
  releaseMouse(0);
}

void UiHarness::drag(ImVec2 from, ImVec2 to, int steps) {
  moveMouse(from);
  pressMouse(0);
  // The moves run from one step past from up to exactly to: with steps 4 from x 0 to 100, the held
  // mouse visits 25, 50, 75 and 100. With steps of 0 or less, the press and release happen at
  // from.
  for (int i = 1; i <= steps; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(steps);
    moveMouse(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
  }
  releaseMouse(0);
}

void UiHarness::key(ImGuiKey key, bool down) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().AddKeyEvent(key, down);
  frame();
}

void UiHarness::tapKey(ImGuiKey k, ImGuiKey modifier, ImGuiKey modifier2) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // ImGui wants the ImGuiMod_ flag as well as the side key; this maps each side's key to its flag
  // and gives other keys none.
  auto modKey = [](ImGuiKey m) {
    switch (m) {
      case ImGuiKey_LeftCtrl:
      case ImGuiKey_RightCtrl: return ImGuiMod_Ctrl;
      case ImGuiKey_LeftShift:
      case ImGuiKey_RightShift: return ImGuiMod_Shift;
      case ImGuiKey_LeftAlt:
      case ImGuiKey_RightAlt: return ImGuiMod_Alt;
      default: return ImGuiKey_None;
    }
  };
  for (ImGuiKey m : {modifier, modifier2}) {
    if (m == ImGuiKey_None) continue;
    io.AddKeyEvent(m, true);
    if (modKey(m) != ImGuiKey_None) io.AddKeyEvent(modKey(m), true);
  }
  // Modifiers go down in a frame of their own before the key is pressed and released, and come up
  // in one last frame, so the editor sees the combination in order.
  frame();
  key(k, true);
  key(k, false);
  for (ImGuiKey m : {modifier, modifier2}) {
    if (m == ImGuiKey_None) continue;
    io.AddKeyEvent(m, false);
    if (modKey(m) != ImGuiKey_None) io.AddKeyEvent(modKey(m), false);
  }
  frame();
}

void UiHarness::typeText(const std::string& text) {
  ImGui::SetCurrentContext(context_);
  for (char c : text) {
    // The cast keeps bytes above 127 from turning negative; each character gets its own frame.
    ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    frame();
  }
}

void UiHarness::wheel(float steps) {
  ImGui::GetIO().AddMouseWheelEvent(0.0f, steps);
  frame();
}

// Collects, by label, every widget whose whole rectangle overlaps the area.
std::map<std::string, ImRect> UiHarness::itemsTouching(ImVec2 min, ImVec2 max) const {
  std::map<std::string, ImRect> found;
  const ImRect area(min, max);
  std::set<ImGuiID> windows;
  for (ImGuiWindow* window : context_->Windows) windows.insert(window->ID);
  for (const auto& [label, id] : recorder_.labels) {
    // Windows are recorded under labels too, so the context's window ids are left out.
    if (windows.count(id)) continue;  // a window is no widget
    auto rect = recorder_.wholeRects.find(id);
    if (rect != recorder_.wholeRects.end() && area.Overlaps(rect->second)) found[label] = rect->second;
  }
  return found;
}

const ImGuiWindow* UiHarness::findWindow(const std::string& name) const {
  for (ImGuiWindow* window : context_->Windows) {
    // Only active windows count, and the first match in the context's order wins.
    if (!window->Active) continue;
    const std::string full = window->Name;
    // A child region is named "<parent>/<name>_<id>".
    const size_t slash = full.rfind('/');
    // The 9 is the underscore plus the eight hex digits ImGui appends to a child's name, so Tools
    // matches Main/Tools_ followed by eight digits but not Main/Toolsbar_ with its digits.
    const bool child = slash != std::string::npos && full.compare(slash + 1, name.size(), name) == 0 &&
                       full.size() == slash + 1 + name.size() + 9;
    if (full == name || child) return window;
  }
  return nullptr;
}

bool UiHarness::windowRect(const std::string& name, ImVec2& min, ImVec2& max) const {
  const ImGuiWindow* window = findWindow(name);
  if (window == nullptr) return false;
  min = window->Pos;
  max = ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
  return true;
}

// Uses rects, not the wholeRects that itemsTouching reads; false when either the label or its
// rectangle was not recorded.
bool UiHarness::itemRect(const std::string& label, ImVec2& min, ImVec2& max) const {
  auto named = recorder_.labels.find(label);
  if (named == recorder_.labels.end()) return false;
  auto rect = recorder_.rects.find(named->second);
  if (rect == recorder_.rects.end()) return false;
  min = rect->second.Min;
  max = rect->second.Max;
  return true;
}

bool UiHarness::hasItem(const std::string& label) const {
  ImVec2 min, max;
  return itemRect(label, min, max);
}

ImVec2 UiHarness::itemCenter(const std::string& label) const {
  ImVec2 min, max;
  if (!itemRect(label, min, max)) {
    ADD_FAILURE() << "no item labelled \"" << label << "\" in the last frame";
    // The test is failed, and the returned point lies far outside the display.
    return ImVec2(-1000, -1000);
  }
  return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
}

// Draw lists match by substring of their owner's name, so child regions of the window count too;
// nothing is returned before the first render.
std::vector<DrawnTriangle> UiHarness::visibleTriangles(const std::string& window) const {
  ImGui::SetCurrentContext(context_);
  std::vector<DrawnTriangle> all;
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return all;
  for (const ImDrawList* list : data->CmdLists) {
    const std::string owner = list->_OwnerName != nullptr ? list->_OwnerName : "";
    if (owner.find(window) == std::string::npos) continue;
    std::vector<DrawnTriangle> some = rivulo::test::visibleTriangles(*list);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

// Runs one frame with logging on and returns the text ImGui logged during it.
std::string UiHarness::frameText() {
  captureText_ = true;
  frame();
  captureText_ = false;
  return capturedText_;
}

int UiHarness::logCount(const std::string& text) const {
  int count = 0;
  // Counts only entries whose text matches exactly; logContains below accepts any fragment.
  for (const LogEntry& entry : editor_->eventLog.entries()) count += entry.text == text ? 1 : 0;
  return count;
}

bool UiHarness::logContains(const std::string& fragment) const {
  for (const LogEntry& entry : editor_->eventLog.entries()) {
    if (entry.text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

std::string UiHarness::lastLog() const { return editor_->eventLog.lastText(); }

}  // namespace rivulo::test

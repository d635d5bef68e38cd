/*
 * Routes the GUI library's test-engine hooks to a GuiItemRecorder: attaching one stores it in the
 * context and enables item hooks, which then pass each item's rectangle and label on to it.
 * Logging and label lookups do nothing.
 */
#include "ui/gui_item_hooks.h"

namespace rivulo {

void attachGuiItemRecorder(GuiItemRecorder* recorder) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  g.TestEngine = recorder;
  g.TestEngineHookItems = recorder != nullptr;
}

void announceItem(ImGuiID id, const char* label) {
  // The macro refers to a local named g, so this binding is needed even though the body never
  // names it.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  IMGUI_TEST_ENGINE_ITEM_INFO(id, label, ImGuiItemStatusFlags_None);
}

}  // namespace rivulo

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData*) {
  if (ctx->TestEngine != nullptr) static_cast<rivulo::GuiItemRecorder*>(ctx->TestEngine)->itemAdded(id, bb);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  if (ctx->TestEngine != nullptr) static_cast<rivulo::GuiItemRecorder*>(ctx->TestEngine)->itemInfo(id, label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }

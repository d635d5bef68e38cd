#pragma once
// Runs frames of the real Editor::drawFrame with a GUI context that has a
// built font atlas and no renderer, and feeds it mouse, key and text input.
// Input is spread over frames the way a person produces it: move, then
// press, then release, each followed by a frame.
#include <imgui.h>

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/editor.h"
#include "ui/gui_item_hooks.h"

namespace rivulo::test {

// The face the Linux program draws with, and the sizes its font takes: 17 px
// times the display's scale, which lies between 0.74 and 1.08.
inline constexpr const char* kProgramFontPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline constexpr float kSmallestProgramFont = 17.0f * 0.74f;
inline constexpr float kLargestProgramFont = 17.0f * 1.08f;

// One triangle as the renderer receives it: its three vertices, and the
// texture and clip rectangle of its command.
struct DrawnTriangle {
  ImDrawVert v[3];
  bool atlasTexture;  // the font atlas, else the plain texture id below
  ImTextureID textureId;
  ImVec4 clip;
};
bool operator==(const DrawnTriangle& a, const DrawnTriangle& b);
// The same but for positions, which may differ by up to `tolerance` pixels.
bool nearlyEqual(const DrawnTriangle& a, const DrawnTriangle& b, float tolerance);
std::ostream& operator<<(std::ostream& out, const DrawnTriangle& t);

// The triangles of a draw list that can put a pixel inside their command's
// clip rectangle (renderers round it to whole pixels), in drawing order. Two
// lists that give the same triangles show the same pixels, whatever else
// they hold.
std::vector<DrawnTriangle> visibleTriangles(const ImDrawList& list);

class UiHarness {
 public:
  // With a `programFontSize`, text is measured and drawn in the program's
  // own face at that size (when the face is installed, see hasProgramFont);
  // else in the GUI library's small built-in font.
  explicit UiHarness(ImVec2 displaySize = ImVec2(1600, 900), EditorServices services = {},
                     float programFontSize = 0.0f);
  ~UiHarness();
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  Editor& editor() { return *editor_; }
  ImGuiContext* context() const { return context_; }
  bool hasProgramFont() const { return programFont_; }

  // Runs inside every frame before drawFrame, e.g. to hold a drag-and-drop
  // source that no panel of the editor provides.
  std::function<void()> beforeDraw;

  // Runs `count` frames of drawFrame, each advancing the clock by `dt`.
  void frame(int count = 1, float dt = 1.0f / 60.0f);
  // Runs inside every frame after drawFrame, for widgets a test places over
  // the editor.
  std::function<void()> afterDraw;

  void setDisplaySize(ImVec2 size);
  void moveMouse(ImVec2 pos);
  void pressMouse(int button = 0);
  void releaseMouse(int button = 0);
  void click(ImVec2 pos, int button = 0);
  // The pointer arrives at `pos` and the button goes down and up again, all
  // between two frames, as a touchpad tap gives; then two frames run.
  void tap(ImVec2 pos);
  void doubleClick(ImVec2 pos);
  // Presses at `from`, moves to `to` in `steps` frames, releases.
  void drag(ImVec2 from, ImVec2 to, int steps = 8);
  void key(ImGuiKey key, bool down);
  void tapKey(ImGuiKey key, ImGuiKey modifier = ImGuiKey_None, ImGuiKey modifier2 = ImGuiKey_None);
  void typeText(const std::string& text);
  // Turns the mouse wheel by `steps` notches (positive: away from the user).
  void wheel(float steps);

  // Screen rectangle of the item last drawn with this label ("Start",
  // "##Canvas"); false when no such item was drawn in the last frame.
  bool itemRect(const std::string& label, ImVec2& min, ImVec2& max) const;
  // Centre of that item; the test fails if there is none.
  ImVec2 itemCenter(const std::string& label) const;
  bool hasItem(const std::string& label) const;
  // Labelled items of the last frame whose rectangle lies within [min, max]
  // or crosses its edge, with their whole rectangles (labels included).
  std::map<std::string, ImRect> itemsTouching(ImVec2 min, ImVec2 max) const;
  // The rectangle of a window drawn in the last frame: a top-level window
  // by its name, or a child region by the name given to BeginChild.
  bool windowRect(const std::string& name, ImVec2& min, ImVec2& max) const;
  // That window itself (its scroll position, scrollbars ...), or null.
  const ImGuiWindow* findWindow(const std::string& name) const;
  // Runs one frame and returns the text its widgets printed (labels and
  // text lines, not what is drawn straight into draw lists), one line each.
  std::string frameText();

  // The visible triangles of the windows drawn in the last frame whose name
  // contains `window` ("##CanvasHost"; all when empty), in the order the
  // renderer draws them.
  std::vector<DrawnTriangle> visibleTriangles(const std::string& window = {}) const;

  // Number of log lines whose text equals / contains `text`.
  int logCount(const std::string& text) const;
  bool logContains(const std::string& fragment) const;
  std::string lastLog() const;

 private:
  class Recorder final : public GuiItemRecorder {
   public:
    void itemAdded(ImGuiID id, const ImRect& rect, const ImRect& whole) override {
      current[id] = rect;
      currentWhole[id] = whole;
    }
    void itemInfo(ImGuiID id, const char* label, ImGuiItemStatusFlags) override {
      if (label != nullptr) currentLabels[label] = id;
    }
    void endFrame() {
      rects.swap(current);
      wholeRects.swap(currentWhole);
      labels.swap(currentLabels);
      current.clear();
      currentWhole.clear();
      currentLabels.clear();
    }
    std::map<ImGuiID, ImRect> rects, current, wholeRects, currentWhole;
    std::map<std::string, ImGuiID> labels, currentLabels;
  };

  Recorder recorder_;
  bool captureText_ = false;
  std::string capturedText_;
  ImGuiContext* context_ = nullptr;
  bool programFont_ = false;
  std::unique_ptr<Editor> editor_;
};

}  // namespace rivulo::test

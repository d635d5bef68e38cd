#include "platform/linux/desktop.h"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/editor.h"
#include "app/frame_pacing.h"
#include "app/gui_settings_file.h"
#include "app/window_geometry.h"
#include "core/external_names.h"
#include "core/text.h"
#include "platform/linux/linux_services.h"

namespace rivulo {

namespace {

// A sans-serif face with the metrics the layout's fixed widths were made for;
// the first one present is used, else the GUI library's own font.
constexpr const char* kFontPaths[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};
constexpr float kClearColor[4] = {0.01f, 0.018f, 0.032f, 1.0f};

// Window operations of the top bar, on an SDL window.
class SdlWindowActions final : public WindowActions {
 public:
  explicit SdlWindowActions(SDL_Window* window) : window_(window) {}

  bool isMinimized() const override {
    return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
  }
  bool isMaximized() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0; }
  bool hasInputFocus() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0; }
  void minimize() override { SDL_MinimizeWindow(window_); }
  void maximize() override { SDL_MaximizeWindow(window_); }
  void restore() override { SDL_RestoreWindow(window_); }
  // The same event as the window manager's close, so both ask alike.
  void requestClose() override {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(window_);
    SDL_PushEvent(&event);
  }
  ScreenPoint globalMousePosition() const override {
    ScreenPoint p;
    SDL_GetGlobalMouseState(&p.x, &p.y);
    return p;
  }
  bool leftButtonDown() const override { return (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; }
  ScreenRect windowRect() const override {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    return ScreenRect{x, y, x + w, y + h};
  }
  void moveWindow(int x, int y) override { SDL_SetWindowPosition(window_, x, y); }

 private:
  SDL_Window* window_;
};

SDL_HitTestResult SDLCALL hitTest(SDL_Window* window, const SDL_Point* area, void*) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  bool maximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
  switch (hitTestBorders(maximized, ScreenRect{0, 0, w, h}, ScreenPoint{area->x, area->y})) {
    case BorderHit::TopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
    case BorderHit::TopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case BorderHit::BottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case BorderHit::BottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case BorderHit::Left: return SDL_HITTEST_RESIZE_LEFT;
    case BorderHit::Right: return SDL_HITTEST_RESIZE_RIGHT;
    case BorderHit::Top: return SDL_HITTEST_RESIZE_TOP;
    case BorderHit::Bottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case BorderHit::Client: break;
  }
  return SDL_HITTEST_NORMAL;
}

// The usable area of the display under the mouse.
ScreenRect workAreaUnderMouse() {
  int mx = 0, my = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  int displays = SDL_GetNumVideoDisplays();
  int chosen = 0;
  for (int i = 0; i < displays; ++i) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) == 0 && mx >= bounds.x && mx < bounds.x + bounds.w && my >= bounds.y &&
        my < bounds.y + bounds.h) {
      chosen = i;
      break;
    }
  }
  SDL_Rect usable{0, 0, 1500, 900};
  if (SDL_GetDisplayUsableBounds(chosen, &usable) != 0) SDL_GetDisplayBounds(chosen, &usable);
  return ScreenRect{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
}

// The frame interval of the display, for pacing frames whose swap does not wait.
std::chrono::nanoseconds displayInterval(SDL_Window* window) {
  SDL_DisplayMode mode;
  int index = SDL_GetWindowDisplayIndex(window);
  int hz =
      (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0) ? mode.refresh_rate : 60;
  return std::chrono::nanoseconds(1'000'000'000LL / hz);
}

bool writeScreenshot(const std::string& path, int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL rows run bottom-up; the picture's run top-down, and it is opaque.
  std::vector<unsigned char> flipped(pixels.size());
  const size_t stride = static_cast<size_t>(width) * 4;
  for (int row = 0; row < height; ++row) {
    std::copy_n(&pixels[(height - 1 - row) * stride], stride, &flipped[row * stride]);
  }
  for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  return stbi_write_png(path.c_str(), width, height, 4, flipped.data(), static_cast<int>(stride)) != 0;
}

// Waits up to `seconds` for input and returns the event that ended the
// wait, if one did. The global hotkey is read from the devices rather than
// sent as events, so while one is chosen it is polled every 16 ms meanwhile
// (a tap is shorter than an idle frame); the wait also ends when it starts
// or stops the simulation.
std::optional<SDL_Event> waitForInput(Editor& editor, double seconds) {
  using std::chrono::steady_clock;
  const auto deadline =
      steady_clock::now() + std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    const auto left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return std::nullopt;
    const bool hotkeyChosen = editor.view.hotkeyIndex != 0;
    auto slice = std::chrono::ceil<std::chrono::milliseconds>(left);
    if (hotkeyChosen) slice = std::min(slice, std::chrono::milliseconds(16));
    std::optional<SDL_Event> input;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<int64_t>(1, slice.count()))) != 0) input = event;
    // Also read when input woke us: the key that did may be the hotkey, up
    // again before the frame is drawn.
    bool toggled = false;
    if (hotkeyChosen) {
      const bool wasLive = editor.simulation.active();
      editor.pollHotkey();
      toggled = editor.simulation.active() != wasLive;
    }
    if (input || toggled) return input;
  }
}

struct SdlSession {
  bool ok = false;
  // Game controllers are brought up by the hotkey source, which picks how SDL
  // finds them first.
  SdlSession() { ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 0; }
  ~SdlSession() { SDL_Quit(); }
};

struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

struct GlContext {
  SDL_GLContext context = nullptr;
  ~GlContext() {
    if (context != nullptr) SDL_GL_DeleteContext(context);
  }
};

// The borderless window with its OpenGL 3.3 context, shown once both exist
// so that a machine without a usable OpenGL never flashes an empty window.
struct DesktopWindow {
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  GlContext gl;  // destroyed before the window
};

bool openWindow(const CommandLine& cl, const ScreenRect& work, DesktopWindow& out) {
  const WindowGeometry geometry = windowGeometryFor(work, cl.windowWidth, cl.windowHeight);

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  const Uint32 flags =
      SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  out.window.reset(SDL_CreateWindow(kWindowTitle, geometry.x, geometry.y, geometry.width, geometry.height, flags));
  if (!out.window) {
    std::fprintf(stderr, "rivulo: cannot create the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(out.window.get(), kMinWindowWidth, kMinWindowHeight);
  SDL_SetWindowHitTest(out.window.get(), hitTest, nullptr);

  out.gl.context = SDL_GL_CreateContext(out.window.get());
  if (out.gl.context == nullptr) {
    std::fprintf(stderr, "rivulo: cannot create an OpenGL 3.3 context: %s\n", SDL_GetError());
    return false;
  }
  SDL_GL_MakeCurrent(out.window.get(), out.gl.context);
  SDL_GL_SetSwapInterval(1);
  SDL_ShowWindow(out.window.get());
  return true;
}

// The frames until the window closes, the program is told to quit or the
// screenshot is taken; the exit code.
int runFrames(const CommandLine& cl, SDL_Window* window, Editor& editor, GuiSettingsFile& guiSettings) {
  using Clock = std::chrono::steady_clock;
  ImGuiIO& io = ImGui::GetIO();
  const bool offscreen = !cl.screenshotPath.empty();
  const auto interval = displayInterval(window);
  auto lastFrame = Clock::now();
  auto lastInput = lastFrame;
  int framesDrawn = 0;
  int minimumWidth = kMinWindowWidth;
  int exitCode = 0;
  bool done = false;
  while (!done) {
    // Screenshots are taken after a count of frames: those never wait.
    std::optional<SDL_Event> woke;
    if (!offscreen) {
      const auto now = Clock::now();
      FrameActivity activity;
      activity.live = editor.simulation.active();
      activity.buttonHeld = ImGui::IsAnyMouseDown();
      activity.sinceInput = std::chrono::duration<double>(now - lastInput).count();
      activity.sinceFrame = std::chrono::duration<double>(now - lastFrame).count();
      const double wait = idleWaitSeconds(activity);
      if (wait > 0.0) woke = waitForInput(editor, wait);
    }
    const auto handle = [&](const SDL_Event& event) {
      lastInput = Clock::now();
      ImGui_ImplSDL2_ProcessEvent(&event);
      if (event.type == SDL_QUIT) done = true;
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
          event.window.windowID == SDL_GetWindowID(window)) {
        editor.requestClose();
      }
    };
    if (woke) handle(*woke);
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
    if (done) break;

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // A screenshot shows the window as it stands, not whatever tooltip the
    // display's pointer happens to raise.
    if (offscreen) io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    ImGui::NewFrame();
    editor.drawFrame();
    ImGui::Render();
    // The font in use may ask for more room than the 720 px floor.
    const int wanted = static_cast<int>(editor.minimumWindowWidth());
    if (wanted != minimumWidth) {
      minimumWidth = wanted;
      SDL_SetWindowMinimumSize(window, minimumWidth, kMinWindowHeight);
    }

    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    ++framesDrawn;
    if (offscreen && framesDrawn >= cl.frames) {
      if (!writeScreenshot(cl.screenshotPath, width, height)) {
        std::fprintf(stderr, "rivulo: cannot write %s\n", escapeControls(cl.screenshotPath).c_str());
        exitCode = 1;
      }
      done = true;
    }
    SDL_GL_SwapWindow(window);
    if (editor.quitRequested()) done = true;
    if (const std::string why = guiSettings.saveIfWanted(); !why.empty()) {
      editor.addLog("Window layout not saved: " + why + ".");
    }

    // Where the swap does not wait for the display (a hidden window, a
    // software renderer), wait here instead of spinning a core.
    const auto spent = Clock::now() - lastFrame;
    if (spent < interval) std::this_thread::sleep_for(interval - spent);
    lastFrame = Clock::now();
  }
  return exitCode;
}

}  // namespace

int runDesktop(const CommandLine& cl, const std::function<void(Editor&)>& afterStartup) {
  setenv("SDL_VIDEO_X11_WMCLASS", kWindowClassName, 0);
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Closing the window asks the editor first (unsaved changes); SDL_QUIT is
  // then only a signal (Ctrl+C, kill), which ends the run at once.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SdlSession sdl;
  if (!sdl.ok) {
    std::fprintf(stderr, "rivulo: cannot open a window: %s\n", SDL_GetError());
    return 1;
  }
  const ScreenRect work = workAreaUnderMouse();
  DesktopWindow desktop;
  if (!openWindow(cl, work, desktop)) return 1;
  SDL_Window* window = desktop.window.get();

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // The window settings are read and written by GuiSettingsFile, which never
  // follows a link planted at their name.
  io.IniFilename = nullptr;
  GuiSettingsFile guiSettings(kGuiSettingsFileName);
  guiSettings.load();

  const float uiScale = uiScaleFor(work);
  for (const char* fontPath : kFontPaths) {
    if (std::filesystem::exists(fontPath)) {
      io.Fonts->AddFontFromFileTTF(fontPath, 17.0f * uiScale);
      break;
    }
  }

  ImGui_ImplSDL2_InitForOpenGL(window, desktop.gl.context);
  ImGui_ImplOpenGL3_Init("#version 330");

  SdlWindowActions actions(window);
  std::optional<Editor> editorSlot;
  EditorServices services = makeLinuxServices(&actions);
  services.pingTarget = cl.pingTarget;
  editorSlot.emplace(std::move(services));
  if (afterStartup) afterStartup(*editorSlot);
  const int exitCode = runFrames(cl, window, *editorSlot, guiSettings);

  guiSettings.saveIfWanted(true);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(desktop.gl.context);
  desktop.gl.context = nullptr;
  desktop.window.reset();
  // The editor outlives the GUI context and the window; its destructor stops
  // the engine (flushing held packets) and the monitor without the GUI.
  editorSlot.reset();
  return exitCode;
}

}  // namespace rivulo

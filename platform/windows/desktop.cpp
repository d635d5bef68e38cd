#include "platform/windows/desktop.h"

#include <windows.h>
// The headers that build on windows.h.
#include <dwmapi.h>
#include <imgui.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "app/editor.h"
#include "app/gui_settings_file.h"
#include "app/window_geometry.h"
#include "core/external_names.h"
#include "core/file_path.h"
#include "core/text.h"
#include "platform/windows/d3d11_renderer.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_services.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace rivulo {

namespace {

constexpr float kClearColor[4] = {0.01f, 0.018f, 0.032f, 1.0f};
constexpr int kIconResource = 101;

// Window operations of the top bar, on our own Win32 window.
class Win32WindowActions final : public WindowActions {
 public:
  explicit Win32WindowActions(HWND window) : window_(window) {}

  bool isMinimized() const override { return ::IsIconic(window_) != 0; }
  bool isMaximized() const override { return ::IsZoomed(window_) != 0; }
  bool hasInputFocus() const override { return ::GetForegroundWindow() == window_; }
  void minimize() override { ::ShowWindow(window_, SW_MINIMIZE); }
  void maximize() override { ::ShowWindow(window_, SW_MAXIMIZE); }
  void restore() override { ::ShowWindow(window_, SW_RESTORE); }
  // The close button posts WM_CLOSE, as Alt+F4 and the task bar send it:
  // all of them reach the editor, which asks first when work is unsaved.
  void requestClose() override { ::PostMessageW(window_, WM_CLOSE, 0, 0); }
  ScreenPoint globalMousePosition() const override {
    POINT p{};
    ::GetCursorPos(&p);
    return ScreenPoint{p.x, p.y};
  }
  bool leftButtonDown() const override {
    // The primary button, which a left-handed setup puts on the right.
    const int button = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (static_cast<uint16_t>(::GetAsyncKeyState(button)) & 0x8000u) != 0;
  }
  ScreenRect windowRect() const override {
    RECT r{};
    ::GetWindowRect(window_, &r);
    return ScreenRect{r.left, r.top, r.right, r.bottom};
  }
  void moveWindow(int x, int y) override {
    ::SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  HWND window_;
};

// What the window procedure needs of the frame loop travels with the window
// (GWLP_USERDATA), set once the renderer exists and cleared before it goes:
// the renderer it resizes, and a close the loop hands to the editor.
struct WindowLink {
  D3D11Renderer* renderer = nullptr;
  bool closeAsked = false;
  // The least width the editor asks for in the font in use, for
  // WM_GETMINMAXINFO: 720 px until a frame says more.
  int minimumWidth = kMinWindowWidth;
};

WindowLink* linkOf(HWND window) { return reinterpret_cast<WindowLink*>(::GetWindowLongPtrW(window, GWLP_USERDATA)); }

LRESULT hitTest(HWND window, LPARAM lParam) {
  RECT r{};
  ::GetWindowRect(window, &r);
  // Screen coordinates as two signed 16-bit values: negative on a monitor
  // left of or above the primary one.
  const ScreenPoint point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (hitTestBorders(::IsZoomed(window) != 0, ScreenRect{r.left, r.top, r.right, r.bottom}, point)) {
    case BorderHit::TopLeft: return HTTOPLEFT;
    case BorderHit::TopRight: return HTTOPRIGHT;
    case BorderHit::BottomLeft: return HTBOTTOMLEFT;
    case BorderHit::BottomRight: return HTBOTTOMRIGHT;
    case BorderHit::Left: return HTLEFT;
    case BorderHit::Right: return HTRIGHT;
    case BorderHit::Top: return HTTOP;
    case BorderHit::Bottom: return HTBOTTOM;
    case BorderHit::Client: break;
  }
  return HTCLIENT;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Our own borders and title bar: no system frame, no caption.
  if (message == WM_NCHITTEST) return hitTest(window, lParam);
  if (message == WM_NCCALCSIZE && wParam == TRUE) return 0;
  if (ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam)) return 1;
  switch (message) {
    case WM_SIZE:
      if (WindowLink* link = linkOf(window);
          link != nullptr && link->renderer->device() != nullptr && wParam != SIZE_MINIMIZED) {
        link->renderer->resize(LOWORD(lParam), HIWORD(lParam));
      }
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      const WindowLink* link = linkOf(window);
      info->ptMinTrackSize.x = std::max(kMinWindowWidth, link != nullptr ? link->minimumWidth : 0);
      info->ptMinTrackSize.y = kMinWindowHeight;
      return 0;
    }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;  // Alt opens no system menu
      break;
    case WM_CLOSE:
      // While the editor runs it decides: unsaved work is asked about
      // inside the window before anything is destroyed.
      if (WindowLink* link = linkOf(window); link != nullptr) {
        link->closeAsked = true;
        return 0;
      }
      break;
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default: break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// The work area (without the task bar) of the monitor under the mouse.
ScreenRect workAreaUnderMouse() {
  POINT cursor{};
  ::GetCursorPos(&cursor);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(::MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info)) {
    return ScreenRect{0, 0, 1500, 900};
  }
  return ScreenRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

// Rounded corners where the Desktop Window Manager offers them (Windows 11);
// loaded at run time so that older systems start all the same.
void applyRoundedCorners(HWND window) {
  HMODULE dwm = ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dwm == nullptr) return;
  using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  auto setAttribute =
      reinterpret_cast<SetAttributeFn>(reinterpret_cast<void*>(::GetProcAddress(dwm, "DwmSetWindowAttribute")));
  if (setAttribute != nullptr) {
    const int32_t round = 2;                         // DWMWCP_ROUND
    setAttribute(window, 33, &round, sizeof round);  // DWMWA_WINDOW_CORNER_PREFERENCE
  }
  ::FreeLibrary(dwm);
}

void setIcons(HINSTANCE instance, HWND window) {
  for (const auto& [which, cx, cy] :
       {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON}, std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
    HANDLE icon = ::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, ::GetSystemMetrics(cx),
                               ::GetSystemMetrics(cy), 0);
    if (icon != nullptr) ::SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
  }
}

// Segoe UI from the Windows fonts folder, else Arial (present wherever
// Segoe UI is not), else the GUI library's own font.
void addFont(float uiScale) {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  for (const wchar_t* name : {L"\\Fonts\\segoeui.ttf", L"\\Fonts\\arial.ttf"}) {
    const std::wstring path = std::wstring(windows) + name;
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    ImGui::GetIO().Fonts->AddFontFromFileTTF(utf8FromWide(path).c_str(), 17.0f * uiScale);
    return;
  }
}

// The display's frame interval, for pacing frames the swap chain does not
// wait for (a minimised or covered window).
std::chrono::nanoseconds displayInterval() {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  const DWORD hz = ::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1
                       ? mode.dmDisplayFrequency
                       : 60;
  return std::chrono::nanoseconds(1'000'000'000LL / hz);
}

struct WindowClass {
  HINSTANCE instance;
  explicit WindowClass(HINSTANCE inst) : instance(inst) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    wc.lpszClassName = className().c_str();
    ::RegisterClassExW(&wc);
  }
  ~WindowClass() { ::UnregisterClassW(className().c_str(), instance); }
  static const std::wstring& className() {
    static const std::wstring name = wideFromUtf8(kWindowClassName);
    return name;
  }
};

// The frames until the window closes, the program is told to quit or the
// screenshot is taken; the exit code.
int runFrames(const CommandLine& cl, HWND window, D3D11Renderer& renderer, WindowLink& link, Editor& editor,
              GuiSettingsFile& guiSettings) {
  const auto interval = displayInterval();
  auto lastFrame = std::chrono::steady_clock::now();
  int framesDrawn = 0;
  int exitCode = 0;
  bool done = false;
  while (!done) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
      if (message.message == WM_QUIT) done = true;
    }
    if (done) break;
    if (link.closeAsked) {
      link.closeAsked = false;
      editor.requestClose();
    }

    ImGui_ImplDX11_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    editor.drawFrame();
    ImGui::Render();
    // The font in use may ask for more room than the 720 px floor.
    if (const int wanted = static_cast<int>(editor.minimumWindowWidth()); wanted != link.minimumWidth) {
      link.minimumWidth = wanted;
      RECT r{};
      ::GetWindowRect(window, &r);
      if (r.right - r.left < wanted && !::IsZoomed(window)) {
        ::SetWindowPos(window, nullptr, 0, 0, wanted, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    renderer.beginFrame(kClearColor);
    ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());

    ++framesDrawn;
    if (!cl.screenshotPath.empty() && framesDrawn >= cl.frames) {
      std::string error;
      if (!renderer.writeScreenshot(wideFromUtf8(cl.screenshotPath), error)) {
        std::fprintf(stderr, "rivulo: screenshot failed: %s\n", escapeControls(error).c_str());
        exitCode = 1;
      }
      done = true;
    }
    const bool shown = renderer.present();
    if (editor.quitRequested()) done = true;
    if (const std::string why = guiSettings.saveIfWanted(); !why.empty()) {
      editor.addLog("Window layout not saved: " + why + ".");
    }

    // Minimised or covered, Present does not wait for the display: the
    // frames go on (the hotkey and the monitor stay alive) at the
    // display's pace instead of spinning a core.
    const auto now = std::chrono::steady_clock::now();
    if (!shown && now - lastFrame < interval) std::this_thread::sleep_for(interval - (now - lastFrame));
    lastFrame = std::chrono::steady_clock::now();
  }
  return exitCode;
}

}  // namespace

int runDesktop(const CommandLine& cl, const std::function<void(Editor&)>& afterStartup) {
  // Coordinates in physical pixels on every monitor; the manifest says the
  // same for systems that read it first.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WindowClass windowClass(instance);

  const ScreenRect work = workAreaUnderMouse();
  const WindowGeometry geometry = windowGeometryFor(work, cl.windowWidth, cl.windowHeight);
  HWND window = ::CreateWindowExW(0, WindowClass::className().c_str(), wideFromUtf8(kWindowTitle).c_str(),
                                  WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, geometry.x,
                                  geometry.y, geometry.width, geometry.height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "rivulo: cannot create the window (error %lu)\n", ::GetLastError());
    return 1;
  }
  setIcons(instance, window);
  // The frame is computed again with our WM_NCCALCSIZE in force, so that
  // the client area is the whole window from the first frame on (Wine
  // otherwise keeps the system frame it computed at creation).
  ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);

  D3D11Renderer renderer;
  if (!renderer.create(window)) {
    ::DestroyWindow(window);
    std::fprintf(stderr, "rivulo: Direct3D 11 is not available on this system\n");
    return 1;
  }
  WindowLink link{&renderer};
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&link));
  applyRoundedCorners(window);
  ::ShowWindow(window, SW_SHOWDEFAULT);
  ::UpdateWindow(window);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // The window settings are read and written by GuiSettingsFile, which never
  // follows a link planted at their name.
  io.IniFilename = nullptr;
  GuiSettingsFile guiSettings(pathFromUtf8(kGuiSettingsFileName));
  guiSettings.load();
  addFont(uiScaleFor(work));
  ImGui_ImplWin32_Init(window);
  ImGui_ImplDX11_Init(renderer.device(), renderer.context());

  Win32WindowActions actions(window);
  std::optional<Editor> editorSlot;
  EditorServices services = makeWindowsServices(&actions, window);
  services.pingTarget = cl.pingTarget;
  editorSlot.emplace(std::move(services));
  if (afterStartup) afterStartup(*editorSlot);
  const int exitCode = runFrames(cl, window, renderer, link, *editorSlot, guiSettings);

  guiSettings.saveIfWanted(true);
  ImGui_ImplDX11_Shutdown();
  ImGui_ImplWin32_Shutdown();
  ImGui::DestroyContext();
  ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  renderer.release();
  if (::IsWindow(window)) ::DestroyWindow(window);
  // The editor outlives the GUI context and the window; its destructor stops
  // the engine (flushing held packets) and the monitor without the GUI.
  editorSlot.reset();
  return exitCode;
}

}  // namespace rivulo

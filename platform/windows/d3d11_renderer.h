#pragma once
// The Direct3D 11 device and swap chain the GUI draws into, with the render
// target view of its back buffer.
#include <windows.h>
// Direct3D builds on windows.h.
#include <d3d11.h>

#include <string>

namespace rivulo {

class D3D11Renderer {
 public:
  D3D11Renderer() = default;
  ~D3D11Renderer() { release(); }
  D3D11Renderer(const D3D11Renderer&) = delete;
  D3D11Renderer& operator=(const D3D11Renderer&) = delete;

  // A hardware device (feature level 11_0 or 10_0) with a two-buffer swap
  // chain on `window`; where there is no hardware device, the system's
  // software rasteriser (WARP). False when neither can be had.
  bool create(HWND window);
  void release();

  ID3D11Device* device() const { return device_; }
  ID3D11DeviceContext* context() const { return context_; }

  // New buffer sizes after the window was resized (not while minimised).
  void resize(UINT width, UINT height);
  // Binds the back buffer and clears it.
  void beginFrame(const float clearColor[4]);
  // Shows the frame, paced by the display. False while the window cannot be
  // seen (minimised or covered): the caller then paces itself.
  bool present();

  // The back buffer as opaque RGBA rows, top row first, into a PNG file.
  bool writeScreenshot(const std::wstring& path, std::string& error);

 private:
  void createRenderTarget();
  void releaseRenderTarget();

  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  IDXGISwapChain* swapChain_ = nullptr;
  ID3D11RenderTargetView* renderTarget_ = nullptr;
};

}  // namespace rivulo

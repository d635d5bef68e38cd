#include "platform/windows/d3d11_renderer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WINDOWS_UTF8
#include <stb_image_write.h>

#include "platform/windows/wide_text.h"

namespace rivulo {

namespace {

template <typename T>
void releaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

bool D3D11Renderer::create(HWND window) {
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferCount = 2;
  desc.BufferDesc.Width = 0;  // from the window
  desc.BufferDesc.Height = 0;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;

  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
  D3D_FEATURE_LEVEL obtained{};
  HRESULT result = E_FAIL;
  // A machine without a graphics driver (a virtual machine, a remote
  // session) still has WARP: slower, but the window opens.
  for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    result = ::D3D11CreateDeviceAndSwapChain(nullptr, type, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &desc,
                                             &swapChain_, &device_, &obtained, &context_);
    if (SUCCEEDED(result)) break;
  }
  if (FAILED(result)) {
    release();
    return false;
  }
  createRenderTarget();
  return true;
}

void D3D11Renderer::release() {
  // Nothing stays bound and no queued work refers to what is released next:
  // the device frees its objects at once instead of after us.
  if (context_ != nullptr) {
    context_->ClearState();
    context_->Flush();
  }
  releaseRenderTarget();
  releaseCom(swapChain_);
  releaseCom(context_);
  releaseCom(device_);
}

void D3D11Renderer::createRenderTarget() {
  ID3D11Texture2D* backBuffer = nullptr;
  // Without the back buffer there is no target this frame; the next resize
  // tries again.
  if (FAILED(swapChain_->GetBuffer(0, IID_PPV_ARGS(&backBuffer))) || backBuffer == nullptr) return;
  device_->CreateRenderTargetView(backBuffer, nullptr, &renderTarget_);
  backBuffer->Release();
}

void D3D11Renderer::releaseRenderTarget() { releaseCom(renderTarget_); }

void D3D11Renderer::resize(UINT width, UINT height) {
  if (swapChain_ == nullptr) return;
  releaseRenderTarget();
  swapChain_->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
  createRenderTarget();
}

void D3D11Renderer::beginFrame(const float clearColor[4]) {
  context_->OMSetRenderTargets(1, &renderTarget_, nullptr);
  if (renderTarget_ != nullptr) context_->ClearRenderTargetView(renderTarget_, clearColor);
}

bool D3D11Renderer::present() { return swapChain_->Present(1, 0) != DXGI_STATUS_OCCLUDED; }

bool D3D11Renderer::writeScreenshot(const std::wstring& path, std::string& error) {
  ID3D11Texture2D* backBuffer = nullptr;
  if (FAILED(swapChain_->GetBuffer(0, IID_PPV_ARGS(&backBuffer))) || backBuffer == nullptr) {
    error = "no back buffer";
    return false;
  }
  D3D11_TEXTURE2D_DESC desc{};
  backBuffer->GetDesc(&desc);
  // A copy the processor can read: the back buffer itself lives on the card.
  D3D11_TEXTURE2D_DESC stagingDesc = desc;
  stagingDesc.Usage = D3D11_USAGE_STAGING;
  stagingDesc.BindFlags = 0;
  stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  stagingDesc.MiscFlags = 0;
  ID3D11Texture2D* staging = nullptr;
  if (FAILED(device_->CreateTexture2D(&stagingDesc, nullptr, &staging))) {
    backBuffer->Release();
    error = "no readable copy of the back buffer";
    return false;
  }
  context_->CopyResource(staging, backBuffer);
  backBuffer->Release();
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
    staging->Release();
    error = "the back buffer cannot be read";
    return false;
  }
  const size_t stride = static_cast<size_t>(desc.Width) * 4;
  std::vector<unsigned char> pixels(stride * desc.Height);
  for (UINT row = 0; row < desc.Height; ++row) {
    const auto* source = static_cast<const unsigned char*>(mapped.pData) + static_cast<size_t>(row) * mapped.RowPitch;
    std::copy_n(source, stride, &pixels[row * stride]);
  }
  context_->Unmap(staging, 0);
  staging->Release();
  // The window is opaque: what the GUI left in alpha is no transparency.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  const std::string utf8Path = utf8FromWide(path);
  if (stbi_write_png(utf8Path.c_str(), static_cast<int>(desc.Width), static_cast<int>(desc.Height), 4, pixels.data(),
                     static_cast<int>(stride)) == 0) {
    error = "cannot write " + utf8Path;
    return false;
  }
  return true;
}

}  // namespace rivulo

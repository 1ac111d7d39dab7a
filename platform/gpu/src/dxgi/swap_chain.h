#pragma once
// A headless flip-model swap chain. Its buffers are render-target textures of
// the queue's device; Present queues a step on the queue that turns the back
// buffer into the presented image, so presentation keeps queue order.

#include <memory>
#include <mutex>
#include <vector>

#include "com_object.h"
#include "gpu/d3d12.h"
#include "gpu/presentation.h"

namespace gpu {

class Device;
class Queue;

class SwapChain final : public ComObject<IDXGISwapChain3> {
 public:
  // The chain for `queue` and a description already checked.
  static HRESULT create(ID3D12CommandQueue* queue, HWND window, const DXGI_SWAP_CHAIN_DESC1& desc,
                        IDXGISwapChain1** out);

  HRESULT Present(UINT syncInterval, UINT flags) override;
  HRESULT GetBuffer(UINT index, REFIID riid, void** surface) override;
  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override;
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override;
  HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override;
  HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) override;
  UINT GetCurrentBackBufferIndex() override;
  HRESULT CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colorSpace, UINT* support) override;
  HRESULT SetColorSpace1(DXGI_COLOR_SPACE_TYPE colorSpace) override;

  PresentedImage presented();
  UINT64 presentCount();
  void setSink(PresentSink sink);

 private:
  // What the queue's present steps write; shared so that a step queued
  // before the chain goes still has somewhere to write.
  struct Screen {
    std::mutex mutex;
    PresentedImage image;
    PresentSink sink;
  };

  SwapChain(ComPtr<ID3D12CommandQueue> queue, HWND window, const DXGI_SWAP_CHAIN_DESC1& desc);
  HRESULT makeBuffers();

  const ComPtr<ID3D12CommandQueue> queue_;
  Queue& queueImpl_;
  Device& device_;
  const HWND window_;
  std::mutex mutex_;
  DXGI_SWAP_CHAIN_DESC1 desc_;
  DXGI_COLOR_SPACE_TYPE colorSpace_ = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
  std::vector<ComPtr<ID3D12Resource>> buffers_;
  UINT current_ = 0;
  UINT64 presents_ = 0;
  const std::shared_ptr<Screen> screen_ = std::make_shared<Screen>();
};

// The flip-model formats a chain may have.
bool isSwapChainFormat(DXGI_FORMAT format);

}  // namespace gpu

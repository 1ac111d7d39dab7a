/*
 * Wraps shared adapter states in COM objects that can be made and released freely. A Factory takes
 * the state list once and creates Adapters over it, and an Adapter creates Outputs from its
 * configuration. Memory usage lives in the state, so it survives these objects.
 */
#pragma once
// The DXGI factory and adapter objects over the process's adapter states.

#include <memory>
#include <vector>

#include "dxgi/adapters.h"
#include "com_object.h"

namespace gpu {

// Keeps its own copy of the configuration, so it can outlive the Adapter that made it.
class Output final : public ComObject<IDXGIOutput6> {
 public:
  explicit Output(OutputConfig config) : config_(std::move(config)) {}
  HRESULT GetDesc1(DXGI_OUTPUT_DESC1* desc) override;

 private:
  const OutputConfig config_;
};

// Two Adapters over one state report the same memory usage.
class Adapter final : public ComObject<IDXGIAdapter3> {
 public:
  explicit Adapter(std::shared_ptr<AdapterState> state) : state_(std::move(state)) {}

  HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override;
  HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) override;
  HRESULT QueryVideoMemoryInfo(UINT nodeIndex, DXGI_MEMORY_SEGMENT_GROUP group,
                               DXGI_QUERY_VIDEO_MEMORY_INFO* info) override;

  const std::shared_ptr<AdapterState>& state() const { return state_; }

 private:
  const std::shared_ptr<AdapterState> state_;
};

class Factory final : public ComObject<IDXGIFactory4> {
 public:
  // Making the first factory may load the adapter configuration.
  Factory() : adapters_(systemAdapters()) {}

  HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override;
  HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override;
  HRESULT EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) override;
  HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc, IDXGIOutput* restrictToOutput,
                                 IDXGISwapChain1** swapChain) override;

 private:
  // The adapters as they were when the factory was made, as on Windows.
  const std::vector<std::shared_ptr<AdapterState>> adapters_;
};

}  // namespace gpu

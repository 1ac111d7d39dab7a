/*
 * Answers DXGI calls from the adapter states and their configuration. The factory wraps a shared
 * state in a new Adapter on each request, and an Adapter makes an Output from a configured entry.
 * Descriptions are filled from the fixed configuration, while memory figures are read live from
 * the state. Swap chain requests are checked here and then passed to SwapChain::create.
 */
#include "dxgi/dxgi_objects.h"

#include <algorithm>

#include "dxgi/swap_chain.h"

namespace gpu {

HRESULT Output::GetDesc1(DXGI_OUTPUT_DESC1* desc) {
  if (!desc) return E_INVALIDARG;
  *desc = DXGI_OUTPUT_DESC1{};
  // Copying at most 31 characters leaves the last one zero from the reset above, so the name stays
  // terminated.
  const size_t n = std::min<size_t>(config_.name.size(), 31);
  std::copy_n(config_.name.begin(), n, desc->DeviceName);
  // Each output's rectangle starts at the origin, so several outputs overlap on the desktop.
  desc->DesktopCoordinates = {0, 0, static_cast<LONG>(config_.width), static_cast<LONG>(config_.height)};
  desc->AttachedToDesktop = TRUE;
  desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
  desc->BitsPerColor = config_.bitsPerColor;
  desc->ColorSpace = config_.colorSpace;
  // Rec. 709 primaries and D65, or Rec. 2020 ones for an HDR10 output.
  const bool wide = config_.colorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
  const FLOAT red[2] = {wide ? 0.708f : 0.64f, wide ? 0.292f : 0.33f};
  const FLOAT green[2] = {wide ? 0.170f : 0.30f, wide ? 0.797f : 0.60f};
  const FLOAT blue[2] = {wide ? 0.131f : 0.15f, wide ? 0.046f : 0.06f};
  std::copy_n(red, 2, desc->RedPrimary);
  std::copy_n(green, 2, desc->GreenPrimary);
  std::copy_n(blue, 2, desc->BluePrimary);
  desc->WhitePoint[0] = 0.3127f;
  desc->WhitePoint[1] = 0.3290f;
  desc->MinLuminance = config_.minLuminance;
  desc->MaxLuminance = config_.maxLuminance;
  desc->MaxFullFrameLuminance = config_.maxFullFrameLuminance;
  return S_OK;
}

HRESULT Adapter::EnumOutputs(UINT index, IDXGIOutput** output) {
  if (!output) return E_INVALIDARG;
  *output = nullptr;
  const auto& outputs = state_->config().outputs;
  // The index just past the last output gives NOT_FOUND, which ends a caller's enumeration loop.
  if (index >= outputs.size()) return DXGI_ERROR_NOT_FOUND;
  *output = new Output(outputs[index]);
  return S_OK;
}

HRESULT Adapter::GetDesc1(DXGI_ADAPTER_DESC1* desc) {
  if (!desc) return E_INVALIDARG;
  const AdapterConfig& c = state_->config();
  *desc = DXGI_ADAPTER_DESC1{};
  const size_t n = std::min<size_t>(c.description.size(), 127);
  std::copy_n(c.description.begin(), n, desc->Description);
  desc->VendorId = c.vendorId;
  desc->DeviceId = c.deviceId;
  desc->SubSysId = c.subSysId;
  desc->Revision = c.revision;
  // Only node 0 is described. With unified memory its size moves to the shared figure: a node of 8
  // GiB reports 0 dedicated and 8 GiB shared.
  desc->DedicatedVideoMemory = c.uma ? 0 : c.nodes[0].memory;
  desc->DedicatedSystemMemory = c.dedicatedSystemMemory;
  desc->SharedSystemMemory = c.uma ? c.nodes[0].memory : c.sharedSystemMemory;
  desc->AdapterLuid = c.luid;
  desc->Flags = c.software ? DXGI_ADAPTER_FLAG_SOFTWARE : DXGI_ADAPTER_FLAG_NONE;
  return S_OK;
}

HRESULT Adapter::QueryVideoMemoryInfo(UINT nodeIndex, DXGI_MEMORY_SEGMENT_GROUP group,
                                      DXGI_QUERY_VIDEO_MEMORY_INFO* info) {
  // These checks guard AdapterState::query, which indexes its arrays by node and group unchecked.
  if (!info || nodeIndex >= state_->nodeCount() ||
      (group != DXGI_MEMORY_SEGMENT_GROUP_LOCAL && group != DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL)) {
    return E_INVALIDARG;
  }
  *info = state_->query(nodeIndex, group);
  return S_OK;
}

HRESULT Factory::EnumAdapters(UINT index, IDXGIAdapter** adapter) {
  if (!adapter) return E_INVALIDARG;
  // An IDXGIAdapter** cannot stand in for an IDXGIAdapter1**, hence the local. It stays null on
  // failure, so *adapter becomes null too.
  IDXGIAdapter1* found = nullptr;
  const HRESULT hr = EnumAdapters1(index, &found);
  *adapter = found;
  return hr;
}

HRESULT Factory::EnumAdapters1(UINT index, IDXGIAdapter1** adapter) {
  if (!adapter) return E_INVALIDARG;
  *adapter = nullptr;
  if (index >= adapters_.size()) return DXGI_ERROR_NOT_FOUND;
  *adapter = new Adapter(adapters_[index]);
  return S_OK;
}

HRESULT Factory::EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) {
  if (!adapter) return E_INVALIDARG;
  *adapter = nullptr;
  for (const auto& a : adapters_) {
    // If two adapters share a LUID, the first in enumeration order is returned.
    if (a->config().luid == luid) return handOut(new Adapter(a), riid, adapter);
  }
  return DXGI_ERROR_NOT_FOUND;
}

HRESULT Factory::CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                        const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput*,
                                        IDXGISwapChain1** swapChain) {
  if (!swapChain) return E_INVALIDARG;
  *swapChain = nullptr;
  ComPtr<ID3D12CommandQueue> queue;
  // For Direct3D 12 the `device` argument is the command queue; passing the device itself fails
  // here with E_INVALIDARG.
  if (!device || FAILED(device->QueryInterface(IID_PPV_ARGS(queue.put())))) return E_INVALIDARG;
  if (!desc) return DXGI_ERROR_INVALID_CALL;
  // Direct3D 12 presents only through the flip model, one sample, 2 to 16
  // buffers of a display format; a headless chain has no window to size it.
  const bool flip = desc->SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD ||
                    desc->SwapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  // The size must be explicit: zero width or height is refused, not taken from the window.
  if (!flip || desc->SampleDesc.Count != 1 || desc->BufferCount < 2 || desc->BufferCount > 16 ||
      !isSwapChainFormat(desc->Format) || desc->Width == 0 || desc->Height == 0 || desc->Stereo) {
    return DXGI_ERROR_INVALID_CALL;
  }
  return SwapChain::create(queue.get(), window, *desc, swapChain);
}

}  // namespace gpu

HRESULT CreateDXGIFactory1(REFIID riid, void** factory) {
  if (!factory) return E_INVALIDARG;
  *factory = nullptr;
  return gpu::handOut(new gpu::Factory, riid, factory);
}

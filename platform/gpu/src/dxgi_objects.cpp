/*
 * Answers DXGI's adapter queries from each adapter's configuration and memory state. The factory
 * keeps a list of adapter states and makes a new Adapter object around one of them for each
 * successful lookup, by index or LUID; CreateDXGIFactory1 is the way in.
 */
#include "dxgi_objects.h"

#include <algorithm>

namespace gpu {

HRESULT Adapter::GetDesc1(DXGI_ADAPTER_DESC1* desc) {
  if (!desc) return E_INVALIDARG;
  const AdapterConfig& c = state_->config();
  *desc = DXGI_ADAPTER_DESC1{};
  // Description holds 128 characters. Copying at most 127 leaves the last zero from the clearing
  // above as the terminator.
  const size_t n = std::min<size_t>(c.description.size(), 127);
  std::copy_n(c.description.begin(), n, desc->Description);
  desc->VendorId = c.vendorId;
  desc->DeviceId = c.deviceId;
  desc->SubSysId = c.subSysId;
  desc->Revision = c.revision;
  // With unified memory, node 0's memory is reported as shared and the dedicated amount is 0;
  // otherwise it is reported as dedicated.
  desc->DedicatedVideoMemory = c.uma ? 0 : c.nodes[0].memory;
  desc->DedicatedSystemMemory = c.dedicatedSystemMemory;
  desc->SharedSystemMemory = c.uma ? c.nodes[0].memory : c.sharedSystemMemory;
  desc->AdapterLuid = c.luid;
  desc->Flags = c.software ? DXGI_ADAPTER_FLAG_SOFTWARE : DXGI_ADAPTER_FLAG_NONE;
  return S_OK;
}

HRESULT Adapter::QueryVideoMemoryInfo(UINT nodeIndex, DXGI_MEMORY_SEGMENT_GROUP group,
                                      DXGI_QUERY_VIDEO_MEMORY_INFO* info) {
  if (!info || nodeIndex >= state_->nodeCount() ||
      (group != DXGI_MEMORY_SEGMENT_GROUP_LOCAL && group != DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL)) {
    return E_INVALIDARG;
  }
  *info = state_->query(nodeIndex, group);
  return S_OK;
}

HRESULT Factory::EnumAdapters(UINT index, IDXGIAdapter** adapter) {
  if (!adapter) return E_INVALIDARG;
  // Stays null when the lookup fails, so the caller's pointer is cleared too.
  IDXGIAdapter1* found = nullptr;
  const HRESULT hr = EnumAdapters1(index, &found);
  *adapter = found;
  return hr;
}

HRESULT Factory::EnumAdapters1(UINT index, IDXGIAdapter1** adapter) {
  if (!adapter) return E_INVALIDARG;
  *adapter = nullptr;
  // Callers count up from 0 and stop at this result.
  if (index >= adapters_.size()) return DXGI_ERROR_NOT_FOUND;
  *adapter = new Adapter(adapters_[index]);
  return S_OK;
}

HRESULT Factory::EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) {
  if (!adapter) return E_INVALIDARG;
  *adapter = nullptr;
  for (const auto& a : adapters_) {
    if (a->config().luid == luid) return handOut(new Adapter(a), riid, adapter);
  }
  return DXGI_ERROR_NOT_FOUND;
}

}  // namespace gpu

HRESULT CreateDXGIFactory1(REFIID riid, void** factory) {
  if (!factory) return E_INVALIDARG;
  *factory = nullptr;
  return gpu::handOut(new gpu::Factory, riid, factory);
}

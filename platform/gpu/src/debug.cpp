// The debug interfaces. The software GPU always validates, so the debug
// layer, automatic naming and DRED settings are only recorded.

#include <atomic>

#include "com_object.h"
#include "gpu/d3d12.h"
#include "gpu/testing.h"

namespace gpu {
namespace {

std::atomic<bool> debugLayerOn{false};

class Debug final : public ComObject<ID3D12Debug5, ID3D12DeviceRemovedExtendedDataSettings1> {
 public:
  void EnableDebugLayer() override { debugLayerOn = true; }
  void SetEnableAutoName(BOOL) override {}
  void SetAutoBreadcrumbsEnablement(D3D12_DRED_ENABLEMENT) override {}
  void SetPageFaultEnablement(D3D12_DRED_ENABLEMENT) override {}
  void SetWatsonDumpEnablement(D3D12_DRED_ENABLEMENT) override {}
  void SetBreadcrumbContextEnablement(D3D12_DRED_ENABLEMENT) override {}
};

}  // namespace

bool testing::debugLayerEnabled() { return debugLayerOn.load(); }

}  // namespace gpu

HRESULT D3D12GetDebugInterface(REFIID riid, void** debug) {
  if (!debug) return E_INVALIDARG;
  *debug = nullptr;
  return gpu::handOut(new gpu::Debug, riid, debug);
}

/*
 * Answers the Intel extension calls from the configured kit. Loading the library sets a flag in
 * the session, and only then can a context be created, provided the requested version and the
 * device's adapter are accepted. The context owns the driver texts that the returned information
 * points at, so they are valid until it is destroyed.
 */
#include "vendor/intel_extensions.h"

#include <algorithm>
#include <string>

#include "kit_state.h"

// What a context holds: the texts its extension information points at.
struct INTCExtensionContext {
  std::wstring description;
  std::wstring driverVersion;
};

namespace vendor {
namespace {

// The PCI vendor id of the adapter a device was made on; 0 when unknown.
UINT adapterVendorOf(ID3D12Device* device) {
  ComPtr<IDXGIFactory4> factory;
  if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())))) return 0;
  ComPtr<IDXGIAdapter1> adapter;
  // The device identifies its adapter only by LUID, so the factory has to find the adapter before
  // its vendor id can be read.
  if (FAILED(factory->EnumAdapterByLuid(device->GetAdapterLuid(), IID_PPV_ARGS(adapter.put())))) return 0;
  DXGI_ADAPTER_DESC1 desc{};
  return SUCCEEDED(adapter->GetDesc1(&desc)) ? desc.VendorId : 0;
}

constexpr UINT kIntelVendorId = 0x8086;
constexpr INTCExtensionVersion kHighestVersion{3, 4, 1};

bool supported(const INTCExtensionVersion& v) {
  // The tuples compare field by field and the first difference decides: 3.3.9 is accepted because
  // 3 is below 4, while 3.4.2 is refused.
  return std::tie(v.HWFeatureLevel, v.APIVersion, v.Revision) <=
         std::tie(kHighestVersion.HWFeatureLevel, kHighestVersion.APIVersion, kHighestVersion.Revision);
}

}  // namespace
}  // namespace vendor

HRESULT INTC_LoadExtensionsLibrary(bool) {
  HRESULT result = E_FAIL;
  vendor::withKits([&](const vendor::Kits& kits, vendor::KitSession& session) {
    if (!kits.intel.present) return;
    session.intelLibraryLoaded = true;
    result = S_OK;
  });
  return result;
}

HRESULT INTC_D3D12_CreateDeviceExtensionContext(ID3D12Device* device, INTCExtensionContext** context,
                                                INTCExtensionVersion* version, INTCExtensionInfo* info,
                                                INTCExtensionAppInfo*) {
  if (!device || !context || !version || !info) return E_INVALIDARG;
  *context = nullptr;
  bool loaded = false;
  vendor::IntelKit kit;
  vendor::withKits([&](const vendor::Kits& kits, vendor::KitSession& session) {
    loaded = session.intelLibraryLoaded && kits.intel.present;
    // Copied in the same locked step as the flag, so both describe one configuration.
    kit = kits.intel;
  });
  if (!loaded) return E_FAIL;
  if (!vendor::supported(*version)) return E_INVALIDARG;
  if (vendor::adapterVendorOf(device) != vendor::kIntelVendorId) return E_FAIL;
  auto* c = new INTCExtensionContext{L"Intel(R) Graphics Driver", kit.driverVersion};
  *info = INTCExtensionInfo{};
  info->RequestedExtensionVersion = *version;
  info->IntelDeviceInfo.EUCount = kit.euCount;
  info->pDeviceDriverDesc = c->description.c_str();
  info->pDeviceDriverVersion = c->driverVersion.c_str();
  *context = c;
  return S_OK;
}

// Takes the address of the caller's pointer to clear it, so a second call through the same
// variable returns E_INVALIDARG.
HRESULT INTC_DestroyDeviceExtensionContext(INTCExtensionContext** context) {
  if (!context || !*context) return E_INVALIDARG;
  delete *context;
  *context = nullptr;
  return S_OK;
}

// Root signatures and pipeline states of the device.
#include "device.h"
#include "root_signature.h"

namespace gpu {

// Checks run in a fixed order: removal, node mask, then the blob, so a removed device answers
// DXGI_ERROR_DEVICE_REMOVED whatever the other arguments are.
HRESULT Device::CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T blobLength, REFIID riid,
                                    void** rootSignature) {
  constexpr const char* kCall = "ID3D12Device::CreateRootSignature";
  if (rootSignature) *rootSignature = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!validNodeMask(nodeMask, false)) return refuse(kCall, "the node mask names nodes the device does not have");
  RootSignatureLayout layout;
  if (!deserializeRootSignature(blob, blobLength, layout)) {
    report(D3D12_MESSAGE_CATEGORY_STATE_CREATION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageInvalidRootSignature,
           std::string(kCall) + ": the bytes are not a serialised root signature");
    return E_INVALIDARG;
  }
  // A null out pointer asks only for validation: S_FALSE says the blob was accepted and nothing
  // was created.
  if (!rootSignature) return S_FALSE;
  // A zero mask stands for the first node, so it is stored as 1.
  const UINT mask = nodeMask == 0 ? 1u : nodeMask;
  return handOut(new RootSignature(*this, std::move(layout), mask), riid, rootSignature);
}

}  // namespace gpu

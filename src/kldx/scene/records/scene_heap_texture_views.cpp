/*
 * Writes shader resource views for one device's scene textures into its descriptor heap, slot by
 * slot, and marks pending slots as bound on the way.
 */
#include "kldx/scene/records/scene_descriptor_heaps.h"

namespace kldx {

void writeTextureViews(ID3D12Device* d3dDevice, ID3D12DescriptorHeap* heap, SceneTextureSlots& slots, int device) {
  const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  D3D12_CPU_DESCRIPTOR_HANDLE destination = heap->GetCPUDescriptorHandleForHeapStart();
  destination.ptr += static_cast<SIZE_T>(sceneTextureViewOffset(0)) * increment;
  const int highest = slots.highestSlot();
  for (int slot = 0; slot <= highest; ++slot, destination.ptr += increment) {
    const TextureSlotOnDevice texture = slots.slotOnDevice(slot, device);
    // A slot without an uploaded texture keeps its old descriptor, but the destination still
    // advances, so slot 5 lands five increments past slot 0.
    if (texture.uploaded && texture.resource) {
      const D3D12_SHADER_RESOURCE_VIEW_DESC view = textureViewDesc(texture.format, texture.depth);
      d3dDevice->CreateShaderResourceView(texture.resource, &view, destination);
    }
    slots.markBoundIfPending(slot);
  }
}

}  // namespace kldx

#include "core_support.h"

#include <stdexcept>

#include "kldx/color_lut.h"
#include "kldx/render_device.h"

namespace kldx_test {

LeastScene::LeastScene(const kldx::DeviceTable& devices, Variant variant) {
  if (variant == Variant::HeapLess) return;
  for (kldx::RenderDevice* device : devices) {
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 64,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, device->nodeMask};
    ComPtr<ID3D12DescriptorHeap> heap;
    if (FAILED(device->device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())))) {
      throw std::runtime_error("least scene: no descriptor heap");
    }
    descriptorHeaps.push_back(std::move(heap));
  }
}

void LeastScene::setResolution(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth, int32_t outputHeight) {
  resolution[0] = renderWidth;
  resolution[1] = renderHeight;
  resolution[2] = outputWidth;
  resolution[3] = outputHeight;
}

void LeastPostProcessing::init(kldx::CommandWrapper& commands, int32_t& renderWidth, int32_t& renderHeight,
                               int32_t& descriptorSlot) {
  initCommands = &commands;
  if (internalWidth_ > 0) renderWidth = internalWidth_;
  if (internalHeight_ > 0) renderHeight = internalHeight_;
  descriptorSlot += descriptorCount_;
}

int32_t LeastImageTextures::load(const char* path, bool lowRange, int32_t colorSpace) {
  loads.push_back({path, lowRange, colorSpace});
  const auto found = indices_.find(path);
  if (found == indices_.end()) return -1;
  ++references[found->second];
  return found->second;
}

void LeastImageTextures::release(int32_t index) {
  released.push_back(index);
  --references[index];
}

bool LeastImageTextures::size(int32_t index, uint32_t& width, uint32_t& height) {
  const auto found = sizes.find(index);
  if (found == sizes.end()) return false;
  width = found->second.first;
  height = found->second.second;
  return true;
}

void LeastImageTextures::place(int32_t index, uint32_t width, uint32_t height) {
  sizes[index] = {width, height};
  ++references[index];
}

int32_t LeastScene::createImportanceMap(int32_t textureIndex, uint32_t size) {
  importanceMaps.push_back({textureIndex, size});
  return importanceMapIndex;
}

void LeastScene::uploadLUT(const kldx::ColorLUT& lut) { lutUploads.push_back(lut.size()); }

}  // namespace kldx_test

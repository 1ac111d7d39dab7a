#include "core_support.h"

#include <algorithm>
#include <stdexcept>

#include "kldx/render_device.h"

namespace kldx_test {

LeastScene::LeastScene(const kldx::DeviceTable& devices, Variant variant) : broken(variant == Variant::Broken) {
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

void LeastScene::setAutoExposureBuffer(size_t device, ID3D12Resource* buffer) {
  if (autoExposureBuffers.size() <= device) autoExposureBuffers.resize(device + 1);
  autoExposureBuffers[device] = buffer;
}

KUtils::ErrorCode LeastScene::load(const char* path, int32_t importMask, bool compactBlases,
                                   const kldx::ProgressHook& progress, const kldx::SceneLoadOptions&) {
  loads.push_back({path ? path : "", importMask, compactBlases});
  progressAnswer = progress("Loading", 0, 1);
  if (!loadError.empty()) return KUtils::ErrorCode("LeastScene::load", 1, "%s", loadError.c_str());
  return {};
}

KUtils::ErrorCode LeastScene::finalizeBatchLoading(bool, const kldx::ProgressHook*) {
  ++finishes;
  if (!finalizeError.empty()) return KUtils::ErrorCode("LeastScene::finalizeBatchLoading", 2, "%s", finalizeError.c_str());
  return {};
}

bool LeastScene::createSceneResourcesAndDescriptorHeap(const kldx::RenderOutputs&,
                                                       const kldx::SceneResourceParams& params) {
  ++resourceBuilds;
  resourceParams = params;
  return !resourcesFail;
}

std::array<uint64_t, 2> LeastScene::resourceEstimate(int32_t width, int32_t height,
                                                     const kldx::SceneResourceParams& params) const {
  estimateParams = params;
  const auto pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return {pixels * bytesPerPixel, pixels * bytesApartPerPixel};
}

bool LeastPostProcessing::available(kldx::DenoiserBackEnd backEnd) const {
  return std::find(availableBackEnds.begin(), availableBackEnds.end(), backEnd) != availableBackEnds.end();
}

bool LeastPostProcessing::createResources(const kldx::OutputSettings& settings, int32_t& renderWidth,
                                          int32_t& renderHeight, int32_t& descriptorSlot) {
  resourceRequests.push_back(settings);
  if (resourcesFail) return false;
  renderWidth = settings.renderWidth;
  renderHeight = settings.renderHeight;
  mode = settings.denoiserMode;
  descriptorSlot += descriptorCount_;
  return true;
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
  return found == indices_.end() ? -1 : found->second;
}

}  // namespace kldx_test

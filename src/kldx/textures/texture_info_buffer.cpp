// The per-texture records the shaders read beside the texture views: channel
// layout and state flags, level-0 size and the first resident level.
#include <algorithm>
#include <vector>

#include "kldx/d3d/gpu_resources.h"
#include "texture_manager.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

namespace {

struct HLSLTextureInfo {
  uint32_t flags;
  uint32_t width;
  uint32_t height;
  int32_t minSize;
  int32_t firstResidentLevel;
};
// The shaders step through the buffer in records of this size, so a new field or padding must be
// matched on their side.
static_assert(sizeof(HLSLTextureInfo) == 20);

}  // namespace

// The number of records in the last build, which can trail the slots created since.
uint32_t TextureManager::infoTextureCount() const {
  std::lock_guard guard(lock_);
  return infoTextureCount_;
}

bool TextureManager::updateTextureInfoBuffer() {
  std::lock_guard guard(lock_);
  // The two generations differ when something changed after the last build. The current one is
  // read before the records are gathered, so a later change leaves them unequal again and the next
  // call rebuilds.
  const uint64_t built = builtGeneration_.load();
  const uint64_t current = generation_.load();
  if (built == current) return true;
  builtGeneration_.store(current);
  const size_t count = static_cast<size_t>(slotIds_.created());
  infoTextureCount_ = static_cast<uint32_t>(count);

  std::vector<HLSLTextureInfo> records(count);
  for (size_t i = 0; i < count; ++i) {
    // A record's index is its slot's index. Unreferenced slots get a record too, which keeps later
    // indices in place, but they are not marked.
    TextureSlot& slot = *slots_[i];
    const TextureData& data = slot.data;
    const int32_t width = static_cast<int32_t>(data.widths[0]);
    const int32_t height = static_cast<int32_t>(data.heights[0]);
    records[i] = {data.flags, data.widths[0], data.heights[0], std::min(width, height), data.residentFirstLevel};
    if (slot.refCount.load() > 0) slot.inInfoBuffer = true;
  }
  const uint64_t bytes = uint64_t{count} * sizeof(HLSLTextureInfo);
  for (DeviceEntry& entry : devices_) {
    // Direct3D 12 has no buffers of zero bytes, so with no textures the old ones are let go
    // instead.
    if (count == 0) {
      entry.infoCpu = {};
      entry.infoGpu = {};
      continue;
    }
    RenderDevice& device = *entry.device;
    // Upload memory must be created in the GENERIC_READ state; the GPU buffer starts as the target
    // of the copy.
    device.uploadMemory.newBufferResource(entry.infoCpu, MemoryTier::Forever, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                          D3D12_RESOURCE_STATE_GENERIC_READ, KUtils::CharString{},
                                          "TextureManager::HLSLTextureInfo::CPU");
    device.defaultMemory.newBufferResource(entry.infoGpu, MemoryTier::Forever, bytes, nullptr,
                                           D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                                           KUtils::CharString{}, "TextureManager::HLSLTextureInfo::GPU");
    if (!entry.infoCpu.getResource() || !entry.infoGpu.getResource()) {
      // The next call builds again.
      builtGeneration_.store(built);
      return false;
    }
    fillBuffer(entry.infoCpu.getResource(), records.data(), bytes);
    CommandWrapper& wrapper = *device.directWrapper;
    // This only records the copy. It runs when the list is executed, so both buffers have to stay
    // alive until then and are handed to the wrapper.
    wrapper.list()->CopyResource(entry.infoGpu.getResource().get(), entry.infoCpu.getResource().get());
    wrapper.holdBuffer(entry.infoGpu, 0);
    wrapper.holdBuffer(entry.infoCpu, 0);
    // Has to follow the copy in the list, as shaders cannot read the buffer while it is a copy
    // target.
    wrapper.transition(entry.infoGpu.getResource(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ);
  }
  return true;
}

}  // namespace kldx

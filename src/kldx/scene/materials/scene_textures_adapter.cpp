/*
 * Adapts the texture manager to the scene's texture role, turning its handles and slots into plain
 * indices and per-device records. The info tables change only in updateTextureInfoBuffer, so
 * readers see new buffers and counts after that call. A created texture starts with one reference
 * owned by the caller, which either releaseTexture gives back or takeTextureReference exchanges
 * for a handle.
 */
#include "scene_textures_adapter.h"

namespace kldx {

namespace {

constexpr int32_t kTextureInfoBytes = 20;

}  // namespace

SceneTexturesAdapter::SceneTexturesAdapter(const std::vector<RenderDevice*>& devices,
                                           KUtils::ThreadManager* threadManager)
    : manager_(devices, threadManager), info_(devices.size()) {
  for (GpuTable& table : info_) table.stride = kTextureInfoBytes;
}

bool SceneTexturesAdapter::updateTextureInfoBuffer() {
  const bool updated = manager_.updateTextureInfoBuffer();
  const auto count = static_cast<int32_t>(manager_.infoTextureCount());
  for (size_t d = 0; d < info_.size(); ++d) {
    info_[d].buffer = manager_.deviceEntry(d).infoGpu;
    // A device without a buffer reports 0 records, so the count never promises entries that cannot
    // be read.
    info_[d].count = info_[d].buffer.getResource() ? count : 0;
  }
  return updated;
}

void SceneTexturesAdapter::loadPendingTextures(const std::function<void(const char*, int, int)>& progress) {
  using Progress = std::function<void(const char*, int, int)>;
  // The callback travels as an untyped pointer to this local copy, so it is valid only until this
  // function returns.
  Progress hook = progress;
  const auto report = [](void* h, const char* text, int done, int total) {
    (*static_cast<Progress*>(h))(text, done, total);
  };
  // An empty hook is passed as null, because calling it would throw. The plus sign turns the
  // captureless lambda into a plain function pointer.
  manager_.loadPendingTextures(false, hook ? +report : nullptr, &hook);
}

int SceneTexturesAdapter::createTexture(uint32_t width, uint32_t height, uint32_t channels, uint32_t bitsPerChannel,
                                        bool unorderedAccess, std::vector<ComPtr<ID3D12Resource>>& perDevice) {
  // The handle's reference is the caller's, given back by releaseTexture.
  const TextureHandle handle =
      manager_.createTexture(width, height, channels, bitsPerChannel, unorderedAccess, &perDevice, false, true, 1);
  return handle.empty() ? -1 : handle.index;
}

TextureHandle takeTextureReference(SceneTextures& textures, int32_t slot) {
  auto* adapter = dynamic_cast<SceneTexturesAdapter*>(&textures);
  TextureHandle handle;
  // The handle takes its reference before the creation one is released, so the count goes 1, 2, 1;
  // in the reverse order it could touch 0 and free the slot.
  handle.assign(TextureHandle{adapter ? &adapter->manager() : nullptr, slot, true});
  textures.releaseTexture(slot);
  return handle;
}

TextureSlotOnDevice SceneTexturesAdapter::slotOnDevice(int slot, int device) const {
  return manager_.withSlot(slot, [device](const TextureManager::TextureSlot* s) {
    const auto d = static_cast<size_t>(device);
    // A negative device turns into a huge index and fails the size test, giving the same empty
    // result as an unknown slot or a missing resource.
    if (!s || d >= s->data.resources.size() || !s->data.resources[d]) return TextureSlotOnDevice{};
    return TextureSlotOnDevice{true, s->data.resources[d].get(), s->data.format, s->data.depth};
  });
}

TextureManager* textureManagerOf(SceneTextures* textures) {
  auto* adapter = dynamic_cast<SceneTexturesAdapter*>(textures);
  return adapter ? &adapter->manager() : nullptr;
}

}  // namespace kldx

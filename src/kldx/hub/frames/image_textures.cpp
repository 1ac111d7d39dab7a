#include "image_textures.h"

#include "kldx/textures/texture_manager.h"
#include "kldx/textures/texture_types.h"
#include "kutils/colour/colour_space.h"
#include "kutils/files/path_text.h"

namespace kldx {

KUtils::CharString imageColorSpaceName(const char* path, int32_t colorSpace) {
  // The choices 1 to 3 are the primaries indices 0 to 2.
  if (colorSpace >= 1 && colorSpace <= 3) return KUtils::CharString(KUtils::colorSpacePrimariesName(colorSpace - 1));
  // The manager has no colour-space resolver of its own: the file name
  // decides, so that a folder such as "Raw" does not.
  return KUtils::findColorSpaceInName(KUtils::getPathFileName(path).ptr());
}

namespace {

// Whether the slot of `handle` holds a decoded image; the handle's reference
// goes back when it does not.
bool decoded(TextureManager& manager, const TextureHandle& handle) {
  manager.loadPendingTextures(false, nullptr, nullptr);
  const bool loaded = manager.withSlot(
      handle.index, [](const TextureManager::TextureSlot* slot) { return slot && slot->data.hasLevel0(); });
  if (!loaded) handle.release();
  return loaded;
}

}  // namespace

int32_t ManagerImageTextures::load(const char* path, bool lowRange, int32_t colorSpace,
                                   const AssetPathResolution* resolver) {
  TextureOptions options;
  options.colorSpaceName = imageColorSpaceName(path, colorSpace);
  // Full resolution, the low-range flag as colour mode, unit gamma.
  const TextureColorInfo colour{true, lowRange ? 1 : 0, 1.0f};
  const TextureHandle handle = manager_.addTextureFromFile(path, resolver, colour, &options);
  if (handle.empty() || !decoded(manager_, handle)) return -1;
  return handle.index;
}

int32_t ManagerImageTextures::loadFromMemory(const void* data, int64_t length, const char* format) {
  const TextureColorInfo colour{true, 0, 1.0f};
  const TextureHandle handle = manager_.addTextureFromFileData(data, length, format, colour, nullptr);
  if (handle.empty() || !decoded(manager_, handle)) return -1;
  return handle.index;
}

ID3D12Resource* ManagerImageTextures::resource(int32_t index, size_t device) const {
  return manager_.getTextureResource(index, device).get();
}

void ManagerImageTextures::release(int32_t index) { manager_.releaseTexture(index, true); }

void ManagerImageTextures::retain(int32_t index) { TextureHandle{&manager_, index, true}.retain(); }

bool ManagerImageTextures::size(int32_t index, uint32_t& width, uint32_t& height) const {
  return manager_.withSlot(index, [&](const TextureManager::TextureSlot* slot) {
    if (!slot || slot->refCount.load() <= 0) return false;
    width = slot->data.widths[0];
    height = slot->data.heights[0];
    return true;
  });
}

void ManagerImageTextures::markChanged() { manager_.markChanged(); }

}  // namespace kldx

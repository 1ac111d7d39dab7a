// Baked IES profiles in the texture manager; what the store does is written
// in profile_textures.h.
#include "profile_textures.h"

#include <algorithm>
#include <cstring>

#include "texture_manager.h"

namespace kldx {

namespace {
constexpr uint32_t kPitchAlignment = 256;
}  // namespace

// Remembers the size by slot, so that uploads and releases can ignore slots not made here. The
// lock covers the map only, not the manager's call.
int TextureManagerProfileStore::createTexture(int width, int height) {
  if (width <= 0 || height <= 0) return -1;
  const TextureHandle made = manager_.createTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, 32,
                                                    false, nullptr, false, true, 1);
  if (made.index < 0) return -1;
  const std::lock_guard guard(lock_);
  sizes_[made.index] = {width, height};
  return made.index;
}

// Does nothing for an unknown slot, null pixels or a non-positive pitch. The size is copied out
// under the lock; the row copy then runs without it.
void TextureManagerProfileStore::uploadPixels(int slot, const float* pixels, int rowPitch) {
  std::pair<int, int> size;
  {
    const std::lock_guard guard(lock_);
    const auto it = sizes_.find(slot);
    if (it == sizes_.end() || !pixels || rowPitch <= 0) return;
    size = it->second;
  }
  const auto [width, height] = size;
  const uint32_t rowBytes = static_cast<uint32_t>(width) * sizeof(float);
  // Rounds up to whole 256-byte steps: a width of 100 gives 400 bytes, so a pitch of 512 and 128
  // floats per row.
  const uint32_t pitch = (rowBytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
  const size_t floatsPerRow = pitch / sizeof(float);
  KUtils::SharedArray<float> copy;
  copy.allocate(static_cast<int32_t>(floatsPerRow * static_cast<size_t>(height)));
  if (copy.count() == 0) return;
  // Padding stays 0, as does the tail of rows cut short by the source pitch: 200 bytes at width
  // 100 fill only 50 floats.
  std::fill_n(copy.data(), copy.count(), 0.0f);
  const auto* source = reinterpret_cast<const unsigned char*>(pixels);
  for (int y = 0; y < height; ++y) {
    std::memcpy(copy.data() + floatsPerRow * static_cast<size_t>(y),
                source + static_cast<size_t>(rowPitch) * static_cast<size_t>(y),
                std::min<size_t>(rowBytes, static_cast<size_t>(rowPitch)));
  }
  // The manager takes a reference of its own with the pixels.
  const TextureHandle handle{&manager_, slot, true};
  handle.retain();
  manager_.setTexturePixels(handle, std::move(copy), pitch);
}

// Erasing the entry first makes a repeated release return early instead of dropping another use.
void TextureManagerProfileStore::releaseTexture(int slot) {
  {
    const std::lock_guard guard(lock_);
    if (sizes_.erase(slot) == 0) return;
  }
  manager_.releaseTexture(slot, true);
}

}  // namespace kldx

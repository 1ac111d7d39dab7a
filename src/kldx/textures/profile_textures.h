#pragma once
// Baked IES profiles as textures of the texture manager: one float texture
// of one channel per profile, made when the profile table bakes a file and
// released with the table's slot. The creation's reference also counts as
// a use, so a profile stays resident while its slot lives.
#include <map>
#include <mutex>
#include <utility>

#include "kldx/textures/profile_texture_store.h"

namespace kldx {

class TextureManager;

class TextureManagerProfileStore final : public ProfileTextureStore {
 public:
  explicit TextureManagerProfileStore(TextureManager& manager) : manager_(manager) {}

  int createTexture(int width, int height) override;
  // Copies the rows into the manager's row pitch (a multiple of 256 bytes).
  void uploadPixels(int slot, const float* pixels, int rowPitch) override;
  void releaseTexture(int slot) override;

 private:
  TextureManager& manager_;
  std::mutex lock_;
  std::map<int, std::pair<int, int>> sizes_;  // by slot: width, height
};

}  // namespace kldx

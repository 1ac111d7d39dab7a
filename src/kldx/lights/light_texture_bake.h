#pragma once
// The baked light textures: each light texture (and the untextured disc
// mask) baked into a square float texture at the largest resolution its
// lights ask for, with an importance map for rectangles and discs. The GPU
// light records read them by key and slot.

#include <array>
#include <cstdint>
#include <unordered_map>

#include "kldx/lights/gpu_light_records.h"

namespace kldx {

class LightTable;

// What baking needs of the scene.
class LightTextureBaking {
 public:
  // An r x r texture of four floats with unordered access on every device:
  // its texture slot, or -1 when it could not be made on every device.
  virtual int32_t createBakeTexture(uint32_t resolution) = 0;
  // The scene's texture bake of `kind` (3 disc, 1 rectangle, 5 mesh) for
  // the light texture `key` into `texture`, on every device.
  virtual void bakeTexture(int32_t texture, int32_t key, int32_t kind, uint32_t resolution) = 0;
  // The importance map of a baked texture, one level of r x r: its slot,
  // or -1, with the texture's average.
  virtual int32_t createImportanceMap(int32_t texture, uint32_t resolution, float& average) = 0;
  virtual void releaseTexture(int32_t slot) = 0;

 protected:
  ~LightTextureBaking() = default;
};

class LightTextureTable final : public BakedLightTextures {
 public:
  explicit LightTextureTable(LightTextureBaking& baking) : baking_(baking) {}
  ~LightTextureTable();
  LightTextureTable(const LightTextureTable&) = delete;
  LightTextureTable& operator=(const LightTextureTable&) = delete;

  // Bakes again every slot whose largest requested resolution changed (no
  // slot is requested while lights are disabled, which releases them all).
  // True when something was baked or released: the light list must then
  // be rebuilt.
  bool bake(const LightTable& lights, bool lightsEnabled);
  // Drops an entry with its textures, so that its next use bakes anew;
  // true when there was one.
  bool remove(int32_t key);
  // Drops every entry but `kept`'s; true when one was dropped.
  bool removeAllBut(int32_t kept);

  const BakedLightTexture* findBaked(int32_t key, LightTextureSlot slot) const override;
  size_t size() const { return entries_.size(); }

 private:
  struct Slot {
    BakedLightTexture baked;
    uint32_t resolution = 0;
    uint32_t requested = 0;
  };
  using Entry = std::array<Slot, 3>;

  void release(Slot& slot);

  LightTextureBaking& baking_;
  std::unordered_map<int32_t, Entry> entries_;
};

}  // namespace kldx

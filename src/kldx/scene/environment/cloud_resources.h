#pragma once
// The cloud and atmosphere textures of the sky: three maps, a 3-D shape
// noise and three atmosphere tables, handed over once from the program's
// resources and kept by the scene as texture slots.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kldx {

class SceneTextures;

// One resource's bytes; null when it could not be read.
struct CloudResource {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// In the order of the scene's cloud texture slots: the shape noise (128³
// bytes), the curl, weather and cirrus maps (PNG files), the transmittance
// (256 × 64), in-scattering (256 × 128 × 32) and irradiance (64 × 16)
// tables of four floats a texel.
using CloudResourceBlock = std::array<CloudResource, 7>;

// The seven texture slots, in the order above; -1 for none.
using CloudTextureSlots = std::array<int, 7>;

// Creates the seven textures in `textures` and enters them in `slots`,
// releasing the ones the slots held; nothing when any resource is missing
// or there is no texture manager. A raw resource of the wrong size is
// reported and its texture left without pixels.
void loadCloudResources(SceneTextures* textures, CloudTextureSlots& slots, const CloudResourceBlock& resources);

}  // namespace kldx

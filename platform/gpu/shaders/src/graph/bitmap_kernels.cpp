#include "bitmap_kernels.h"

#include <cmath>
#include <optional>

#include "gpu/graph/material_eval.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "node_block.h"
#include "uvw_support.h"

namespace gpu::shaders::node_kernels {
namespace {

// Words of the TexBitmap block.
constexpr uint32_t kBitmapFlags = 3, kBitmapNoUvwColor = 4;
constexpr TextureUvwWords kBitmapUvwWords{kBitmapFlags, kBitmapNoUvwColor, 1, 8, 4};
constexpr uint32_t kBitmapSlot = 12, kBitmapColorSpace = 13, kBitmapInvGamma = 14, kBitmapForceAlpha = 16, kBitmapNegative = 17;
constexpr uint32_t kBitmapTileSlots = 18, kBitmapTilesU = 20, kBitmapTilesV = 21;
constexpr int32_t kBitmapTiled = -2;
// Of the colour-space codes (0 linear, 1 a gamma, 2 sRGB, 3 automatic):
// those whose texels are decoded here. A gamma file's texels are raised to
// bitmap_inv_gamma, the exponent a material's texture slot takes too; the
// automatic one decodes as the file was encoded.
constexpr int32_t kBitmapGamma = 1, kBitmapSrgb = 2, kBitmapAutomatic = 3;

struct BitmapLookup {
  int32_t slot;
  float u, v;
};

// The slot and coordinates the block reads at (u, v), if any.
std::optional<BitmapLookup> bitmapLookup(const Block& b, float u, float v) {
  const int32_t slot = b.integer(kBitmapSlot);
  if (slot != kBitmapTiled) {
    if (slot < 0) return std::nullopt;
    return BitmapLookup{slot, u - std::floor(u), v - std::floor(v)};
  }
  const int32_t tilesU = b.integer(kBitmapTilesU), tilesV = b.integer(kBitmapTilesV);
  const float tu = std::floor(u), tv = std::floor(v);
  if (!(tu >= 0 && tv >= 0 && tu < static_cast<float>(tilesU) && tv < static_cast<float>(tilesV))) {
    return std::nullopt;
  }
  const auto tile = static_cast<uint64_t>(tilesU) * static_cast<uint64_t>(tv) + static_cast<uint64_t>(tu);
  if (tile >= b.listCount(kBitmapTileSlots, 1)) return std::nullopt;
  const auto tileSlot = static_cast<int32_t>(b.listWords(kBitmapTileSlots)[tile]);
  if (tileSlot < 0) return std::nullopt;
  return BitmapLookup{tileSlot, u - tu, v - tv};
}

void texBitmap(const ShadingEval& eval, uint32_t start, uint32_t base) {
  const Block b(eval, start, base);
  const std::optional<std::array<float, 3>> uvw = textureUvw(b, kBitmapUvwWords);
  if (!uvw) return;
  const Color4 none = b.texture(kBitmapNoUvwColor, kBitmapFlags, 1, 4);
  const std::optional<BitmapLookup> at = eval.textures ? bitmapLookup(b, (*uvw)[0], (*uvw)[1]) : std::nullopt;
  const float footprint = eval.point ? eval.point->footprint : -1.0f;
  // Scene textures hold their file's bottom row first, so v reads them as
  // it runs, bottom to top.
  if (!at) {
    b.write(none, 4);
    return;
  }
  const auto slot = static_cast<uint32_t>(at->slot);
  const std::optional<gpu::float4> t = sampleSceneTexture(*eval.textures, slot, at->u, at->v, footprint);
  if (!t) {
    b.write(none, 4);
    return;
  }
  Color4 c{(*t)[0], (*t)[1], (*t)[2], (*t)[3]};
  const float invGamma = b.number(kBitmapInvGamma);
  const bool negative = b.word(kBitmapNegative) != 0;
  const int32_t space = b.integer(kBitmapColorSpace);
  const bool srgb = space == kBitmapSrgb || (space == kBitmapAutomatic &&
                                             sceneTextureIsSrgbEncoded(*eval.textures, slot));
  for (size_t i = 0; i < 3; ++i) {
    if (srgb) c[i] = srgbToLinear(c[i]);
    if (!negative) c[i] = std::max(c[i], 0.0f);
    if (space == kBitmapGamma && invGamma > 0 && invGamma != 1 && c[i] > 0) c[i] = std::pow(c[i], invGamma);
  }
  if (b.word(kBitmapForceAlpha)) c[3] = 1;
  b.write(c, 4);
}

}  // namespace

void addBitmapKernels(std::map<std::string, NodeKernel>& all) { all.emplace("call_kelo_TexBitmap", texBitmap); }

}  // namespace gpu::shaders::node_kernels

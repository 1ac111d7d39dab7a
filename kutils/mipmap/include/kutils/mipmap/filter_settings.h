#pragma once
// Texture filter settings of the mip-mapped buffers and the answers that
// stand for missing data.

#include <cstdint>

#include "kutils/colour/color.h"

namespace KUtils {

// The filter of a lookup within one level.
enum class TexFilter : int32_t { Bilinear = 0, Bicubic = 1, QuadraticBSpline = 2 };

// The filter of a lookup by footprint.
enum class FootprintFilter : int32_t { Box = 0, Elliptical = 1, AnisotropicProbes = 2, MinorAxis = 3 };

// The four filter words, written together.
struct EWAParams {
  float footprintScale = 1.0f;
  float alpha = 2.0f;
  float maxAnisotropy = 16.0f;
  int32_t singleLevel = 0;
};

// What a lookup answers for a buffer without pixel data or level tables;
// distinct from the transparent black of a coordinate outside the texture.
inline constexpr AColor kNoDataColor{{0.0f, 0.0f, 0.0f}, -1e18f};

// The filter every one-level lookup uses instead of `requested` when
// KELO_TEX_FILTERING is set: "1" or "2" force that filter, any other text
// forces bilinear. The variable is read once per process.
int32_t getTexFilteringOverride(int32_t requested);

}  // namespace KUtils

#pragma once
// What a texture bake puts in the dispatch constants, and the parameters a
// caller fills to bake a shading-graph output over a rectangle of the scene
// plane.
#include <array>
#include <cstdint>
#include <limits>

namespace kldx {

// The bake's own words of the dispatch constants, in their order.
struct TextureBakeWords {
  // The light texture baked, or 0x7FFFFFFF for a shading-graph bake.
  int32_t sourceKey = 0x7FFFFFFF;
  int32_t kind = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // First-axis min, max, second-axis min, max.
  std::array<float, 4> rectangle{0.0f, 1.0f, 0.0f, 1.0f};
  int32_t graphOffset = -1;
  int32_t resultSlot = -1;
};

// Graph bakes of the first map of a scatter object, and of the others.
inline constexpr int32_t kBakeKindFirstMap = 8;
inline constexpr int32_t kBakeKindOtherMap = 16;

struct TextureBakeParams {
  uint32_t width = 0;
  uint32_t height = 0;
  // Unset until the caller has grown it around what it bakes.
  std::array<float, 4> rectangle{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  uint8_t firstMap = 0;
};

}  // namespace kldx

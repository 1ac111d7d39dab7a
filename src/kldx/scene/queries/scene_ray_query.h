#pragma once
// What the scene's ray queries give back: the record of the nearest hit
// along one query ray.
#include <array>
#include <cstdint>

namespace kldx {

struct SceneHitRecord {
  // Negative: nothing was hit.
  int32_t instance = -1;
  // The hit instance's index in the top level.
  int32_t instanceIndex = -1;
  int32_t primitive = 2147483647;
  float distance = 3.4028235e38f;
  // Unit; the hit lies at the ray's origin plus direction x distance.
  std::array<float, 3> direction{};
  std::array<float, 3> position{};
  std::array<float, 2> barycentrics{};
  int32_t geometry = 0;
};
static_assert(sizeof(SceneHitRecord) == 13 * 4);

}  // namespace kldx

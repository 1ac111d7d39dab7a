#pragma once
// What displacement waits on across loads and frames: the structures to
// displace and the displacement-texture materials that displace them.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kldx {

class BLASWrapper;

struct DisplacementState {
  // Structures waiting for displacement; value 1 forces re-displacement.
  std::unordered_map<BLASWrapper*, uint8_t> displacedMeshes;
  // The ids of the structures each displacement-texture material displaces,
  // and the materials among them that change with the time, whose
  // structures every time step displaces again.
  std::unordered_map<int32_t, std::vector<int32_t>> displacementMap;
  std::unordered_set<int32_t> animatedDisplacementTextures;
  bool displacementReset = false;
};

}  // namespace kldx

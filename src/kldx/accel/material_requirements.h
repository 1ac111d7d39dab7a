#pragma once
// What instances need of a material: whether rays must run its any-hit
// shaders and which of the low six ray-mask bits it keeps.
#include <cstdint>

namespace kldx {

struct MaterialRequirementWords {
  uint32_t flags = 0;
  uint32_t mask = 0x3f;
};

// Bits of the flags word: the material is cut out or transparent (never
// opaque), or it hides itself from some rays (mask bit 5 cleared).
inline constexpr uint32_t kNeedsAnyHit = 0x30000;
inline constexpr uint32_t kClearsMaskBit5 = 0x70000;

class MaterialRequirementLookup {
 public:
  // The material's record, or the registry's default record when there is
  // no such material.
  virtual MaterialRequirementWords requirementsOf(int32_t materialKey) const = 0;

 protected:
  ~MaterialRequirementLookup() = default;
};

}  // namespace kldx

#pragma once
// The processor features the software GPU's vector paths depend on.

namespace gpu {

// Whether this processor runs AVX2 and FMA instructions; asked once a
// process.
inline bool avx2Available() {
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available;
}

}  // namespace gpu

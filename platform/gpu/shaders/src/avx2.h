#pragma once
// Kernels' AVX2 paths: functions compiled for AVX2 and FMA, run only where
// the processor has both.

#define GPU_SHADERS_AVX2 __attribute__((target("avx2,fma")))

namespace gpu::shaders {

// Whether this processor runs AVX2 and FMA instructions; asked once a
// process.
inline bool avx2Available() {
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available;
}

}  // namespace gpu::shaders

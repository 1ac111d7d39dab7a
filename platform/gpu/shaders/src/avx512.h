#pragma once
// Kernels' AVX-512 paths: functions compiled for AVX-512 (foundation, double
// and quad words, bytes and words, 128- and 256-bit lengths) besides AVX2
// and FMA, run only where the processor has all of them (avx512Available).

#include "gpu/cpu_features.h"

#define GPU_SHADERS_AVX512 __attribute__((target("avx2,fma,avx512f,avx512dq,avx512bw,avx512vl")))

// Around AVX-512 functions: g++ 12 reports the intrinsics' own undefined
// starting registers as uninitialised reads where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#define GPU_SHADERS_AVX512_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
      _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define GPU_SHADERS_AVX512_END _Pragma("GCC diagnostic pop")
#else
#define GPU_SHADERS_AVX512_BEGIN
#define GPU_SHADERS_AVX512_END
#endif

namespace gpu::shaders {

// Whether this processor runs those AVX-512 instructions too (the run-time
// library's answer includes the operating system's keeping of their
// registers); asked once a process.
inline bool avx512Available() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool available = avx2Available() && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl");
  return available;
#else
  return false;
#endif
}

}  // namespace gpu::shaders

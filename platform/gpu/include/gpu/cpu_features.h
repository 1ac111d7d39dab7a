#pragma once
// The processor features the software GPU's vector paths depend on. Off
// x86 there are none, and every vector path takes its scalar fallback.

namespace gpu {

// Whether this processor runs AVX2 and FMA instructions (with the operating
// system keeping their registers); asked once a process.
inline bool avx2Available() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available;
#else
  return false;
#endif
}

// Whether this processor also runs AVX-512 (foundation, double and quad
// words, bytes and words, 128- and 256-bit lengths), the run-time library's
// answer including the operating system's keeping of their registers;
// asked once a process.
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

// Whether this processor also converts halves to floats itself (F16C),
// which is usable only where avx2Available() is; asked once a process.
bool halfConversionAvailable();

}  // namespace gpu

// Around AVX-512 functions: g++ 12 reports the intrinsics' own undefined
// starting registers as uninitialised reads where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#define GPU_AVX512_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
      _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define GPU_AVX512_END _Pragma("GCC diagnostic pop")
#else
#define GPU_AVX512_BEGIN
#define GPU_AVX512_END
#endif

#pragma once
// The processor features the software GPU's vector paths depend on.

#include <cpuid.h>

namespace gpu {

// Whether this processor runs AVX2 and FMA instructions; asked once a
// process.
inline bool avx2Available() {
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available;
}

// Whether this processor converts halves to floats itself (F16C, CPUID
// leaf 1's ECX bit 29); asked once a process.
inline bool halfConversionAvailable() {
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0;
  }();
  return available;
}

}  // namespace gpu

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

// Whether this processor also converts halves to floats itself (F16C),
// which is usable only where avx2Available() is; asked once a process.
bool halfConversionAvailable();

}  // namespace gpu

#include "gpu/cpu_features.h"

// cpuid.h's bit names are macros: they stay in this file.
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace gpu {

bool halfConversionAvailable() {
#if defined(__x86_64__) || defined(__i386__)
  // CPUID leaf 1's ECX bit 29; the operating system's keeping of the vector
  // registers F16C writes is what avx2Available() checked.
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return avx2Available() && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0;
  }();
  return available;
#else
  return false;
#endif
}

}  // namespace gpu

#include "kutils/system/processor_brand.h"

#include <cpuid.h>

#include <cstring>

#include "kutils/strings/cstring.h"

namespace KUtils {

int32_t getProcessorBrand(char* buffer, int32_t length) {
  if (!buffer || length <= 0) return 0;
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000004u) return 0;

  // Leaves 0x80000002..4 hold 16 bytes each, in EAX, EBX, ECX, EDX order.
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    unsigned regs[4];
    __cpuid(0x80000002u + leaf, regs[0], regs[1], regs[2], regs[3]);
    std::memcpy(brand + 16 * leaf, regs, sizeof regs);
  }
  return strCopy(buffer, brand, length);
}

}  // namespace KUtils

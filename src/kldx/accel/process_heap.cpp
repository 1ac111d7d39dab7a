#include "kldx/accel/process_heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kldx {

void padProcessHeap() {
#if defined(__GLIBC__)
  // This also holds the size from which a block is mapped on its own at
  // its default (128 KiB) rather than letting it follow freed blocks.
  constexpr int kPadBytes = 64 << 20;
  mallopt(M_TOP_PAD, kPadBytes);
#endif
}

}  // namespace kldx

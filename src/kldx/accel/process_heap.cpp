#include "kldx/accel/process_heap.h"

#include <cstdlib>  // names the C library (__GLIBC__) before it is tested

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace kldx {

void padProcessHeap() {
#if defined(__GLIBC__)
  // Below a thread heap's size (64 MiB): a pad of that size keeps every
  // thread's heap from ever shrinking or being released, so each worker
  // would hold its peak for the rest of the program. This also holds the
  // size from which a block is mapped on its own at its default (128 KiB)
  // rather than letting it follow freed blocks.
  constexpr int kPadBytes = 32 << 20;
  mallopt(M_TOP_PAD, kPadBytes);
#endif
}

void keepSmallPages() {
#if defined(__linux__)
  // A kernel without the setting keeps its huge pages: nothing else changes.
  prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
}

void trimProcessHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace kldx

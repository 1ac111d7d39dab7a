/*
 * Acquires the mutex by polling, then blocking; with a spin count of 0 it blocks at once.
 */
#include "win32/critical_section.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace win32 {

void CriticalSection::enter() {
  for (unsigned i = 0; i < spinCount_; ++i) {
    if (mutex_.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }
  mutex_.lock();
}

}  // namespace win32

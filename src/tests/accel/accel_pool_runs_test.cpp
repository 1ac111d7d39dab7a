#include "kldx/accel/pool_runs.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <stdexcept>
#include <vector>

#include "kutils/threads/thread_manager.h"

namespace {

// The pool's workers flush denormals; runs on them compute as the caller
// would, and a run's exception reaches the caller with its mode kept.
TEST(PoolRuns, RunsComputeInTheCallersModeAndTheirExceptionReachesTheCaller) {
  KUtils::WinThreadManager pool(nullptr);
  const unsigned saved = _mm_getcsr();
  constexpr unsigned kFlushes = _MM_FLUSH_ZERO_ON | 0x0040;  // flush to zero, denormals are zero
  const unsigned mode = saved & ~kFlushes;
  _mm_setcsr(mode);
  constexpr size_t kRuns = 16;
  std::vector<unsigned> seen(kRuns);
  kldx::forEachRun(&pool, kRuns * 3, 3, [&](size_t first, size_t end) {
    EXPECT_EQ(end - first, 3u);
    seen[first / 3] = _mm_getcsr();
  });
  const unsigned after = _mm_getcsr();
  EXPECT_THROW(kldx::forEachRun(&pool, kRuns, 1,
                                [](size_t first, size_t) {
                                  if (first == 5) throw std::runtime_error("a run failed");
                                }),
               std::runtime_error);
  const unsigned afterThrow = _mm_getcsr();
  _mm_setcsr(saved);
  EXPECT_EQ(after, mode);
  EXPECT_EQ(afterThrow, mode);
  for (const unsigned s : seen) EXPECT_EQ(s, mode);
}

}  // namespace

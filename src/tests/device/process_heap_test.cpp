// The process-wide memory settings the program makes at its start.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "kldx/accel/process_heap.h"

namespace kldx_test {
namespace {

#if defined(__linux__)
TEST(ProcessMemory, KeepingSmallPagesTurnsTransparentHugePagesOffForTheProcess) {
  // A kernel without the switch keeps its huge pages: nothing to check.
  if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) < 0) GTEST_SKIP() << "no transparent huge page switch";
  kldx::keepSmallPages();
  EXPECT_EQ(prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), 1);
}
#endif

}  // namespace
}  // namespace kldx_test

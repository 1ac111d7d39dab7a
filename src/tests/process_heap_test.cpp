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
  kldx::keepSmallPages();
  EXPECT_EQ(prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), 1);
}
#endif

}  // namespace
}  // namespace kldx_test

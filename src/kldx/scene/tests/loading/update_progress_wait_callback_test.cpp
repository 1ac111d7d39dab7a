#include "kldx/scene/loading/update_progress_wait_callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kldx {
namespace {

TEST(UpdateProgressWaitCallback, ReportsEachGrowthOfMoreThanAMillionFacesSinceItsLastReport) {
  struct Wait {
    int64_t faces;  // the counter when the wait ends
    bool reported;
  };
  // From the start, then from each report: exactly a million more is not
  // enough, one face more is.
  const std::vector<Wait> waits{{0, false},         {1000000, false}, {1000001, true},  {1500000, false},
                                {2000001, false},   {2000002, true},  {2000002, false}, {9000000, true},
                                {9000000, false}};
  std::atomic<int64_t> faces{0};
  std::vector<int64_t> reports;
  UpdateProgressWaitCallback callback(faces, [&](int64_t n) { reports.push_back(n); });
  std::vector<int64_t> expected;
  for (const Wait& w : waits) {
    faces = w.faces;
    callback.onWait();
    if (w.reported) expected.push_back(w.faces);
    EXPECT_EQ(reports, expected) << "after a wait at " << w.faces << " faces";
  }
}

}  // namespace
}  // namespace kldx

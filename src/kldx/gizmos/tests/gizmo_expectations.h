#pragma once
// Component-wise comparison of the manipulator's vectors.
#include <gtest/gtest.h>

#include "kutils/maths/vector.h"

namespace kldx_test {

inline void expectNear(const KUtils::Vector& a, const KUtils::Vector& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

}  // namespace kldx_test

#pragma once
// Component-wise comparison of vectors within a float tolerance.

#include <gtest/gtest.h>

#include "kutils/maths/vector.h"

inline void expectNearVector(const KUtils::Vector& actual, const KUtils::Vector& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

/*
 * Checks two helpers: one snaps a nearly-identity matrix to the exact identity, the other rebuilds
 * a list of structure pointers from a dirty set. The matrix cases run as parameterized tests, and
 * the list tests fill the output beforehand so that leftovers would show. The pointers are made-up
 * numbers that are compared, not dereferenced.
 */
#include "kldx/scene/records/scene_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kldx/accel/dirty_blas_set.h"

namespace kldx::testing {
namespace {

struct SnapCase {
  const char* name;
  KUtils::Matrix input;
  bool snaps;
};

class SnapIdentity : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SnapIdentity, SnapsOnlyWithinTolerance) {
  const SnapCase& c = GetParam();
  KUtils::Matrix m = c.input;
  EXPECT_EQ(snapIdentityMatrix(m), c.snaps);
  // Snapped matrices hold exact values; refused ones are left bit for bit.
  EXPECT_EQ(m, c.snaps ? KUtils::Matrix::identity() : c.input);
}

// Stored as a float this is about 4.8e-7 above 1, and 2 - kNear lies as far below it. The refused
// cases are off by 2e-6, so the tests place the tolerance between the two sizes without fixing its
// exact value.
constexpr float kNear = 1.0000005f;
constexpr float kSmall = 0.0000005f;
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapIdentity,
    ::testing::Values(SnapCase{"exact", KUtils::Matrix::identity(), true},
                      SnapCase{"allSlightlyOff", {{kNear, kSmall, kSmall}, {kSmall, kNear, kSmall}, {kSmall, kSmall, kNear}}, true},
                      SnapCase{"negativeNoise", {{1, -kSmall, 0}, {0, 2 - kNear, 0}, {-kSmall, 0, 1}}, true},
                      SnapCase{"diagonalOffBy2e6", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1.000002f}}, false},
                      SnapCase{"offDiagonalOffBy2e6", {{1, 0, 0}, {0.000002f, 1, 0}, {0, 0, 1}}, false},
                      SnapCase{"rotation", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, false},
                      SnapCase{"scaled", {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListDirtyBLASes, EmptySetEmptiesTheList) {
  std::vector<BLASWrapper*> out{reinterpret_cast<BLASWrapper*>(0x10)};
  listDirtyBLASes(DirtyBLASSet{}, out);
  EXPECT_TRUE(out.empty());
}

TEST(ListDirtyBLASes, ReplacesTheListWithEverySetMemberInSetOrder) {
  DirtyBLASSet pending;
  std::vector<BLASWrapper*> expected;
  // Marks the keys 16, 32, 48, 64 and 80.
  for (uintptr_t i = 1; i <= 5; ++i) pending.mark(reinterpret_cast<BLASWrapper*>(i * 16), kBLASNeedsUpdate);
  // The expected order is read from the set itself, so the test does not depend on how the set
  // arranges its keys.
  for (const auto& entry : pending) expected.push_back(entry.first);

  std::vector<BLASWrapper*> out{reinterpret_cast<BLASWrapper*>(0x999), reinterpret_cast<BLASWrapper*>(0x998)};
  listDirtyBLASes(pending, out);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out.size(), 5u);
}

}  // namespace
}  // namespace kldx::testing

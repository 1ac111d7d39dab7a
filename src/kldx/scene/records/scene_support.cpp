/*
 * Two stateless helpers: one cleans up a nearly exact identity matrix, the other copies a set's
 * keys into a caller's vector.
 */
#include "kldx/scene/records/scene_support.h"

#include <cmath>

#include "kldx/accel/dirty_blas_set.h"

namespace kldx {

bool snapIdentityMatrix(KUtils::Matrix& m) {
  constexpr float kTolerance = 1e-6f;
  const KUtils::Matrix identity = KUtils::Matrix::identity();
  for (int column = 0; column < 3; ++column) {
    const KUtils::Vector& have = m[column];
    const KUtils::Vector& want = identity[column];
    if (std::fabs(have.x - want.x) > kTolerance || std::fabs(have.y - want.y) > kTolerance ||
        std::fabs(have.z - want.z) > kTolerance) {
      // Nothing has been written yet, so one element off, say 1.00001 on the diagonal, keeps the
      // whole matrix.
      return false;
    }
  }
  m = identity;
  return true;
}

void listDirtyBLASes(const DirtyBLASSet& pending, std::vector<BLASWrapper*>& out) {
  out.clear();
  out.reserve(pending.size());
  for (const auto& [blas, flags] : pending) out.push_back(blas);
}

}  // namespace kldx

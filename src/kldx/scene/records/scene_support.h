#pragma once
// Small routines the scene's operations share: the matrix clean-up of the
// transform decomposition and the listing of structures waiting for an update.
#include <vector>

#include "kutils/maths/vector.h"

namespace kldx {

class BLASWrapper;
class DirtyBLASSet;

// Sets `m` to the exact identity and returns true when each of its nine
// elements lies within 1e-6 of the identity's; otherwise leaves it as it is.
bool snapIdentityMatrix(KUtils::Matrix& m);

// Replaces `out` with the structures of `pending`, in the set's own order.
void listDirtyBLASes(const DirtyBLASSet& pending, std::vector<BLASWrapper*>& out);

}  // namespace kldx

#pragma once
// The asset supplier interface: the bitmap manager asks it before it looks
// for a bitmap file (preResolve), when it found the file (confirmFound) and
// when it did not (resolveMissing, non-zero when the asset is then
// available at the rewritten name). A path resolver also asks one for an
// asset it cannot find itself.
#include "kutils/bitmgr/path_resolver.h"

namespace KUtils {

using TransferAssetsCallback = BmpPathResolver;

}  // namespace KUtils

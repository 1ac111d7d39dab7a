#pragma once
// Where the nodes write the scenes of their helper plug-ins for inspection.

#include <kutils/strings/charstring.h>

namespace mtlx_private {

// The value of KELO_MTLX_DEBUG_DIRPATH when it is set and not empty,
// otherwise the empty text. The variable is read once, by the first call
// from whichever thread; later changes take effect when the library is
// loaded again.
KUtils::CharString debugDirPath();

// Whether helper networks are exported: the directory is set. Helpers of
// an exported network carry no do-not-export marker.
bool debugExportEnabled();

}  // namespace mtlx_private

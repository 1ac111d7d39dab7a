// Baking skinned geometry into plain point and transform samples. This
// build bakes nothing: it warns once per skeleton found and leaves the
// stage unchanged.
#pragma once

#include "pxr/base/gf/interval.h"
#include "pxr/pxr.h"
#include "pxr/usd/usd/primRange.h"

PXR_NAMESPACE_OPEN_SCOPE

// True; with a warning for each Skeleton or SkelRoot prim in `range`.
USDSKEL_API bool UsdSkelBakeSkinning(const UsdPrimRange& range,
                                     const GfInterval& interval = GfInterval::GetFullInterval());

PXR_NAMESPACE_CLOSE_SCOPE

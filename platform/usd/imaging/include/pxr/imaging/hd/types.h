// Basic Hydra types shared by the render index, its prims and its delegates.
#pragma once

#include "pxr/pxr.h"

#include <cstdint>

#define HD_API PXR_API

PXR_NAMESPACE_OPEN_SCOPE

// Which parts of a prim changed since it last synced; the meaning of each
// bit is fixed by HdChangeTracker and, for sprims, by each prim class.
using HdDirtyBits = std::uint32_t;

PXR_NAMESPACE_CLOSE_SCOPE

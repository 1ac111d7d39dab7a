// Basic Hydra types shared by the render index, its prims and its delegates.
#pragma once

#include "pxr/pxr.h"

#include <cstdint>

#define HD_API PXR_API

PXR_NAMESPACE_OPEN_SCOPE

// Which parts of a prim changed since it last synced; the meaning of each
// bit is fixed by HdChangeTracker and, for sprims, by each prim class.
using HdDirtyBits = std::uint32_t;

// The element format of a render buffer or an AOV.
enum HdFormat {
    HdFormatInvalid = -1,
    HdFormatUNorm8 = 0,
    HdFormatUNorm8Vec4,
    HdFormatFloat16Vec4,
    HdFormatFloat32,
    HdFormatFloat32Vec3,
    HdFormatFloat32Vec4,
    HdFormatInt32,
    HdFormatCount
};

PXR_NAMESPACE_CLOSE_SCOPE

// A USD camera as the renderer's view (transform, field of view, clipping)
// and, when the prim asks for one through "kelo:" attributes, a physical or
// dome camera carrying the lens.
#pragma once

#include "usdprovider/direct_export.h"

#include "pxr/usd/usd/prim.h"

class Plugin;

// The physical or dome camera of the prim, or null (the view is made either
// way unless the filter refuses the chosen camera type); cached per prim.
Plugin* exportUsdCamera(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time);

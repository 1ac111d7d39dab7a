// A USD camera's horizontal field of view, in radians, as the renderer's
// view reads it: computed from the focal length and aperture at the time
// the renderer asks, and keyed where either has time samples, so a zoom
// plays in an image sequence.
#pragma once

#include "usdprovider/attribute_keys.h"
#include "usdprovider/usd_params.h"

#include "pxr/usd/usd/prim.h"

namespace KUtils {

class UsdCameraFovParam final : public UsdParamBase<PlainParameterBase> {
public:
    explicit UsdCameraFovParam(const PXR_NS::UsdPrim& prim);

    const char* getName() override { return "fov"; }
    int getType(int, double) override { return kParamFloat; }
    float getFloat(int index, double time) override;
    PluginInterface* getInterface(uint64_t id) const override;

private:
    const PXR_NS::UsdPrim _prim;
    mutable UsdAttributeKeys _keys;
};

}  // namespace KUtils

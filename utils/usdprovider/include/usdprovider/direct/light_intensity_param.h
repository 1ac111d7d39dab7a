// A light's brightness as the renderer reads it: the prim's intensity scaled
// by two to the power of its exposure (divided by its surface's area when
// it normalizes), or for a mesh light without an intensity its
// "primvars:kelo" LightMesh intensity.
#pragma once

#include "usdprovider/attribute_keys.h"
#include "usdprovider/usd_params.h"

#include "pxr/usd/usd/prim.h"

#include <mutex>

namespace KUtils {

class UsdLightIntensityParam final : public UsdParamBase<PlainParameterBase> {
public:
    // A sun light names the parameter "intensity_multiplier".
    UsdLightIntensityParam(const PXR_NS::UsdPrim& prim, bool forSunLight);

    const char* getName() override { return _forSunLight ? "intensity_multiplier" : "intensity"; }
    int getType(int, double) override { return kParamFloat; }
    // 1 when nothing readable gives a value.
    float getFloat(int index, double time) override;
    // Keyed where the intensity or the exposure is.
    PluginInterface* getInterface(uint64_t id) const override;

private:
    float readAt(double time) const;
    // Whether the light's "normalize" is on, and the area it then divides by.
    bool normalizes(double time) const;
    double surfaceArea(double time) const;

    const PXR_NS::UsdPrim _prim;
    const bool _forSunLight;
    mutable UsdAttributeKeys _keys;
    std::mutex _lock;
    double _cachedTime = static_cast<double>(-1e30f);
    float _value = 1.0f;
};

}  // namespace KUtils

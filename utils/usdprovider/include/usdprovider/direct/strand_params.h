// USD curves as the renderer's hair and USD points as its particles, read
// when the renderer asks, at the time it asks: each plug-in's geometry
// parameters are views on one getter, as for meshes.
#pragma once

#include "usdprovider/direct/geometry_params.h"
#include "usdprovider/direct_export.h"

namespace KUtils {

// One strand per curve, its control points as the strand's vertices.
class CurvesParamsGetter final : public ParamsGetterCommon {
public:
    using ParamsGetterCommon::ParamsGetterCommon;

    SharedArray<int> numHairVertices;
    SharedArray<Vector> hairVertices;
    SharedArray<Vector> velocities;
    SharedArray<float> halfWidths;

protected:
    void update(double time) override;
};

// The particle lists start with one neutral element ahead of the particles.
class PointsParamsGetter final : public ParamsGetterCommon {
public:
    using ParamsGetterCommon::ParamsGetterCommon;

    SharedArray<Vector> positions;
    SharedArray<Vector> normals;
    SharedArray<Vector> velocities;
    SharedArray<float> radii;

protected:
    void update(double time) override;
};

}  // namespace KUtils

// The "GeomMayaHair" plug-in of a curves prim, made once per prim path.
Plugin* exportCurvesParams(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time);
// The "GeomParticleSystem" plug-in of a points prim, made once per prim
// path; `mapChannels` receives its "ExtMapChannels" plug-in.
Plugin* exportPointsParams(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, Plugin*& mapChannels,
                           double time);

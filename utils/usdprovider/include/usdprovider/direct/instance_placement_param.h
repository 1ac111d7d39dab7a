// The placement of one instance of a point instancer read at the
// renderer's time and placed after the instancer's own transform: the
// copies of an instancer whose positions, orientations or scales carry time
// samples move with them at every frame.
#pragma once

#include "usdprovider/direct/prim_transform_param.h"

#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/vt/array.h"
#include "pxr/usd/usdGeom/schemas.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace KUtils {

// A row-vector matrix as the renderer's transform: rows 0-2 are the axes,
// row 3 the offset, kept in double precision.
TraceTransform traceTransformOf(const PXR_NS::GfMatrix4d& matrix);

// The instances' placements of one instancer, shared by the parameters of
// its copies: the instancer is read once per time for all of them.
class UsdInstancePlacements {
public:
    explicit UsdInstancePlacements(const PXR_NS::UsdGeomPointInstancer& instancer);

    // The sample times of the instances' positions, orientations and
    // scales, in time order; none when they hold still.
    const std::vector<double>& times() const { return _times; }
    // Instance `j`'s placement at `time` in the instancer's space, without
    // its prototype's transform; the identity past the instances.
    PXR_NS::GfMatrix4d at(std::size_t j, double time);

private:
    PXR_NS::UsdGeomPointInstancer _instancer;
    std::vector<double> _times;
    // The last time read and its placements (copies read from several threads).
    std::mutex _mutex;
    std::optional<double> _time;
    PXR_NS::VtArray<PXR_NS::GfMatrix4d> _placements;
};

// Keyed at the placements' times and at the parent's keys.
class UsdInstancePlacementParam final : public UsdKeyedTransformParam {
public:
    // `name` and `parent` (the instancer's transform) are borrowed; `place`
    // stands between the parent and the placement (a nested instancer's
    // place in the copy above it).
    UsdInstancePlacementParam(const char* name, std::shared_ptr<UsdInstancePlacements> placements, std::size_t instance,
                              KeloPluginParameter* parent, const DoubleTransform& place = traceTransformOf(PXR_NS::GfMatrix4d(1.0)));

    DoubleTransform getTransform(int index, double time) override;

private:
    const std::vector<double>& keys() override { return _keys; }

    std::shared_ptr<UsdInstancePlacements> _placements;
    std::size_t _instance;
    KeloPluginParameter* _parent;
    DoubleTransform _place;
    std::vector<double> _keys;
};

}  // namespace KUtils

/*
 * Computes where each instance of a point instancer stands at a given time. The parameters of one
 * instancer can share a UsdInstancePlacements, which computes all placements together and keeps
 * those of the last time asked for. Each UsdInstancePlacementParam picks its own instance from it
 * and composes the result with a fixed place and an optional parent transform.
 */
#include "usdprovider/direct/instance_placement_param.h"

#include <set>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

// Gf matrices act on row vectors, so rows 0 to 2 are the axes and row 3 is the translation. The
// axes are narrowed to float, while the translation keeps double precision.
TraceTransform traceTransformOf(const GfMatrix4d& matrix) {
    const auto axis = [&matrix](int row) {
        return Vector{static_cast<float>(matrix[row][0]), static_cast<float>(matrix[row][1]),
                      static_cast<float>(matrix[row][2])};
    };
    return {{axis(0), axis(1), axis(2)}, {matrix[3][0], matrix[3][1], matrix[3][2]}};
}

UsdInstancePlacements::UsdInstancePlacements(const UsdGeomPointInstancer& instancer) : _instancer(instancer) {
    // The set sorts and merges the times: samples at 1, 2 and at 2, 3 give 1, 2, 3. An attribute
    // with a single sample doesn't move and adds none.
    std::set<double> times;
    for (const UsdAttribute& attribute :
         {instancer.GetPositionsAttr(), instancer.GetOrientationsAttr(), instancer.GetScalesAttr()}) {
        std::vector<double> samples;
        if (attribute && attribute.GetTimeSamples(&samples) && samples.size() > 1)
            times.insert(samples.begin(), samples.end());
    }
    _times.assign(times.begin(), times.end());
}

GfMatrix4d UsdInstancePlacements::at(std::size_t j, double time) {
    const std::lock_guard lock(_mutex);
    // Placements without samples over time stand as first computed.
    if (!_time || (_time != time && !_times.empty())) {
        const UsdTimeCode at(time);
        _placements.clear();
        // The mask is ignored so that entry j stays instance j even when others are hidden.
        _instancer.ComputeInstanceTransformsAtTime(&_placements, at, at, UsdGeomPointInstancer::ExcludeProtoXform,
                                                   UsdGeomPointInstancer::IgnoreMask);
        _time = time;
    }
    return j < _placements.size() ? _placements[j] : GfMatrix4d(1.0);
}

// _keys reads the members _placements and _parent, because `placements` has been moved from by
// then; both must therefore be declared before _keys.
UsdInstancePlacementParam::UsdInstancePlacementParam(const char* name, std::shared_ptr<UsdInstancePlacements> placements,
                                                     std::size_t instance, KeloPluginParameter* parent,
                                                     const DoubleTransform& place)
    : UsdKeyedTransformParam(name), _placements(std::move(placements)), _instance(instance), _parent(parent), _place(place),
      _keys(withParentKeys({_placements->times().begin(), _placements->times().end()}, _parent)) {}

DoubleTransform UsdInstancePlacementParam::getTransform(int index, double time) {
    const double t = adjustedTime(time);
    const auto route = _diagnostics.scope();
    const DoubleTransform placement = composeTransforms(_place, traceTransformOf(_placements->at(_instance, t)));
    // The instancer's transform acts after the placement.
    return _parent ? composeTransforms(_parent->getTransform(index, t), placement) : placement;
}

}  // namespace KUtils

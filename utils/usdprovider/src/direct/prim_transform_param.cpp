/*
 * Supplies a prim's transform to the renderer as a parameter that can be read at a given time and
 * can list its key times. Key times are gathered once, on first request, from the prim, its
 * ancestors up to a stop, and the parent parameter. A transform read covers the same stretch of
 * ancestors and then applies an optional enclosing transform and the parent. The stop must be the
 * same for both, or the keys would not match the motion.
 */
#include "usdprovider/direct/prim_transform_param.h"

#include "hdKelo/usd_functions.h"

#include "pxr/usd/usdGeom/schemas.h"

#include <cmath>
#include <set>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {
namespace {

// An index other than 0 or 1 reads z; callers keep it within 0 to 2.
double component(const Vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

}  // namespace

// Applies inner first, then outer. The matrix is indexed by column, so each offset row sums over
// the columns: with an outer scale of 2 and offset 10 on x, an inner x offset of 1 gives 10 + 2 *
// 1 = 12.
DoubleTransform composeTransforms(const DoubleTransform& outer, const DoubleTransform& inner) {
    DoubleTransform result{outer.m * inner.m, {}};
    for (int row = 0; row < 3; ++row) {
        double sum = outer.offset[row];
        for (int column = 0; column < 3; ++column)
            sum = std::fma(component(outer.m[column], row), inner.offset[column], sum);
        result.offset[row] = sum;
    }
    return result;
}

PluginInterface* UsdKeyedTransformParam::getInterface(uint64_t id) const {
    auto* const self = const_cast<UsdKeyedTransformParam*>(this);
    // A transform that holds still reports no keys at all.
    if (id == kKeyframeInterfaceId) return self->keys().size() > 1 ? static_cast<KeloKeyframeParamInterface*>(self) : nullptr;
    return UsdParamBase<PlainParameterBase>::getInterface(id);
}

// An index outside the list gives 0.0, so with keys 1 and 5, index 1 gives 5 and index 2 gives 0.
double UsdKeyedTransformParam::getKeyTime(int index) {
    const std::vector<double>& times = keys();
    return index >= 0 && static_cast<std::size_t>(index) < times.size() ? times[static_cast<std::size_t>(index)] : 0.0;
}

// The set sorts and drops duplicates: own times 1 and 3 with parent keys 2 and 3 give 1, 2, 3. A
// parent without the keyframe interface adds nothing, and a kind marker is ruled out before the
// cast.
std::vector<double> UsdKeyedTransformParam::withParentKeys(std::set<double> times, KeloPluginParameter* parent) {
    PluginInterface* const parentKeys = parent ? parent->getInterface(kKeyframeInterfaceId) : nullptr;
    if (parentKeys && !isKindMarker(parentKeys)) {
        auto& keyed = *static_cast<KeloKeyframeParamInterface*>(parentKeys);
        for (int k = 0; k < keyed.getNumKeys(); ++k) times.insert(keyed.getKeyTime(k));
    }
    return {times.begin(), times.end()};
}

const std::vector<double>& UsdPrimTransformParam::keys() {
    // Concurrent first callers wait for a single gathering. The list is not changed afterwards, so
    // the returned reference stays valid for the parameter's lifetime.
    std::call_once(_keysFound, [this] {
        const auto route = _diagnostics.scope();
        std::set<double> times;
        // The prims `getPrimTransformBelow` reads: the prim and its
        // ancestors up to the stop.
        const UsdPrim end = stop();
        // The stop itself is excluded. An invalid stop matches no valid prim, so the loop then
        // runs up to the stage root.
        for (UsdPrim current = _prim; current.IsValid() && current != end; current = current.GetParent()) {
            if (const UsdGeomXformable xformable{current}) {
                bool resets = false;
                for (const UsdGeomXformOp& op : xformable.GetOrderedXformOps(&resets)) {
                    std::vector<double> samples;
                    if (op.GetAttr().GetTimeSamples(&samples)) times.insert(samples.begin(), samples.end());
                }
            }
        }
        _keys = withParentKeys(std::move(times), _parent);
    });
    return _keys;
}

UsdPrimTransformParam::UsdPrimTransformParam(const char* name, const UsdPrim& prim, bool stopAtXform,
                                             KeloPluginParameter* parent, const std::optional<DoubleTransform>& within)
    : UsdKeyedTransformParam(name), _prim(prim), _stopAtXform(stopAtXform), _parent(parent), _within(within) {}

UsdPrimTransformParam::UsdPrimTransformParam(const char* name, const UsdPrim& prim, const UsdPrim& below,
                                             KeloPluginParameter* parent, const std::optional<DoubleTransform>& within)
    : UsdKeyedTransformParam(name), _prim(prim), _stopAtXform(false), _below(below), _parent(parent), _within(within) {}

// An explicitly given prim wins over the flag. An invalid result means there is no stop.
UsdPrim UsdPrimTransformParam::stop() const {
    if (_below) return *_below;
    return _stopAtXform ? KeloUsd::placingAncestor(_prim) : UsdPrim();
}

DoubleTransform UsdPrimTransformParam::getTransform(int index, double time) {
    const double t = adjustedTime(time);
    const std::lock_guard lock(_lastMutex);
    // Remembers just the last read, keyed by index and adjusted time. A NaN time never equals
    // itself, so it is computed again on each call.
    if (_last && _last->index == index && _last->time == t) return _last->transform;
    const auto route = _diagnostics.scope();
    // Runs with the lock held, including the call into the parent, so a chain of parents must
    // never lead back to this parameter.
    const DoubleTransform result = computeTransform(index, t);
    _last = Read{index, t, result};
    return result;
}

DoubleTransform UsdPrimTransformParam::computeTransform(int index, double t) {
    const Transform read = KeloUsd::getPrimTransformBelow(_prim, UsdTimeCode(t), stop());
    DoubleTransform own{read.m, {read.offset.x, read.offset.y, read.offset.z}};
    // The enclosing transform goes between prim and parent. A prim offset of 1, an enclosing
    // offset of 10 and a parent scale of 2 give (1 + 10) * 2 = 22.
    if (_within) own = composeTransforms(*_within, own);
    // The parent acts after the prim.
    return _parent ? composeTransforms(_parent->getTransform(index, t), own) : own;
}

}  // namespace KUtils

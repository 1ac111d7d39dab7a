#include "usdprovider/direct/prim_transform_param.h"

#include "hdKelo/usd_functions.h"

#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {
namespace {

double component(const Vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

}  // namespace

UsdPrimTransformParam::UsdPrimTransformParam(const char* name, const UsdPrim& prim, bool stopAtXform,
                                             KeloPluginParameter* parent)
    : _name(name), _prim(prim), _stopAtXform(stopAtXform), _parent(parent) {}

DoubleTransform UsdPrimTransformParam::getTransform(int index, double time) {
    const double t = adjustedTime(time);
    const std::lock_guard lock(_lastMutex);
    if (_last && _last->index == index && _last->time == t) return _last->transform;
    const DoubleTransform result = computeTransform(index, t);
    _last = Read{index, t, result};
    return result;
}

DoubleTransform UsdPrimTransformParam::computeTransform(int index, double t) {
    const Transform own = KeloUsd::getPrimTransform(_prim, UsdTimeCode(t), _stopAtXform);
    if (!_parent) return {own.m, {own.offset.x, own.offset.y, own.offset.z}};

    // The parent acts after the prim: p -> R.m * (Q.m * p + Q.offset) + R.offset.
    const DoubleTransform outer = _parent->getTransform(index, t);
    DoubleTransform result{outer.m * own.m, {}};
    const double ownOffset[3] = {own.offset.x, own.offset.y, own.offset.z};
    for (int row = 0; row < 3; ++row) {
        double sum = outer.offset[row];
        for (int column = 0; column < 3; ++column) sum = std::fma(component(outer.m[column], row), ownOffset[column], sum);
        result.offset[row] = sum;
    }
    return result;
}

}  // namespace KUtils

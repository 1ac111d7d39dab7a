// The transform of a prim read at the renderer's time and placed after the
// transform of an enclosing parameter: how instances of a prototype carry
// the chain of their instance prims, and copies of a moving point instancer
// its transform at each frame.
#pragma once

#include "usdprovider/usd_params.h"

#include "pxr/usd/usd/prim.h"

#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace KUtils {

// `inner` placed after `outer`: p -> O.m * (I.m * p + I.offset) + O.offset,
// the offsets in double precision.
DoubleTransform composeTransforms(const DoubleTransform& outer, const DoubleTransform& inner);

// A named transform parameter keyed at the times its reads move: with more
// than one it answers the keyframe interface, so that the renderer samples
// it at every key of a sequence.
class UsdKeyedTransformParam : public UsdParamBase<PlainParameterBase>, public KeloKeyframeParamInterface {
public:
    // `name` is borrowed.
    explicit UsdKeyedTransformParam(const char* name) : _name(name) {}

    const char* getName() override { return _name; }
    int getType(int, double) override { return kParamTransform; }
    Matrix getMatrix(int index, double time) override { return getTransform(index, time).m; }
    PluginInterface* getInterface(uint64_t id) const override;
    PluginBase* getOwner() const override { return UsdParamBase<PlainParameterBase>::getOwner(); }
    int getNumKeys() override { return static_cast<int>(keys().size()); }
    double getKeyTime(int index) override;

protected:
    // The key times, in time order.
    virtual const std::vector<double>& keys() = 0;
    // `times` with the keys of `parent` (may be null) added.
    static std::vector<double> withParentKeys(std::set<double> times, KeloPluginParameter* parent);

private:
    const char* _name;
};

// Keyed at the time samples of the transform ops of the prims it reads and
// at its parent's keys.
class UsdPrimTransformParam final : public UsdKeyedTransformParam {
public:
    // `stopAtXform` ends the prim's walk below its nearest "Xform"
    // ancestor; `parent` is borrowed and may be null. `within`, when given,
    // stands between the parent and the prim: an instance's placement
    // inside its instancer.
    UsdPrimTransformParam(const char* name, const PXR_NS::UsdPrim& prim, bool stopAtXform,
                          KeloPluginParameter* parent, const std::optional<DoubleTransform>& within = std::nullopt);
    // The prim's walk ends below `below`, an ancestor of it: a prototype's
    // prim is read up to the prototype, whose place its instance takes.
    UsdPrimTransformParam(const char* name, const PXR_NS::UsdPrim& prim, const PXR_NS::UsdPrim& below,
                          KeloPluginParameter* parent, const std::optional<DoubleTransform>& within = std::nullopt);

    DoubleTransform getTransform(int index, double time) override;

private:
    // The transform at the adjusted time `t`, read from the stage.
    DoubleTransform computeTransform(int index, double t);
    // The ancestor whose transform and those above it are not read; an
    // invalid prim reads up to the root.
    PXR_NS::UsdPrim stop() const;

    // The time samples of the transform ops of the prims read and of the
    // parent's keys, in time order; found on first use.
    const std::vector<double>& keys() override;

    PXR_NS::UsdPrim _prim;
    bool _stopAtXform;
    // The ancestor given to stop below, when one was.
    std::optional<PXR_NS::UsdPrim> _below;
    KeloPluginParameter* _parent;
    std::optional<DoubleTransform> _within;
    // The last element and adjusted time read and its transform: every copy an instancer places
    // reads its prototype's transform at the same time, and a walk of the
    // stage for each would repeat one answer (guarded, as conversions read
    // parameters from several threads).
    std::mutex _lastMutex;
    struct Read {
        int index;
        double time;
        DoubleTransform transform;
    };
    std::optional<Read> _last;
    std::once_flag _keysFound;
    std::vector<double> _keys;
};

}  // namespace KUtils

/*
 * Turns one prim into an instance of another by writing the stage's instancing tables directly.
 * One table maps each prototype path to the prim it shows, the other maps each instance to its
 * prototype, and an edit counter is raised after both are filled. The free function adds a null
 * check on the stage.
 */
#include "usd/testing.h"

PXR_NAMESPACE_OPEN_SCOPE

struct Usd_StageAccess {
    static UsdPrim MakeInstance(UsdStage& stage, const SdfPath& instance, const SdfPath& source) {
        const UsdPrim instancePrim = stage.GetPrimAtPath(instance);
        const UsdPrim sourcePrim = stage.GetPrimAtPath(source);
        // HasPrefix is also true for equal paths, so this refuses a prim as its own source as well
        // as nested pairs such as /A and /A/B.
        if (!instancePrim || !sourcePrim || instance.HasPrefix(source) || source.HasPrefix(instance) ||
            instancePrim.IsInstanceProxy() || sourcePrim.IsInstanceProxy()) {
            TF_CODING_ERROR("Cannot make <%s> an instance of <%s>", instance.GetText(), source.GetText());
            return UsdPrim();
        }
        instancePrim.SetInstanceable(true);
        SdfPath prototype;
        {
            std::lock_guard lock(stage._mutex);
            // Instances of the same source share one prototype; a new path is made only for a
            // source not seen before, starting at /__Prototype_1.
            for (const auto& [path, shown] : stage._prototypeSources)
                if (shown == source) prototype = path;
            if (prototype.IsEmpty()) {
                prototype = SdfPath("/__Prototype_" + std::to_string(stage._prototypeSources.size() + 1));
                stage._prototypeSources[prototype] = source;
            }
            stage._instances[instance] = prototype;
            stage._stageEdits.fetch_add(1, std::memory_order_acq_rel);
        }
        return stage.GetPrimAtPath(prototype);
    }
};

PXR_NAMESPACE_CLOSE_SCOPE

namespace pellorn::usd {

pxr::UsdPrim MakeNativeInstance(const pxr::UsdStageRefPtr& stage, const pxr::SdfPath& instance,
                                const pxr::SdfPath& source) {
    if (!stage) return pxr::UsdPrim();
    return pxr::Usd_StageAccess::MakeInstance(*stage, instance, source);
}

}  // namespace pellorn::usd

/*
 * Answers scene queries with neutral defaults, so a concrete delegate overrides only what its
 * scene has: empty topologies, descriptors and values, identity transforms, visible prims and the
 * geometry render tag. The transform and primvar sampling methods and GetIndexedPrimvar build on
 * the single-value getters, so overriding GetTransform, GetInstancerTransform or Get also changes
 * what they return. None of these queries changes the delegate's own state.
 */
#include "pxr/imaging/hd/sceneDelegate.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/imaging/hd/tokens.h"

#include <algorithm>

PXR_NAMESPACE_OPEN_SCOPE

HdDisplayStyle::HdDisplayStyle(int level, bool flatShading, bool displacement, bool selectionShowsThrough,
                               bool pointsShading, bool finalMaterial)
    : refineLevel(std::clamp(level, 0, 8)),
      flatShadingEnabled(flatShading),
      displacementEnabled(displacement),
      occludedSelectionShowsThrough(selectionShowsThrough),
      pointsShadingEnabled(pointsShading),
      materialIsFinal(finalMaterial) {
    // The stored level is already clamped when this test runs, so a bad level is reported and
    // still gives a usable style: 12 is stored as 8 and -3 as 0.
    if (level != refineLevel) TF_CODING_ERROR("Refine level %d is outside 0 to 8", level);
}

HdSceneDelegate::HdSceneDelegate(HdRenderIndex* parentIndex, const SdfPath& delegateID)
    : _index(parentIndex), _delegateID(delegateID) {}

HdSceneDelegate::~HdSceneDelegate() = default;

HdMeshTopology HdSceneDelegate::GetMeshTopology(const SdfPath&) { return {}; }
PxOsdSubdivTags HdSceneDelegate::GetSubdivTags(const SdfPath&) { return {}; }
HdDisplayStyle HdSceneDelegate::GetDisplayStyle(const SdfPath&) { return {}; }
HdBasisCurvesTopology HdSceneDelegate::GetBasisCurvesTopology(const SdfPath&) { return {}; }
// Identity leaves a prim where its points put it, which a zero matrix would not.
GfMatrix4d HdSceneDelegate::GetTransform(const SdfPath&) { return GfMatrix4d(1.0); }
bool HdSceneDelegate::GetVisible(const SdfPath&) { return true; }
bool HdSceneDelegate::GetDoubleSided(const SdfPath&) { return false; }
TfToken HdSceneDelegate::GetRenderTag(const SdfPath&) { return HdTokens->geometry; }
VtArray<TfToken> HdSceneDelegate::GetCategories(const SdfPath&) { return {}; }
VtValue HdSceneDelegate::Get(const SdfPath&, const TfToken&) { return {}; }

VtValue HdSceneDelegate::GetIndexedPrimvar(const SdfPath& id, const TfToken& key, VtIntArray* outIndices) {
    // Emptying the array keeps a caller that reuses it from applying old indices to the value from
    // Get, which comes without indices here.
    if (outIndices) *outIndices = VtIntArray();
    return Get(id, key);
}

HdPrimvarDescriptorVector HdSceneDelegate::GetPrimvarDescriptors(const SdfPath&, HdInterpolation) { return {}; }
SdfPath HdSceneDelegate::GetMaterialId(const SdfPath&) { return {}; }
HdVolumeFieldDescriptorVector HdSceneDelegate::GetVolumeFieldDescriptors(const SdfPath&) { return {}; }
VtValue HdSceneDelegate::GetMaterialResource(const SdfPath&) { return {}; }
VtValue HdSceneDelegate::GetLightParamValue(const SdfPath&, const TfToken&) { return {}; }
VtValue HdSceneDelegate::GetCameraParamValue(const SdfPath&, const TfToken&) { return {}; }

TfTokenVector HdSceneDelegate::GetTaskRenderTags(const SdfPath&) { return {}; }
// An empty path means no instancer. For an rprim, HdRprim::_UpdateInstancer then skips the
// instancer walk; for an instancer, it ends the climb through the parents.
SdfPath HdSceneDelegate::GetInstancerId(const SdfPath&) { return {}; }
SdfPathVector HdSceneDelegate::GetInstancerPrototypes(const SdfPath&) { return {}; }
VtIntArray HdSceneDelegate::GetInstanceIndices(const SdfPath&, const SdfPath&) { return {}; }
GfMatrix4d HdSceneDelegate::GetInstancerTransform(const SdfPath&) { return GfMatrix4d(1.0); }

HdExtComputationPrimvarDescriptorVector HdSceneDelegate::GetExtComputationPrimvarDescriptors(const SdfPath&,
                                                                                             HdInterpolation) {
    return {};
}
TfTokenVector HdSceneDelegate::GetExtComputationSceneInputNames(const SdfPath&) { return {}; }
HdExtComputationInputDescriptorVector HdSceneDelegate::GetExtComputationInputDescriptors(const SdfPath&) { return {}; }
HdExtComputationOutputDescriptorVector HdSceneDelegate::GetExtComputationOutputDescriptors(const SdfPath&) {
    return {};
}
std::size_t HdSceneDelegate::SampleExtComputationInput(const SdfPath&, const TfToken&, std::size_t, float*,
                                                       VtValue*) {
    // Zero samples means neither output was written, so the caller has nothing to read from them.
    return 0;
}
void HdSceneDelegate::InvokeExtComputation(const SdfPath&, HdExtComputationContext* context) {
    // A delegate that names computations but cannot run them fails every run.
    if (context) context->RaiseComputationError();
}

std::size_t HdSceneDelegate::SampleTransform(const SdfPath& id, std::size_t maxSampleCount, float* sampleTimes,
                                             GfMatrix4d* sampleValues) {
    // One sample at time 0 stands for a transform that does not vary. With room for 4 samples only
    // slot 0 is set. The result is 1 even when maxSampleCount is 0 and nothing was written, so it
    // is not the number of slots filled.
    if (maxSampleCount > 0) {
        sampleTimes[0] = 0.0f;
        sampleValues[0] = GetTransform(id);
    }
    return 1;
}

std::size_t HdSceneDelegate::SampleInstancerTransform(const SdfPath& instancerId, std::size_t maxSampleCount,
                                                      float* sampleTimes, GfMatrix4d* sampleValues) {
    // Follows the same rule as SampleTransform but reads GetInstancerTransform, since an
    // instancer's transform is a separate query from a prim's.
    if (maxSampleCount > 0) {
        sampleTimes[0] = 0.0f;
        sampleValues[0] = GetInstancerTransform(instancerId);
    }
    return 1;
}

std::size_t HdSceneDelegate::SamplePrimvar(const SdfPath& id, const TfToken& key, std::size_t maxSampleCount,
                                           float* sampleTimes, VtValue* sampleValues) {
    if (maxSampleCount > 0) {
        sampleTimes[0] = 0.0f;
        // An empty value from Get still counts as one sample, so the result does not show whether
        // the primvar exists.
        sampleValues[0] = Get(id, key);
    }
    return 1;
}

PXR_NAMESPACE_CLOSE_SCOPE

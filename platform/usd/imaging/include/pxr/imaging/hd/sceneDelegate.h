// What a render index asks of the scene it images. Every query has a base
// answer (nothing authored), so a delegate overrides only what it holds.
#pragma once

#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/tf/token.h"
#include "pxr/base/vt/types.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/basisCurvesTopology.h"
#include "pxr/imaging/hd/enums.h"
#include "pxr/imaging/hd/extComputationContext.h"
#include "pxr/imaging/hd/geomSubset.h"
#include "pxr/imaging/hd/timeSampleArray.h"
#include "pxr/imaging/pxOsd/subdivTags.h"
#include "pxr/usd/sdf/path.h"

#include <algorithm>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class HdRenderIndex;

struct HdPrimvarDescriptor {
    TfToken name;
    HdInterpolation interpolation = HdInterpolationConstant;
    TfToken role;
    bool indexed = false;

    bool operator==(const HdPrimvarDescriptor&) const = default;
};
using HdPrimvarDescriptorVector = std::vector<HdPrimvarDescriptor>;

// A primvar whose values are an output of a computation prim.
struct HdExtComputationPrimvarDescriptor : HdPrimvarDescriptor {
    SdfPath sourceComputationId;
    TfToken sourceComputationOutputName;

    bool operator==(const HdExtComputationPrimvarDescriptor&) const = default;
};
using HdExtComputationPrimvarDescriptorVector = std::vector<HdExtComputationPrimvarDescriptor>;

// A computation's input taken from an output of another computation.
struct HdExtComputationInputDescriptor {
    TfToken name;
    SdfPath sourceComputationId;
    TfToken sourceComputationOutputName;

    bool operator==(const HdExtComputationInputDescriptor&) const = default;
};
using HdExtComputationInputDescriptorVector = std::vector<HdExtComputationInputDescriptor>;

struct HdExtComputationOutputDescriptor {
    TfToken name;

    bool operator==(const HdExtComputationOutputDescriptor&) const = default;
};
using HdExtComputationOutputDescriptorVector = std::vector<HdExtComputationOutputDescriptor>;

// A polygon mesh's faces: vertex counts per face, the vertex indices of all
// faces in order, the faces left out as holes, and the subsets of faces
// that bind materials of their own.
struct HdMeshTopology {
    TfToken scheme;
    TfToken orientation;
    VtIntArray faceVertexCounts;
    VtIntArray faceVertexIndices;
    VtIntArray holeIndices;
    // Defaulted, so a topology listing only the fields before it stays complete.
    HdGeomSubsets geomSubsets{};

    bool operator==(const HdMeshTopology&) const = default;
};

// One field of a volume: its name on the volume, and the type and id of the
// field bprim that holds it.
struct HdVolumeFieldDescriptor {
    TfToken fieldName;
    TfToken fieldPrimType;
    SdfPath fieldId;

    bool operator==(const HdVolumeFieldDescriptor&) const = default;
};
using HdVolumeFieldDescriptorVector = std::vector<HdVolumeFieldDescriptor>;

// How a prim asks to be drawn: its subdivision refinement (0 to 8, 0 being
// the control cage), faceted shading, displacement, and whether its
// material is used as authored.
struct HD_API HdDisplayStyle {
    int refineLevel = 0;
    bool flatShadingEnabled = false;
    bool displacementEnabled = true;
    bool occludedSelectionShowsThrough = false;
    bool pointsShadingEnabled = false;
    bool materialIsFinal = false;

    HdDisplayStyle() = default;
    // A level outside 0 to 8 is a coding error and is clamped into it.
    explicit HdDisplayStyle(int level, bool flatShading = false, bool displacement = true,
                            bool selectionShowsThrough = false, bool pointsShading = false,
                            bool finalMaterial = false);

    bool operator==(const HdDisplayStyle&) const = default;
};

class HD_API HdSceneDelegate {
public:
    HdSceneDelegate(HdRenderIndex* parentIndex, const SdfPath& delegateID);
    virtual ~HdSceneDelegate();
    HdSceneDelegate(const HdSceneDelegate&) = delete;
    HdSceneDelegate& operator=(const HdSceneDelegate&) = delete;

    HdRenderIndex& GetRenderIndex() { return *_index; }
    const SdfPath& GetDelegateID() const { return _delegateID; }

    virtual HdMeshTopology GetMeshTopology(const SdfPath& id);
    virtual PxOsdSubdivTags GetSubdivTags(const SdfPath& id);
    virtual HdDisplayStyle GetDisplayStyle(const SdfPath& id);
    virtual HdBasisCurvesTopology GetBasisCurvesTopology(const SdfPath& id);
    virtual GfMatrix4d GetTransform(const SdfPath& id);
    virtual bool GetVisible(const SdfPath& id);
    virtual bool GetDoubleSided(const SdfPath& id);
    virtual TfToken GetRenderTag(const SdfPath& id);
    virtual VtArray<TfToken> GetCategories(const SdfPath& id);
    virtual VtValue Get(const SdfPath& id, const TfToken& key);
    // An indexed primvar's values with its indices; unindexed, no indices.
    virtual VtValue GetIndexedPrimvar(const SdfPath& id, const TfToken& key, VtIntArray* outIndices);
    virtual HdPrimvarDescriptorVector GetPrimvarDescriptors(const SdfPath& id, HdInterpolation interpolation);
    virtual SdfPath GetMaterialId(const SdfPath& rprimId);
    virtual HdVolumeFieldDescriptorVector GetVolumeFieldDescriptors(const SdfPath& volumeId);
    virtual VtValue GetMaterialResource(const SdfPath& materialId);
    virtual VtValue GetLightParamValue(const SdfPath& id, const TfToken& paramName);
    virtual VtValue GetCameraParamValue(const SdfPath& cameraId, const TfToken& paramName);
    // The render tags a task syncs prims of; none by default.
    virtual TfTokenVector GetTaskRenderTags(const SdfPath& taskId);

    virtual SdfPath GetInstancerId(const SdfPath& primId);
    virtual SdfPathVector GetInstancerPrototypes(const SdfPath& instancerId);
    virtual VtIntArray GetInstanceIndices(const SdfPath& instancerId, const SdfPath& prototypeId);
    virtual GfMatrix4d GetInstancerTransform(const SdfPath& instancerId);

    // Computations: the primvars a prim takes from computation outputs, and
    // for each computation its inputs from the scene (sampled like
    // primvars), its inputs from other computations, its outputs and its
    // kernel. The base holds no computation.
    virtual HdExtComputationPrimvarDescriptorVector GetExtComputationPrimvarDescriptors(const SdfPath& id,
                                                                                         HdInterpolation interpolation);
    virtual TfTokenVector GetExtComputationSceneInputNames(const SdfPath& computationId);
    virtual HdExtComputationInputDescriptorVector GetExtComputationInputDescriptors(const SdfPath& computationId);
    virtual HdExtComputationOutputDescriptorVector GetExtComputationOutputDescriptors(const SdfPath& computationId);
    virtual std::size_t SampleExtComputationInput(const SdfPath& computationId, const TfToken& input,
                                                  std::size_t maxSampleCount, float* sampleTimes,
                                                  VtValue* sampleValues);
    virtual void InvokeExtComputation(const SdfPath& computationId, HdExtComputationContext* context);

    // Sampling: fills at most `maxSampleCount` samples and answers how many
    // there are, which may be more. The base answers one sample at time 0.
    virtual std::size_t SampleTransform(const SdfPath& id, std::size_t maxSampleCount, float* sampleTimes,
                                        GfMatrix4d* sampleValues);
    virtual std::size_t SampleInstancerTransform(const SdfPath& instancerId, std::size_t maxSampleCount,
                                                 float* sampleTimes, GfMatrix4d* sampleValues);
    virtual std::size_t SamplePrimvar(const SdfPath& id, const TfToken& key, std::size_t maxSampleCount,
                                      float* sampleTimes, VtValue* sampleValues);

    // Fill a sample array; when more samples exist than it expects, it grows
    // and is filled again, so no sample is lost.
    template <unsigned int CAPACITY>
    void SampleTransform(const SdfPath& id, HdTimeSampleArray<GfMatrix4d, CAPACITY>* out) {
        _SampleAll(out, [&](std::size_t n, float* t, GfMatrix4d* v) { return SampleTransform(id, n, t, v); });
    }
    template <unsigned int CAPACITY>
    void SampleInstancerTransform(const SdfPath& instancerId, HdTimeSampleArray<GfMatrix4d, CAPACITY>* out) {
        _SampleAll(out, [&](std::size_t n, float* t, GfMatrix4d* v) {
            return SampleInstancerTransform(instancerId, n, t, v);
        });
    }
    template <unsigned int CAPACITY>
    void SamplePrimvar(const SdfPath& id, const TfToken& key, HdTimeSampleArray<VtValue, CAPACITY>* out) {
        _SampleAll(out, [&](std::size_t n, float* t, VtValue* v) { return SamplePrimvar(id, key, n, t, v); });
    }

private:
    template <class T, unsigned int CAPACITY, class Sampler>
    static void _SampleAll(HdTimeSampleArray<T, CAPACITY>* out, Sampler&& sample) {
        out->Resize(CAPACITY);
        const std::size_t authored = sample(CAPACITY, out->times.data(), out->values.data());
        if (authored > CAPACITY) {
            out->Resize(static_cast<unsigned int>(authored));
            out->Resize(static_cast<unsigned int>(sample(authored, out->times.data(), out->values.data())));
        } else {
            out->Resize(static_cast<unsigned int>(authored));
        }
    }

    HdRenderIndex* _index;
    SdfPath _delegateID;
};

PXR_NAMESPACE_CLOSE_SCOPE

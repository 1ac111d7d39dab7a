// The rprim of Hydra points prims: one shared particle system per distinct
// content, a node placing it with the prim's material and transform, and
// the prim's extra primvars as map channels. Also the sampler of float
// primvars the points and the curves read their widths with.
#pragma once

#include "hdKelo/prims/primvar_sampling.h"
#include "hdKelo/geometry/strand_prim.h"

#include "pxr/imaging/hd/points.h"
#include "pxr/imaging/hf/perfLog.h"
#include "pxr/imaging/hd/sceneDelegate.h"

#include <usdprovider/kelo_renderer.h>

#include <cstdint>
#include <vector>

// A renderer float list and the time it holds at.
struct FloatListSample {
    Kelo::KUtils::FloatRefList list;
    double time = 0.0;
};

// The particle samples of a points prim. Each list holds a zero leading
// element before the per-point values. The lists a sync did not re-sample
// keep what an earlier sync read.
struct HdKeloParticleData {
    std::vector<ListSample> positions;
    std::vector<ListSample> normals;
    std::vector<ListSample> velocities;
    // Radii, once a sync has halved the widths it read.
    std::vector<FloatListSample> widths;
};

// The array as a float list (one element longer with `leadingSlot`, that
// element 0); false for a value that is not a float array.
bool toFloatList(const PXR_NS::VtValue& value, Kelo::KUtils::FloatRefList& list, bool leadingSlot);

// The float-array primvar's samples, by the count rule of `samplePrimvar`;
// a value that is not a float array empties `samples`.
void sampleFloatPrimvar(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id, const PXR_NS::TfToken& name,
                        std::vector<FloatListSample>& samples, int count, bool leadingSlot);

// One untimed float list for one sample, one timed list per sample for
// several; empty lists are not written.
void setFloatListSamples(HdKeloExporterInterface& exporter, const Kelo::Plugin& plugin, const std::string& name,
                         const std::vector<FloatListSample>& samples);

// The renderer's particle render types; 10 is the prim's own "points with
// normals", written as points.
inline constexpr std::int32_t kHdKeloParticleSpheres = 7;
inline constexpr std::int32_t kHdKeloParticlePoints = 6;
inline constexpr std::int32_t kHdKeloParticlePointsWithNormals = 10;

class HdKeloPoints : public HdKeloStrandPrim<PXR_NS::HdPoints> {
public:
    HF_MALLOC_TAG_NEW("new HdKeloPoints");

    explicit HdKeloPoints(const PXR_NS::SdfPath& id);

    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam, PXR_NS::HdDirtyBits* dirtyBits,
              const PXR_NS::TfToken& reprToken) override;

protected:
    // Points keep no representation entries.
    void _InitRepr(const PXR_NS::TfToken&, PXR_NS::HdDirtyBits*) override {}

    void readRenderType(PXR_NS::HdSceneDelegate* delegate, bool& dataChanged);
    void sampleParticles(PXR_NS::HdSceneDelegate* delegate, const HdKeloExporter& exporter, PXR_NS::HdDirtyBits bits,
                         bool& dataChanged);
    // A prim of a foam material feeds its particles to one foam shader per
    // placement instead of a node. Plug-ins of placements gone are deleted.
    void exportFoam(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter);
    Kelo::Plugin createFoamPlugin(HdKeloExporter& exporter, const std::string& base, std::size_t index,
                                  const HdKeloMatrixSamples& transformSamples);
    // The key of the shared particle system: its data and what is written beside it.
    std::uint64_t particleKey(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter) const;

    // The render type last read; spheres until one is authored.
    std::int32_t renderType = kHdKeloParticleSpheres;
    // Whether the render type read by this sync asks for normals.
    bool withNormals = false;
    HdKeloParticleData particles;
};

// Instanced prototypes as GeomInstancer plug-ins: the delegate's Hydra
// instancer, and the export of the instancer chain above one instanced prim,
// one GeomInstancer per level or one for the whole flattened chain.
#pragma once

#include "hdKelo/exporter/instance_cache.h"
#include "hdKelo/exporter/node.h"
#include "hdKelo/obj_properties.h"

#include "pxr/imaging/hd/instancer.h"
#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

#include <set>
#include <string>

class HdKeloExporter;

class HdKeloInstancer final : public PXR_NS::HdInstancer {
public:
    HdKeloInstancer(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id) : HdInstancer(delegate, id) {}
    // Only Hydra's own bookkeeping: the prototypes export the instances.
    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam,
              PXR_NS::HdDirtyBits* dirtyBits) override;
};

// How an instancer chain exports: a GeomInstancer per level, one for the
// flattened chain, or as the prim's settings say.
enum class HdKeloInstanceHierarchy { Nested = 0, Flattened = 1, FromSettings = 2 };
// What the instanced prim is.
enum class HdKeloInstanceKind { Geometry = 0, Volume = 1, Light = 2 };

struct HdKeloInstanceRequest {
    PXR_NS::SdfPath instancerPath;
    // Transform samples wanted; 0 as authored.
    int motionSamples = 0;
    PXR_NS::SdfPath prototypePath;
    // The prim's renderer plug-in the instances place.
    Kelo::Plugin source;
    bool allowRayserver = false;
    HdKeloInstanceHierarchy hierarchy = HdKeloInstanceHierarchy::FromSettings;
    HdKeloInstanceKind kind = HdKeloInstanceKind::Geometry;
};

// The outermost GeomInstancer of the prim's instancer chain, or an empty
// reference when nothing was exported; `sampleCount` is raised to the most
// transform samples written.
Kelo::Plugin exportInstancedPrim(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate, HdKeloNode& node,
                                 const HdKeloObjProperties& settings, const HdKeloInstanceRequest& request,
                                 int& sampleCount);

// One level: the GeomInstancer `name` placing `source` by the record's
// instances; `namesBelow` are the primvars inner levels exported.
Kelo::Plugin exportGeomInstancer(HdKeloExporter& exporter, HdKeloNode& node, const std::string& name,
                                 const Kelo::Plugin& source, const HdKeloObjProperties& settings,
                                 const HdKeloInstanceCache& data, int& sampleCount,
                                 const std::set<PXR_NS::TfToken>& namesBelow, bool isOutermost, bool allowRayserver,
                                 HdKeloInstanceKind kind);

// Fills `out` (already of the matrices' size) with one 3x3 matrix and
// translation per instance, in parallel.
void instanceTransformsFromMatrices(const PXR_NS::VtArray<PXR_NS::GfMatrix4d>& matrices,
                                    Kelo::KUtils::TransformRefList& out);

// What a mesh exports in place of a plain node when it is a light, a
// clipper or the gizmo of an environment fog. The mesh sync calls these
// when the node of such a mesh changed, after it fetched the mesh's shared
// geometry.
#pragma once

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/exporter/node.h"
#include "hdKelo/obj_properties.h"
#include "hdKelo/prims/prim_export_settings.h"
#include "hdKelo/token_set.h"

#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/usd/sdf/path.h"

#include <cstddef>
#include <functional>
#include <string>

#define HD_KELO_MESH_LIGHT_TOKENS(X)                     \
    X(enabled, "kelo:LightMesh_enabled")                 \
    X(intensity, "kelo:LightMesh_intensity")             \
    X(tex, "kelo:LightMesh_tex")                         \
    X(namespacedEnabled, "kelo:LightMesh:enabled")       \
    X(namespacedIntensity, "kelo:LightMesh:intensity")   \
    X(namespacedTex, "kelo:LightMesh:tex")
HD_KELO_DECLARE_TOKEN_SET(HdKeloMeshLightTokens, HD_KELO_MESH_LIGHT_TOKENS)

#define HD_KELO_CLIPPER_TOKENS(X)                 \
    X(useMesh, "kelo:KeloClipper_use_mesh")       \
    X(objects, "kelo:KeloClipper_objects")
HD_KELO_DECLARE_TOKEN_SET(HdKeloClipperTokens, HD_KELO_CLIPPER_TOKENS)

// The mesh prim as these exports see it: its identity, material settings
// and object properties, how it is placed, and its node record, which they
// write.
struct HdKeloMeshKindPrim {
    const PXR_NS::SdfPath& id;
    const PXR_NS::SdfPath& instancerId;
    const std::string& pluginName;
    const HdKeloPrimExportSettings& settings;
    const HdKeloObjProperties& objectProperties;
    // -1 by itself, 1 the prototype of an instancer.
    int instancingState;
    int transformSampleCount;
    int instanceSampleCount;
    HdKeloNode& exportState;
};

// The text of a primvar's value at time 0 (an array gives its first
// element); false, `text` unchanged, for an absent or empty value or one
// that is no text.
bool readPrimvarString(const SampledValueMap& primvars, const PXR_NS::TfToken& name, std::string& text);

// The prim's "LightMesh" over its geometry, lit as its material or its
// "kelo:LightMesh_*" primvars say; its handle goes to `lightHandle`.
void exportMeshLight(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate, const HdKeloMeshKindPrim& prim);

// One "KeloClipper" per placement, optionally clipping by the mesh itself,
// with the nodes it leaves alone resolved when the frame is committed.
void exportClipper(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate, const HdKeloMeshKindPrim& prim);

// One "EnvFogMeshGizmo" per placement and the prim's own copy of its
// material's fog, which the scene's environment lists.
void exportEnvironmentGizmo(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate,
                            const HdKeloMeshKindPrim& prim);

// The name of placement `index`: `base` for the first, "base|index" after.
std::string placementName(const std::string& base, std::size_t index);

// Calls `make` for each placement of the prim (each instance of a
// prototype, else the prim itself) with its index and transform samples,
// and keeps what it returns in `prototypeExtraNodes`. Plug-ins of earlier
// placements that were not made again (instances that went) are deleted.
void exportPlacements(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate, const HdKeloMeshKindPrim& prim,
                      const std::function<Kelo::Plugin(std::size_t, const HdKeloMatrixSamples&)>& make);

/*
 * Turns USD prims into renderer plugins: a geometry plugin and a material are made for the prim,
 * then exportNode ties them together with a transform, an object ID and user attributes. Decals
 * skip that last step and stand as plugins of their own. Nodes and decals share one exporter table
 * keyed by prim path, and the object exports look there first, so a prim visited twice yields one
 * plugin. A failed creation is not stored, so a later visit tries again.
 */
#include "usdprovider/direct/object_nodes.h"

#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/plugin_type_ids.h"
#include "usdprovider/direct/mesh_params.h"
#include "usdprovider/direct/prim_transform_param.h"
#include "usdprovider/direct/strand_params.h"
#include "usdprovider/usd_params.h"

#include <kelo/parameter_list.h>
#include <kutils/params/def_list_params.h>
#include <kutils/params/def_params.h>
#include <kutils/reporting/progress_callback.h>

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec4f.h"
#include "pxr/base/tf/diagnostic.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usdImaging/usdImaging/adapterRegistry.h"

#include <algorithm>
#include <cmath>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {


// The value itself, or the first element of a non-empty array of it.
template <class T>
const T* firstOf(const VtValue& value) {
    if (value.IsHolding<T>()) return &value.UncheckedGet<T>();
    // An empty array ends in null just as an unsupported type does, so element 0 is read only when
    // it exists. The pointer reaches into value itself and holds only while value lives unchanged.
    if (value.IsHolding<VtArray<T>>() && !value.UncheckedGet<VtArray<T>>().empty())
        return &value.UncheckedGet<VtArray<T>>()[0];
    return nullptr;
}

// Tries the types in turn and lets the first that fits decide the format. A primvar named id
// holding the ints 7 and 8 gives "id=7;", since firstOf drops the rest. A type not listed gives an
// empty string, which adds nothing to the caller's text.
std::string entryOf(const char* name, const VtValue& value) {
    if (const int* i = firstOf<int>(value)) return formatText("%s=%d;", name, *i);
    if (const float* f = firstOf<float>(value)) return formatText("%s=%f;", name, static_cast<double>(*f));
    if (const GfVec3f* v = firstOf<GfVec3f>(value))
        return formatText("%s=%f,%f,%f;", name, double((*v)[0]), double((*v)[1]), double((*v)[2]));
    if (const GfVec4f* v = firstOf<GfVec4f>(value))
        return formatText("%s=%f,%f,%f,%f;", name, double((*v)[0]), double((*v)[1]), double((*v)[2]), double((*v)[3]));
    if (const std::string* s = firstOf<std::string>(value)) return formatText("%s=%s;", name, s->c_str());
    if (const TfToken* t = firstOf<TfToken>(value)) return formatText("%s=%s;", name, t->GetText());
    return {};
}

}  // namespace

// Joins the entries in the order GetPrimvars lists them, for example "id=7;label=box;". An empty
// result tells exportNode to leave the parameter off.
std::string buildUserAttributes(const UsdPrim& prim) {
    std::string text;
    for (const UsdGeomPrimvar& primvar : UsdGeomPrimvarsAPI(prim).GetPrimvars()) {
        const TfToken name = primvar.GetPrimvarName();
        // One string per object can only carry values that hold for the whole prim, hence constant
        // interpolation. Skipping names with a colon also keeps out kelo:ObjProperties_objectID,
        // which exportNode reads separately.
        if (primvar.GetInterpolation() != TfToken("constant") || name.GetString().find(':') != std::string::npos)
            continue;
        VtValue value;
        // Get without a time reads the default value, so a primvar with nothing but time samples
        // adds no entry.
        if (primvar.Get(&value)) text += entryOf(name.GetText(), value);
    }
    return text;
}

// Null means nothing is stored for this path, and the caller goes on to export. The table also
// holds decals, so the result need not be a node.
Plugin* DirectObjectNodes::cachedNode(const UsdPrim& prim) {
    KeloUsdPluginTable& cache = _exporter.cache(KeloUsdDirectExporter::nodeCache);
    const auto found = cache.find(prim.GetPath().GetText());
    return found != cache.end() ? found.value() : nullptr;
}

// Last step of the object exports. Geometry and material may be null and are attached as they are;
// only a node that cannot be created ends in null, and then nothing is cached.
Plugin* DirectObjectNodes::exportNode(const UsdPrim& prim, Plugin* geometry, Plugin* material) {
    Plugin* const node = _exporter.plugMan().createPluginById(kNodeId);
    if (!node) return nullptr;
    attachParameter(_exporter, node, std::make_unique<DefPluginParam>("geometry", geometry, nullptr, 0));
    attachParameter(_exporter, node, std::make_unique<DefPluginParam>("material", material, nullptr, 0));
    // With the stop flag set, the transform covers the prim up to its placing ancestor and not up
    // to the stage root. No parent transform is given, so whatever lies above that ancestor has to
    // be applied elsewhere.
    attachParameter(_exporter, node, std::make_unique<UsdPrimTransformParam>("transform", prim, true, nullptr));
    // An undefined primvar tests false, so prims without an ID get no parameter.
    if (const UsdGeomPrimvar objectId = UsdGeomPrimvarsAPI(prim).GetPrimvar(TfToken("kelo:ObjProperties_objectID")))
        attachParameter(_exporter, node, std::make_unique<UsdIntParam>("objectID", objectId.GetAttr()));
    if (const std::string text = buildUserAttributes(prim); !text.empty())
        attachParameter(_exporter, node, std::make_unique<DefStringParam>("user_attributes", text.c_str()));
    _exporter.addSceneNameWithPrefix(prim, node);
    namePluginAfterPrim(prim, *node, nullptr);
    _exporter.cache(KeloUsdDirectExporter::nodeCache).insert(prim.GetPath().GetText(), node);
    return node;
}

// The material comes first because exportMeshParams takes it as input. The flag is narrowed to
// eight bits on the way, so values above 255 would lose their upper part.
Plugin* DirectObjectNodes::exportMeshObject(const UsdPrim& prim, double time, int prototypeFlag) {
    if (Plugin* node = cachedNode(prim)) return node;
    Plugin* const material = _materials.exportPrimMaterial(prim, time);
    Plugin* geometry = exportMeshParams(_exporter, prim, time, material, static_cast<std::uint8_t>(prototypeFlag));
    // Displacement returns the plugin to use from here on, which replaces the plain mesh as the
    // node's geometry. Without a mesh there is nothing to displace.
    if (geometry) geometry = _materials.exportDisplacement(geometry, prim, time);
    return exportNode(prim, geometry, material);
}

Plugin* DirectObjectNodes::exportImplicitSurface(const UsdPrim& prim, double time) {
    if (Plugin* node = cachedNode(prim)) return node;
    // C++ leaves the order of these two argument calls open, so mesh and material must not depend
    // on each other being made first.
    return exportNode(prim, exportImplicitSurfaceMesh(prim, time), _materials.exportPrimMaterial(prim, time));
}

Plugin* DirectObjectNodes::exportImplicitSurfaceMesh(const UsdPrim& prim, double time) {
    // The surface as Hydra images it: the imaging adapter of its type gives
    // the mesh of its sizes and axis at the time.
    const UsdImagingPrimAdapterSharedPtr adapter =
        UsdImagingAdapterRegistry::GetInstance().ConstructAdapter(prim.GetTypeName());
    if (!adapter) return nullptr;
    // NaN stands for "no time" and is mapped to the default time code explicitly.
    const UsdTimeCode at = std::isnan(time) ? UsdTimeCode::Default() : UsdTimeCode(time);
    const VtValue topology = adapter->GetTopology(prim, prim.GetPath(), at);
    const VtValue points = adapter->Get(prim, prim.GetPath(), HdTokens->points, at, nullptr);
    // Both types must be checked before the unchecked reads below; any other content gives up
    // before a plugin is created.
    if (!topology.IsHolding<HdMeshTopology>() || !points.IsHolding<VtVec3fArray>()) return nullptr;
    const HdMeshTopology& faces = topology.UncheckedGet<HdMeshTopology>();
    const VtVec3fArray& corners = points.UncheckedGet<VtVec3fArray>();
    Plugin* const mesh = _exporter.plugMan().createPluginById(kGeomStaticMeshId);
    if (!mesh) return nullptr;
    auto vertices = std::make_unique<DefVectorListParam>("vertices", 0);
    for (const GfVec3f& p : corners) vertices->setVector(Vector{p[0], p[1], p[2]}, -1, 0.0);
    // Each polygon a fan of triangles about its first corner.
    auto triangles = std::make_unique<DefIntListParam>("faces", 0);
    // Position in faceVertexIndices where the current polygon starts; it advances by each
    // polygon's count.
    std::size_t first = 0;
    const std::size_t listed = faces.faceVertexIndices.size();
    for (const int count : faces.faceVertexCounts) {
        // Counts that ask for more indices than are listed end the loop, keeping the triangles
        // made so far. A negative count is taken as zero, so the sum cannot wrap around.
        if (first + static_cast<std::size_t>(std::max(count, 0)) > listed) break;
        // A quad starting at 8 gives positions 8, 9, 10 for k = 2 and 8, 10, 11 for k = 3.
        // Polygons with fewer than three corners give no triangle but still move the start along.
        for (int k = 2; k < count; ++k)
            for (const std::size_t corner : {first, first + static_cast<std::size_t>(k) - 1, first + static_cast<std::size_t>(k)})
                triangles->setInt(faces.faceVertexIndices[corner], -1, 0.0);
        first += static_cast<std::size_t>(std::max(count, 0));
    }
    attachParameter(_exporter, mesh, std::move(vertices));
    attachParameter(_exporter, mesh, std::move(triangles));
    namePluginAfterPrim(prim, *mesh, "|mesh");
    return mesh;
}

// The time is unused. The plugin is cached by prim path in the geometry table, apart from the node
// table, so direct calls and those through exportMeshFileObject share one plugin.
Plugin* exportMeshFileParams(KeloUsdDirectExporter& exporter, const UsdPrim& prim, double) {
    const std::string key = prim.GetPath().GetString();
    KeloUsdPluginTable& geometry = exporter.cache(KeloUsdDirectExporter::geometryCache);
    if (const auto found = geometry.find(key.c_str()); found != geometry.end()) return found.value();
    Plugin* const meshFile = exporter.plugMan().createPluginById(kGeomMeshFileId);
    if (!meshFile) return nullptr;
    namePluginAfterPrim(prim, *meshFile, "|meshFile");
    importAttributesByBaseName(exporter, prim, meshFile);
    geometry.insert(key.c_str(), meshFile);
    return meshFile;
}

Plugin* DirectObjectNodes::exportCurvesObject(const UsdPrim& prim, double time) {
    if (Plugin* node = cachedNode(prim)) return node;
    Plugin* const geometry = exportCurvesParams(_exporter, prim, time);
    return exportNode(prim, geometry, _materials.exportPrimMaterial(prim, time));
}

Plugin* DirectObjectNodes::exportPointsObject(const UsdPrim& prim, double time) {
    if (Plugin* node = cachedNode(prim)) return node;
    Plugin* mapChannels = nullptr;
    Plugin* const geometry = exportPointsParams(_exporter, prim, mapChannels, time);
    Plugin* const node = exportNode(prim, geometry, _materials.exportPrimMaterial(prim, time));
    // exportPointsParams hands back the map channels through its reference argument, and they
    // belong on the node, not on the geometry. The node is already cached by now, but the table
    // holds this same plugin, so later lookups see the parameter too.
    if (node) attachParameter(_exporter, node, std::make_unique<DefPluginParam>("map_channels", mapChannels, nullptr, 0));
    return node;
}

Plugin* DirectObjectNodes::exportMeshFileObject(const UsdPrim& prim, double time) {
    if (Plugin* node = cachedNode(prim)) return node;
    Plugin* const geometry = exportMeshFileParams(_exporter, prim, time);
    return exportNode(prim, geometry, _materials.exportPrimMaterial(prim, time));
}

Plugin* DirectObjectNodes::exportDecal(const UsdPrim& prim, double time) {
    if (Plugin* decal = cachedNode(prim)) return decal;
    // Nothing here uses the returned settings plugin; the call matters only for what it creates in
    // the plugin manager.
    _exporter.plugMan().createPluginById(kSettingsDecalId);
    Plugin* const decal = _exporter.plugMan().createPluginById(kKeloDecalId);
    // Parameters are set through the Kelo interface, so a plugin without one is given up before
    // any import and stays uncached.
    if (!decal || !getKeloPluginInterface(decal)) return nullptr;
    importAttributesByBaseName(_exporter, prim, decal);
    attachParameter(_exporter, decal, std::make_unique<DefPluginParam>("material", _materials.exportPrimMaterial(prim, time),
                                                              nullptr, 0));
    // Stored here by hand because decals do not pass through exportNode, which does this for the
    // other objects.
    _exporter.cache(KeloUsdDirectExporter::nodeCache).insert(prim.GetPath().GetText(), decal);
    return decal;
}

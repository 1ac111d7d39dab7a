/*
 * Builds the static mesh plugin of a USD mesh and the lists it draws from. exportMeshParams
 * creates the plugin once per prim path and attaches parameters that share one MeshParamsGetter.
 * The getter's update reads the stage at a time, triangulates the faces into a Triangulation and
 * hands that to the steps for normals, map channels and material ids, which all rely on its order
 * of kept triangles. Subdivision settings and creases are read at export instead and attached as
 * plain values. The channel order set by mapChannelPrimvars is shared with the material code and
 * must stay the same for both.
 */
#include "usdprovider/direct/mesh_params.h"

#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/plugin_type_ids.h"

#include "hdKelo/converters.h"
#include "hdKelo/crease_lists.h"
#include "hdKelo/geometry/mesh_data.h"
#include "hdKelo/geometry/refine_level.h"

#include <kelo/parameter_list.h>
#include <kutils/params/def_list_params.h>
#include <kutils/params/def_params.h>
#include <kutils/plugin_api/plugin_desc.h>

#include "pxr/base/vt/dictionary.h"
#include "pxr/imaging/hd/meshUtil.h"
#include "pxr/imaging/hd/smoothNormals.h"
#include "pxr/imaging/hd/vertexAdjacency.h"
#include "pxr/imaging/hd/vtBufferSource.h"
#include "pxr/usd/sdf/valueTypeName.h"
#include "pxr/usd/usdGeom/primvarsAPI.h"
#include "pxr/usd/usdRender/settings.h"
#include "pxr/usd/usdSkel/skinning.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

namespace {

// Gives 0, 1, 2 and so on up to count - 1: the index list for values stored one per triangle
// corner, where corner i uses value i. A count of 0 gives an empty list.
SharedArray<int> countingList(int32_t count) {
    SharedArray<int> list;
    list.allocate(count);
    std::iota(list.begin(), list.end(), 0);
    return list;
}

}  // namespace

// Stage data is outside input: a face whose vertices run past the index list
// or name a point that does not exist gives no triangles.
struct MeshParamsGetter::Triangulation {
    // `util` keeps a pointer to this member. The topology has to be filled before `util` is made,
    // and the struct must stay where it is afterwards, since a moved one would have its `util`
    // pointing at the old place.
    HdMeshTopology topology;
    std::unique_ptr<HdMeshUtil> util;
    // Counts all faces of the stage's mesh, unusable ones included, because face numbers and
    // per-face values refer to that numbering.
    std::size_t faceCount = 0;
    std::size_t pointCount = 0;
    // Per triangle as triangulated: whether it is kept.
    std::vector<bool> kept;
    // Per kept triangle: its face.
    std::vector<int> faceOfTriangle;
    // Three point indices per kept triangle, so its size is 3 * faceOfTriangle.size().
    std::vector<int> triangleIndices;
    // The faces whose vertices all name existing points.
    HdMeshTopology usableTopology;

    // Values per triangle corner, in triangle order, for the kept triangles;
    // none when there are fewer values than face vertices.
    template <class T>
    VtArray<T> faceVarying(const VtArray<T>& values) const {
        // The triangulation reads one value for each entry of faceVertexIndices, so a shorter
        // array must be stopped here.
        if (values.size() < topology.faceVertexIndices.size()) return {};
        const HdVtBufferSource buffer(TfToken("faceVarying"), VtValue(values));
        VtValue triangulated;
        // A value type that Hydra cannot describe, a failed triangulation or an unexpected result
        // type all end in an empty array, which callers take as "no values".
        if (buffer.GetTupleType().type == HdTypeInvalid ||
            !util->ComputeTriangulatedFaceVaryingPrimvar(buffer.GetData(), static_cast<int>(buffer.GetNumElements()),
                                                         buffer.GetTupleType().type, &triangulated) ||
            !triangulated.IsHolding<VtArray<T>>())
            return {};
        const VtArray<T>& all = triangulated.UncheckedGet<VtArray<T>>();
        VtArray<T> out;
        // Triangle t owns the values 3t to 3t + 2, in the order ComputeTriangleIndices gives the
        // triangles. With kept = {true, false, true} the values 0, 1, 2, 6, 7, 8 remain, which
        // matches the kept triangles one by one.
        for (std::size_t t = 0; t < kept.size() && 3 * t + 2 < all.size(); ++t)
            if (kept[t])
                for (std::size_t k = 0; k < 3; ++k) out.push_back(all[3 * t + k]);
        return out;
    }
};

// Fills the getter's lists for one time. The order matters: the points come first because faces
// are checked against their number, and normals, channels and material ids need the finished list
// of kept triangles.
void MeshParamsGetter::update(double time) {
    const UsdGeomMesh mesh(prim());
    const UsdTimeCode at(time);
    VtArray<GfVec3f> points = sampledArray<GfVec3f>(mesh.GetPointsAttr(), at);
    // A skinned mesh stands posed by its skeleton's animation (blend shapes
    // first), as Hydra draws it; where the skinning does not fit, it keeps
    // its own points with the skinning's warning.
    if (VtVec3fArray posed; _skinning && _skinning.ComputeSkinnedPoints(at, &posed) && posed.size() == points.size())
        points = std::move(posed);
    vertices.allocate(static_cast<int32_t>(points.size()));
    for (int32_t i = 0; i < vertices.count(); ++i) {
        const GfVec3f& p = points[static_cast<std::size_t>(i)];
        vertices[i] = {p[0], p[1], p[2]};
    }

    Triangulation tri;
    tri.pointCount = points.size();
    TfToken orientation;
    if (mesh.GetOrientationAttr().IsValid()) mesh.GetOrientationAttr().Get(&orientation);
    // The scheme and the hole list are left empty: this is the coarse mesh, and refinement is
    // asked for through the osd_ parameters of the plugin.
    tri.topology = {TfToken(), orientation, sampledArray<int>(mesh.GetFaceVertexCountsAttr(), at),
                    sampledArray<int>(mesh.GetFaceVertexIndicesAttr(), at), VtIntArray()};
    tri.faceCount = tri.topology.faceVertexCounts.size();
    tri.util = std::make_unique<HdMeshUtil>(&tri.topology, prim().GetPath());

    // Starts as false for each face, so those never reached by the loop below count as unusable.
    std::vector<bool> usableFace(tri.faceCount, false);
    const VtIntArray& indices = tri.topology.faceVertexIndices;
    std::size_t base = 0;
    for (std::size_t face = 0; face < tri.faceCount; ++face) {
        const int n = tri.topology.faceVertexCounts[face];
        // The start of a face is the sum of the counts before it, so after a bad count no later
        // face can be located and the loop ends. With counts {4, 3} and 6 indices, face 0 takes
        // indices 0 to 3, face 1 would need 4 + 3 = 7, and it stays unusable.
        if (n < 0 || base + static_cast<std::size_t>(n) > indices.size()) break;
        bool usable = true;
        for (std::size_t k = base; usable && k < base + static_cast<std::size_t>(n); ++k)
            usable = indices[k] >= 0 && static_cast<std::size_t>(indices[k]) < tri.pointCount;
        usableFace[face] = usable;
        // Packs the usable faces without gaps, so face numbers here differ from those of
        // `topology`. It suits the adjacency table, which needs only points, and not per-face
        // lookups.
        if (usable) {
            tri.usableTopology.faceVertexCounts.push_back(n);
            for (std::size_t k = base; k < base + static_cast<std::size_t>(n); ++k)
                tri.usableTopology.faceVertexIndices.push_back(indices[k]);
        }
        // Advances past unusable faces as well, or the next face would start at the wrong index.
        base += static_cast<std::size_t>(n);
    }
    tri.usableTopology.orientation = tri.topology.orientation;

    VtArray<GfVec3i> triangles;
    VtIntArray primitiveParams;
    // Each triangle comes with a coded parameter that holds the face it was cut from and which of
    // its edges belong to that face's outline.
    tri.util->ComputeTriangleIndices(&triangles, &primitiveParams);
    tri.kept.assign(triangles.size(), false);
    std::vector<int> edgeWords;
    for (std::size_t t = 0; t < triangles.size() && t < primitiveParams.size(); ++t) {
        const int face = HdMeshUtil::DecodeFaceIndexFromCoarseFaceParam(primitiveParams[t]);
        // The range is tested before usableFace is indexed. A skipped triangle stays false in
        // `kept`, so faceVarying drops its corners too.
        if (face < 0 || static_cast<std::size_t>(face) >= tri.faceCount || !usableFace[static_cast<std::size_t>(face)])
            continue;
        tri.kept[t] = true;
        // Taken before the triangle is added below, so this is the triangle's own position among
        // the kept ones.
        const std::size_t kept = tri.faceOfTriangle.size();
        // Ten triangles share one word, three bits each. Kept triangle 12 goes into word 1,
        // shifted by 3 * 2 = 6 bits. A new word has to be pushed before back() is used, which
        // position 0 ensures for the first one.
        if (kept % 10 == 0) edgeWords.push_back(0);
        edgeWords.back() |= triangleEdgeVisibility(HdMeshUtil::DecodeEdgeFlagFromCoarseFaceParam(primitiveParams[t]))
                            << (3 * (kept % 10));
        tri.faceOfTriangle.push_back(face);
        for (int k = 0; k < 3; ++k) tri.triangleIndices.push_back(triangles[t][k]);
    }
    faces = sharedListOf(tri.triangleIndices);
    edgeVisibility = sharedListOf(edgeWords);

    readNormals(tri, points, time);

    // collectMapChannels appends, so without this a second update would double the channels and
    // shift their numbers.
    _mapChannels.clear();
    collectMapChannels(tri, time);
    mapChannelNames.allocate(static_cast<int32_t>(_mapChannels.size()));
    for (int32_t i = 0; i < mapChannelNames.count(); ++i) mapChannelNames[i] = _mapChannels[static_cast<std::size_t>(i)].name;

    // Uses faceOfTriangle alone, so each id lines up with a triangle in `faces`.
    readFaceMaterialIds(tri);
}

// Takes authored normals where they fit and computes smooth ones otherwise. A "normals" primvar
// wins over the mesh's normals attribute.
void MeshParamsGetter::readNormals(const Triangulation& tri, const VtArray<GfVec3f>& points, double time) {
    const UsdGeomMesh mesh(prim());
    const UsdGeomPrimvar primvar = UsdGeomPrimvarsAPI(prim()).GetPrimvar(TfToken("normals"));
    const bool fromPrimvar = static_cast<bool>(primvar);
    const UsdAttribute source = fromPrimvar ? primvar.GetAttr() : mesh.GetNormalsAttr();
    if (!source.IsValid()) return;

    VtValue value;
    // Flattening expands an indexed primvar to one value per element. The plain read after it
    // serves the normals attribute, and a primvar that could not be flattened.
    bool read = fromPrimvar && primvar.ComputeFlattened(&value, UsdTimeCode(time));
    if (!read) read = source.Get(&value, UsdTimeCode(time));
    VtArray<GfVec3f> found;
    bool perTriangleCorner = false;
    if (read) {
        const TfToken interpolation = fromPrimvar ? primvar.GetInterpolation() : mesh.GetNormalsInterpolation();
        // Normals of another value type leave this empty, which leads to the computed ones below.
        VtArray<GfVec3f> values = value.IsHolding<VtArray<GfVec3f>>() ? value.UncheckedGet<VtArray<GfVec3f>>()
                                                                         : VtArray<GfVec3f>();
        // A skinned mesh's authored normals turn with its points.
        if (VtVec3fArray posed; _skinning && _skinning.ComputeSkinnedNormals(UsdTimeCode(time), &posed) &&
                                posed.size() == values.size())
            values = std::move(posed);
        // Per-point normals must cover every point the triangles name.
        if (interpolation == TfToken("vertex") && values.size() >= tri.pointCount) {
            // Interpolations other than vertex and faceVarying match neither branch, so `found`
            // stays empty and smooth normals are computed.
            found = values;
        } else if (interpolation == TfToken("faceVarying")) {
            found = tri.faceVarying(values);
            perTriangleCorner = true;
        }
    }
    if (found.empty()) {
        // Over the usable faces only: the table is sized by the largest
        // point index it meets, which a file may set to anything.
        Hd_VertexAdjacency adjacency;
        adjacency.BuildAdjacencyTable(&tri.usableTopology);
        found = Hd_SmoothNormals::ComputeSmoothNormals(&adjacency, static_cast<int>(points.size()), points.data());
        // The flag may have been set by face-varying normals that turned out empty. Computed
        // normals are per point, so it has to be cleared for the index list below.
        perTriangleCorner = false;
    }
    if (found.empty()) return;
    normals.allocate(static_cast<int32_t>(found.size()));
    for (int32_t i = 0; i < normals.count(); ++i) {
        const GfVec3f& n = found[static_cast<std::size_t>(i)];
        normals[i] = {n[0], n[1], n[2]};
    }
    // Per-corner normals are already in triangle order, so two triangles get the indices 0 to 5.
    // Per-point normals are found by the same point indices as the vertices.
    faceNormals = perTriangleCorner ? countingList(normals.count()) : sharedListOf(tri.triangleIndices);
}

void MeshParamsGetter::collectMapChannels(const Triangulation& tri, double time) {
    for (const UsdGeomPrimvar& primvar : mapChannelPrimvars(prim())) {
        const TfToken interpolation = primvar.GetInterpolation();
        VtValue value;
        primvar.ComputeFlattened(&value, UsdTimeCode(time));

        // The channel is added before its value is looked at, and it stays even if no data can be
        // read. Dropping it would shift the later channels away from the positions that
        // mapChannelOf returns. The reference holds until the next emplace_back.
        UsdMapChannel& channel = _mapChannels.emplace_back();
        // The size already includes this channel: the first one gets 1 - 1 = 0, or 1 when the
        // material counts channels from one.
        channel.index = static_cast<int>(_mapChannels.size()) - (_oneBasedChannels ? 0 : 1);
        // A name stored in the "Maya" custom data, as token or string, replaces the primvar's own
        // name.
        const VtValue maya = primvar.GetAttr().GetCustomDataByKey(TfToken("Maya"));
        const VtDictionary* dictionary = maya.IsHolding<VtDictionary>() ? &maya.UncheckedGet<VtDictionary>() : nullptr;
        const auto entry = dictionary ? dictionary->find("name") : VtDictionary::const_iterator();
        if (dictionary && entry != dictionary->end() && entry->second.IsHolding<TfToken>())
            channel.name = CharString(entry->second.UncheckedGet<TfToken>().GetText());
        else if (dictionary && entry != dictionary->end() && entry->second.IsHolding<std::string>())
            channel.name = CharString(entry->second.UncheckedGet<std::string>().c_str());
        else
            channel.name = CharString(primvar.GetPrimvarName().GetText());

        // A mesh's varying values are its points' own, as vertex ones are.
        if (interpolation == TfToken("vertex") || interpolation == TfToken("varying")) {
            primvarToVectorList(value, channel.vertices);
            channel.faces = sharedListOf(tri.triangleIndices);
        } else if (interpolation == TfToken("faceVarying")) {
            // faceVarying is a template over the element type, so each supported type needs its
            // own branch. For other types the vertices stay empty, and so does the counting list
            // made from them.
            if (value.IsHolding<VtArray<GfVec2f>>())
                primvarToVectorList(VtValue(tri.faceVarying(value.UncheckedGet<VtArray<GfVec2f>>())), channel.vertices);
            else if (value.IsHolding<VtArray<GfVec3f>>())
                primvarToVectorList(VtValue(tri.faceVarying(value.UncheckedGet<VtArray<GfVec3f>>())), channel.vertices);
            else if (value.IsHolding<VtArray<float>>())
                primvarToVectorList(VtValue(tri.faceVarying(value.UncheckedGet<VtArray<float>>())), channel.vertices);
            else if (value.IsHolding<VtArray<int>>()) {
                // Integers triangulate as the numbers they are.
                const VtArray<int>& integers = value.UncheckedGet<VtArray<int>>();
                primvarToVectorList(VtValue(tri.faceVarying(VtArray<float>(integers.begin(), integers.end()))),
                                    channel.vertices);
            }
            // Has to follow the branches above, since it counts the vertices they wrote.
            channel.faces = countingList(channel.vertices.count());
        } else if (interpolation == TfToken("uniform") && value.GetArraySize() == tri.faceCount) {
            // The vertices hold one value per face of the stage's mesh, and all three corners of a
            // triangle point to its face. A quad that is face 0 gives two triangles and the
            // indices 0, 0, 0, 0, 0, 0. If the count does not match the faces, the channel stays
            // empty.
            primvarToVectorList(value, channel.vertices);
            std::vector<int> perCorner;
            perCorner.reserve(3 * tri.faceOfTriangle.size());
            for (const int face : tri.faceOfTriangle) perCorner.insert(perCorner.end(), 3, face);
            channel.faces = sharedListOf(perCorner);
        }
    }
}

// Defines the channel numbering for both the mesh lists and the materials that read them. A
// primvar "st" of texture coordinate role, a colour "displayColor" and a float "weight" get
// positions 0, 1 and 2, whatever order the prim lists them in.
std::vector<UsdGeomPrimvar> mapChannelPrimvars(const UsdPrim& prim) {
    // Texture coordinates first, then pairs without a role (the coordinates
    // many exporters write as plain float2[]), colours, and the rest: the
    // first channel is the one whose density picks the textures' mip levels.
    const auto rank = [](const SdfValueTypeName& type) {
        if (type.GetRole() == SdfValueRoleNames->TextureCoordinate) return 0;
        if (type == SdfValueTypeNames->Float2Array || type == SdfValueTypeNames->Half2Array ||
            type == SdfValueTypeNames->Double2Array)
            return 1;
        return type.GetRole() == SdfValueRoleNames->Color ? 2 : 3;
    };
    std::vector<UsdGeomPrimvar> ordered;
    // Constant primvars get no channel; the material export reads them as plain values.
    for (const UsdGeomPrimvar& primvar : UsdGeomPrimvarsAPI(prim).GetPrimvars())
        if (primvar.GetInterpolation() != TfToken("constant")) ordered.push_back(primvar);
    // A stable sort keeps the order of GetPrimvars within a rank, so two primvars of equal rank do
    // not trade channels between calls.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const UsdGeomPrimvar& a, const UsdGeomPrimvar& b) {
        return rank(a.GetTypeName()) < rank(b.GetTypeName());
    });
    return ordered;
}

void MeshParamsGetter::readFaceMaterialIds(const Triangulation& tri) {
    const MaterialSubsetIds subsets = materialSubsetIds(prim());
    if (subsets.subsets.empty()) {
        // The -1 marks a prim without a material id; faceMtlIds is then left alone. Otherwise all
        // kept triangles get the same id.
        const int id = primMaterialId(prim(), -1);
        if (id < 0) return;
        faceMtlIds = sharedListOf(std::vector<int>(tri.faceOfTriangle.size(), id));
        return;
    }
    // Faces outside every subset keep the mesh's own material.
    std::vector<int> perFace(tri.faceCount, subsets.outside);
    for (std::size_t i = 0; i < subsets.subsets.size(); ++i) {
        // A later subset overwrites an earlier one; indices of no face are skipped.
        for (const int face : sampledArray<int>(UsdGeomSubset(subsets.subsets[i]).GetIndicesAttr(), UsdTimeCode::Default()))
            if (face >= 0 && static_cast<std::size_t>(face) < perFace.size())
                perFace[static_cast<std::size_t>(face)] = subsets.ids[i];
    }
    std::vector<int> perTriangle;
    perTriangle.reserve(tri.faceOfTriangle.size());
    // The index needs no check, because update stores just face numbers below faceCount.
    for (const int face : tri.faceOfTriangle) perTriangle.push_back(perFace[static_cast<std::size_t>(face)]);
    faceMtlIds = sharedListOf(perTriangle);
}

}  // namespace KUtils

using namespace KUtils;

namespace {

// An attribute's default value as an int, the way render settings convert.
std::optional<int> intValueOf(const UsdAttribute& attribute) {
    VtValue value;
    int converted = 0;
    // Nothing is returned for a missing attribute, one without a value, or a value that does not
    // convert, so callers can tell these from an authored 0.
    if (!attribute || !attribute.Get(&value, UsdTimeCode::Default()) ||
        !vtValueToInt(value, converted, 0, HdKelo::kConvertAny))
        return std::nullopt;
    return converted;
}

// The refine level, as the Hydra path takes it: the mesh's own object
// property, else the stage's default (its render settings', those its
// metadata names, else "/keloSettings"; else 2) as far as the mesh's
// density asks for it.
int meshRefineLevel(const UsdPrim& prim) {
    static const TfToken ownLevel("kelo:GeomStaticMesh_osd_subdiv_level");
    static const TfToken settingsLevel("kelo:geom:subdivision_scheme_subdiv_level");
    // A level on the mesh itself is final: it is returned before the stage's settings and the
    // density are looked at.
    if (const std::optional<int> level = intValueOf(UsdGeomPrimvarsAPI(prim).GetPrimvar(ownLevel).GetAttr()))
        return *level;
    const UsdStagePtr stage = prim.GetStage();
    UsdRenderSettings settings = UsdRenderSettings::GetStageRenderSettings(stage);
    if (!settings) settings = UsdRenderSettings(stage->GetPrimAtPath(SdfPath("/keloSettings")));
    // Stays 2 when there are no settings, or when they hold no usable level.
    int level = 2;
    if (settings)
        if (const std::optional<int> authored = intValueOf(settings.GetPrim().GetAttribute(settingsLevel)))
            level = *authored;
    VtIntArray counts;
    UsdGeomMesh(prim).GetFaceVertexCountsAttr().Get(&counts);
    std::size_t triangles = 0;
    // A face of n vertices fans into n - 2 triangles, so counts {4, 3, 2} add 2 + 1 + 0 = 3. The
    // test keeps small or negative counts from wrapping around in the unsigned sum.
    for (const int count : counts) triangles += count > 2 ? static_cast<std::size_t>(count - 2) : 0;
    return HdKelo::defaultRefineLevel(triangles, level);
}

}  // namespace

// Translates the mesh's USD subdivision attributes into the numbers that exportMeshParams passes
// to the osd_ parameters.
MeshSubdivision meshSubdivision(const UsdPrim& prim) {
    const UsdGeomMesh mesh(prim);
    // Uniform attributes: their default values, with the schema's fallbacks.
    TfToken scheme("catmullClark");
    if (const UsdAttribute attribute = mesh.GetSubdivisionSchemeAttr(); attribute.IsValid()) attribute.Get(&scheme);
    TfToken boundary("edgeAndCorner");
    if (const UsdAttribute attribute = mesh.GetInterpolateBoundaryAttr(); attribute.IsValid()) attribute.Get(&boundary);
    MeshSubdivision subdivision;
    // Other schemes, such as "none" and "bilinear", leave the mesh unrefined. Type 1 is used for
    // "loop" and 0 for the rest.
    subdivision.refined = scheme == TfToken("catmullClark") || scheme == TfToken("loop");
    subdivision.type = scheme == TfToken("loop") ? 1 : 0;
    // "edgeAndCorner" gives 1, "none" gives 2 and any other rule, such as "edgeOnly", gives 0.
    subdivision.preserveGeometryBorders =
        boundary == TfToken("edgeAndCorner") ? 1 : boundary == TfToken("none") ? 2 : 0;
    // Worked out for refined meshes alone, since it reads the stage's settings and all the face
    // counts.
    if (subdivision.refined) subdivision.level = meshRefineLevel(prim);
    return subdivision;
}

namespace {

// An array attribute of the mesh at `time`, empty when it has none.
template <class Array>
Array meshCreaseArray(const UsdPrim& prim, const char* name, double time) {
    Array value;
    if (const UsdAttribute attribute = prim.GetAttribute(TfToken(name))) attribute.Get(&value, UsdTimeCode(time));
    return value;
}

// `Param` is the list parameter type to create and `Element` the type of its values. The count is
// set first, then each value is written at its own position.
template <class Param, class Element>
std::unique_ptr<KeloPluginParameter> creaseListParam(const char* name, const std::vector<Element>& values) {
    auto param = std::make_unique<Param>(name, 0);
    param->setCount(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) param->setAt(values[i], static_cast<int>(i));
    return param;
}

}  // namespace

Plugin* exportMeshParams(KeloUsdDirectExporter& exporter, const UsdPrim& prim, double time, Plugin* const& material,
                         std::uint8_t isDynamic) {
    const std::string key = prim.GetPath().GetString();
    KeloUsdPluginTable& geometry = exporter.cache(KeloUsdDirectExporter::geometryCache);
    // A mesh is built once per path. Later calls get the same plugin, whatever time, material or
    // isDynamic they pass.
    if (const auto found = geometry.find(key.c_str()); found != geometry.end()) return found.value();

    Plugin* const plugin = exporter.plugMan().createPluginById(kGeomStaticMeshId);
    KeloPluginInterface* const target = plugin ? getKeloPluginInterface(plugin) : nullptr;
    if (!target) return nullptr;
    namePluginAfterPrim(prim, *plugin, nullptr);

    // Some materials count map channels from one. The getter must know that before it numbers
    // them, so the material has to be exported before the mesh.
    const bool oneBased = material && getPluginTypeHandle(material) == kOneBasedChannelMaterialId;
    // Shared by the parameters below, so that one update of the getter serves them all and their
    // lists belong to the same triangulation.
    auto getter = std::make_shared<MeshParamsGetter>(prim, oneBased);
    const auto add = [&](std::unique_ptr<KeloPluginParameter> parameter) {
        attachParameter(exporter, plugin, std::move(parameter));
    };
    // A skinned mesh's points move with its animation too.
    std::vector<UsdAttribute> moving{UsdGeomMesh(prim).GetPointsAttr()};
    if (getter->skinning()) {
        const std::vector<UsdAttribute> animated = getter->skinning().GetTimeVaryingAttributes();
        // The points parameter is given the skeleton's animated attributes along with the points
        // attribute, because the authored points of a skinned mesh may be constant while its pose
        // changes.
        moving.insert(moving.end(), animated.begin(), animated.end());
    }
    add(std::make_unique<UsdGeomPointsParam>(getter, getter->vertices, std::move(moving)));
    add(std::make_unique<UsdGeomIntListParam>("faces", getter, getter->faces));
    add(std::make_unique<UsdGeomIntListParam>("face_mtlIDs", getter, getter->faceMtlIds));
    add(std::make_unique<UsdGeomVectorListParam>("normals", getter, getter->normals));
    add(std::make_unique<UsdGeomIntListParam>("faceNormals", getter, getter->faceNormals));
    add(std::make_unique<UsdMapChannelsParam>(getter, MapChannelLayout::mesh));
    add(std::make_unique<UsdGeomStringListParam>("map_channels_names", getter, getter->mapChannelNames));
    add(std::make_unique<UsdGeomIntListParam>("edge_visibility", getter, getter->edgeVisibility));
    // From here on the parameters hold plain values fixed at export, unlike those above, which go
    // through the getter.
    add(std::make_unique<DefIntParam>("dynamic_geometry", isDynamic, 0));
    const MeshSubdivision subdivision = meshSubdivision(prim);
    // Written for unrefined meshes as well, so that refinement is switched off explicitly; the
    // other osd_ values follow only when it is on.
    add(std::make_unique<DefIntParam>("osd_subdiv_enable", subdivision.refined ? 1 : 0, 0));
    if (subdivision.refined) {
        add(std::make_unique<DefIntParam>("osd_subdiv_type", subdivision.type, 0));
        add(std::make_unique<DefIntParam>("osd_subdiv_level", subdivision.level, 0));
        add(std::make_unique<DefIntParam>("osd_preserve_geometry_borders", subdivision.preserveGeometryBorders, 0));
        // Creases and sharp corners, as the refinement takes them.
        std::vector<std::int32_t> vertices;
        std::vector<float> sharpness;
        edgeCreases(meshCreaseArray<VtIntArray>(prim, "creaseLengths", time), meshCreaseArray<VtIntArray>(prim, "creaseIndices", time),
                    meshCreaseArray<VtFloatArray>(prim, "creaseSharpnesses", time), vertices, sharpness);
        // A mesh without creases gets neither list. Both are added together because they describe
        // the same creases.
        if (!vertices.empty()) {
            add(creaseListParam<DefIntListParam>("edge_creases_vertices", vertices));
            add(creaseListParam<DefFloatListParam>("edge_creases_sharpness", sharpness));
        }
        vertexCreases(meshCreaseArray<VtIntArray>(prim, "cornerIndices", time),
                      meshCreaseArray<VtFloatArray>(prim, "cornerSharpnesses", time), vertices, sharpness);
        if (!vertices.empty()) {
            add(creaseListParam<DefIntListParam>("vertex_creases_vertices", vertices));
            add(creaseListParam<DefFloatListParam>("vertex_creases_sharpness", sharpness));
        }
    }

    // Recorded at the very end, so the table never holds a mesh with only some of its parameters,
    // and a failed creation above is tried again on the next call.
    geometry.insert(key.c_str(), plugin);
    return plugin;
}

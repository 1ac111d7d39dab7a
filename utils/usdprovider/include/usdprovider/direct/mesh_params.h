// A USD mesh as a renderer mesh whose geometry is read when the renderer
// asks, at the time it asks: points, triangles, normals, map channels from
// primvars and per-triangle material ids from subsets, all evaluated at once
// by one getter shared by the plug-in's parameters.
#pragma once

#include "usdprovider/direct/geometry_params.h"
#include "usdprovider/direct_export.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/tf/token.h"
#include "pxr/base/vt/types.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdSkel/skinning.h"

#include <cstdint>
#include <vector>

namespace KUtils {

// The primvars a mesh's map channels hold, in channel order: the
// non-constant ones, texture coordinates first, then colours, then the rest.
std::vector<PXR_NS::UsdGeomPrimvar> mapChannelPrimvars(const PXR_NS::UsdPrim& prim);

class MeshParamsGetter final : public ParamsGetterCommon {
public:
    // Map channels count from 1 instead of 0 when `oneBasedChannels`.
    MeshParamsGetter(const PXR_NS::UsdPrim& prim, bool oneBasedChannels)
        : ParamsGetterCommon(prim), _oneBasedChannels(oneBasedChannels), _skinning(prim) {}

    // The mesh's skinning, found once: invalid for a mesh no skeleton poses.
    const PXR_NS::UsdSkelSkinningQuery& skinning() const { return _skinning; }

    SharedArray<Vector> vertices;
    SharedArray<int> faces;
    SharedArray<Vector> normals;
    SharedArray<int> faceNormals;
    SharedArray<CharString> mapChannelNames;
    SharedArray<int> faceMtlIds;
    // Per kept triangle three bits, ten triangles a word: the sides that are
    // edges of the USD face rather than inner sides of its triangulation.
    SharedArray<int> edgeVisibility;

protected:
    void update(double time) override;

private:
    // The triangles of one evaluation and the faces they came from.
    struct Triangulation;

    void readNormals(const Triangulation& mesh, const PXR_NS::VtArray<PXR_NS::GfVec3f>& points, double time);
    // Appends a channel for every primvar of `mapChannelPrimvars`.
    void collectMapChannels(const Triangulation& mesh, double time);
    void readFaceMaterialIds(const Triangulation& mesh);

    const bool _oneBasedChannels;
    const PXR_NS::UsdSkelSkinningQuery _skinning;
};

}  // namespace KUtils

// The class id of the materials whose map channels count from 1.
inline constexpr std::uint64_t kOneBasedChannelMaterialId = 0x2015011056;

// How a Mesh prim asks to be refined: its `subdivisionScheme` (Catmull-Clark
// and Loop refine, bilinear and none stay as authored) and how its
// `interpolateBoundary` refines the borders; the level is the
// mesh's "kelo:GeomStaticMesh_osd_subdiv_level" primvar, else the render
// settings' "kelo:geom:subdivision_scheme_subdiv_level", else 2.
struct MeshSubdivision {
    bool refined = false;
    // 0 Catmull-Clark, 1 Loop.
    int type = 0;
    int level = 2;
    // The renderer's osd_preserve_geometry_borders: 1 keeps the corners of
    // single faces (edgeAndCorner), 0 rounds them (edgeOnly), 2 leaves the
    // border faces out (none).
    int preserveGeometryBorders = 1;
};
MeshSubdivision meshSubdivision(const PXR_NS::UsdPrim& prim);

// The "GeomStaticMesh" plug-in of a Mesh prim, made once per prim path; its
// geometry parameters are views on one getter. `material` may be null.
Plugin* exportMeshParams(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time,
                         Plugin* const& material, std::uint8_t isDynamic);

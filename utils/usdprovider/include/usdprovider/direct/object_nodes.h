// The node that places a geometry plug-in in the scene with its material,
// transform, object id and user attributes, and the object exports of meshes,
// spheres and decals built on it. Each prim gets one node per export.
#pragma once

#include "usdprovider/direct/materials.h"

#include "pxr/usd/usd/prim.h"

#include <string>
#include <vector>

class Plugin;

// "name=value;" for every constant primvar of the prim whose name has no
// namespace and whose value is an int, float, float 3- or 4-vector, string
// or token (or a non-empty array of one: its first element); empty for none.
std::string buildUserAttributes(const PXR_NS::UsdPrim& prim);

// The "GeomMeshFile" plug-in of a mesh-file prim, made once per prim path,
// with the prim's authored attributes that name its parameters.
Plugin* exportMeshFileParams(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, double time);

class DirectObjectNodes {
public:
    DirectObjectNodes(KeloUsdDirectExporter& exporter, DirectMaterials& materials)
        : _exporter(exporter), _materials(materials) {}

    // `geometry` may be null.
    Plugin* exportNode(const PXR_NS::UsdPrim& prim, Plugin* geometry, Plugin* material);
    Plugin* exportMeshObject(const PXR_NS::UsdPrim& prim, double time, int prototypeFlag);
    // A sphere, cube, cylinder, cone, capsule or plane, its node's geometry
    // a static mesh of the surface.
    Plugin* exportImplicitSurface(const PXR_NS::UsdPrim& prim, double time);
    Plugin* exportCurvesObject(const PXR_NS::UsdPrim& prim, double time);
    // The node also links the particles' map channels.
    Plugin* exportPointsObject(const PXR_NS::UsdPrim& prim, double time);
    Plugin* exportMeshFileObject(const PXR_NS::UsdPrim& prim, double time);
    // The decal plug-in itself, with the prim's attributes that name its
    // parameters; it has no node.
    Plugin* exportDecal(const PXR_NS::UsdPrim& prim, double time);

private:
    // The surface's mesh; null for a type no imaging adapter makes a mesh of.
    Plugin* exportImplicitSurfaceMesh(const PXR_NS::UsdPrim& prim, double time);
    Plugin* cachedNode(const PXR_NS::UsdPrim& prim);

    KeloUsdDirectExporter& _exporter;
    DirectMaterials& _materials;
};

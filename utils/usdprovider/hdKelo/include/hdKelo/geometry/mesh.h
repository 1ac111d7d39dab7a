// The rprim of Hydra meshes: one shared "GeomStaticMesh" per distinct
// content (with its string channels beside it), optionally wrapped by a
// displaced or subdivided mesh, and the plug-in its kind calls for over it:
// a node for plain geometry, else a mesh light, clippers or fog gizmos.
#pragma once

#include "hdKelo/geometry/mesh_data.h"
#include "hdKelo/geometry/strand_prim.h"

#include "pxr/imaging/hd/mesh.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hf/perfLog.h"

#include <cstdint>

class HdKeloMesh : public HdKeloStrandPrim<PXR_NS::HdMesh> {
public:
    HF_MALLOC_TAG_NEW("new HdKeloMesh");

    explicit HdKeloMesh(const PXR_NS::SdfPath& id);

    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam, PXR_NS::HdDirtyBits* dirtyBits,
              const PXR_NS::TfToken& reprToken) override;
    // The subsets' material list goes with the prim's other plug-ins.
    void Finalize(PXR_NS::HdRenderParam* renderParam) override;

protected:
    // What a sync found changed, deciding what it exports.
    struct Changes {
        bool geometry = false;
        bool node = false;
        bool instances = false;
        bool primvars = false;
        bool material = false;
    };

    // Topology, triangulation, material ids, creases and primvar channels
    // into `mesh`.
    void exportTopology(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter,
                        HdKeloMeshData& mesh);
    // Makes and fills the shared mesh plug-in of `key`; run by the geometry
    // cache only when it holds no mesh of that key.
    void exportStaticMesh(Kelo::Plugin& handle, std::uint64_t key, HdKeloExporter& exporter, HdKeloMeshData& mesh,
                          HdKeloNode& state, int dynamicFlag);
    // The node of a plain mesh over its geometry, material and volume.
    void exportNode(HdKeloExporter& exporter);

    // The materials of the topology's subsets: their paths into `mesh`, and
    // for two or more a material id per triangle and the subsets' material
    // list (the mesh's own material serving faces outside every subset).
    void exportSubsets(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter,
                       const PXR_NS::HdMeshTopology& topology, const PXR_NS::VtIntArray& primitiveParams,
                       HdKeloMeshData& mesh);
    void releaseSubsetsMaterial(HdKeloExporter& exporter);
    // The node's material: the subsets' list, the settings of the one
    // material the subsets bind, else the bound material's.
    void takeSubsetMaterial(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter);
    // The map channel of the non-constant primvar `primvar`, else -1.
    int mapChannelOf(const PXR_NS::TfToken& primvar) const;

    void samplePoints(PXR_NS::HdSceneDelegate* delegate, const HdKeloExporter& exporter);
    void sampleVelocities(PXR_NS::HdSceneDelegate* delegate, const HdKeloExporter& exporter);
    // Creases, string channels, normals, rest lists and map channels from the primvar map.
    void readPrimvarChannels(HdKeloExporter& exporter, const PXR_NS::HdMeshTopology& topology,
                             const PXR_NS::VtIntArray& primitiveParams, HdKeloMeshData& mesh);
    void computeSmoothNormals(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::HdMeshTopology& topology,
                              HdKeloMeshData& mesh);
    // 1 when the renderer should treat the mesh as changing geometry.
    int dynamicGeometryFlag(HdKeloExporter& exporter) const;
    // The shared mesh's key: its content and every other value written into it.
    std::uint64_t geometryKey(HdKeloExporter& exporter, int dynamicFlag);
    // The shared mesh, its wrapper and the plug-in of the prim's kind.
    void exportGeometry(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter, const Changes& changes);
    void exportDisplacedMesh(HdKeloExporter& exporter, const Changes& changes);
    void exportMainPlugin(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter, const Changes& changes,
                          int nsamples);

    bool exportSubdivision = true;
    bool exportDisplacement = true;
    HdKeloMeshData meshData;
    // The material list of two or more subset materials; none otherwise.
    Kelo::Plugin subsetsMaterial;
};

// Preview nodes over a USD stage: they read transforms, visibility, meshes and
// instances from the stage at whatever time the preview asks, and cache per
// time through the generic node classes. Nodes point to the parser's objects
// without owning them: the parser must outlive them.
#pragma once

#include "pxr/base/gf/matrix4d.h"
#include "usdprovider/preview/preview_nodes.h"
#include "usdprovider/preview/usd_parser.h"

#include <vector>

namespace KUtils::Klscene::Preview {

// The prim's local-to-world transform at the time; the identity for a prim
// that is not imageable.
TraceTransform getPrimWorldTransform(const PXR_NS::UsdPrim& prim, double time);
// Row k of the matrix is axis k, row 3 the offset.
TraceTransform toTraceTransform(const PXR_NS::GfMatrix4d& matrix);

class KlsceneUsdObjectNode final : public KlsceneObjectNode {
public:
    KlsceneUsdObjectNode(PreviewScene& scene, USDObject* object) : KlsceneObjectNode(scene, object, nullptr), _usd(object) {}
    // Asked of the stage on every call.
    TraceTransform getTransform(double time) override;
    int isVisible(double time) override;

private:
    USDObject* _usd;
};

class KlsceneUsdGeomStaticMesh : public KlsceneGeomStaticMesh {
public:
    KlsceneUsdGeomStaticMesh(PreviewScene& scene, USDObject* object) : KlsceneGeomStaticMesh(scene, object), _usd(object) {}
    int getNumFaces(double time) override;
    // The mesh triangulated at the time; its bounds are the authored extent,
    // else the points' box. The face material ids are not written.
    Box readMeshData(double time, SharedArray<Vector>& vertices, SharedArray<int32_t>& faces,
                     SharedArray<int32_t>& faceMaterialIds) override;

protected:
    USDObject* usdObject() const { return _usd; }

private:
    USDObject* _usd;
    VectorListCache _fullVertices{CacheLockKind::VectorList};
    IntListCache _fullFaces{CacheLockKind::IntList};
};

// A mesh inside an instance or a point instancer; an instanciable object
// merges one sub-mesh per held object.
class KlsceneUsdInstancedGeomMesh final : public KlsceneUsdGeomStaticMesh {
public:
    KlsceneUsdInstancedGeomMesh(PreviewScene& scene, USDObject* object, int prototype);
    Box computeMeshData(double time) override;
    // A point-instancer prototype previews as its box.
    int queryReduction(int n, double time, double& ratio) override;

private:
    int _prototype;
    Table<CountedRef<KlsceneUsdInstancedGeomMesh>> _subMeshes;
};

class KlsceneInstancedPrims final : public KlsceneObjectInstancer {
public:
    KlsceneInstancedPrims(PreviewScene& scene, USDXFormObject* instance, KlsceneObjectBase* parent);
    void countInstances(NodeCounts& counts, double time) override;
    void computeInstances(Box& box, InstanceTable& table, double time) override;

private:
    USDXFormObject* _instance;
    Table<CountedRef<KlsceneUsdObjectNode>, 100> _nodes;
};

class KlsceneUsdPointInstancer final : public KlsceneObjectInstancer {
public:
    KlsceneUsdPointInstancer(PreviewScene& scene, USDInstanciableObject* instancer, KlsceneObjectBase* parent);
    void countInstances(NodeCounts& counts, double time) override;
    void computeInstances(Box& box, InstanceTable& table, double time) override;

private:
    void addPrototypeNodes(Object* entry, std::vector<CountedRef<KlsceneUsdObjectNode>>& nodes);

    USDInstanciableObject* _instancer;
    std::vector<std::vector<CountedRef<KlsceneUsdObjectNode>>> _prototypes;
};

// Makes the nodes of each top-level object of a parser.
class CbEnumGenUsdPreviewHierarchy final : public EnumObjCallback {
public:
    explicit CbEnumGenUsdPreviewHierarchy(PreviewScene& scene) : _scene(scene) {}
    // 0 (stop) for an object that is no USD object.
    int process(Object* object) override;

private:
    PreviewScene& _scene;
};

}  // namespace KUtils::Klscene::Preview

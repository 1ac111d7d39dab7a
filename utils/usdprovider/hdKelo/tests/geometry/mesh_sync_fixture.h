// Mesh prims synced by hand over a scripted scene: quads and strips of
// quads with their shared mesh plug-ins.
#pragma once

#include "strand_fixture.h"

#include "hdKelo/geometry/mesh.h"

#include <memory>
#include <string>
#include <vector>

class TestMesh final : public HdKeloMesh {
public:
    using HdKeloMesh::exportState;
    using HdKeloMesh::HdKeloMesh;
    using HdKeloMesh::instancingState;
    using HdKeloMesh::meshData;
    using HdKeloMesh::velocityMode;
};

// `quads` quads in a row along x, starting at `offset`.
inline PXR_NS::VtArray<PXR_NS::GfVec3f> quadStripPoints(int quads, float offset = 0.0f) {
    PXR_NS::VtArray<PXR_NS::GfVec3f> points;
    for (int i = 0; i <= quads; ++i) {
        points.push_back(PXR_NS::GfVec3f(static_cast<float>(i) + offset, 0, 0));
        points.push_back(PXR_NS::GfVec3f(static_cast<float>(i) + offset, 1, 0));
    }
    return points;
}
inline PXR_NS::HdMeshTopology quadStripTopology(int quads, const char* scheme = "none") {
    PXR_NS::HdMeshTopology topology;
    topology.scheme = PXR_NS::TfToken(scheme);
    for (int i = 0; i < quads; ++i) {
        topology.faceVertexCounts.push_back(4);
        for (int corner : {2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1}) topology.faceVertexIndices.push_back(corner);
    }
    return topology;
}

class MeshSyncTest : public StrandSceneTest {
protected:
    // A top-level scene, whose nodes are shown, with the clay material
    // that meshes without a material of their own take.
    MeshSyncTest() {
        exporter.sceneState.isTopLevel = 1;
        exporter.createClayMaterial();
    }
    TestMesh& addMesh(const std::string& path, int quads = 1, float offset = 0.0f, const char* scheme = "none") {
        add(PXR_NS::HdPrimTypeTokens->mesh, PXR_NS::SdfPath(path))
            .Topology(quadStripTopology(quads, scheme))
            .Primvar(PXR_NS::HdTokens->points, PXR_NS::HdInterpolationVertex, PXR_NS::VtValue(quadStripPoints(quads, offset)));
        return *meshes.emplace_back(std::make_unique<TestMesh>(PXR_NS::SdfPath(path)));
    }
    void syncAll(TestMesh& mesh) { sync(mesh, mesh.GetInitialDirtyBitsMask()); }
    static Kelo::Plugin geometryOf(const TestMesh& mesh) {
        return mesh.exportState.geometryPlugin ? *mesh.exportState.geometryPlugin : Kelo::Plugin();
    }

    std::vector<std::unique_ptr<TestMesh>> meshes;
};

/*
 * Pins down how polygon faces become triangles: the vertex order, the packed edge visibility bits
 * and the material id of each triangle. The params returned by triangulateMesh link triangles back
 * to their faces, and faceMaterialIdsFromPrimvar needs them to spread face values over triangles.
 */
#include "hdKelo/geometry/mesh_data.h"

#include "pxr/base/vt/array.h"

#include <gtest/gtest.h>

#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

std::vector<int> meshIntsOf(const Kelo::KUtils::IntRefList& list) {
    std::vector<int> out;
    for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
    return out;
}

HdMeshTopology meshTopologyOf(VtIntArray counts, VtIntArray indices) {
    HdMeshTopology topology;
    topology.scheme = TfToken("catmullClark");
    topology.faceVertexCounts = std::move(counts);
    topology.faceVertexIndices = std::move(indices);
    return topology;
}

TEST(MeshTopologyTest, AQuadIsTwoTrianglesWithItsOuterSidesVisible) {
    HdKeloMeshData mesh;
    // A stale key is planted so that its reset to 0 by triangulation can be seen.
    mesh.contentKey = 7;
    triangulateMesh(meshTopologyOf({4}, {0, 1, 2, 3}), SdfPath("/quad"), mesh);
    EXPECT_EQ(meshIntsOf(mesh.faces), (std::vector<int>{0, 1, 2, 0, 2, 3}));
    // Three bits per triangle, lowest first: 0,1,2 hides its closing diagonal (binary 011), and
    // 0,2,3 hides its first side (110). Together 3 + (6 << 3) = 0x33.
    EXPECT_EQ(meshIntsOf(mesh.edgeVisibility), (std::vector<int>{0x33}));
    EXPECT_EQ(mesh.scheme, TfToken("catmullClark"));
    EXPECT_EQ(mesh.contentKey, 0u);
}

TEST(MeshTopologyTest, TheEleventhTriangleStartsTheSecondVisibilityInt) {
    HdKeloMeshData mesh;
    // Ten triangles fill 30 bits of an int, and the two left over cannot hold another three, so
    // the eleventh opens a new int.
    VtIntArray counts(11, 3), indices;
    for (int i = 0; i < 33; ++i) indices.push_back(i);
    triangulateMesh(meshTopologyOf(counts, indices), SdfPath("/tris"), mesh);
    ASSERT_EQ(mesh.edgeVisibility.count(), 2);
    EXPECT_EQ(mesh.edgeVisibility[0], 0x3fffffff);  // ten lone triangles, 7 each
    EXPECT_EQ(mesh.edgeVisibility[1], 7);
    // A pentagon's middle triangle keeps only the side the face has.
    EXPECT_EQ(triangleEdgeVisibility(3), 2);
}

TEST(MeshTopologyTest, FaceMaterialIdsFollowEachTrianglesFace) {
    HdKeloMeshData mesh;
    const VtIntArray params = triangulateMesh(meshTopologyOf({4, 3, 3}, {0, 1, 2, 3, 0, 2, 4, 1, 2, 4}),
                                              SdfPath("/m"), mesh);
    faceMaterialIdsFromPrimvar(VtValue(VtIntArray{5, 6}), params, mesh);
    // The quad gives two triangles, hence 5 twice. The third face lies past the end of the two ids
    // and gets 0.
    EXPECT_EQ(meshIntsOf(mesh.faceMaterialIds), (std::vector<int>{5, 5, 6, 0}));
    faceMaterialIdsFromPrimvar(VtValue(VtIntArray{9}), params, mesh);
    // A single id applies to all triangles.
    EXPECT_EQ(meshIntsOf(mesh.faceMaterialIds), (std::vector<int>{9, 9, 9, 9}));
    HdKeloMeshData untouched;
    // A value that is not an int array leaves the list empty.
    faceMaterialIdsFromPrimvar(VtValue(1.5f), params, untouched);
    EXPECT_EQ(untouched.faceMaterialIds.count(), 0);
}

}  // namespace

/*
 * Checks how subdivision tags and the creaseweight primvar turn into crease lists. One test passes
 * hand-made tags straight to edgeCreasesFromTags, the other syncs two meshes and reads the
 * attributes of the exported geometry. Tags whose counts do not fit together give no creases at
 * all, not just the part that fits. A mesh with both kinds exports its edge creases and leaves the
 * vertex creases empty.
 */
#include "mesh_sync_fixture.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// The arrays are stored as given, without a check that they fit together, so broken tags can be
// built as well.
PxOsdSubdivTags creaseTags(std::vector<int> lengths, std::vector<int> indices, std::vector<float> weights) {
    PxOsdSubdivTags tags;
    tags.SetCreaseLengths(VtIntArray(lengths.begin(), lengths.end()));
    tags.SetCreaseIndices(VtIntArray(indices.begin(), indices.end()));
    tags.SetCreaseWeights(VtFloatArray(weights.begin(), weights.end()));
    return tags;
}

template <class List>
auto creaseValues(const List& list) {
    // The element type comes from list[0] inside decltype, which is never evaluated, so an empty
    // list is fine.
    std::vector<std::remove_cvref_t<decltype(list[0])>> out;
    for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
    return out;
}

// A crease of n vertices has n - 1 edges. Lengths 3 and 2 over 0 1 2 5 6 give 0-1, 1-2 and 5-6,
// but never 2-5, and the weights 2 and 4 spread to 2, 2, 4. Lengths 3 and 3 have four edges, so
// four weights go edge by edge. One crease of four vertices takes one weight or three; two fit
// neither count.
TEST(EdgeCreaseTags, CreasesBecomeVertexPairsSharpByCreaseOrByEdge) {
    struct EdgeCreaseRow {
        const char* label;
        PxOsdSubdivTags tags;
        std::vector<int> vertices;
        std::vector<float> sharpness;
    };
    const EdgeCreaseRow rows[] = {
        {"one weight per crease", creaseTags({3, 2}, {0, 1, 2, 5, 6}, {2.0f, 4.0f}), {0, 1, 1, 2, 5, 6},
         {2.0f, 2.0f, 4.0f}},
        {"one weight per edge", creaseTags({3, 3}, {0, 1, 2, 7, 8, 9}, {1.0f, 2.0f, 3.0f, 4.0f}),
         {0, 1, 1, 2, 7, 8, 8, 9}, {1.0f, 2.0f, 3.0f, 4.0f}},
        {"no creases", PxOsdSubdivTags(), {}, {}},
        {"a crease of one vertex", creaseTags({1, 2}, {0, 1, 2}, {1.0f, 1.0f}), {}, {}},
        {"indices short of the lengths", creaseTags({3}, {0, 1}, {1.0f}), {}, {}},
        {"indices past the lengths", creaseTags({2}, {0, 1, 2}, {1.0f}), {}, {}},
        {"weights of neither count", creaseTags({4}, {0, 1, 2, 3}, {1.0f, 2.0f}), {}, {}},
    };
    for (const EdgeCreaseRow& row : rows) {
        SCOPED_TRACE(row.label);
        HdKeloMeshData mesh;
        edgeCreasesFromTags(row.tags, mesh);
        EXPECT_EQ(creaseValues(mesh.edgeCreaseVertices), row.vertices);
        EXPECT_EQ(creaseValues(mesh.edgeCreaseSharpness), row.sharpness);
    }
}

TEST_F(MeshSyncTest, EdgeCreasesGoOntoTheMeshAndTakeThePlaceOfVertexCreases) {
    const TfToken creaseweight("creaseweight");
    // One weight for each of the six vertices of two quads in a strip. Only the nonzero ones, at
    // vertices 1 and 3, become vertex creases.
    const VtValue weights(VtFloatArray{0.0f, 3.0f, 0.0f, 5.0f, 0.0f, 0.0f});
    TestMesh& creased = addMesh("/World/creased", 2, 0.0f, "catmullClark");
    // One crease through 0, 2 and 4 with a single weight, so 6.5 is expected twice, once for each
    // of its two edges.
    edit(creased.GetId()).SubdivTags(creaseTags({3}, {0, 2, 4}, {6.5f})).Primvar(creaseweight, HdInterpolationVertex, weights);
    TestMesh& cornered = addMesh("/World/cornered", 2, 0.0f, "catmullClark");
    edit(cornered.GetId()).Primvar(creaseweight, HdInterpolationVertex, weights);
    for (TestMesh* mesh : {&creased, &cornered}) syncAll(*mesh);

    const Kelo::Plugin edges = geometryOf(creased);
    EXPECT_EQ(ints(edges, "edge_creases_vertices"), (std::vector<int>{0, 2, 2, 4}));
    EXPECT_EQ(floats(edges, "edge_creases_sharpness"), (std::vector<float>{6.5f, 6.5f}));
    EXPECT_EQ(ints(edges, "vertex_creases_vertices"), std::vector<int>{});
    // The triangulation leaves the creases on the mesh's own vertices.
    EXPECT_EQ(ints(edges, "faces").size(), 12u);

    const Kelo::Plugin corners = geometryOf(cornered);
    // Sharing one plugin would give one of the two meshes the other's creases.
    EXPECT_NE(corners.handle, edges.handle);
    EXPECT_EQ(ints(corners, "edge_creases_vertices"), std::vector<int>{});
    EXPECT_EQ(ints(corners, "vertex_creases_vertices"), (std::vector<int>{1, 3}));
    EXPECT_EQ(floats(corners, "vertex_creases_sharpness"), (std::vector<float>{3.0f, 5.0f}));

    // New tags reach the mesh with the topology.
    edit(creased.GetId()).SubdivTags(creaseTags({2}, {1, 3}, {2.0f}));
    sync(creased, HdChangeTracker::DirtyTopology);
    EXPECT_EQ(ints(geometryOf(creased), "edge_creases_vertices"), (std::vector<int>{1, 3}));
    EXPECT_EQ(floats(geometryOf(creased), "edge_creases_sharpness"), (std::vector<float>{2.0f}));
}

}  // namespace

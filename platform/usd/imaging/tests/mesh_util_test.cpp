/*
 * Mesh topologies, valid and broken, are turned into triangles, per-corner values and smooth
 * normals, and held values into typed buffers. Most tests walk a table of small cases and print
 * the case's name on failure. Malformed input is expected to give a shorter result or a refusal
 * together with a diagnostic, so those tests capture diagnostics around the call and count them by
 * kind.
 */
#include "pxr/imaging/hd/meshUtil.h"
#include "pxr/imaging/hd/smoothNormals.h"
#include "pxr/imaging/hd/vertexAdjacency.h"
#include "pxr/imaging/hd/vtBufferSource.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The defaults give a right-handed mesh without holes. Counts and indices are taken as given,
// without a check that they agree, so that tests can build broken topologies.
HdMeshTopology Topology(VtIntArray counts, VtIntArray indices, VtIntArray holes = {},
                        const char* orientation = "rightHanded") {
    HdMeshTopology topology;
    topology.orientation = TfToken(orientation);
    topology.faceVertexCounts = std::move(counts);
    topology.faceVertexIndices = std::move(indices);
    topology.holeIndices = std::move(holes);
    return topology;
}

}  // namespace

// A face of n corners gives n - 2 triangles, all starting at its first corner. The edge flag tells
// where a triangle sits in its fan, and so which of its edges are inner diagonals: 0 for an
// unsplit triangle, 1 for the first, 2 for the last, 3 for those between. A pentagon gives 1, 3,
// 2.
TEST(HdMeshUtil, FacesBecomeFansWithTheirFaceAndEdgeFlags) {
    struct Case {
        const char* name;
        HdMeshTopology topology;
        std::vector<GfVec3i> triangles;
        // Both lists run parallel to triangles: entry i gives the face and the flag of triangle i.
        std::vector<int> faces, flags;
    };
    // Faces that give no triangles still count. In the hole case the third face keeps index 2, and
    // the two-corner face still uses up indices 0 and 1, so the next triangle starts at 2. Holes
    // may come in any order. Left-handed faces swap the last two corners of each triangle, {0, 1,
    // 2} becoming {0, 2, 1}, and keep their flags.
    const Case cases[] = {
        {"triangle", Topology({3}, {4, 5, 6}), {{4, 5, 6}}, {0}, {0}},
        {"quad", Topology({4}, {0, 1, 2, 3}), {{0, 1, 2}, {0, 2, 3}}, {0, 0}, {1, 2}},
        {"pentagon", Topology({5}, {0, 1, 2, 3, 4}), {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {0, 0, 0}, {1, 3, 2}},
        {"hole", Topology({3, 3, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {1}), {{0, 1, 2}, {6, 7, 8}}, {0, 2}, {0, 0}},
        {"unsorted holes", Topology({3, 3, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {2, 0}), {{3, 4, 5}}, {1}, {0}},
        {"left-handed", Topology({4}, {0, 1, 2, 3}, {}, "leftHanded"), {{0, 2, 1}, {0, 3, 2}}, {0, 0}, {1, 2}},
        {"degenerate faces skipped", Topology({2, 3}, {0, 1, 2, 3, 4}), {{2, 3, 4}}, {1}, {0}},
    };
    for (const Case& c : cases) {
        VtArray<GfVec3i> triangles;
        VtIntArray params;
        HdMeshUtil(&c.topology, SdfPath("/m")).ComputeTriangleIndices(&triangles, &params);
        EXPECT_EQ(std::vector<GfVec3i>(triangles.begin(), triangles.end()), c.triangles) << c.name;
        // Stops here on a mismatch, since the loop below indexes the expected lists by the size of
        // params.
        ASSERT_EQ(params.size(), c.faces.size()) << c.name;
        for (std::size_t i = 0; i < params.size(); ++i) {
            // One int packs both the face index and the edge flag, so each has to be decoded
            // before comparing.
            EXPECT_EQ(HdMeshUtil::DecodeFaceIndexFromCoarseFaceParam(params[i]), c.faces[i]) << c.name;
            EXPECT_EQ(HdMeshUtil::DecodeEdgeFlagFromCoarseFaceParam(params[i]), c.flags[i]) << c.name;
        }
    }
}

TEST(HdMeshUtil, AQuadsFourFaceVaryingValuesBecomeSix) {
    const HdMeshTopology quad = Topology({4}, {0, 1, 2, 3});
    const HdVtBufferSource buffer(TfToken("st"), VtValue(VtArray<float>{10, 11, 12, 13}));
    VtValue triangulated;
    // Values are repeated by corner in the same fan order as the indices: corners 0, 1, 2 and then
    // 0, 2, 3, so 10 and 12 appear twice.
    ASSERT_TRUE(HdMeshUtil(&quad, SdfPath("/q"))
                    .ComputeTriangulatedFaceVaryingPrimvar(buffer.GetData(), int(buffer.GetNumElements()),
                                                           buffer.GetTupleType().type, &triangulated));
    ASSERT_TRUE(triangulated.IsHolding<VtArray<float>>());
    const VtArray<float>& corners = triangulated.UncheckedGet<VtArray<float>>();
    EXPECT_EQ(std::vector<float>(corners.begin(), corners.end()), (std::vector<float>{10, 11, 12, 10, 12, 13}));
}

// The values come through a bare pointer, so the count is checked before
// any is read; a type that does not interpolate is a coding error.
TEST(HdMeshUtil, FaceVaryingValuesFailWhenTooFewOrOfNoBufferType) {
    // Two quads sharing an edge have six points but eight corners. Face-varying values go by
    // corner, so eight are needed.
    const HdMeshTopology quads = Topology({4, 4}, {0, 1, 2, 3, 1, 4, 5, 2});
    const HdMeshUtil util(&quads, SdfPath("/q"));
    // The two type cases claim eight values over this array of seven, so the type has to be
    // refused before any value is read.
    const VtArray<GfVec2f> seven(7, GfVec2f(1, 2));
    const struct {
        const char* what;
        int count;
        HdType type;
        TfDiagnosticType diagnostic;
    } failures[] = {{"seven values for eight corners", 7, HdTypeFloatVec2, TfDiagnosticType::Warning},
                    {"integers for eight corners", 8, HdTypeInt32Vec2, TfDiagnosticType::CodingError},
                    {"no type for eight corners", 8, HdTypeInvalid, TfDiagnosticType::CodingError}};
    for (const auto& failure : failures) {
        pellorn::usd::DiagnosticCapture capture;
        // Starts with a value of its own, so that a failed call can be seen to leave the output
        // untouched.
        VtValue triangulated(3);
        EXPECT_FALSE(
            util.ComputeTriangulatedFaceVaryingPrimvar(seven.cdata(), failure.count, failure.type, &triangulated))
            << failure.what;
        EXPECT_EQ(triangulated, VtValue(3)) << failure.what;
        // Too few values is a fault in the data and gives a warning; a type that can't be
        // triangulated is the caller's mistake and gives a coding error.
        EXPECT_EQ(capture.Count(failure.diagnostic), 1u) << failure.what;
    }
}

// A negative count, or a count running past the index list, leaves that
// face and the ones after it without a place in the values: the walk stops
// there (rather than reading before the buffer or making two billion
// degenerate triangles), and face-varying values are refused.
TEST(HdMeshUtil, FaceVertexCountsOutOfRangeStopTheWalk) {
    // Four values would satisfy a plain sum of the first case's counts, 3 - 4 + 4 = 3. The refusal
    // has to come from the bad count itself.
    const VtArray<float> four{1, 2, 3, 4};
    const struct {
        const char* what;
        HdMeshTopology topology;
        // One triangle in each case, from the valid first face. The 4 after a bad count gives
        // none, since where its indices start is unknown.
        std::size_t triangles;
    } cases[] = {{"a negative count", Topology({3, -4, 4}, {0, 1, 2, 0, 1, 2, 3}), 1},
                 {"counts past an int", Topology({3, 2147483647, 4}, {0, 1, 2, 0, 1, 2, 3}), 1},
                 {"a count past the index list", Topology({3, 2000000000}, {0, 1, 2, 0, 1, 2, 3}), 1}};
    for (const auto& c : cases) {
        const HdMeshUtil util(&c.topology, SdfPath("/m"));
        {
            // The inner scope ends this capture before the next begins, so the triangulation's
            // warnings don't enter the exact count below.
            pellorn::usd::DiagnosticCapture capture;
            VtArray<GfVec3i> triangles;
            VtIntArray params;
            util.ComputeTriangleIndices(&triangles, &params);
            EXPECT_EQ(triangles.size(), c.triangles) << c.what;
            EXPECT_GE(capture.Count(TfDiagnosticType::Warning), 1u) << c.what;
        }
        pellorn::usd::DiagnosticCapture capture;
        VtValue triangulated;
        EXPECT_FALSE(util.ComputeTriangulatedFaceVaryingPrimvar(four.cdata(), 4, HdTypeFloat, &triangulated))
            << c.what;
        EXPECT_TRUE(triangulated.IsEmpty()) << c.what;
        EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u) << c.what;
    }
}

// A buffer's element type and count follow the held value; an array size
// groups the values into elements, and doubles narrow on request.
TEST(HdVtBufferSource, TypeCountAndDataFollowTheHeldValue) {
    const VtArray<GfVec3d> points{GfVec3d(1, 2, 3), GfVec3d(4, 5, 6)};
    // The checks after the loop pick cases by position, so the order of the first three matters.
    // Four floats with array size 2 make two elements, and strings have no Hydra type, which
    // leaves an invalid tuple and no elements.
    const struct {
        const char* what;
        HdVtBufferSource buffer;
        HdTupleType tuple;
        std::size_t elements;
    } cases[] = {
        {"vectors", HdVtBufferSource(TfToken("p"), VtValue(points)), {HdTypeDoubleVec3, 1}, 2},
        {"narrowed", HdVtBufferSource(TfToken("p"), VtValue(points), 1, false), {HdTypeFloatVec3, 1}, 2},
        {"pairs", HdVtBufferSource(TfToken("w"), VtValue(VtArray<float>{1, 2, 3, 4}), 2), {HdTypeFloat, 2}, 2},
        {"one value", HdVtBufferSource(TfToken("id"), VtValue(7)), {HdTypeInt32, 1}, 1},
        {"strings", HdVtBufferSource(TfToken("s"), VtValue(VtArray<std::string>{"a"})), {HdTypeInvalid, 0}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.buffer.GetTupleType(), c.tuple) << c.what;
        EXPECT_EQ(c.buffer.GetNumElements(), c.elements) << c.what;
        // Data is null exactly when the type is invalid, so a reader can test either one.
        EXPECT_EQ(c.buffer.GetData() == nullptr, c.tuple.type == HdTypeInvalid) << c.what;
    }
    // The cast fits because the narrowed buffer holds floats; reading it as the original doubles
    // would run past its end.
    EXPECT_EQ(static_cast<const GfVec3f*>(cases[1].buffer.GetData())[1], GfVec3f(4, 5, 6));
    EXPECT_EQ(static_cast<const GfVec3d*>(cases[0].buffer.GetData())[0], GfVec3d(1, 2, 3));
    // Two floats of 4 bytes make one 8-byte element; a double matrix is 16 values of 8 bytes.
    EXPECT_EQ(HdDataSizeOfTupleType(cases[2].tuple), 8u);
    EXPECT_EQ(HdDataSizeOfType(HdTypeDoubleMat4), 128u);
    // Here the tuple's count is the array's length, 2. The buffer source above reports the same
    // points as count 1 with two elements.
    EXPECT_EQ(HdGetValueTupleType(VtValue(points)), (HdTupleType{HdTypeDoubleVec3, 2}));
}

TEST(HdMeshUtil, TooFewIndicesEndTheTrianglesBeforeTheFaceThatLacksThemWithAWarning) {
    pellorn::usd::DiagnosticCapture capture;
    // The counts need seven indices and six are given. The quad still has 3, 4 and 5, enough for
    // one triangle, but it is dropped whole rather than cut short.
    const HdMeshTopology broken = Topology({3, 4}, {0, 1, 2, 3, 4, 5});
    VtArray<GfVec3i> triangles;
    VtIntArray params;
    HdMeshUtil(&broken, SdfPath("/b")).ComputeTriangleIndices(&triangles, &params);
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_EQ(triangles[0], GfVec3i(0, 1, 2));
    EXPECT_EQ(params.size(), 1u);
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u);
}

TEST(HdSmoothNormals, CornersSumToUnitNormalsAndBrokenFacesTakeNoPart) {
    // A quad in z = 0 and a triangle standing in x = 2 that names a point
    // past the list, which is left out; point 4 belongs to no face.
    const VtArray<GfVec3f> points{GfVec3f(0, 0, 0), GfVec3f(1, 0, 0), GfVec3f(1, 1, 0), GfVec3f(0, 1, 0),
                                  GfVec3f(5, 5, 5)};
    for (const char* orientation : {"rightHanded", "leftHanded"}) {
        // The last face claims five corners where two indices remain, so it is broken by its
        // count, while the triangle before it is broken by the index 9.
        const HdMeshTopology topology = Topology({4, 3, 5}, {0, 1, 2, 3, 1, 2, 9, 0, 1}, {}, orientation);
        Hd_VertexAdjacency adjacency;
        // The table has to be built first: the normals are gathered point by point from the
        // neighbours it records.
        adjacency.BuildAdjacencyTable(&topology);
        const VtArray<GfVec3f> normals = Hd_SmoothNormals::ComputeSmoothNormals(&adjacency, 5, points.data());
        ASSERT_EQ(normals.size(), 5u);
        // Left-handed winding turns the quad's normal over, from +z to -z.
        const float z = std::string(orientation) == "leftHanded" ? -1.0f : 1.0f;
        // Points 1 and 2 also belong to the broken triangle. Had it taken part, their normals
        // would not be exactly along z.
        for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(normals[p], GfVec3f(0, 0, z)) << orientation << p;
        // A point without faces sums to zero and has to stay zero, not become NaN through a
        // division by its length.
        EXPECT_EQ(normals[4], GfVec3f(0.0f)) << orientation;
    }
}

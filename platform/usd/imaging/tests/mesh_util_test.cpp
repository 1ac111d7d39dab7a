#include "pxr/imaging/hd/meshUtil.h"
#include "pxr/imaging/hd/smoothNormals.h"
#include "pxr/imaging/hd/vertexAdjacency.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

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

TEST(HdMeshUtil, FacesBecomeFansWithTheirFaceAndEdgeFlags) {
    struct Case {
        const char* name;
        HdMeshTopology topology;
        std::vector<GfVec3i> triangles;
        std::vector<int> faces, flags;
    };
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
        ASSERT_EQ(params.size(), c.faces.size()) << c.name;
        for (std::size_t i = 0; i < params.size(); ++i) {
            EXPECT_EQ(HdMeshUtil::DecodeFaceIndexFromCoarseFaceParam(params[i]), c.faces[i]) << c.name;
            EXPECT_EQ(HdMeshUtil::DecodeEdgeFlagFromCoarseFaceParam(params[i]), c.flags[i]) << c.name;
        }
    }
}

TEST(HdMeshUtil, AQuadsFourFaceVaryingValuesBecomeSix) {
    const HdMeshTopology quad = Topology({4}, {0, 1, 2, 3});
    const VtArray<float> values{10, 11, 12, 13};
    const VtArray<float> triangulated =
        HdMeshUtil(&quad, SdfPath("/q")).ComputeTriangulatedFaceVaryingPrimvar(values);
    EXPECT_EQ(std::vector<float>(triangulated.begin(), triangulated.end()),
              (std::vector<float>{10, 11, 12, 10, 12, 13}));
}

TEST(HdMeshUtil, TooFewIndicesGiveDegenerateTrianglesAndAWarning) {
    pellorn::usd::DiagnosticCapture capture;
    const HdMeshTopology broken = Topology({4}, {0, 1, 2});
    VtArray<GfVec3i> triangles;
    VtIntArray params;
    HdMeshUtil(&broken, SdfPath("/b")).ComputeTriangleIndices(&triangles, &params);
    ASSERT_EQ(triangles.size(), 2u);
    EXPECT_EQ(triangles[1], GfVec3i(0, 2, 0));
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u);
}

TEST(HdSmoothNormals, CornersSumToUnitNormalsAndBrokenFacesTakeNoPart) {
    // A quad in z = 0 and a triangle standing in x = 2 that names a point
    // past the list, which is left out; point 4 belongs to no face.
    const VtArray<GfVec3f> points{GfVec3f(0, 0, 0), GfVec3f(1, 0, 0), GfVec3f(1, 1, 0), GfVec3f(0, 1, 0),
                                  GfVec3f(5, 5, 5)};
    for (const char* orientation : {"rightHanded", "leftHanded"}) {
        const HdMeshTopology topology = Topology({4, 3, 5}, {0, 1, 2, 3, 1, 2, 9, 0, 1}, {}, orientation);
        Hd_VertexAdjacency adjacency;
        adjacency.BuildAdjacencyTable(&topology);
        const VtArray<GfVec3f> normals = Hd_SmoothNormals::ComputeSmoothNormals(&adjacency, 5, points.data());
        ASSERT_EQ(normals.size(), 5u);
        const float z = std::string(orientation) == "leftHanded" ? -1.0f : 1.0f;
        for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(normals[p], GfVec3f(0, 0, z)) << orientation << p;
        EXPECT_EQ(normals[4], GfVec3f(0.0f)) << orientation;
    }
}

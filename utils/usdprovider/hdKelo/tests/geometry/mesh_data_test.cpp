/*
 * Exercises the helpers that turn primvars and topology into triangle data: index repair, corner
 * indices, map channels, string channels and the reference mesh. They work from one primitive
 * parameter per triangle, which carries the number of the face the triangle came from. Corner
 * lists have three entries per triangle, string lists one. Tests that look at warnings or written
 * plugins use the exporter fixture, the plain conversions do without it.
 */
#include "hdKelo/geometry/mesh_primvars.h"
#include "hdKelo/geometry/mesh_topology_checks.h"

#include "exporter_fixture.h"

#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The list is sized before it is filled, because entries are assigned by index; an empty vector
// gives a list of count 0.
Kelo::KUtils::IntRefList meshIndexList(const std::vector<int>& values) {
    Kelo::KUtils::IntRefList list;
    list.allocate(static_cast<std::int32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) list[static_cast<std::int32_t>(i)] = values[i];
    return list;
}

std::vector<int> meshIndices(const Kelo::KUtils::IntRefList& list) {
    std::vector<int> out;
    for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
    return out;
}

// Primitive parameters of triangles of the given faces, as the triangulation encodes them.
VtIntArray meshTrianglesOfFaces(const std::vector<int>& faces) {
    VtIntArray params;
    // Face 2 becomes 2 << 2 = 8. The two low bits, which Hydra uses for edge flags, stay 0.
    for (int face : faces) params.push_back(face << 2);
    return params;
}

using MeshDataTest = ExporterTest;

// The vertex count is an exclusive bound: with 5 vertices, index 5 is out and its whole triangle
// becomes 0 0 0, while a good triangle beside it stays. Indices that do not fill a triangle are
// not checked, so a trailing 9 passes, as does the pair 0 1 with one vertex. With no vertices not
// even index 0 is valid, so the list is emptied, and the warning is the plain one although a
// channel is named.
TEST_F(MeshDataTest, TriangleChecksCollapseOutOfRangeTrianglesAndReportEachListOnce) {
    struct TriangleCheckRow {
        std::vector<int> indices;
        int vertexCount;
        const char* channel;
        std::vector<int> expected;
        bool repaired;
        const char* warning;
    };
    const TriangleCheckRow rows[] = {
        {{0, 5, 2}, 5, "", {0, 0, 0}, true, "/m: Face vertex index out of range."},
        {{0, 1, 2, 3, -1, 1}, 5, "uv", {0, 1, 2, 0, 0, 0}, true, "/m: Face texture vertex index out of range for \"uv\"."},
        {{0, 1, 2, 2, 3, 4, 9}, 5, "", {0, 1, 2, 2, 3, 4, 9}, false, nullptr},
        {{0, 1}, 1, "", {0, 1}, false, nullptr},
        {{}, 0, "", {}, false, nullptr},
        // No vertices at all: every triangle is out of range and the list goes.
        {{0, 1, 2}, 0, "uv", {}, true, "/m: Face vertex index out of range."},
    };
    for (const TriangleCheckRow& row : rows) {
        RecordingProgress rowProgress;
        // A recorder of its own keeps the warnings of one row out of the next row's list.
        exporter.logSink = &rowProgress;
        Kelo::KUtils::IntRefList list = meshIndexList(row.indices);
        // The list is repaired in place, and the result tells whether anything had to change.
        EXPECT_EQ(validateTriangleIndices(exporter, "/m", row.vertexCount, list, row.channel), row.repaired);
        EXPECT_EQ(meshIndices(list), row.expected);
        const std::vector<std::string> expectedWarnings =
            row.warning ? std::vector<std::string>{row.warning} : std::vector<std::string>{};
        EXPECT_EQ(rowProgress.textsAt(KUtils::kMessageWarning), expectedWarnings);
    }
}

TEST(MeshCornerIndices, FollowTheInterpolation) {
    // A quad (two triangles of face 0) and a triangle (face 1).
    HdMeshTopology topology;
    topology.faceVertexCounts = VtIntArray{4, 3};
    const VtIntArray params = meshTrianglesOfFaces({0, 0, 1});
    // The last argument selects the interpolation. Here 1 repeats the face number at each corner,
    // 0 and 5 point every corner at entry 0, 4 numbers the corners through, and 2 and 3 give an
    // empty list.
    EXPECT_EQ(meshIndices(buildCornerIndices(topology, params, 1)), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(meshIndices(buildCornerIndices(topology, params, 0)), std::vector<int>(9, 0));
    EXPECT_EQ(meshIndices(buildCornerIndices(topology, params, 5)), std::vector<int>(9, 0));
    EXPECT_EQ(meshIndices(buildCornerIndices(topology, params, 4)), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(buildCornerIndices(topology, params, 2).count(), 0);
    EXPECT_EQ(buildCornerIndices(topology, params, 3).count(), 0);
    // A face the triangulation left out (a two-vertex face 1) shifts nothing.
    HdMeshTopology withLine;
    withLine.faceVertexCounts = VtIntArray{3, 2, 3};
    // The face number is read from the parameter, 8 >> 2 = 2. Counting the triangles instead would
    // give 1 for the second one.
    EXPECT_EQ(meshIndices(buildCornerIndices(withLine, meshTrianglesOfFaces({0, 2}), 1)),
              (std::vector<int>{0, 0, 0, 2, 2, 2}));
}

TEST(MeshCornerIndices, TriangulatedPrimvarsConvertOrChangeNothing) {
    HdMeshTopology topology;
    topology.faceVertexCounts = VtIntArray{3};
    Kelo::KUtils::VectorRefList values;
    // The 7 is a marker: it must survive the failed conversion and be gone after the successful
    // one.
    Kelo::KUtils::IntRefList indices = meshIndexList({7});
    EXPECT_FALSE(readTriangulatedPrimvar(3, VtValue(std::string("no")), topology, meshTrianglesOfFaces({0}), values,
                                         indices));
    EXPECT_EQ(meshIndices(indices), std::vector<int>{7});
    EXPECT_TRUE(readTriangulatedPrimvar(3, VtValue(VtArray<GfVec3f>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}), topology,
                                        meshTrianglesOfFaces({0}), values, indices));
    EXPECT_EQ(values.count(), 3);
    EXPECT_EQ(indices.count(), 0);
}

TEST_F(MeshDataTest, WeldedChannelsShareEqualCornersAndReadNaNAsZero) {
    HdMeshTopology topology;
    topology.faceVertexCounts = VtIntArray{3, 3};
    const VtIntArray params = meshTrianglesOfFaces({0, 1});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two triangles sharing an edge, face-varying UVs equal on the shared corners.
    const VtArray<GfVec2f> uvs{{0, 0}, {1, 0}, {1, 1}, {1, 1}, {1, 0}, {nan, 1}};
    HdKeloMapChannels channels;
    storeMapChannel(exporter, "/m", 4, VtValue(uvs), "st", topology, params, channels, TfToken("uv"), true);
    const HdKeloMapChannel& channel = channels.at("uv");
    // Six corners hold four distinct values: (0,0), (1,0), (1,1) and the last one, whose NaN is
    // read as 0 and gives (0,1). Corners 1 and 4 share (1,0), corners 2 and 3 share (1,1).
    ASSERT_EQ(channel.values.count(), 4);
    const std::vector<int> faces = meshIndices(channel.faces);
    ASSERT_EQ(faces.size(), 6u);
    EXPECT_EQ(faces[1], faces[4]);
    EXPECT_EQ(faces[2], faces[3]);
    EXPECT_EQ(std::set<int>(faces.begin(), faces.end()).size(), 4u);
    const KUtils::Vector repaired = channel.values[faces[5]];
    EXPECT_EQ(std::make_tuple(repaired.x, repaired.y), std::make_tuple(0.0f, 1.0f));
    // The hash is that of the value as passed in, NaN included, not of the welded list.
    EXPECT_EQ(channel.valueHash, VtValue(uvs).GetHash());
    EXPECT_TRUE(progress.textsAt(KUtils::kMessageWarning).empty());

    // Unwelded, a constant colour indexes its one value from every corner.
    storeMapChannel(exporter, "/m", 0, VtValue(VtArray<GfVec3f>{{1, 0, 0}}), "displayColor", topology, params,
                    channels, TfToken("Cd"), false);
    EXPECT_EQ(meshIndices(channels.at("Cd").faces), std::vector<int>(6, 0));
    // An unconvertible value keeps what the channel held.
    storeMapChannel(exporter, "/m", 0, VtValue(true), "displayColor", topology, params, channels, TfToken("Cd"), false);
    EXPECT_EQ(channels.at("Cd").values.count(), 1);
}

TEST_F(MeshDataTest, ChannelFacesBeyondTheirValuesAreRepairedUnderThePrimvarsName) {
    HdMeshTopology topology;
    topology.faceVertexCounts = VtIntArray{3, 3};
    HdKeloMapChannels channels;
    // Face-varying values for one triangle only.
    storeMapChannel(exporter, "/m", 4, VtValue(VtArray<GfVec3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), "st", topology,
                    meshTrianglesOfFaces({0, 1}), channels, TfToken("uv"), false);
    // The corners are numbered 0 to 5 but only three values exist, so 3 4 5 collapses to 0 0 0.
    // The warning names the primvar st, not the channel uv it is stored under.
    EXPECT_EQ(meshIndices(channels.at("uv").faces), (std::vector<int>{0, 1, 2, 0, 0, 0}));
    EXPECT_EQ(progress.textsAt(KUtils::kMessageWarning),
              std::vector<std::string>{"/m: Face texture vertex index out of range for \"st\"."});
}

TEST(MeshStringPrimvars, DistinctStringsAreNumberedInOrderOfFirstUse) {
    HdKeloStringChannel channel;
    compactStringPrimvar(channel, VtArray<std::string>{"A", "B", "A"}, meshTrianglesOfFaces({0, 1, 2}), 3);
    // There is one index per triangle, not per corner: A, B, A keeps the strings A and B and the
    // indices 0 1 0.
    ASSERT_EQ(channel.strings.count(), 2);
    EXPECT_STREQ(channel.strings[0].ptr(), "A");
    EXPECT_STREQ(channel.strings[1].ptr(), "B");
    EXPECT_EQ(meshIndices(channel.indices), (std::vector<int>{0, 1, 0}));
    // A quad's two triangles share its string; a face beyond the strings reads "".
    HdKeloStringChannel quads;
    compactStringPrimvar(quads, VtArray<std::string>{"wall"}, meshTrianglesOfFaces({0, 0, 1}), 3);
    // The missing string is numbered like any other and takes entry 1, after "wall" at entry 0.
    EXPECT_EQ(meshIndices(quads.indices), (std::vector<int>{0, 0, 1}));
    EXPECT_STREQ(quads.strings[1].ptr(), "");
}

Kelo::KUtils::VectorRefList meshVectors(std::int32_t count) {
    Kelo::KUtils::VectorRefList list;
    list.allocate(count);
    // The points run along x, so no two entries are equal.
    for (std::int32_t i = 0; i < count; ++i) list[i] = {static_cast<float>(i), 0.0f, 0.0f};
    return list;
}

TEST_F(MeshDataTest, AReferenceMeshSharesTheFacesOfAMatchingSampleAndRepairsACopyOtherwise) {
    HdKeloReferenceMeshSource source;
    source.referencePositions = meshVectors(4);
    source.faces = meshIndexList({0, 1, 2, 1, 2, 3});
    source.firstPoints = meshVectors(4);
    // Four reference positions match the four points of the first sample, so the faces are used as
    // they stand. With key 0 the plugin name carries no number.
    const Kelo::Plugin plain = exportReferenceMesh(exporter, "|World|m", source, 0);
    EXPECT_EQ(exporter.findPluginByName("|World|m|ref_mesh").handle, plain.handle);
    EXPECT_TRUE(progress.textsAt(KUtils::kMessageWarning).empty());

    // The reference has fewer points than the mesh's sample: the faces are
    // checked against the reference positions in a copy.
    source.referencePositions = meshVectors(3);
    source.referenceNormals = meshVectors(2);
    source.firstNormals = meshVectors(4);
    // Made under the name that the export with key 42 will use, so that recording is on before the
    // first write.
    record(make("|World|m|42|ref_mesh", "GeomStaticMesh"), "faces");
    record(make("|World|m|42|ref_mesh", "GeomStaticMesh"), "faceNormals");
    const Kelo::Plugin keyed = exportReferenceMesh(exporter, "|World|m", source, 42);
    EXPECT_NE(keyed.handle, plain.handle);
    // Three positions rule out index 3, so only the triangle 1 2 3 collapses. Two normals rule out
    // 2 and 3, which occur in both triangles, so both collapse.
    EXPECT_EQ(writes, (WriteLog{"faces ints [0 1 2 0 0 0] t=0", "faceNormals ints [0 0 0 0 0 0] t=0"}));
    // The source keeps its own indices; a repair in place would carry over to whatever else reads
    // these faces.
    EXPECT_EQ(meshIndices(source.faces), (std::vector<int>{0, 1, 2, 1, 2, 3}));
    // One warning for each checked list, positions and normals. The texts are the same because
    // neither names a channel.
    EXPECT_EQ(progress.textsAt(KUtils::kMessageWarning),
              (std::vector<std::string>{"|World|m: Face vertex index out of range.",
                                        "|World|m: Face vertex index out of range."}));
}

}  // namespace

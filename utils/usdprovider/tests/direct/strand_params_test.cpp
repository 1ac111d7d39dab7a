/*
 * Parses a small in-memory stage of curves and points and checks what exportCurvesParams and
 * exportPointsParams set on the plug-ins they return: strand counts, halved widths, neutral
 * elements and map channels. The same prims then go through exportCurvesObject and
 * exportPointsObject, whose nodes must link to the plug-ins made before. Those checks compare
 * pointers, so both kinds of call go through the same exporter.
 */
#include "usdprovider/direct/prim_exports.h"
#include "usdprovider/direct/strand_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin_reads.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// Interpolation decides which primvars become map channels: the vertex ones, st and heat, do,
// while perCurve (uniform), solo and flat (both constant) do not. Hair's curves have 4 and 6
// points, so its 10 points and 10 st values split after index 3. Bare has no attributes and covers
// the empty case.
constexpr const char* kStrands = R"(#usda 1.0
def Xform "World" {
    def BasisCurves "Hair" {
        int[] curveVertexCounts = [4, 6]
        point3f[] points = [(0, 0, 0), (0, 1, 0), (0, 2, 0), (0, 3, 0),
                            (1, 0, 0), (1, 1, 0), (1, 2, 0), (1, 3, 0), (1, 4, 0), (1, 5, 0)]
        float[] widths = [0.2, 0.4]
        texCoord2f[] primvars:st = [(0, 0), (0, 1), (0, 2), (0, 3), (1, 0), (1, 1), (1, 2), (1, 3), (1, 4), (1, 5)] (
            interpolation = "vertex"
        )
        float[] primvars:perCurve = [1, 2] (interpolation = "uniform")
    }
    def BasisCurves "Single" {
        int[] curveVertexCounts = [1]
        point3f[] points = [(0, 0, 0)]
        float[] widths = [0.5] (interpolation = "constant")
        float[] primvars:solo = [3] (interpolation = "constant")
    }
    def Points "Dots" {
        point3f[] points = [(1, 2, 3), (4, 5, 6)]
        float[] widths = [2, 4]
        normal3f[] normals = [(0, 0, 1), (0, 1, 0)]
        float[] primvars:heat = [0.5, 2] (interpolation = "vertex")
        float[] primvars:flat = [7] (interpolation = "constant")
    }
    def Points "Bare" {}
}
)";

class StrandParams : public StubPluginsTest {
protected:
    // The stage comes first because exporterFor takes it, and the exports are built from what that
    // returns. GoogleTest constructs the fixture anew for each test, so neither is shared between
    // tests.
    StrandParams() {
        stage = stageFromUsda(kStrands);
        exports = std::make_unique<DirectPrimExports>(exporterFor(stage));
    }
    // A path that is not on the stage gives an invalid prim rather than an error, so a mistyped
    // path shows only in the export that receives it.
    UsdPrim prim(const char* path) const { return stage->GetPrimAtPath(SdfPath(path)); }
    // Channel `channel` of a map-channel parameter: its vertices and faces,
    // read at the positions of the layout.
    static std::pair<std::vector<Vector>, std::vector<int>> channelOf(KeloPluginParameter* channels, int channel,
                                                                     int verticesAt, int facesAt) {
        // The reads work on the list opened last, so each open needs its close: the vertex list is
        // closed before the face list opens, and the last close brings the parameter back to its
        // top level for the next reader.
        channels->openNestedList(channel);
        channels->openNestedList(verticesAt);
        std::vector<Vector> vertices = elementsOf(channels->getVectorList(0.0));
        channels->closeNestedList();
        channels->openNestedList(facesAt);
        std::vector<int> faces = elementsOf(channels->getIntList(0.0));
        channels->closeNestedList();
        channels->closeNestedList();
        return {vertices, faces};
    }

    UsdStageRefPtr stage;
    std::unique_ptr<DirectPrimExports> exports;
};

TEST_F(StrandParams, CurvesBecomeHairStrands) {
    Plugin* const hair = exportCurvesParams(*exporter, prim("/World/Hair"), 0.0);
    ASSERT_NE(hair, nullptr);
    EXPECT_STREQ(getPluginTypeName(hair), "GeomMayaHair");
    EXPECT_EQ(nameOf(hair), "|World|Hair|curves");
    EXPECT_EQ(elementsOf(paramOf(hair, "num_hair_vertices")->getIntList(0.0)), (std::vector<int>{4, 6}));
    EXPECT_EQ(paramOf(hair, "hair_vertices")->getCount(0.0), 10);
    // These are radii: the widths 0.2 and 0.4 are halved. There is one value per strand, not one
    // for each of the 10 vertices.
    EXPECT_EQ(elementsOf(paramOf(hair, "widths")->getFloatList(0.0)), (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(paramOf(hair, "velocities")->getCount(0.0), 0);
    EXPECT_EQ(paramOf(hair, "strand_uvw")->getCount(0.0), 0);
    EXPECT_EQ(intOf(hair, "compatibility_with"), 1);

    // Only the per-vertex primvar gives a channel; its faces are the strand counts.
    KeloPluginParameter* const channels = paramOf(hair, "map_channels");
    ASSERT_EQ(channels->getCount(0.0), 1);
    // A hair channel keeps its faces at 1, its vertices at 2 and its name at 3. The points channel
    // below has vertices and faces the other way round, which is why channelOf takes the
    // positions.
    const auto [vertices, faces] = channelOf(channels, 0, 2, 1);
    ASSERT_EQ(vertices.size(), 10u);
    // The first strand uses values 0 to 3, so index 5 is the second point of the second strand, st
    // (1, 1), with 0 as third component.
    EXPECT_EQ(vertices[5], (Vector{1, 1, 0}));
    EXPECT_EQ(faces, (std::vector<int>{4, 6}));
    channels->openNestedList(0);
    EXPECT_STREQ(channels->getString(3, 0.0), "st");
    channels->closeNestedList();

    Plugin* const single = exportCurvesParams(*exporter, prim("/World/Single"), 0.0);
    EXPECT_EQ(elementsOf(paramOf(single, "widths")->getFloatList(0.0)), (std::vector<float>{0.25f}));
    EXPECT_EQ(paramOf(single, "map_channels")->getCount(0.0), 0);  // a constant primvar is no channel

    // A repeated export has to find the existing plug-in; the node exported next must link to that
    // same one.
    EXPECT_EQ(exportCurvesParams(*exporter, prim("/World/Hair"), 0.0), hair);
    Plugin* const node = exports->exportCurvesObject(*exporter, prim("/World/Hair"), 0.0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(linkedOf(node, "geometry"), hair);
    EXPECT_EQ(exports->exportCurvesObject(*exporter, prim("/World/Hair"), 0.0), node);
}

TEST_F(StrandParams, PointsBecomeParticlesAfterALeadingNeutralElement) {
    Plugin* channelsPlugin = nullptr;
    Plugin* const particles = exportPointsParams(*exporter, prim("/World/Dots"), channelsPlugin, 0.0);
    ASSERT_NE(particles, nullptr);
    ASSERT_NE(channelsPlugin, nullptr);
    EXPECT_STREQ(getPluginTypeName(particles), "GeomParticleSystem");
    EXPECT_STREQ(getPluginTypeName(channelsPlugin), "ExtMapChannels");
    EXPECT_EQ(nameOf(particles), "|World|Dots|points");
    EXPECT_EQ(nameOf(channelsPlugin), "|World|Dots|mapchannels");
    // Element 0 is the neutral one, so particle i of the stage sits at i + 1 and two points give
    // three positions. Radii and normals start with a zero too, which keeps the lists aligned by
    // index.
    EXPECT_EQ(elementsOf(paramOf(particles, "positions")->getVectorList(0.0)),
              (std::vector<Vector>{{0, 0, 0}, {1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(elementsOf(paramOf(particles, "radii")->getFloatList(0.0)), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(elementsOf(paramOf(particles, "normals")->getVectorList(0.0)),
              (std::vector<Vector>{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}));
    // The prim has no velocities, yet the leading element remains, unlike the empty list of the
    // curves.
    EXPECT_EQ(paramOf(particles, "velocities")->getCount(0.0), 1);

    KeloPluginParameter* const channels = paramOf(channelsPlugin, "map_channels");
    ASSERT_EQ(channels->getCount(0.0), 1);
    const auto [vertices, faces] = channelOf(channels, 0, 1, 2);
    // Channel values have no leading element. A float fills all three components, so 0.5 becomes
    // (0.5, 0.5, 0.5).
    EXPECT_EQ(vertices, (std::vector<Vector>{{0.5f, 0.5f, 0.5f}, {2, 2, 2}}));
    // Each particle takes three indices, all naming its own value: 0, 0, 0 for the first and 1, 1,
    // 1 for the second.
    EXPECT_EQ(faces, (std::vector<int>{0, 0, 0, 1, 1, 1}));

    Plugin* again = nullptr;
    EXPECT_EQ(exportPointsParams(*exporter, prim("/World/Dots"), again, 0.0), particles);
    // The out parameter must be filled even when the particles already exist.
    EXPECT_EQ(again, channelsPlugin);
    Plugin* const node = exports->exportPointsObject(*exporter, prim("/World/Dots"), 0.0);
    EXPECT_EQ(linkedOf(node, "geometry"), particles);
    EXPECT_EQ(linkedOf(node, "map_channels"), channelsPlugin);

    Plugin* bareChannels = nullptr;
    Plugin* const bare = exportPointsParams(*exporter, prim("/World/Bare"), bareChannels, 0.0);
    // Without points both plug-ins are still made: the particles hold just the neutral element,
    // the channels nothing.
    EXPECT_EQ(paramOf(bare, "positions")->getCount(0.0), 1);
    EXPECT_EQ(elementsOf(paramOf(bare, "radii")->getFloatList(0.0)), (std::vector<float>{0}));
    ASSERT_NE(bareChannels, nullptr);
    EXPECT_EQ(paramOf(bareChannels, "map_channels")->getCount(0.0), 0);
}

}  // namespace

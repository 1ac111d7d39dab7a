// Curves, points, volumes and point instancers read from ".usda" text by the
// imaging delegate and synced by the renderer's render delegate into its
// plug-ins.
#include "usda_delegate_fixture.h"

#include "hdKelo/geometry/volume.h"

#include "pxr/usd/usdGeom/schemas.h"

#include <kelo/parameter.h>

#include <string>
#include <vector>

// Each test starts from a stage that the fixture loads, populates into the render index and syncs
// once, so the plug-ins already exist when the test body runs. The tests find a prim in the index
// by its Hydra path, go from it to its plug-in handles, and read the parameters back at time 0.
// The authored numbers are picked so that each conversion shows in the result: halved widths, a
// parent's translation, a skipped instance. A change made on the stage is seen only after another
// sync. A second, smaller stage covers a light used as an instancer's prototype.
PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The tests below depend on these numbers. The parent's z of 5 must turn up in the instance
// offsets, the curve counts 4 + 3 match the seven points and widths, and since no ids are
// authored, invisible id 1 means the instance at index 1.
constexpr const char* kGeometrySyncStage = R"(#usda 1.0
def Xform "World" {
    double3 xformOp:translate = (0, 0, 5)
    uniform token[] xformOpOrder = ["xformOp:translate"]

    def BasisCurves "Hair" {
        uniform token type = "linear"
        int[] curveVertexCounts = [4, 3]
        point3f[] points = [(0, 0, 0), (0, 1, 0), (0, 2, 0), (0, 3, 0), (1, 0, 0), (1, 1, 0), (1, 2, 0)]
        float[] widths = [0.2, 0.2, 0.2, 0.2, 0.4, 0.4, 0.4] (interpolation = "vertex")
    }

    def Points "Dust" {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (2, 0, 0)]
        float[] widths = [0.5, 1.0, 1.5] (interpolation = "vertex")
    }

    def PointInstancer "Forest" {
        rel prototypes = [</World/Forest/Protos/Rock>]
        int[] protoIndices = [0, 0, 0]
        point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0)]
        int64[] invisibleIds = [1]

        def Scope "Protos" {
            def Mesh "Rock" {
                point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
                int[] faceVertexCounts = [4]
                int[] faceVertexIndices = [0, 1, 2, 3]
            }
        }
    }

    def Volume "Smoke" {
        rel field:density = </World/Smoke/density>

        def OpenVDBAsset "density" {
            asset filePath = @/data/smoke.vdb@
            token fieldName = "density"
        }
    }
}
)";

class UsdGeometrySyncTest : public UsdaDelegateTest {
protected:
    void SetUp() override { load(kGeometrySyncStage); }
    static std::size_t vectorCount(const Kelo::Plugin& plugin, const char* name) {
        return vectors(plugin, name).size();
    }
};

}  // namespace

// The prototype mesh is listed once, under a path made from its instancer, and neither at its
// authored path nor once per instance. The comparison is exact and ordered, so another geometry
// prim in the stage needs an entry here at its sorted place.
TEST_F(UsdGeometrySyncTest, EveryKindBecomesThePrimOfItsHydraType) {
    EXPECT_EQ(index->GetRprimIds(),
              (SdfPathVector{SdfPath("/World/Dust"), SdfPath("/World/Forest/proto0_Rock_id0"), SdfPath("/World/Hair"),
                             SdfPath("/World/Smoke")}));
    // Instancers and volume fields are not rprims, so the list above cannot show them; each has
    // its own lookup, the field's by its bprim type.
    EXPECT_NE(index->GetInstancer(SdfPath("/World/Forest")), nullptr);
    EXPECT_NE(index->GetBprim(TfToken("openvdbAsset"), SdfPath("/World/Smoke/density")), nullptr);
}

TEST_F(UsdGeometrySyncTest, CurvesExportTheirStrandsAndWidths) {
    const Kelo::Plugin hair = geometryOf("/World/Hair");
    ASSERT_NE(hair.handle, nullptr);
    EXPECT_EQ(ints(hair, "num_hair_vertices"), (std::vector<int>{4, 3}));
    EXPECT_EQ(vectorCount(hair, "hair_vertices"), 7u);
    // The strands take half widths, point by point.
    const std::vector<float> widths = floats(hair, "widths");
    // The list helpers return an empty vector for a missing plug-in or parameter, so the size has
    // to be asserted before any element is indexed.
    ASSERT_EQ(widths.size(), 7u);
    // The first strand's 0.2 becomes 0.1 and the second strand's 0.4 becomes 0.2.
    EXPECT_FLOAT_EQ(widths[0], 0.1f);
    EXPECT_FLOAT_EQ(widths[6], 0.2f);
}

TEST_F(UsdGeometrySyncTest, PointsExportTheirPositionsAndRadii) {
    const Kelo::Plugin dust = geometryOf("/World/Dust");
    ASSERT_NE(dust.handle, nullptr);
    // The particle lists lead with one unused element.
    EXPECT_EQ(vectorCount(dust, "positions"), 4u);
    const std::vector<float> radii = floats(dust, "radii");
    ASSERT_EQ(radii.size(), 4u);
    // Index 0 is the unused element, so index 1 holds the first point: 0.5 / 2 = 0.25. Index 3
    // holds the last: 1.5 / 2 = 0.75.
    EXPECT_FLOAT_EQ(radii[1], 0.25f);
    EXPECT_FLOAT_EQ(radii[3], 0.75f);
}

TEST_F(UsdGeometrySyncTest, APointInstancersVisibleInstancesPlaceItsPrototype) {
    const HdKeloNode& rock = node("/World/Forest/proto0_Rock_id0");
    ASSERT_NE(rock.instancesHandle.handle, nullptr);
    KUtils::KeloPluginInterface* instancer = KUtils::getKeloPluginInterface(rock.instancesHandle.handle);
    ASSERT_NE(instancer, nullptr);
    KUtils::KeloPluginParameter* transforms = instancer->getParameter("transforms");
    ASSERT_NE(transforms, nullptr);
    // Instance 1 is invisible: the first and the third are placed, at their
    // positions moved with the instancer's parent.
    const auto placed = transforms->getTransformList(0.0);
    ASSERT_EQ(placed.count(), 2);
    // The offsets are copied into plain vectors so that one comparison covers both instances and
    // their order. Exact equality works because the values are small whole numbers: (1, 0, 0)
    // moved by (0, 0, 5) gives (1, 0, 5), and (3, 0, 0) gives (3, 0, 5).
    const std::vector<std::vector<double>> offsets{{placed[0].offset[0], placed[0].offset[1], placed[0].offset[2]},
                                                   {placed[1].offset[0], placed[1].offset[1], placed[1].offset[2]}};
    EXPECT_EQ(offsets, (std::vector<std::vector<double>>{{1, 0, 5}, {3, 0, 5}}));
}

TEST_F(UsdGeometrySyncTest, AVolumeReadsTheFileOfItsField) {
    // The cast gives null both for a missing prim and for one of another class, so the one
    // assertion below covers both.
    auto* smoke = dynamic_cast<HdKeloVolume*>(index->GetRprim(SdfPath("/World/Smoke")));
    ASSERT_NE(smoke, nullptr);
    // Exactly one cache plug-in is expected for the single field; this also makes the dereference
    // of begin() valid.
    ASSERT_EQ(smoke->getCachePlugins().size(), 1u);
    const Kelo::Plugin cache = smoke->getCachePlugins().begin()->second;
    KUtils::KeloPluginParameter* path = KUtils::getKeloPluginInterface(cache.handle)->getParameter("cache_path");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path->getString(0, 0.0), "/data/smoke.vdb");
}

TEST_F(UsdGeometrySyncTest, AnEditOnTheStageReachesThePluginsAtTheNextSync) {
    const UsdAttribute widths = stage->GetAttributeAtPath(SdfPath("/World/Hair.widths"));
    // Set changes only the stage. The new widths 1 and 2 reach the plug-in as 0.5 and 1 once
    // sync() has applied the pending updates and run the engine.
    ASSERT_TRUE(widths.Set(VtFloatArray{1, 1, 1, 1, 2, 2, 2}));
    const UsdAttribute positions = stage->GetAttributeAtPath(SdfPath("/World/Forest.positions"));
    // Three positions are kept to match the three prototype indices. Instance 1 is still
    // invisible, so the moved third instance is the second one placed and its x of 7 is read from
    // placed[1].
    ASSERT_TRUE(positions.Set(VtArray<GfVec3f>{{1, 0, 0}, {2, 0, 0}, {7, 0, 0}}));
    sync();

    const std::vector<float> halves = floats(geometryOf("/World/Hair"), "widths");
    ASSERT_EQ(halves.size(), 7u);
    EXPECT_FLOAT_EQ(halves[0], 0.5f);
    EXPECT_FLOAT_EQ(halves[6], 1.0f);
    KUtils::KeloPluginParameter* transforms =
        KUtils::getKeloPluginInterface(node("/World/Forest/proto0_Rock_id0").instancesHandle.handle)
            ->getParameter("transforms");
    ASSERT_NE(transforms, nullptr);
    const auto placed = transforms->getTransformList(0.0);
    ASSERT_EQ(placed.count(), 2);
    EXPECT_DOUBLE_EQ(placed[1].offset[0], 7.0);
}

namespace {

// No ids are hidden and no parent transform is authored, so all three lamps are expected at their
// authored positions.
constexpr const char* kInstancedLightStage = R"(#usda 1.0
def Xform "World" {
    def PointInstancer "Lamps" {
        rel prototypes = [</World/Lamps/Protos/Bulb>]
        int[] protoIndices = [0, 0, 0]
        point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0)]

        def Scope "Protos" {
            def SphereLight "Bulb" {
                float inputs:intensity = 5
            }
        }
    }
}
)";

class UsdInstancedLightSyncTest : public UsdaDelegateTest {
protected:
    void SetUp() override { load(kInstancedLightStage); }
};

}  // namespace

TEST_F(UsdInstancedLightSyncTest, ALightInAPrototypeIsDrawnOncePerInstanceByItsInstancerNode) {
    const SdfPath placed("/World/Lamps/proto0_Bulb_id0");
    // The authored prototype path must give no light of its own; the light exists only under the
    // path made from the instancer.
    EXPECT_EQ(index->GetSprim(HdPrimTypeTokens->sphereLight, SdfPath("/World/Lamps/Protos/Bulb")), nullptr);
    auto* bulb = dynamic_cast<HdKeloNode*>(index->GetSprim(HdPrimTypeTokens->sphereLight, placed));
    ASSERT_NE(bulb, nullptr);
    // Both plug-ins are found by name: the light under the exporter's name for its path, the
    // instancer node under that name plus a suffix.
    const std::string name = renderDelegate.getExporter().getPluginName(placed);
    // The light itself stays off; the instancer node draws its instances.
    EXPECT_FALSE(boolOf(name, "enabled"));
    EXPECT_TRUE(boolOf(name + "|instancer_node", "visible"));
    ASSERT_NE(bulb->instancesHandle.handle, nullptr);
    KUtils::KeloPluginParameter* transforms =
        KUtils::getKeloPluginInterface(bulb->instancesHandle.handle)->getParameter("transforms");
    ASSERT_NE(transforms, nullptr);
    const auto instances = transforms->getTransformList(0.0);
    ASSERT_EQ(instances.count(), 3);
    // The authored x positions are 1, 2 and 3, hence i + 1; the index is printed when one differs.
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(instances[i].offset[0], i + 1.0) << i;
}

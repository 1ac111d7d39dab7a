// What a prim's material and object-property primvars decide about its
// export, read from ".usda" text by the imaging delegate and synced by the
// renderer's render delegate: the material's subdivision settings on the
// mesh's wrapper, the motion sampling of nodes and instances, and the
// per-instance object properties of a point instancer.
#include "usda_delegate_fixture.h"

#include "hdKelo/obj_properties.h"

#include <kelo/parameter.h>

#include <array>
#include <cstdio>
#include <string>

// One stage holds small meshes and instancers that differ mainly in the setting under test, and
// each test compares what the sync exported for them. Material settings are read from the wrapper
// plug-in held by the node record, motion samples from the node plug-in, and per-instance data
// from the instancer plug-in's lists. The per-instance object properties are looked up by name,
// which the test rebuilds from the same hash. Loading syncs once, so only the test that edits the
// stage syncs again.
PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// "Plain" carries no setting and serves as the baseline for both the wrapper and the sample count.
// "Blurred" has the same sample count as "Sampled" plus a velocity mode, so a difference between
// the two comes from that mode alone.
constexpr const char* kPrimSettingsStage = R"(#usda 1.0
def Xform "World" {
    def Material "Smooth" {
        token outputs:displacement.connect = </World/Smooth/Subdivide.outputs:out>

        def Shader "Subdivide" {
            uniform token info:id = "kelo:GeomStaticSmoothedMesh"
            bool inputs:render_as_subdivision = 1
            float inputs:edge_length = 2.5
            int inputs:max_subdivs = 64
            token outputs:out
        }
    }

    def Mesh "Ball" {
        rel material:binding = </World/Smooth>
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }

    def Mesh "Plain" {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }

    def Mesh "Sampled" {
        int primvars:kelo:ObjProperties_nsamples = 3
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }

    def Mesh "Blurred" {
        int primvars:kelo:ObjProperties_nsamples = 3
        int primvars:kelo:ObjProperties_velocity = 1
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }

    def Mesh "KarmaBlurred" {
        int primvars:karma:object:vblur = 1
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }

    def PointInstancer "Rocks" {
        rel prototypes = [</World/Rocks/Protos/Rock>]
        int[] protoIndices = [0, 0, 0]
        point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0)]
        bool[] primvars:kelo:MtlRenderStats_camera_visibility = [0, 1, 0] (interpolation = "vertex")

        def Scope "Protos" {
            def Mesh "Rock" {
                point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
                int[] faceVertexCounts = [4]
                int[] faceVertexIndices = [0, 1, 2, 3]
            }
        }
    }

    def PointInstancer "Drift" {
        rel prototypes = [</World/Drift/Protos/Pebble>]
        int[] protoIndices = [0, 0]
        point3f[] positions = [(1, 0, 0), (2, 0, 0)]
        vector3f[] velocities = [(24, 0, 0), (0, 48, 0)]

        def Scope "Protos" {
            def Mesh "Pebble" {
                int primvars:kelo:ObjProperties_instance_velocity = 1
                point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
                int[] faceVertexCounts = [4]
                int[] faceVertexIndices = [0, 1, 2, 3]
            }
        }
    }
}
)";

class UsdPrimSettingsSyncTest : public UsdaDelegateTest {
protected:
    void SetUp() override { load(kPrimSettingsStage); }
    // Reads from the scene node's plug-in, not from the geometry's; the sample count is a
    // parameter of the node.
    int nodeInt(const char* path, const char* parameter) {
        return facade->getParamInt(node(path).nodeHandle.handle, parameter);
    }
};

}  // namespace

TEST_F(UsdPrimSettingsSyncTest, TheBoundMaterialsSubdivisionSettingsShapeTheMeshesWrapper) {
    // The wrapper is held by pointer in the node record, so both the pointer and the handle in it
    // are checked before its parameters are read.
    const HdKeloNode& ball = node("/World/Ball");
    ASSERT_NE(ball.displacedGeometry, nullptr);
    const Kelo::Plugin wrapper = *ball.displacedGeometry;
    ASSERT_NE(wrapper.handle, nullptr);
    EXPECT_FLOAT_EQ(facade->getParamFloat(wrapper.handle, "edge_length"), 2.5f);
    EXPECT_EQ(facade->getParamInt(wrapper.handle, "max_subdivs"), 64);
    // A mesh without a material keeps the defaults: no wrapper.
    const HdKeloNode& plain = node("/World/Plain");
    // A null pointer and a record with a null handle both count as no wrapper; the order of the
    // two tests keeps the null pointer from being dereferenced.
    EXPECT_TRUE(plain.displacedGeometry == nullptr || plain.displacedGeometry->handle == nullptr);
}

TEST_F(UsdPrimSettingsSyncTest, ObjectPropertiesChooseTheNodesMotionSamples) {
    // The sample count setting holds unless a velocity mode asks for
    // velocity blur (two samples), from the object property or Karma's.
    EXPECT_EQ(nodeInt("/World/Plain", "nsamples"), 1);
    // The authored 3 is kept here, while "Blurred" with the same 3 is expected to give 2.
    // "KarmaBlurred" authors no sample count and still rises from 1 to 2.
    EXPECT_EQ(nodeInt("/World/Sampled", "nsamples"), 3);
    EXPECT_EQ(nodeInt("/World/Blurred", "nsamples"), 2);
    EXPECT_EQ(nodeInt("/World/KarmaBlurred", "nsamples"), 2);
}

TEST_F(UsdPrimSettingsSyncTest, AChangedVelocityModeReexportsTheNodesSamples) {
    const UsdAttribute velocity = stage->GetAttributeAtPath(SdfPath("/World/Blurred.primvars:kelo:ObjProperties_velocity"));
    // Only the velocity mode is changed. The sample count of 3 authored on the same mesh has been
    // there all along, so turning the mode off must bring the node from 2 back to 3.
    ASSERT_TRUE(velocity.Set(0));
    sync();
    EXPECT_EQ(nodeInt("/World/Blurred", "nsamples"), 3);
}

// The authored visibilities are 0, 1, 0: three instances but two distinct values, so two variants
// are looked up below, while all three instances must still be placed.
TEST_F(UsdPrimSettingsSyncTest, InstancesWithTheirOwnObjectPropertiesGetAVariantPerDistinctValue) {
    const HdKeloNode& rock = node("/World/Rocks/proto0_Rock_id0");
    ASSERT_NE(rock.instancesHandle.handle, nullptr);
    KUtils::KeloPluginInterface* instancer = KUtils::getKeloPluginInterface(rock.instancesHandle.handle);
    ASSERT_NE(instancer, nullptr);
    const auto placed = instancer->getParameter("transforms")->getTransformList(0.0);
    ASSERT_EQ(placed.count(), 3);
    // The third instance has the same value as the first; its x of 3 shows that sharing a variant
    // does not merge or reorder the placements.
    EXPECT_DOUBLE_EQ(placed[2].offset[0], 3.0);

    // Each distinct value makes one object-properties plug-in, named by the
    // hash of its settings, with the instance's value written.
    for (const bool visible : {false, true}) {
        // A fresh object for each value keeps settings from carrying over, as the hash has to
        // cover this one property alone.
        HdKeloObjProperties variant;
        // This is a reference into the variant, so the writes below change what computeHash()
        // sees; they must come before the hash is taken.
        TrackedParam<bool>& camera = variant.param<bool>(HdKelo::ObjProperty::camera_visibility);
        camera.value = visible;
        camera.hasValue = true;
        // The hash is printed as upper-case hexadecimal. A 32-bit value takes at most eight
        // digits, so it fits with its terminator.
        std::array<char, 16> hash{};
        std::snprintf(hash.data(), hash.size(), "%X", variant.computeHash());
        const std::string name = std::string("|data|obj_props|") + hash.data();
        ASSERT_NE(plugin(name), nullptr) << name;
        EXPECT_EQ(boolOf(name, "camera_visibility"), visible) << name;
        // The switch must be on in both variants, also in the one whose camera visibility is
        // false.
        EXPECT_TRUE(boolOf(name, "render_stats_use")) << name;
    }
}

// The setting is authored on the prototype mesh, while the velocities are on its instancer; the
// export has to bring the two together.
TEST_F(UsdPrimSettingsSyncTest, TheInstanceVelocitySettingPlacesInstancesOnceWithVelocitiesPerFrame) {
    const HdKeloNode& pebble = node("/World/Drift/proto0_Pebble_id0");
    ASSERT_NE(pebble.instancesHandle.handle, nullptr);
    KUtils::KeloPluginInterface* instancer = KUtils::getKeloPluginInterface(pebble.instancesHandle.handle);
    ASSERT_NE(instancer, nullptr);
    // Two instances give two transforms: one placement each, with the motion carried by the
    // velocity list instead of further transforms.
    EXPECT_EQ(instancer->getParameter("transforms")->getTransformList(0.0).count(), 2);
    const auto velocities = instancer->getParameter("velocities")->getVectorList(0.0);
    ASSERT_EQ(velocities.count(), 2);
    // Per frame at the default 24 frames per second.
    EXPECT_FLOAT_EQ(velocities[0].x, 1.0f);
    // 48 units per second / 24 frames per second = 2 units per frame; the first instance's 24
    // gives 1 in the same way.
    EXPECT_FLOAT_EQ(velocities[1].y, 2.0f);
    // The instances without the setting take no velocities.
    KUtils::KeloPluginParameter* none =
        KUtils::getKeloPluginInterface(node("/World/Rocks/proto0_Rock_id0").instancesHandle.handle)
            ->getParameter("velocities");
    // A missing parameter and an empty list are both accepted as no velocities.
    EXPECT_TRUE(none == nullptr || none->getVectorList(0.0).count() == 0);
}

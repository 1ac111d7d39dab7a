// Meshes read from ".usda" text by the imaging delegate and synced by the
// renderer's render delegate: material subsets, creases, refinement and
// velocities reach the mesh's plug-ins as authored.
#include "usda_delegate_fixture.h"

#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// "Strip" is two quads side by side over the points 0-2 (bottom) and 3-5
// (top); its left face is bound to Red, its right one to Blue.
constexpr const char* kMeshSyncStage = R"(#usda 1.0
def Xform "World" {
    def Scope "Looks" {
        def Material "Red" {
            token outputs:surface.connect = </World/Looks/Red/Brdf.outputs:out>
            def Shader "Brdf" {
                uniform token info:id = "kelo:BRDFDiffuse"
                token outputs:out
            }
        }
        def Material "Blue" {
            token outputs:surface.connect = </World/Looks/Blue/Brdf.outputs:out>
            def Shader "Brdf" {
                uniform token info:id = "kelo:BRDFDiffuse"
                token outputs:out
            }
        }
    }

    def Mesh "Strip" {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (2, 0, 0), (0, 1, 0), (1, 1, 0), (2, 1, 0)]
        int[] faceVertexCounts = [4, 4]
        int[] faceVertexIndices = [0, 1, 4, 3, 1, 2, 5, 4]
        int[] creaseIndices = [3, 4, 5]
        int[] creaseLengths = [3]
        float[] creaseSharpnesses = [2.5]

        def GeomSubset "left" {
            uniform token elementType = "face"
            uniform token familyName = "materialBind"
            int[] indices = [0]
            rel material:binding = </World/Looks/Red>
        }
        def GeomSubset "right" {
            uniform token elementType = "face"
            uniform token familyName = "materialBind"
            int[] indices = [1]
            rel material:binding = </World/Looks/Blue>
        }
    }

    def Mesh "Cage" {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }

    def Mesh "Refined" {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }

    def Mesh "Moving" {
        int primvars:kelo:ObjProperties_velocity = 1
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        vector3f[] velocities = [(24, 0, 0), (0, 48, 0), (0, 0, 72), (24, 24, 0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }
}
)";

class UsdMeshSyncTest : public UsdaDelegateTest {
protected:
    void SetUp() override {
        // Given before populating, as a viewer sets it.
        imaging.SetRefineLevel(SdfPath("/World/Refined"), 2);
        load(kMeshSyncStage);
    }
    std::string pluginName(const char* path) { return renderDelegate.getExporter().getPluginName(SdfPath(path)); }
};

}  // namespace

TEST_F(UsdMeshSyncTest, TwoMaterialSubsetsGiveTheMeshAMultiMaterialWithAnIdPerTriangle) {
    const Kelo::Plugin multi = facade->getPlugin(pluginName("/World/Strip") + "|subsets");
    ASSERT_NE(multi.handle, nullptr);
    EXPECT_EQ(ints(multi, "ids_list"), (std::vector<int>{0, 1}));
    // (The renderer's stand-in keeps no value lists to read "mtls_list" back.)
    // The node draws the strip with it, the left face's two triangles with the
    // first material and the right face's with the second.
    EXPECT_EQ(node("/World/Strip").materialHandle.handle, multi.handle);
    EXPECT_EQ(ints(geometryOf("/World/Strip"), "face_mtlIDs"), (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(UsdMeshSyncTest, TheAuthoredCreaseBecomesTwoSharpEdges) {
    const Kelo::Plugin strip = geometryOf("/World/Strip");
    ASSERT_NE(strip.handle, nullptr);
    EXPECT_EQ(ints(strip, "edge_creases_vertices"), (std::vector<int>{3, 4, 4, 5}));
    EXPECT_EQ(floats(strip, "edge_creases_sharpness"), (std::vector<float>{2.5f, 2.5f}));
}

TEST_F(UsdMeshSyncTest, OnlyTheUnrefinedMeshGetsSmoothNormals) {
    EXPECT_EQ(vectors(geometryOf("/World/Cage"), "normals").size(), 4u);
    ASSERT_NE(geometryOf("/World/Refined").handle, nullptr);
    EXPECT_TRUE(vectors(geometryOf("/World/Refined"), "normals").empty());
}

TEST_F(UsdMeshSyncTest, VelocitiesAreWrittenPerFrameWhenTheMeshBlursByVelocity) {
    const std::vector<KUtils::Vector> velocities = vectors(geometryOf("/World/Moving"), "velocities");
    ASSERT_EQ(velocities.size(), 4u);
    // Authored per second, written per frame at 24 frames a second.
    EXPECT_FLOAT_EQ(velocities[0].x, 1.0f);
    EXPECT_FLOAT_EQ(velocities[1].y, 2.0f);
    EXPECT_FLOAT_EQ(velocities[2].z, 3.0f);
    EXPECT_FLOAT_EQ(velocities[3].y, 1.0f);
    // Without velocity blur none are read.
    EXPECT_TRUE(vectors(geometryOf("/World/Cage"), "velocities").empty());
}

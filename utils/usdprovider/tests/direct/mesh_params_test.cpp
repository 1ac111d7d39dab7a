/*
 * Exports small USDA meshes with exportMeshParams and reads the geometry back through the
 * plug-in's parameters. The parameters are views: exporting makes them, and the stage is read when
 * a value is asked for at some time. Two tests work on getters directly, to check when they
 * evaluate and how they number channels, and the last one reads a light's intensity parameter
 * without an exporter. Tests that export several different meshes empty store.kept in between.
 */
#include "usdprovider/direct/mesh_params.h"

#include "usdprovider/direct/light_intensity_param.h"

#include <kelo/parameter_list.h>

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/vt/array.h"
#include "pxr/usd/sdf/valueTypeName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

template <class T>
std::vector<T> toVector(const SharedArray<T>& list) {
    return std::vector<T>(list.begin(), list.end());
}

std::vector<std::string> texts(const SharedArray<CharString>& list) {
    std::vector<std::string> out;
    // A CharString may hold a null pointer, and building a std::string from null is undefined, so
    // null is read as empty text.
    for (const CharString& text : list) out.emplace_back(text.ptr() ? text.ptr() : "");
    return out;
}

// Holds what one exported mesh needs. The stage stays a member because the parameters read it
// after exportMesh has returned.
class MeshParams : public StubPluginsTest {
protected:
    // The mesh plug-in of the prim at `path` in a stage read from `usda`.
    KeloPluginInterface* exportMesh(const char* usda, const char* path = "/M") {
        stage = stageFromUsda(usda);
        exporterFor(stage);
        plugin = exportMeshParams(*exporter, stage->GetPrimAtPath(SdfPath(path)), 0.0, noMaterial, 0);
        return plugin ? getKeloPluginInterface(plugin) : nullptr;
    }
    static KeloPluginParameter& param(KeloPluginInterface* mesh, const char* name) {
        KeloPluginParameter* found = mesh->getParameter(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    UsdStageRefPtr stage;
    Plugin* const noMaterial = nullptr;
    Plugin* plugin = nullptr;
};

// The quad 0, 1, 2, 3 and the triangle 1, 4, 2 share the side from 1 to 2. No subdivision scheme
// is authored, so USD's default, catmullClark, applies and the mesh is refined.
constexpr const char* kQuadAndTriangle = R"(#usda 1.0
def Mesh "M" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0, 0)]
    int[] faceVertexCounts = [4, 3]
    int[] faceVertexIndices = [0, 1, 2, 3, 1, 4, 2]
}
)";

TEST_F(MeshParams, ExportMakesItsViewsOncePerPathAndReadsOnlyWhenAsked) {
    KeloPluginInterface* mesh = exportMesh(kQuadAndTriangle);
    ASSERT_NE(mesh, nullptr);
    std::vector<std::string> names;
    for (const auto& kept : store.kept) names.emplace_back(kept->getName());
    // The list is compared whole and in order of creation, so a view that is added, dropped or
    // moved has to be entered here.
    EXPECT_EQ(names, (std::vector<std::string>{"vertices", "faces", "face_mtlIDs", "normals", "faceNormals",
                                               "map_channels", "map_channels_names", "edge_visibility", "dynamic_geometry",
                                               "osd_subdiv_enable", "osd_subdiv_type", "osd_subdiv_level",
                                               "osd_preserve_geometry_borders"}));
    EXPECT_STREQ(plugin->getPluginName(), "|M");

    // Nothing was read yet: the points change before the first read.
    UsdGeomMesh(stage->GetPrimAtPath(SdfPath("/M"))).GetPointsAttr().Set(VtArray<GfVec3f>{GfVec3f(5, 5, 5)});
    EXPECT_EQ(param(mesh, "vertices").getCount(0.0), 1);

    // The second export passes 1 in place of 0 as its last argument and still has to find the
    // first one's interface, with no parameter made again.
    const std::size_t made = store.kept.size();
    Plugin* again = exportMeshParams(*exporter, stage->GetPrimAtPath(SdfPath("/M")), 0.0, noMaterial, 1);
    EXPECT_EQ(getKeloPluginInterface(again), mesh);
    EXPECT_EQ(store.kept.size(), made);
}

TEST_F(MeshParams, TopologyBecomesTrianglesAndBrokenFacesGiveNone) {
    struct Case {
        const char* name;
        const char* counts;
        const char* indices;
        std::vector<int> faces;
        // Three bits a kept triangle: its sides that are sides of its face.
        std::vector<int> edges;
    };
    // The quad's diagonal is hidden (sides 0 and 1, then 1 and 2 shown); a
    // lone triangle shows all three.
    const Case cases[] = {
        {"quad and triangle", "[4, 3]", "[0, 1, 2, 3, 1, 4, 2]", {0, 1, 2, 0, 2, 3, 1, 4, 2}, {3 | 6 << 3 | 7 << 6}},
        {"a face of two vertices", "[2, 3]", "[0, 1, 1, 4, 2]", {1, 4, 2}, {7}},
        {"an index past the points", "[3, 3]", "[0, 1, 9, 1, 4, 2]", {1, 4, 2}, {7}},
        {"a negative index", "[3, 3]", "[0, -1, 2, 1, 4, 2]", {1, 4, 2}, {7}},
        {"counts past the indices", "[3, 4]", "[1, 4, 2, 0, 1]", {1, 4, 2}, {7}},
        {"a negative count", "[3, -2, 3]", "[1, 4, 2, 0, 1, 2]", {1, 4, 2}, {7}},
        {"no topology", "[]", "[]", {}, {}},
    };
    for (const Case& c : cases) {
        const std::string usda = std::string("#usda 1.0\ndef Mesh \"M\" {\n") +
                                  "point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0, 0)]\n" +
                                  "int[] faceVertexCounts = " + c.counts + "\nint[] faceVertexIndices = " +
                                  c.indices + "\nint primvars:mtlId = 3\n}\n";
        KeloPluginInterface* mesh = exportMesh(usda.c_str());
        ASSERT_NE(mesh, nullptr) << c.name;
        // After the negative count no face is taken, though 0, 1, 2 are still there for the third.
        // A quad with two indices left gives no part of itself either.
        EXPECT_EQ(toVector(param(mesh, "faces").getIntList(0.0)), c.faces) << c.name;
        EXPECT_EQ(toVector(param(mesh, "edge_visibility").getIntList(0.0)), c.edges) << c.name;
        // mtlId is for the mesh as a whole, so each kept triangle repeats it: the quad and the
        // triangle give 3, 3, 3, and no topology gives an empty list.
        EXPECT_EQ(toVector(param(mesh, "face_mtlIDs").getIntList(0.0)), std::vector<int>(c.faces.size() / 3, 3))
            << c.name;
        EXPECT_EQ(param(mesh, "faceNormals").getIntList(0.0).count(), static_cast<int>(c.faces.size())) << c.name;
        // Once a face is dropped, some points belong to no triangle. Their summed normal would be
        // zero, and dividing by its length would give a NaN, which this loop would catch.
        for (const Vector& n : toVector(param(mesh, "normals").getVectorList(0.0)))
            EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << c.name;
        store.kept.clear();
    }
}

// The mesh's scheme and boundary rule become the renderer's refinement:
// Catmull-Clark and Loop refine, bilinear and none do not; only
// edgeAndCorner, the default, keeps the corners of single faces (1), and an
// interpolateBoundary of none leaves the border faces out (2).
TEST_F(MeshParams, SchemeAndBoundaryBecomeTheMeshsRefinement) {
    struct Case {
        const char* attributes;
        int enabled;
        int type;
        int borders;
    };
    // An empty text leaves USD's defaults in place, catmullClark and edgeAndCorner, which give
    // type 0 and borders 1. With refinement off the last two numbers are not compared.
    const Case cases[] = {
        {"", 1, 0, 1},
        {"uniform token subdivisionScheme = \"loop\"\ntoken interpolateBoundary = \"edgeOnly\"\n", 1, 1, 0},
        {"token interpolateBoundary = \"none\"\n", 1, 0, 2},
        {"uniform token subdivisionScheme = \"bilinear\"\n", 0, 0, 0},
        {"uniform token subdivisionScheme = \"none\"\n", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string usda = std::string("#usda 1.0\ndef Mesh \"M\" {\n") + c.attributes +
                                 "point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]\n"
                                 "int[] faceVertexCounts = [3]\nint[] faceVertexIndices = [0, 1, 2]\n}\n";
        KeloPluginInterface* mesh = exportMesh(usda.c_str());
        ASSERT_NE(mesh, nullptr) << c.attributes;
        EXPECT_EQ(param(mesh, "osd_subdiv_enable").getInt(0, 0.0), c.enabled) << c.attributes;
        if (c.enabled) {
            EXPECT_EQ(param(mesh, "osd_subdiv_type").getInt(0, 0.0), c.type) << c.attributes;
            EXPECT_EQ(param(mesh, "osd_subdiv_level").getInt(0, 0.0), 2) << c.attributes;
            EXPECT_EQ(param(mesh, "osd_preserve_geometry_borders").getInt(0, 0.0), c.borders) << c.attributes;
        } else {
            EXPECT_EQ(mesh->getParameter("osd_subdiv_type"), nullptr) << c.attributes;
        }
        store.kept.clear();
    }
}

// A mesh's creases (a crease of three vertices is two edges) and its sharp
// corners reach its refinement; a mesh left unrefined sends none.
TEST_F(MeshParams, CreasesAndCornersReachTheRefinement) {
    const std::string body = "point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]\n"
                             "int[] faceVertexCounts = [4]\nint[] faceVertexIndices = [0, 1, 2, 3]\n"
                             "int[] creaseIndices = [0, 1, 2]\nint[] creaseLengths = [3]\n"
                             "float[] creaseSharpnesses = [4]\nint[] cornerIndices = [3]\n"
                             "float[] cornerSharpnesses = [10]\n}\n";
    KeloPluginInterface* mesh = exportMesh(("#usda 1.0\ndef Mesh \"M\" {\n" + body).c_str());
    ASSERT_NE(mesh, nullptr);
    // The lambdas capture mesh, so they go on reading the refined mesh and are not meant for flat
    // below.
    const auto ints = [&](const char* name) {
        std::vector<int> out;
        for (int i = 0; i < param(mesh, name).getCount(0.0); ++i) out.push_back(param(mesh, name).getInt(i, 0.0));
        return out;
    };
    const auto floats = [&](const char* name) {
        std::vector<float> out;
        for (int i = 0; i < param(mesh, name).getCount(0.0); ++i) out.push_back(param(mesh, name).getFloat(i, 0.0));
        return out;
    };
    // The crease through 0, 1, 2 is split into the pairs 0, 1 and 1, 2, and its single sharpness
    // of 4 is repeated for both.
    EXPECT_EQ(ints("edge_creases_vertices"), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(floats("edge_creases_sharpness"), (std::vector<float>{4, 4}));
    EXPECT_EQ(ints("vertex_creases_vertices"), (std::vector<int>{3}));
    EXPECT_EQ(floats("vertex_creases_sharpness"), (std::vector<float>{10}));
    store.kept.clear();
    KeloPluginInterface* flat = exportMesh(
        ("#usda 1.0\ndef Mesh \"M\" {\nuniform token subdivisionScheme = \"none\"\n" + body).c_str());
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->getParameter("vertex_creases_vertices"), nullptr);
    EXPECT_EQ(flat->getParameter("edge_creases_vertices"), nullptr);
}

TEST_F(MeshParams, NormalsByInterpolation) {
    // Two quads side by side in the z = 0 plane.
    const std::string head = R"(#usda 1.0
def Mesh "M" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0, 0), (2, 1, 0)]
    int[] faceVertexCounts = [4, 4]
    int[] faceVertexIndices = [0, 1, 2, 3, 1, 4, 5, 2]
)";
    // The two quads as fans from their first corners: 1, 4, 5, 2 gives 1, 4, 5 and 1, 5, 2. Smooth
    // normals are stored per point, so their index list has to equal this one.
    const std::vector<int> faces{0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};

    // head leaves the prim's brace open, so each case adds its attributes and closes it. Here the
    // normals are indexed: four corners use value 0 and four use value 1.
    KeloPluginInterface* faceVarying = exportMesh(
        (head + "normal3f[] primvars:normals = [(1, 0, 0), (0, 1, 0)] (interpolation = \"faceVarying\")\n"
                "int[] primvars:normals:indices = [0, 0, 0, 0, 1, 1, 1, 1]\n}\n")
            .c_str());
    const std::vector<Vector> perCorner = toVector(param(faceVarying, "normals").getVectorList(0.0));
    ASSERT_EQ(perCorner.size(), 12u);
    // Eight face corners become twelve triangle corners, six for each quad, so corner 5 is the
    // last of the first quad and corner 6 the first of the second.
    EXPECT_EQ(perCorner[5], (Vector{1, 0, 0}));
    EXPECT_EQ(perCorner[6], (Vector{0, 1, 0}));
    // With a normal stored per corner, the indices simply count up from 0 to 11.
    std::vector<int> counting(12);
    for (int i = 0; i < 12; ++i) counting[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(toVector(param(faceVarying, "faceNormals").getIntList(0.0)), counting);

    // Ignored interpolations and face-varying values too few or of another
    // type give smooth per-point normals.
    for (const std::string ignored : {"normal3f[] normals = [(1, 0, 0), (1, 0, 0)] (interpolation = \"uniform\")",
                                      "normal3f[] normals = [(1, 0, 0), (1, 0, 0)] (interpolation = \"constant\")",
                                      "normal3f[] normals = [(1, 0, 0), (1, 0, 0)] (interpolation = \"faceVarying\")",
                                      "double3[] normals = [(1, 0, 0)] (interpolation = \"faceVarying\")"}) {
        store.kept.clear();
        KeloPluginInterface* smooth = exportMesh((head + ignored + "\n}\n").c_str());
        const std::vector<Vector> perPoint = toVector(param(smooth, "normals").getVectorList(0.0));
        ASSERT_EQ(perPoint.size(), 6u) << ignored;
        // The quads lie in z = 0 and wind counter-clockwise seen from above, so the smooth normal
        // points along +z.
        for (const Vector& n : perPoint) EXPECT_EQ(n, (Vector{0, 0, 1})) << ignored;
        EXPECT_EQ(toVector(param(smooth, "faceNormals").getIntList(0.0)), faces) << ignored;
    }

    store.kept.clear();
    KeloPluginInterface* leftHanded =
        exportMesh((head + "uniform token orientation = \"leftHanded\"\n}\n").c_str());
    // leftHanded turns the winding round by swapping the last two corners of a triangle, 0, 1, 2
    // into 0, 2, 1, and the normals flip with it to -z.
    EXPECT_EQ(param(leftHanded, "normals").getVector(4, 0.0), (Vector{0, 0, -1}));
    EXPECT_EQ(toVector(param(leftHanded, "faces").getIntList(0.0)),
              (std::vector<int>{0, 2, 1, 0, 3, 2, 1, 5, 4, 1, 2, 5}));
}

// Material-bind subsets number their faces; a face outside them all takes
// the id past theirs, the mesh's own material; other families count not.
TEST_F(MeshParams, SubsetsGiveMaterialIdsAndTheLaterSubsetWins) {
    KeloPluginInterface* mesh = exportMesh(R"(#usda 1.0
def Mesh "M" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    int[] faceVertexCounts = [3, 3, 3, 3]
    int[] faceVertexIndices = [0, 1, 2, 0, 2, 3, 0, 1, 3, 1, 2, 3]
    def GeomSubset "first" { uniform token elementType = "face"  uniform token familyName = "materialBind"  int[] indices = [0, 1, 7] }
    def GeomSubset "second" { uniform token elementType = "face"  uniform token familyName = "materialBind"  int[] indices = [1, 2, -1] }
    def GeomSubset "tagged" { uniform token familyName = "materialBind"  int[] indices = [] int primvars:mtlId = 9 }
    def GeomSubset "other" { uniform token elementType = "face"  uniform token familyName = "parts"  int[] indices = [3] }
}
)");
    // The first subset gets 0 and the second 1; face 1 is in both and ends with 1. Indices 7 and
    // -1 lie outside the four faces and are passed over. The empty tagged subset has id 9 from its
    // mtlId, and that counts for the end of the range, so face 3, in no material subset, gets 9 +
    // 1 = 10.
    EXPECT_EQ(toVector(param(mesh, "face_mtlIDs").getIntList(0.0)), (std::vector<int>{0, 1, 1, 10}));

    store.kept.clear();
    KeloPluginInterface* plain = exportMesh(kQuadAndTriangle);
    // With neither subsets nor mtlId the list is left empty, not filled with zeros.
    EXPECT_EQ(param(plain, "face_mtlIDs").getCount(0.0), 0);
}

// The mesh has seven face corners, five points and two faces, so the number of values tells
// whether a primvar fits its interpolation: st has 7, weight 5 and displayColor 2, while
// wrongCount has 3 for two faces.
constexpr const char* kChannels = R"(#usda 1.0
def Mesh "M" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0, 0)]
    int[] faceVertexCounts = [3, 4]
    int[] faceVertexIndices = [1, 4, 2, 0, 1, 2, 3]
    float[] primvars:weight = [1, 2, 3, 4, 5] (interpolation = "vertex")
    color3f[] primvars:displayColor = [(1, 0, 0), (0, 1, 0)] (interpolation = "uniform")
    int primvars:mtlId = 2
    texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1), (2, 0), (2, 1), (3, 1)] (interpolation = "faceVarying")
    float[] primvars:wrongCount = [1, 2, 3] (interpolation = "uniform")
    color4f[] primvars:tint = [(1, 1, 1, 1)] (interpolation = "constant")
    color4f[] primvars:alpha = [(1, 1, 1, 1), (1, 1, 1, 1)] (interpolation = "uniform")
    texCoord2f[] primvars:uv2 = [(0, 0), (1, 0), (1, 1), (0, 1), (2, 0)] (
        interpolation = "vertex"
        customData = { dictionary Maya = { token name = "map1" } }
    )
}
)";

TEST_F(MeshParams, PrimvarsBecomeMapChannelsTextureCoordinatesFirst) {
    KeloPluginInterface* mesh = exportMesh(kChannels);
    // uv2 is listed under its Maya name, map1, yet stays behind st, so the names shown do not
    // decide the order. The colour and float primvars follow, and the constant tint gets no
    // channel.
    EXPECT_EQ(texts(param(mesh, "map_channels_names").getStringList(0.0)),
              (std::vector<std::string>{"st", "map1", "alpha", "displayColor", "weight", "wrongCount"}));
    EXPECT_EQ(toVector(param(mesh, "face_mtlIDs").getIntList(0.0)), (std::vector<int>{2, 2, 2}));

    KeloPluginParameter& channels = param(mesh, "map_channels");
    ASSERT_EQ(channels.getCount(0.0), 6);
    EXPECT_EQ(channels.getType(0, 0.0), kParamList);
    struct Expected {
        int channel;
        std::size_t vertexCount;
        std::vector<int> faces;
        Vector firstVertex;
    };
    // st is spread out to one vertex for each triangle corner, 3 for the triangle and 6 for the
    // quad. Per-point values keep the point indices, and per-face ones repeat the face number: 0
    // three times, then 1 six times. A float fills the three components, so weight starts with (1,
    // 1, 1). alpha has faces but no vertices, and wrongCount keeps its place with both empty.
    const Expected expected[] = {
        {0, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0}},
        {1, 5, {1, 4, 2, 0, 1, 2, 0, 2, 3}, {0, 0, 0}},
        {2, 0, {0, 0, 0, 1, 1, 1, 1, 1, 1}, {}},
        {3, 2, {0, 0, 0, 1, 1, 1, 1, 1, 1}, {1, 0, 0}},
        {4, 5, {1, 4, 2, 0, 1, 2, 0, 2, 3}, {1, 1, 1}},
        {5, 0, {}, {}},
    };
    for (const Expected& e : expected) {
        // Opens one channel as a list of three: its number, its vertices and its faces. The calls
        // below work inside the list opened last.
        EXPECT_EQ(channels.openNestedList(e.channel), 1);
        EXPECT_EQ(channels.getCount(0.0), 3);
        EXPECT_EQ(channels.getInt(0, 0.0), e.channel);
        EXPECT_EQ(channels.getType(1, 0.0), kParamVector);
        EXPECT_EQ(channels.getType(3, 0.0), kParamString);  // reported as a string, though past the count
        const std::string name = texts(param(mesh, "map_channels_names").getStringList(0.0))[std::size_t(e.channel)];
        EXPECT_STREQ(channels.getString(3, 0.0), name.c_str());
        channels.openNestedList(1);
        const std::vector<Vector> vertices = toVector(channels.getVectorList(0.0));
        EXPECT_EQ(channels.getCount(0.0), static_cast<int>(vertices.size()));
        EXPECT_EQ(channels.getIntList(0.0).count(), 0);
        channels.closeNestedList();
        channels.openNestedList(2);
        EXPECT_EQ(toVector(channels.getIntList(0.0)), e.faces) << name;
        channels.closeNestedList();
        // The close before this one leaves the faces, and this one leaves the channel. Without
        // both, the next round would open its channel number inside this channel.
        channels.closeNestedList();
        ASSERT_EQ(vertices.size(), e.vertexCount) << name;
        if (!vertices.empty()) {
            EXPECT_EQ(vertices[0], e.firstVertex) << name;
        }
    }
}

// Texture coordinates an exporter writes as a plain float2[] (no role), after
// colours and skinning primvars in the file, come right after the declared
// ones and before the colours: the first channel's density picks the
// textures' mip levels.
TEST_F(MeshParams, PlainPairsComeAfterTextureCoordinatesAndBeforeColours) {
    // The names in first must lead the list. In the second case uv comes before second because it
    // is declared as texCoord2f, though second sorts earlier by name and stands earlier in the
    // file. The empty colors primvar still gets a channel.
    const struct {
        const char* name;
        const char* primvars;
        std::vector<std::string> first;
    } cases[] = {
        {"plain pair only", R"(
    color4f[] primvars:colors = [] (interpolation = "vertex")
    int[] primvars:skel:jointIndices = [0, 0, 0, 0, 0, 0, 0, 0] (elementSize = 2 interpolation = "vertex")
    float2[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (interpolation = "vertex")
    float4[] primvars:tangents = [(1, 0, 0, 1), (1, 0, 0, 1), (1, 0, 0, 1), (1, 0, 0, 1)] (interpolation = "vertex"))",
         {"st", "colors"}},
        {"declared coordinates first", R"(
    color3f[] primvars:albedo = [(1, 0, 0), (1, 0, 0), (1, 0, 0), (1, 0, 0)] (interpolation = "vertex")
    double2[] primvars:second = [(0, 0), (1, 0), (1, 1), (0, 1)] (interpolation = "vertex")
    texCoord2f[] primvars:uv = [(0, 0), (1, 0), (1, 1), (0, 1)] (interpolation = "vertex"))",
         {"uv", "second", "albedo"}},
    };
    for (const auto& c : cases) {
        store.kept.clear();
        const std::string usda = std::string(R"(#usda 1.0
def Mesh "M" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 2, 3])") + c.primvars + "\n}\n";
        KeloPluginInterface* mesh = exportMesh(usda.c_str());
        const std::vector<std::string> names = texts(param(mesh, "map_channels_names").getStringList(0.0));
        ASSERT_GE(names.size(), c.first.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + std::ptrdiff_t(c.first.size())), c.first)
            << c.name;
    }
}

// A triangle whose height is the time, from 0 to 10.
constexpr const char* kRisingTriangle = R"(#usda 1.0
def Mesh "M" {
    point3f[] points.timeSamples = { 0: [(0, 0, 0), (1, 0, 0), (0, 1, 0)], 10: [(0, 0, 10), (1, 0, 10), (0, 1, 10)] }
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
}
)";

// A getter that counts its evaluations.
class CountingGetter final : public ParamsGetterCommon {
public:
    CountingGetter() : ParamsGetterCommon(UsdPrim()) {}
    std::atomic<int> updates{0};

protected:
    void update(double) override { updates.fetch_add(1); }
};

TEST(MeshGetter, EvaluatesOncePerTimeAndNeverAtATimeThatIsNoNumber) {
    CountingGetter getter;
    const auto ask = [&getter](double time) { getter.answerAt(time, [] { return 0; }); };
    // A NaN differs from every number and from itself, so a bare comparison with the last time
    // would evaluate on each call.
    ask(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(getter.updates.load(), 0);
    ask(1.0);
    // 0.0000005 away counts as the same time and 0.000002 away as a new one, so the tolerance lies
    // between the two.
    ask(1.0000005);
    EXPECT_EQ(getter.updates.load(), 1);
    ask(1.000002);
    EXPECT_EQ(getter.updates.load(), 2);
}

TEST_F(MeshParams, ChannelsCountFromOneForTheMaterialThatAsksForIt) {
    stage = stageFromUsda(kChannels);
    // Passing true starts the numbering at 1; the plug-ins made by exportMesh count from 0, as the
    // channel test above expects.
    MeshParamsGetter getter(stage->GetPrimAtPath(SdfPath("/M")), true);
    // Evaluates the getter at time 0, which has to happen before its channels are read directly.
    getter.answerAt(0.0, [] { return 0; });
    std::vector<int> numbers;
    for (const UsdMapChannel& channel : getter.mapChannels()) numbers.push_back(channel.index);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(MeshParams, AnimatedPointsFollowTheTimeAndOldListsStayIntact) {
    KeloPluginInterface* mesh = exportMesh(kRisingTriangle);
    KeloPluginParameter& vertices = param(mesh, "vertices");
    // Both lists are held at once and checked afterwards, so a later evaluation that wrote into
    // the earlier list would show in early.
    const SharedArray<Vector> early = vertices.getVectorList(0.0);
    const SharedArray<Vector> late = vertices.getVectorList(10.0);
    EXPECT_EQ(early[2], (Vector{0, 1, 0}));
    EXPECT_EQ(late[2], (Vector{0, 1, 10}));
    EXPECT_FLOAT_EQ(vertices.getVector(1, 5.0).z, 5.0f);
}

// Runs under the thread sanitizer too.
class MeshParamsConcurrency : public MeshParams {};

TEST_F(MeshParamsConcurrency, TwoThreadsAtTwoTimes) {
    KeloPluginInterface* mesh = exportMesh(kRisingTriangle);
    KeloPluginParameter& vertices = param(mesh, "vertices");
    KeloPluginParameter& names = param(mesh, "map_channels_names");
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    // Two times make the threads ask for different states of the same mesh in turn. The height
    // equals the time, so a list filled for the other thread's time is seen at once.
    for (const double time : {2.0, 8.0}) {
        readers.emplace_back([&, time] {
            for (int i = 0; i < 100; ++i) {
                const SharedArray<Vector> list = vertices.getVectorList(time);
                if (list.count() != 3 || list[0].z != static_cast<float>(time)) wrong.fetch_add(1);
                names.getStringList(time);
            }
        });
    }
    // The lambdas capture locals by reference, so both threads must end before these go out of
    // scope; the joins also make the count of mismatches final.
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(LightIntensity, IntensityTimesTwoToTheExposure) {
    struct Case {
        const char* name;
        const char* body;
        const char* type;
        float expected;
    };
    // The first case is 2 * 2^3 = 16. An exposure of 80 is cut to 50. One that is a string counts
    // as 0, so 5 stays 5, and with nothing authored the result is 1. The names work with and
    // without the inputs: prefix.
    const Case cases[] = {
        {"intensity and exposure", "float inputs:intensity = 2\nfloat inputs:exposure = 3", "SphereLight", 16.0f},
        {"exposure clamped", "float intensity = 2\nfloat exposure = 80", "SphereLight", 2.0f * std::exp2(50.0f)},
        {"no readable exposure", "float intensity = 5\nstring exposure = \"x\"", "Xform", 5.0f},
        {"a mesh light's primvar", "bool primvars:kelo:LightMesh_enabled = 1\nfloat primvars:kelo:LightMesh_intensity = 5",
         "Mesh", 5.0f},
        {"nothing readable", "", "Xform", 1.0f},
    };
    for (const Case& c : cases) {
        const std::string usda = std::string("#usda 1.0\ndef ") + c.type + " \"L\" {\n" + c.body + "\n}\n";
        const UsdStageRefPtr stage = stageFromUsda(usda.c_str());
        UsdLightIntensityParam param(stage->GetPrimAtPath(SdfPath("/L")), false);
        EXPECT_FLOAT_EQ(param.getFloat(0, 0.0), c.expected) << c.name;
        EXPECT_EQ(param.getType(0, 0.0), kParamFloat);
    }
    const UsdStageRefPtr stage = stageFromUsda("#usda 1.0\ndef DistantLight \"Sun\" {}\n");
    // The second argument picks the name; true gives the one under which a SunLight takes its
    // intensity.
    EXPECT_STREQ(UsdLightIntensityParam(stage->GetPrimAtPath(SdfPath("/Sun")), true).getName(), "intensity_multiplier");
}

}  // namespace

/*
 * Builds small USD stages from text, exports their prims through DirectObjectNodes and checks the
 * plug-ins that come back. The fixture stacks shading, materials and object nodes over one
 * exporter. A test then calls an export method with a prim and follows parameter links from the
 * returned plug-in to its geometry, material or texture. Plug-in names are the prim paths with "/"
 * turned into "|", sometimes with a suffix, so a name shows which prim or shader a plug-in came
 * from. User attribute text is checked separately, straight from a prim and without an exporter.
 */
#include "usdprovider/direct/object_nodes.h"

#include <kelo/parameter_list.h>
#include <kutils/plugin_api/plugin_desc.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

class ObjectNodes : public StubPluginsTest {
protected:
    // Rebuilds the whole chain for a new stage. The order is fixed: materials are constructed from
    // the shading, and the nodes from the materials. The returned reference belongs to the fixture
    // and ends with the next call, which replaces the object.
    DirectObjectNodes& nodesFor(const char* usda) {
        stage = stageFromUsda(usda);
        KeloUsdDirectExporter& exporter = exporterFor(stage);
        shading = std::make_unique<DirectShading>(exporter);
        materials = std::make_unique<DirectMaterials>(*shading, exporter);
        nodes = std::make_unique<DirectObjectNodes>(exporter, *materials);
        return *nodes;
    }
    UsdPrim prim(const char* path) const { return stage->GetPrimAtPath(SdfPath(path)); }
    // Null stands for a parameter that was not set, which several tests check for directly. A null
    // plug-in also gives null, so a broken link further up shows as a failed expectation.
    static KeloPluginParameter* param(Plugin* plugin, const char* name) {
        return plugin ? getKeloPluginInterface(plugin)->getParameter(name) : nullptr;
    }
    // Reads the plug-in at one position of a link parameter at time 0. The position matters for
    // lists such as "mtls_list". The output name that getObject reports is dropped here.
    static Plugin* linked(Plugin* plugin, const char* name, int element = 0) {
        KeloPluginParameter* found = param(plugin, name);
        const char* output = nullptr;
        return found ? static_cast<Plugin*>(found->getObject(element, 0.0, &output)) : nullptr;
    }
    // A missing plug-in or name becomes an empty string, because building a std::string from a
    // null pointer is undefined.
    static std::string nameOf(Plugin* plugin) {
        const char* name = plugin ? plugin->getPluginName() : nullptr;
        return name ? name : "";
    }

    // Declared in order of dependency, so destruction runs backwards and the nodes go before the
    // materials, shading and stage they were built on.
    UsdStageRefPtr stage;
    std::unique_ptr<DirectShading> shading;
    std::unique_ptr<DirectMaterials> materials;
    std::unique_ptr<DirectObjectNodes> nodes;
};

// A unit square cut along its 0-2 diagonal into faces 0 and 1. Having two faces lets a mesh be
// split into two subsets of one face each. The text is pasted inside a Mesh body.
constexpr const char* kQuad = R"(
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    int[] faceVertexCounts = [3, 3]
    int[] faceVertexIndices = [0, 1, 2, 0, 2, 3]
)";

TEST_F(ObjectNodes, MeshesGetNodesWithDefaultOrBoundMaterials) {
    // Starts from a std::string because two string literals cannot be joined with "+" at run time.
    const std::string usda = std::string("#usda 1.0\n") + R"(
def Material "Mat" {
    token outputs:surface.connect = </Mat/Surface.outputs:out>
    def Shader "Surface" { uniform token info:id = "kelo:BRDFDiffuse"  token outputs:out }
}
def Mesh "Plain" {)" + kQuad + R"(}
def Mesh "Other" {)" + kQuad + R"(}
def Mesh "Shaded" (prepend apiSchemas = ["MaterialBindingAPI"]) {)" + kQuad + R"(
    rel material:binding = </Mat>
    int primvars:id = 3 (interpolation = "constant")
    float primvars:roughness = 0.5
    int primvars:kelo:ObjProperties_objectID = 12
}
def Mesh "Split" {)" + kQuad + R"(
    def GeomSubset "a" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        uniform token familyName = "materialBind"  uniform token elementType = "face"  int[] indices = [0]
        rel material:binding = </Mat>
    }
    def GeomSubset "b" {
        uniform token familyName = "materialBind"  uniform token elementType = "face"  int[] indices = [1]
        int primvars:mtlId = 7
    }
}
)";
    DirectObjectNodes& nodes = nodesFor(usda.c_str());
    Plugin* plain = nodes.exportMeshObject(prim("/Plain"), 0.0, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(getPluginTypeName(plain), "Node");
    EXPECT_EQ(nameOf(plain), "|Plain");
    // A second export of the same prim at the same time must hand back the same plug-in, not a
    // copy.
    EXPECT_EQ(nodes.exportMeshObject(prim("/Plain"), 0.0, 0), plain);
    Plugin* fallback = linked(plain, "material");
    EXPECT_EQ(nameOf(fallback), "|data|mtl|default");
    EXPECT_EQ(nameOf(linked(fallback, "brdf")), "|data|brdf|default");
    // Unbound meshes share one default material, so the pointers are compared and not just the
    // names.
    EXPECT_EQ(linked(nodes.exportMeshObject(prim("/Other"), 0.0, 0), "material"), fallback);
    EXPECT_STREQ(getPluginTypeName(linked(plain, "geometry")), "GeomStaticMesh");
    // Without primvars the two parameters stay unset; they are not written as an empty string or
    // 0.
    EXPECT_EQ(param(plain, "user_attributes"), nullptr);
    EXPECT_EQ(param(plain, "objectID"), nullptr);

    Plugin* shaded = nodes.exportMeshObject(prim("/Shaded"), 0.0, 0);
    Plugin* wrapper = linked(shaded, "material");
    // The material's surface is a BRDF, so the node links a material wrapped around it, named
    // after the shader with "|brdf|mtl" added.
    EXPECT_EQ(nameOf(wrapper), "|Mat|Surface|brdf|mtl");
    KeloPluginParameter* sceneName = param(wrapper, "scene_name");
    ASSERT_NE(sceneName, nullptr);
    EXPECT_STREQ(sceneName->getString(0, 0.0), "Mat");
    EXPECT_STREQ(sceneName->getString(1, 0.0), "scene/Mat");
    // The objectID primvar goes to the node's own parameter (12) and must stay out of this text.
    // The roughness primvar states no interpolation and still counts as constant.
    EXPECT_STREQ(param(shaded, "user_attributes")->getString(0, 0.0), "id=3;roughness=0.500000;");
    EXPECT_EQ(param(shaded, "objectID")->getInt(0, 0.0), 12);
    EXPECT_EQ(param(shaded, "transform")->getType(0, 0.0), kParamTransform);

    // Subset "a" is bound to /Mat and reuses the wrapper made for /Shaded; "b" has no binding and
    // takes the shared default. The ids run parallel to the materials: "a" has no mtlId and gets
    // 0, "b" gets its 7.
    Plugin* multi = linked(nodes.exportMeshObject(prim("/Split"), 0.0, 0), "material");
    EXPECT_STREQ(getPluginTypeName(multi), "MtlMulti");
    EXPECT_EQ(nameOf(multi), "|Split|multiSubsets");
    EXPECT_EQ(linked(multi, "mtls_list", 0), wrapper);
    EXPECT_EQ(linked(multi, "mtls_list", 1), fallback);
    EXPECT_EQ(param(multi, "ids_list")->getInt(0, 0.0), 0);
    EXPECT_EQ(param(multi, "ids_list")->getInt(1, 0.0), 7);
}

TEST(UserAttributes, ConstantPrimvarsBecomeEntries) {
    const UsdStageRefPtr stage = stageFromUsda(R"(#usda 1.0
def Mesh "M" {
    int primvars:id = 3
    float primvars:roughness = 0.5
    color3f primvars:tint = (0.1, 0.2, 0.3)
    int[] primvars:ids = [7, 8]
    int[] primvars:none = []
    string primvars:label = "hero"
    token primvars:kind = "prop"
    float4 primvars:q = (1, 2, 3, 4)
    bool primvars:flag = 1
    double primvars:precise = 1
    float[] primvars:perVertex = [1, 2] (interpolation = "vertex")
    int primvars:kelo:ObjProperties_objectID = 5
}
def Mesh "Bare" { bool primvars:flag = 1 }
)");
    // Entries come out sorted by name, not in the order written on the prim. An array gives its
    // first element, so [7, 8] becomes "ids=7", and the empty array gives no entry. The bool, the
    // double, the per-vertex array and the kelo: primvar are left out.
    EXPECT_EQ(buildUserAttributes(stage->GetPrimAtPath(SdfPath("/M"))),
              "id=3;ids=7;kind=prop;label=hero;q=1.000000,2.000000,3.000000,4.000000;roughness=0.500000;"
              "tint=0.100000,0.200000,0.300000;");
    EXPECT_EQ(buildUserAttributes(stage->GetPrimAtPath(SdfPath("/Bare"))), "");
}

TEST_F(ObjectNodes, DisplacementWrapsEachMeshByItsKind) {
    struct Case {
        const char* typeInput;  // the "type" input line, or empty
        const char* texture;    // the parameter the texture fills
        const char* adapted;    // the type of the plug-in it links
        bool flat;              // "displace_2d" is set
    };
    // A type of 0, even written as a token, gives flat displacement through a float texture. The
    // values 2 and -1 take the colour texture unadapted. With no type the float texture is used
    // but "displace_2d" stays unset, so a missing type is not the same as 0.
    const Case cases[] = {
        {"token inputs:type = \"0\"", "displacement_tex_float", "TexColorToFloat", true},
        {"int inputs:type = 2", "displacement_tex_color", "TexAColor", false},
        {"int inputs:type = -1", "displacement_tex_color", "TexAColor", false},
        {"", "displacement_tex_float", "TexColorToFloat", false},
    };
    for (const Case& c : cases) {
        const std::string usda = std::string("#usda 1.0\n") + R"(
def Material "Mat" {
    token outputs:kelo:displacement.connect = </Mat/Displace.outputs:out>
    def Shader "Noise" { uniform token info:id = "kelo:TexAColor"  token outputs:out }
    def Shader "Displace" {
        uniform token info:id = "kelo:GeomDisplacedMesh"
        int inputs:kelo_displ_use = 1
        )" + c.typeInput + R"(
        token inputs:displacement_tex.connect = </Mat/Noise.outputs:out>
        token outputs:out
    }
}
def Mesh "A" (prepend apiSchemas = ["MaterialBindingAPI"]) {)" + kQuad + R"(  rel material:binding = </Mat> }
def Mesh "B" (prepend apiSchemas = ["MaterialBindingAPI"]) {)" + kQuad + R"(  rel material:binding = </Mat> }
)";
        DirectObjectNodes& nodes = nodesFor(usda.c_str());
        // Both meshes share one displacement shader, but a displaced mesh links to its own source
        // mesh, so two plug-ins are needed. The first takes the plain name and the second adds
        // "|B" to keep the names distinct.
        Plugin* first = linked(nodes.exportMeshObject(prim("/A"), 0.0, 0), "geometry");
        Plugin* second = linked(nodes.exportMeshObject(prim("/B"), 0.0, 0), "geometry");
        ASSERT_NE(first, nullptr) << c.typeInput;
        EXPECT_STREQ(getPluginTypeName(first), "GeomDisplacedMesh");
        EXPECT_NE(first, second);
        EXPECT_EQ(nameOf(first), "|Mat|Displace|displacement");
        EXPECT_EQ(nameOf(second), "|Mat|Displace|displacement|B");
        EXPECT_EQ(nameOf(linked(first, "mesh")), "|A");
        EXPECT_EQ(nameOf(linked(second, "mesh")), "|B");
        Plugin* texture = linked(first, c.texture);
        ASSERT_NE(texture, nullptr) << c.typeInput;
        EXPECT_STREQ(getPluginTypeName(texture), c.adapted) << c.typeInput;
        EXPECT_EQ(param(first, "displace_2d") != nullptr, c.flat) << c.typeInput;
        // Empties the fixture's store so that entries kept for this case do not carry over into
        // the next.
        store.kept.clear();
    }
}

TEST_F(ObjectNodes, SpheresAndDecals) {
    DirectObjectNodes& nodes = nodesFor(R"(#usda 1.0
def Sphere "Ball" { double radius = 2.5 }
def KeloDecal "Sticker" { float kelo:no_such_parameter = 1 }
)");
    Plugin* ball = nodes.exportImplicitSurface(prim("/Ball"), 0.0);
    // A mesh of the sphere, every corner at its radius.
    Plugin* sphere = linked(ball, "geometry");
    EXPECT_STREQ(getPluginTypeName(sphere), "GeomStaticMesh");
    const SharedArray<Vector> corners = param(sphere, "vertices")->getVectorList(0.0);
    // Guards the loop below, which would pass without checking anything on an empty list.
    ASSERT_GT(corners.count(), 10);
    for (const Vector& corner : corners) EXPECT_NEAR(length(corner), 2.5, 1e-5);
    // Faces are a flat list of corner indices, three to a triangle.
    EXPECT_EQ(param(sphere, "faces")->getIntList(0.0).count() % 3, 0);
    EXPECT_EQ(nodes.exportImplicitSurface(prim("/Ball"), 0.0), ball);

    // The prim has an attribute called kelo:no_such_parameter, and the export must still return a
    // decal.
    Plugin* decal = nodes.exportDecal(prim("/Sticker"), 0.0);
    ASSERT_NE(decal, nullptr);
    EXPECT_STREQ(getPluginTypeName(decal), "KeloDecal");
    EXPECT_EQ(nameOf(linked(decal, "material")), "|data|mtl|default");
    EXPECT_EQ(nodes.exportDecal(prim("/Sticker"), 0.0), decal);
}

}  // namespace

/*
 * Runs USD text scenes through the parser and into a preview scene, then checks the nodes that
 * come out. The usual path is to write a usda file, call parseFile to walk the stage into parser
 * objects, call parsePreview to turn those into scene nodes and named geometry, and query the
 * nodes for instance tables, bounds, lists, transforms or visibility. Native instances are made on
 * the open stage, which takes another walkStage before parsePreview can see them. The last test
 * puts such queries under several threads.
 */
#include "usdprovider/preview/usd_parser.h"
#include "usdprovider/preview/usd_preview_nodes.h"

#include <usdsupport/usda.h>

#include "recording_progress.h"
#include "usd/testing.h"
#include "kelo/usd_value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace KUtils;
using namespace KUtils::Klscene::Preview;

namespace {

class UsdPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeloUsdSupport::registerUsdaFormat();
        // Process id and test name keep apart the folders of tests that run side by side.
        _folder = std::filesystem::temp_directory_path() /
                  ("usd_preview_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(_folder);
    }
    void TearDown() override { std::filesystem::remove_all(_folder); }

    std::string write(const std::string& text) {
        const std::filesystem::path file = _folder / ("scene" + std::to_string(_files++) + ".usda");
        // The stream is a temporary, so the text is flushed and the file closed before its path is
        // returned for parsing. The usda header is added here and must not be repeated in the
        // text.
        std::ofstream(file) << "#usda 1.0\n" << text;
        return file.string();
    }
    std::vector<std::string> topLevelNames(UsdParser& parser) {
        std::vector<std::string> names;
        // Only these five paths are probed, in this order; the result says nothing about other
        // objects the parser may hold.
        for (const char* name : {"/World/Geo/mesh", "/World/Inst", "/Tree", "/A", "/B"}) {
            if (parser.getObject(name)) names.push_back(name);
        }
        return names;
    }

    std::filesystem::path _folder;
    int _files = 0;
};

class StopAtOnce final : public EnumObjCallback {
public:
    int process(Object*) override { return 0; }
};

// Two quads side by side that share the edge from point 1 to point 2, spanning 0 to 2 on x and 0
// to 1 on y. Cut into triangles they give 4 faces and 12 indices.
constexpr const char* kPreviewQuad = R"(
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0, 0), (2, 1, 0)]
    int[] faceVertexCounts = [4, 4]
    int[] faceVertexIndices = [0, 1, 2, 3, 1, 4, 5, 2]
)";

constexpr const char* kPreviewTriangle = R"(
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
)";

// The skipped prims are treated differently: one without a type is reported and its subtree left
// out, so the mesh under it is not found; a camera is reported with its path; a material is passed
// over without a warning. Scope and Xform are walked through silently.
TEST_F(UsdPreviewTest, WalkKeepsMeshesAndReportsWhatItSkips) {
    const std::string file = write(std::string(R"(
def Scope "World" {
    def Xform "Geo" {
        def Mesh "mesh" {)") + kPreviewQuad + R"(        }
    }
    def "Typeless" {
        def Mesh "hidden" {)" + kPreviewQuad + R"(        }
    }
    def Camera "cam" {}
    def Material "mat" {}
}
)");
    RecordingProgress log;
    UsdParser parser;
    EXPECT_EQ(parser.parseFile(file.c_str(), &log), 1);
    EXPECT_EQ(topLevelNames(parser), (std::vector<std::string>{"/World/Geo/mesh"}));
    EXPECT_EQ(parser.getObject("/World/Typeless/hidden"), nullptr);
    const std::vector<std::string> warnings = log.textsAt(kMessageWarning);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Unsupported object type: \"\"\n",
                                                   "Missing implementation to support Camera : /World/cam"}));
    EXPECT_EQ(log.textsAt(kMessageSummary).size(), 1u);

    Object* mesh = parser.getObject("/World/Geo/mesh");
    EXPECT_STREQ(mesh->getType(), "Mesh");
    KeloUsdValue marker;
    EXPECT_EQ(mesh->getValue(kUsdObjectMarker, marker, 0.0), 1);
    EXPECT_STREQ(marker.getString().ptr(), kUsdObjectMarker);
    EXPECT_EQ(mesh->getValue("no_such_name", marker, 0.0), 0);
    ASSERT_NE(mesh->getProperty("points"), nullptr);
    // Repeated lookups of a property have to give the same pointer, not a new object each time.
    EXPECT_EQ(mesh->getProperty("points"), mesh->getProperty("points"));
    EXPECT_EQ(mesh->getProperty("nothing"), nullptr);

    StopAtOnce stop;
    EXPECT_EQ(parser.enumObjects(stop), 1);
    EXPECT_TRUE(parser.removeObject("/World/Geo/mesh"));
    EXPECT_FALSE(parser.removeObject("/World/Geo/mesh"));
    EXPECT_EQ(parser.getNumObjects(), 0);
}

// The read names the file, and the layer's reason reaches the same log as
// a warning naming it (it went to standard error).
TEST_F(UsdPreviewTest, MissingFileLogsTheReadingLineAndTheLayersReason) {
    RecordingProgress log;
    UsdParser parser;
    const std::string missing = (_folder / "missing.usda").string();
    EXPECT_EQ(parser.parseFile(missing.c_str(), &log), 0);
    ASSERT_EQ(log.messages().size(), 2u);
    // The order is part of the check: the summary line goes out before the layer's warning, so the
    // log names the file even when opening fails.
    EXPECT_EQ(log.messages()[0], std::make_pair(kMessageSummary, "Reading USD scene file \"" + missing + "\"\n"));
    EXPECT_EQ(log.messages()[1].first, kMessageWarning);
    // An rfind limited to position 0 is a test for a prefix; the rest of the reason is left open.
    EXPECT_EQ(log.messages()[1].second.rfind(missing + ": Cannot open layer @" + missing + "@", 0), 0u)
        << log.messages()[1].second;
    ErrorCode error;
    parser.readFile(error, missing.c_str(), nullptr, 0.0);
    EXPECT_EQ(error.getErrorCode(0), 1);
}

// Four instances over three prototypes: a mesh, a group of two meshes and an Xform with nothing to
// draw. Id 1 hides the instance at x = 10. The extent ends at 51 on x although the placed points
// end at 31, which lets a test tell the authored box from a computed one.
constexpr const char* kInstancer = R"(
def PointInstancer "Tree" {
    rel prototypes = [</Tree/Protos/leaf>, </Tree/Protos/pair>, </Tree/Protos/empty>]
    int[] protoIndices = [0, 0, 1, 0]
    point3f[] positions = [(0, 0, 0), (10, 0, 0), (20, 0, 0), (30, 0, 0)]
    int64[] ids = [0, 1, 2, 3]
    int64[] invisibleIds = [1]
    float3[] extent = [(-1, -1, -1), (51, 1, 1)]
    def Scope "Protos" {
        def Mesh "leaf" {
            point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 2]
        }
        def Xform "pair" {
            def Mesh "a" {
                point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
                int[] faceVertexCounts = [3]
                int[] faceVertexIndices = [0, 1, 2]
            }
            def Mesh "b" {
                point3f[] points = [(0, 0, 0), (2, 0, 0), (0, 2, 0)]
                int[] faceVertexCounts = [3]
                int[] faceVertexIndices = [0, 1, 2]
            }
        }
        def Xform "empty" {}
    }
}
)";

TEST_F(UsdPreviewTest, PointInstancerGroupsItsPrototypes) {
    UsdParser parser;
    EXPECT_EQ(parser.parseFile(write(kInstancer).c_str(), nullptr), 1);
    auto* tree = dynamic_cast<USDInstanciableObject*>(parser.getObject("/Tree"));
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree->castTo(kInstanciableObject), nullptr);
    EXPECT_EQ(tree->castTo(kXformObject), nullptr);
    // One entry per prototype, in the order of the relationship, so that protoIndices can index
    // it. The empty prototype keeps its place as a null entry.
    ASSERT_EQ(tree->held().count(), 3);
    EXPECT_STREQ(tree->held()[0]->getName(), "/Tree/Protos/leaf");
    Object* group = tree->held()[1].get();
    ASSERT_NE(group->castTo(kInstanciableObject), nullptr);
    EXPECT_STREQ(group->getName(), "/Tree/Protos/pair");
    EXPECT_EQ(static_cast<USDInstanciableObject*>(group)->held().count(), 2);
    EXPECT_FALSE(tree->held()[2]);
}

TEST_F(UsdPreviewTest, PointInstancerRecordsSkipMaskedAndOutOfRangeInstances) {
    UsdParser parser;
    parser.parseFile(write(kInstancer).c_str(), nullptr);
    PreviewScene scene;
    scene.settings.cacheMode = 2;
    EXPECT_EQ(parser.parsePreview(scene, 0, 0), 1);
    ASSERT_EQ(scene.objects.size(), 1u);
    auto* instancer = dynamic_cast<KlsceneUsdPointInstancer*>(scene.objects[0].get());
    ASSERT_NE(instancer, nullptr);
    const InstanceTable table = instancer->instances(0.0);
    // Instances 0 and 3 (prototype 0; 1 is invisible) and instance 2
    // (prototype 1, two meshes).
    ASSERT_EQ(table.count(), 4);
    EXPECT_DOUBLE_EQ(table[0].transform.offset[0], 0.0);
    EXPECT_DOUBLE_EQ(table[1].transform.offset[0], 20.0);
    EXPECT_DOUBLE_EQ(table[2].transform.offset[0], 20.0);
    EXPECT_DOUBLE_EQ(table[3].transform.offset[0], 30.0);
    EXPECT_EQ(instancer->getDataBounds(0.0).max, (Vector{51, 1, 1}));

    NodeCounts counts;
    instancer->countInstances(counts, 0.0);
    EXPECT_EQ(counts.count(), 3u);
    // The counts include the masked instance, unlike the table: leaf is used by instances 0, 1 and
    // 3, which makes 3, while each mesh of the pair is used once. The three counted nodes are
    // leaf, a and b.
    EXPECT_EQ(counts.value(counts.find(table[0].node)), 3);
    EXPECT_EQ(counts.value(counts.find(table[1].node)), 1);

    // Indices outside the prototypes are not counted; the stage refuses the
    // instance transforms then, which leaves the extent and no records.
    UsdParser outOfRange;
    std::string text = kInstancer;
    // The indices, positions and ids grow to six entries together, so their lengths stay equal and
    // the trouble comes from the indices -1 and 3, which lie outside 0 to 2.
    text.replace(text.find("[0, 0, 1, 0]"), 12, "[0, 0, 1, 0, -1, 3]");
    text.replace(text.find("(30, 0, 0)]"), 11, "(30, 0, 0), (40, 0, 0), (50, 0, 0)]");
    text.replace(text.find("[0, 1, 2, 3]"), 12, "[0, 1, 2, 3, 4, 5]");
    outOfRange.parseFile(write(text).c_str(), nullptr);
    PreviewScene other;
    outOfRange.parsePreview(other, 0, 0);
    auto* skipping = dynamic_cast<KlsceneUsdPointInstancer*>(other.objects[0].get());
    NodeCounts otherCounts;
    skipping->countInstances(otherCounts, 0.0);
    EXPECT_EQ(otherCounts.count(), 3u);
    EXPECT_EQ(skipping->instances(0.0).count(), 0);
    EXPECT_EQ(skipping->getDataBounds(0.0).max, (Vector{51, 1, 1}));

    // Prototype meshes preview as the boxes of their bounds.
    auto* leaf = dynamic_cast<KlsceneGeomStaticMesh*>(scene.geometryByName.find("/Tree/Protos/leaf").value());
    ASSERT_NE(leaf, nullptr);
    // 12 triangles on 8 corners, although the mesh itself is a single triangle.
    EXPECT_EQ(leaf->getPreviewFaces(0.0).count(), 36);
    EXPECT_EQ(leaf->getPreviewVertices(0.0).count(), 8);
}

TEST_F(UsdPreviewTest, OneMeshStageGivesOneNodeAndTheStageAxis) {
    const struct Case {
        const char* upAxis;
        int32_t code;
    } cases[] = {{"Y", 1}, {"Z", 0}};
    for (const Case& c : cases) {
        const std::string file = write(std::string("(\n    upAxis = \"") + c.upAxis +
                                       "\"\n    metersPerUnit = 0.01\n)\ndef Mesh \"A\" {" + kPreviewQuad + "}\n");
        UsdParser parser;
        parser.parseFile(file.c_str(), nullptr);
        PreviewScene scene;
        EXPECT_EQ(parser.parsePreview(scene, 0, 0), 1);
        EXPECT_EQ(scene.upAxis, c.code) << c.upAxis;
        EXPECT_FLOAT_EQ(scene.metersPerUnit, 0.01f);
        ASSERT_EQ(scene.objects.size(), 1u);
        auto* node = dynamic_cast<KlsceneUsdObjectNode*>(scene.objects[0].get());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->geometry(), dynamic_cast<KlsceneObjectDataBase*>(scene.geometryByName.find("/A").value()));
    }
    PreviewScene untouched;
    UsdParser empty;
    empty.parseFile(write("def Xform \"X\" {}\n").c_str(), nullptr);
    EXPECT_EQ(empty.parsePreview(untouched, 0, 0), 0);
    // A stage with nothing to preview returns 0 and leaves the scene alone, so the axis keeps its
    // initial -1 instead of taking a code from the stage.
    EXPECT_EQ(untouched.upAxis, -1);
}

struct MeshCase {
    const char* label;
    // Attribute text put into the prim after the shared quads; empty for the plain case.
    const char* extra;
    std::vector<int32_t> faces;
    Box bounds;
};

// Each quad is cut as a fan from its first corner: (1, 4, 5, 2) gives (1, 4, 5) and (1, 5, 2). A
// left-handed mesh gets the last two corners of each triangle swapped, giving (1, 5, 4) and (1, 2,
// 5). An authored extent replaces the box of the points.
TEST_F(UsdPreviewTest, MeshesTriangulateWithTheirOrientationAndExtent) {
    const MeshCase cases[] = {
        {"right-handed", "", {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2}, Box{{0, 0, 0}, {2, 1, 0}}},
        {"left-handed", "uniform token orientation = \"leftHanded\"\n", {0, 2, 1, 0, 3, 2, 1, 5, 4, 1, 2, 5},
         Box{{0, 0, 0}, {2, 1, 0}}},
        {"extent wins", "float3[] extent = [(-5, -5, -5), (5, 5, 5)]\n", {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2},
         Box{{-5, -5, -5}, {5, 5, 5}}},
    };
    for (const MeshCase& c : cases) {
        UsdParser parser;
        parser.parseFile(write(std::string("def Mesh \"A\" {") + kPreviewQuad + c.extra + "}\n").c_str(), nullptr);
        PreviewScene scene;
        scene.settings.cacheMode = 2;
        parser.parsePreview(scene, 0, 0);
        auto* mesh = dynamic_cast<KlsceneUsdGeomStaticMesh*>(scene.geometryByName.find("/A").value());
        ASSERT_NE(mesh, nullptr) << c.label;
        EXPECT_EQ(mesh->getNumFaces(0.0), 4) << c.label;
        const SharedArray<int32_t> faces = mesh->getPreviewFaces(0.0);
        EXPECT_EQ(std::vector<int32_t>(faces.begin(), faces.end()), c.faces) << c.label;
        EXPECT_EQ(mesh->getDataBounds(0.0), c.bounds) << c.label;
    }
}

TEST_F(UsdPreviewTest, InstancesOfOnePrototypeHoldObjectsOfTheirOwn) {
    const std::string triangle = kPreviewTriangle;
    const std::string file = write(R"(
def Xform "Asset" {
    def Mesh "m1" {)" + triangle + R"(    }
    def Mesh "m2" {)" + triangle + R"(    }
}
def Xform "A" {
    double3 xformOp:translate = (10, 0, 0)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
def Xform "B" {
    double3 xformOp:translate = (20, 0, 0)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)");
    UsdParser parser;
    parser.parseFile(file.c_str(), nullptr);
    // Instances have no file form here: they are made on the parser's stage,
    // which is then walked again.
    ASSERT_TRUE(pellorn::usd::MakeNativeInstance(parser.stage(), PXR_NS::SdfPath("/A"), PXR_NS::SdfPath("/Asset")));
    ASSERT_TRUE(pellorn::usd::MakeNativeInstance(parser.stage(), PXR_NS::SdfPath("/B"), PXR_NS::SdfPath("/Asset")));
    parser.walkStage(0.0);

    std::vector<USDXFormObject*> instances;
    for (const char* name : {"/A", "/B"}) {
        auto* instance = dynamic_cast<USDXFormObject*>(parser.getObject(name));
        ASSERT_NE(instance, nullptr) << name;
        EXPECT_NE(instance->castTo(kXformObject), nullptr);
        ASSERT_EQ(instance->held().count(), 2) << name;
        EXPECT_STREQ(instance->held()[0]->getName(), "/__Prototype_1/m1");
        EXPECT_STREQ(instance->held()[1]->getName(), "/__Prototype_1/m2");
        instances.push_back(instance);
    }
    // The names come from the shared prototype, so both instances hold an object called
    // /__Prototype_1/m1, yet the objects themselves differ. The parser does not find the
    // prototype's path on its own, while the source mesh under /Asset is still there.
    EXPECT_NE(instances[0]->held()[0].get(), instances[1]->held()[0].get());
    EXPECT_EQ(parser.getObject("/__Prototype_1/m1"), nullptr);
    EXPECT_NE(parser.getObject("/Asset/m1"), nullptr);

    PreviewScene scene;
    scene.settings.cacheMode = 2;
    EXPECT_EQ(parser.parsePreview(scene, 0, 0), 4);  // two meshes of /Asset and the two instances
    int registered = 0;
    for (const auto& object : scene.objects) {
        auto* prims = dynamic_cast<KlsceneInstancedPrims*>(object.get());
        if (!prims) continue;
        const InstanceTable table = prims->instances(0.0);
        ASSERT_EQ(table.count(), 2);
        // Both rows, one for each held mesh, carry the translation of their own instance: 10 for
        // /A and 20 for /B.
        const double x = std::string(prims->KlsceneObjectBase::object()->getName()) == "/A" ? 10.0 : 20.0;
        EXPECT_DOUBLE_EQ(table[0].transform.offset[0], x);
        EXPECT_DOUBLE_EQ(table[1].transform.offset[0], x);
        const auto* node = dynamic_cast<const KlsceneUsdObjectNode*>(table[0].node);
        ASSERT_NE(node, nullptr);
        // Both instances bring a geometry of the same name, but the scene's map has one place for
        // it. Each node reaches its geometry by pointer, so only one of the two matches the map's
        // entry.
        if (node->geometry() == scene.geometryByName.find("/__Prototype_1/m1").value()) ++registered;
        NodeCounts counts;
        prims->countInstances(counts, 0.0);
        EXPECT_EQ(counts.count(), 2u);
    }
    // The map keeps the geometry of whichever instance came first.
    EXPECT_EQ(registered, 1);
}

// A point instancer inside a prototype is held as one merged mesh. Its triangle goes in once and
// without the authored positions: 3 indices where two copies would need 6, and a maximum of 1 on x
// where the second position would give 6.
TEST_F(UsdPreviewTest, PointInstancerInAPrototypeMergesItsPrototypesOnce) {
    const std::string file = write(std::string(R"(
def Xform "Asset" {
    def PointInstancer "pi" {
        rel prototypes = [</Asset/pi/protos/t>]
        int[] protoIndices = [0, 0]
        point3f[] positions = [(0, 0, 0), (5, 0, 0)]
        def Scope "protos" {
            def Mesh "t" {)") + kPreviewTriangle + R"(            }
        }
    }
}
def Xform "A" {}
)");
    UsdParser parser;
    parser.parseFile(file.c_str(), nullptr);
    ASSERT_TRUE(pellorn::usd::MakeNativeInstance(parser.stage(), PXR_NS::SdfPath("/A"), PXR_NS::SdfPath("/Asset")));
    parser.walkStage(0.0);
    EXPECT_EQ(parser.getObject("/__Prototype_1/pi"), nullptr);

    PreviewScene scene;
    scene.settings.cacheMode = 2;
    parser.parsePreview(scene, 0, 0);
    KlsceneInstancedPrims* prims = nullptr;
    for (const auto& object : scene.objects) {
        if (auto* candidate = dynamic_cast<KlsceneInstancedPrims*>(object.get())) prims = candidate;
    }
    ASSERT_NE(prims, nullptr);
    const InstanceTable table = prims->instances(0.0);
    ASSERT_EQ(table.count(), 1);
    auto* mesh = dynamic_cast<KlsceneUsdInstancedGeomMesh*>(
        static_cast<const KlsceneUsdObjectNode*>(table[0].node)->geometry());
    ASSERT_NE(mesh, nullptr);
    // The lists arrive as authored here, not as the box that prototype meshes of a point instancer
    // outside a native instance preview as.
    EXPECT_EQ(mesh->getPreviewFaces(0.0).count(), 3);
    EXPECT_EQ(mesh->getPreviewVertices(0.0).count(), 3);
    EXPECT_EQ(mesh->getDataBounds(0.0).max, (Vector{1, 1, 0}));
}

// The transform is authored on the Xform above, and the three meshes take it over as they have
// none of their own. The translation comes first in the order, so it is not rotated: the offset
// stays (1, 2, 3), where a rotated one would be (-2, 1, 3).
TEST_F(UsdPreviewTest, ObjectNodesReadTransformAndVisibilityFromTheStage) {
    const std::string triangle = kPreviewTriangle;
    const std::string file = write(R"(
def Xform "X" {
    double3 xformOp:translate = (1, 2, 3)
    float3 xformOp:rotateXYZ = (0, 0, 90)
    uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:rotateXYZ"]
    def Mesh "shown" {)" + triangle + R"(    }
    def Mesh "hidden" {
        token visibility = "invisible")" + triangle + R"(    }
    def Mesh "guide" {
        uniform token purpose = "guide")" + triangle + R"(    }
}
)");
    UsdParser parser;
    parser.parseFile(file.c_str(), nullptr);
    PreviewScene scene;
    EXPECT_EQ(parser.parsePreview(scene, 0, 0), 3);
    for (const auto& object : scene.objects) {
        auto* node = dynamic_cast<KlsceneUsdObjectNode*>(object.get());
        ASSERT_NE(node, nullptr);
        const std::string name = node->object()->getName();
        // The invisible mesh and the one with the guide purpose both answer 0, yet both still get
        // nodes, which is why parsePreview returned 3.
        EXPECT_EQ(node->isVisible(0.0), name == "/X/shown" ? 1 : 0) << name;
        // A quarter turn about z: the x axis becomes y; the offset is row 3.
        const TraceTransform transform = node->getTransform(0.0);
        EXPECT_NEAR(transform.m.c0.x, 0.0f, 1e-6f);
        EXPECT_NEAR(transform.m.c0.y, 1.0f, 1e-6f);
        EXPECT_NEAR(transform.m.c1.x, -1.0f, 1e-6f);
        EXPECT_DOUBLE_EQ(transform.offset[0], 1.0);
        EXPECT_DOUBLE_EQ(transform.offset[2], 3.0);
    }
}

// Preview queries arrive from several threads at once.
class UsdPreviewConcurrency : public UsdPreviewTest {};

// The points are sampled at 0 and 100 and interpolated linearly between, so the box's maximum on x
// runs from 2 to 4, for example 3 at time 50. An answer outside that range points to a broken
// result.
TEST_F(UsdPreviewConcurrency, NodesAnswerManyThreadsAskingForNewTimes) {
    const std::string file = write(std::string(R"(def Mesh "A" {
    point3f[] points.timeSamples = { 0: [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0, 0), (2, 1, 0)],
                                     100: [(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0), (4, 0, 0), (4, 2, 0)] }
    int[] faceVertexCounts = [4, 4]
    int[] faceVertexIndices = [0, 1, 2, 3, 1, 4, 5, 2]
}
)"));
    UsdParser parser;
    parser.parseFile(file.c_str(), nullptr);
    PreviewScene scene;
    scene.settings.cacheMode = 2;
    // Thinning is switched on, but meshes of 12 triangles or fewer are left whole, so these 4
    // triangles must come back as 12 indices at each time.
    scene.settings.previewType = 2;
    scene.settings.reduceEnabled = 1;
    scene.settings.budgetEnabled = 1;
    parser.parsePreview(scene, 0, 0);
    auto* node = dynamic_cast<KlsceneUsdObjectNode*>(scene.objects[0].get());
    auto* mesh = dynamic_cast<KlsceneUsdGeomStaticMesh*>(node->geometry());
    // The threads report through this counter, and it is asserted on only after they have joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int step = 0; step < 40; ++step) {
                // Step and thread number together run through 0 to 319, so each whole time from 0
                // to 99 comes up at least three times. Requests 100 apart fall to threads four
                // numbers apart, so the same time is asked for by more than one thread.
                const double time = (step * 8 + t) % 100;
                const Box box = node->getBounds(time);
                if (mesh->getPreviewFaces(time).count() != 12 || node->isVisible(time) != 1) ++wrong;
                if (box.max.x < 2.0f || box.max.x > 4.0f) ++wrong;
                // The result is dropped; the call makes the threads compete for the scene's
                // statistics while the other queries run.
                sceneStatistics(scene, time);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(sceneStatistics(scene, 50.0).triangles, 4);
}

}  // namespace

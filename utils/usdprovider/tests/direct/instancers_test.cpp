/*
 * Exports small USD stages and reads the resulting instancers back through the list interface a
 * renderer uses. The InstancerParam tests feed records straight to the parameter; the others walk
 * a whole stage from its pseudo-root and look results up in the exporter's caches by prim path. A
 * group becomes a node whose geometry is an instancer with one record per child. A point instancer
 * adds a level: its outer instancer places one node per prototype, and each of those holds an
 * inner instancer with that prototype's instances.
 */
#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/instancers.h"
#include "usdprovider/direct/plugin_type_ids.h"
#include "usdprovider/direct/prim_exports.h"

#include <kelo/parameter_list.h>
#include <kutils/params/def_params.h>
#include <kutils/plugin_api/plugin_desc.h>
#include <usd/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin_reads.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// One instance as the renderer reads it through the "instances" walk.
struct Placed {
    int id;
    TraceTransform transform;
    Plugin* object;
    // Null when the record leaves the placed object's own material in force.
    Plugin* material;
    std::string text;
};

// Reads an instancer's records in order. A plugin without the parameter gives an empty vector, so
// callers assert the size before they index the result.
std::vector<Placed> placedBy(Plugin* instancer) {
    std::vector<Placed> placed;
    KeloPluginParameter* const instances = paramOf(instancer, "instances");
    if (!instances) return placed;
    const int count = instances->getCount(0.0);
    // Element 0 holds the time, not an instance, so the records start at 1 and `count` is one more
    // than their number.
    for (int k = 1; k < count; ++k) {
        // While an element is open, the indices passed to the getters name fields of that record.
        // It must be closed before the next one is opened, or the next index would not refer to
        // the outer list.
        instances->openNestedList(k);
        const char* text = instances->getString(UsdInstancerParam::kUserAttributes, 0.0);
        // A missing string is stored as empty text, so tests can compare it without checking for
        // null.
        placed.push_back({instances->getInt(UsdInstancerParam::kId, 0.0),
                          instances->getTransform(UsdInstancerParam::kTransform, 0.0),
                          static_cast<Plugin*>(instances->getObject(UsdInstancerParam::kObject, 0.0, nullptr)),
                          static_cast<Plugin*>(instances->getObject(UsdInstancerParam::kMaterial, 0.0, nullptr)),
                          text ? text : ""});
        instances->closeNestedList();
    }
    return placed;
}

TEST(InstancerParam, AnswersTheRenderersListWalkFromTheRecords) {
    SharedArray<InstanceRecord> records = allocInstanceRecords(3);
    // The ids 10, 20 and 30 differ from both the record index and the element index, so an
    // off-by-one in the look-up shows.
    for (int i = 0; i < 3; ++i) records[i].id = 10 * (i + 1);
    records[1].transform.offset[0] = 7.0;
    // The record holds just the address of this parameter, so it has to outlive the reads below.
    DefStringParam text("user_attributes", "a=1;");
    records[0].userAttributes = &text;
    UsdInstancerParam instances(records);
    records.release();  // the parameter keeps its own reference

    EXPECT_STREQ(instances.getName(), "instances");
    // Three records plus the time element.
    EXPECT_EQ(instances.getCount(0.0), 4);
    EXPECT_EQ(instances.getType(0, 0.0), kParamFloat);
    EXPECT_EQ(instances.getType(2, 0.0), kParamList);
    // At the outer level, element 0 answers with the very time it is asked for.
    EXPECT_DOUBLE_EQ(instances.getDouble(0, 12.5), 12.5);
    EXPECT_FLOAT_EQ(instances.getFloat(0, 12.5), 12.5f);
    EXPECT_EQ(instances.getInt(0, 0.0), 0);

    // Element 2 is records[1], because element 0 is the time: its id is 10 x (1 + 1) = 20 and its
    // x offset is 7.
    EXPECT_EQ(instances.openNestedListAt(2), 1);
    // Inside a record, field 0 is the integer id, so a read as a double gives zero and no longer
    // the time.
    EXPECT_DOUBLE_EQ(instances.getDouble(0, 12.5), 0.0);
    // Now the count is that of the record's fields, 0 to 6, not of the instances.
    EXPECT_EQ(instances.getCount(0.0), 7);
    EXPECT_EQ(instances.getInt(0, 0.0), 20);
    EXPECT_EQ(instances.getInt(3, 0.0), 40);
    EXPECT_DOUBLE_EQ(instances.getTransform(1, 0.0).offset[0], 7.0);
    EXPECT_EQ(instances.getTransform(2, 0.0), TraceTransform{});
    EXPECT_EQ(instances.getString(4, 0.0), nullptr);  // no user attributes on this record
    struct TypeCase {
        int index;
        int type;
    };
    // Index -1 asks about the opened element itself, which is a list; 7 is one past the last
    // field.
    for (const TypeCase& c : {TypeCase{-1, kParamList}, {0, kParamInt}, {1, kParamTransform}, {2, kParamTransform},
                              {3, kParamInt}, {4, kParamString}, {5, kParamPlugin}, {6, kParamPlugin},
                              {7, kParamUnknown}})
        EXPECT_EQ(instances.getType(c.index, 0.0), c.type) << c.index;
    instances.closeNestedList();
    // Closing the element brings back the outer meaning of the indices.
    EXPECT_EQ(instances.getCount(0.0), 4);

    instances.openNestedListAt(1);
    EXPECT_STREQ(instances.getString(4, 0.0), "a=1;");
    instances.closeNestedList();
}

TEST(InstancerParam, ElementsOutsideTheRecordsAnswerNeutralValues) {
    SharedArray<InstanceRecord> records = allocInstanceRecords(2);
    records[0].id = 5;
    records[1].id = 6;
    UsdInstancerParam instances(records);
    const TraceTransform identity{Matrix::identity(), {0, 0, 0}};
    // Two records make elements 1 and 2 valid, so 3 is the first index past the end.
    for (const int element : {0, 3, 1000}) {  // the time element, and two past the last record
        instances.openNestedListAt(element);
        // A count of -1 says that the opened element is not a list, which differs from a list with
        // no entries.
        EXPECT_EQ(instances.getCount(0.0), -1) << element;
        EXPECT_EQ(instances.getType(0, 0.0), kParamFloat) << element;
        EXPECT_EQ(instances.getInt(0, 0.0), 0) << element;
        EXPECT_EQ(instances.getTransform(1, 0.0), identity) << element;
        EXPECT_EQ(instances.getObject(6, 0.0, nullptr), nullptr) << element;
        instances.closeNestedList();
    }
    // The unmatched close must not upset the nesting: the open that follows still has to reach
    // records[0], with id 5.
    instances.closeNestedList();  // a leave without an enter
    instances.openNestedListAt(1);
    EXPECT_EQ(instances.getInt(0, 0.0), 5);
    instances.closeNestedList();
    EXPECT_TRUE(allocInstanceRecords(0).data() == nullptr);
}

class Instancers : public StubPluginsTest {
protected:
    // Exports the stage's whole hierarchy from the pseudo-root.
    void exportStage(const UsdStageRefPtr& usd) {
        stage = usd;
        KeloUsdDirectExporter& exporter = exporterFor(stage);
        exports = std::make_unique<DirectPrimExports>(exporter);
        walk = std::make_unique<DirectStageWalk>(*exports);
        rootResult = walk->exportUsdObject(exporter, stage->GetPseudoRoot(), 0.0, 0);
    }
    // Null both for a path with no cache entry and for an entry that holds null. Tests that need
    // to tell these apart search the cache themselves.
    Plugin* node(const char* path) const {
        const KeloUsdPluginTable& nodes = exporter->cache(KeloUsdDirectExporter::nodeCache);
        const auto found = nodes.find(path);
        return found != nodes.end() ? found.value() : nullptr;
    }
    Plugin* material(const char* path) const {
        const KeloUsdPluginTable& materials = exporter->cache(KeloUsdDirectExporter::materialCache);
        const auto found = materials.find(path);
        return found != materials.end() ? found.value() : nullptr;
    }

    UsdStageRefPtr stage;
    std::unique_ptr<DirectPrimExports> exports;
    // Declared after `exports`, so it is destroyed before the object it was built from.
    std::unique_ptr<DirectStageWalk> walk;
    Plugin* rootResult = nullptr;
};

// The body of a one-triangle mesh. The text around it supplies the prim's braces.
constexpr const char* kTriangle = R"(
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
)";

std::string usda(const std::string& body) { return "#usda 1.0\n" + body; }

// The connection uses an absolute path made from the name alone, so the material must be placed at
// the root of the layer.
std::string materialDef(const char* name) {
    return std::string("def Material \"") + name + "\" {\n    token outputs:surface.connect = </" + name +
           "/S.outputs:out>\n    def Shader \"S\" { uniform token info:id = \"kelo:BRDFDiffuse\"  token outputs:out }\n}\n";
}

TEST_F(Instancers, AGroupPlacesItsOneChildThroughAnInstancer) {
    exportStage(stageFromUsda(usda(materialDef("Mat") + R"(
def Xform "G" (prepend apiSchemas = ["MaterialBindingAPI"]) {
    double3 xformOp:translate = (4, 0, 0)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    rel material:binding = </Mat>
    def Mesh "M" {)" + kTriangle + R"(}
}
)").c_str()));
    EXPECT_EQ(rootResult, nullptr);  // the pseudo-root yields nothing itself
    Plugin* const group = node("/G");
    Plugin* const mesh = node("/G/M");
    ASSERT_NE(group, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(nameOf(group), "|G");
    // The mesh is hidden as a node of its own because the group's instancer places it; otherwise
    // it would appear twice.
    EXPECT_EQ(intOf(mesh, "visible"), 0);

    Plugin* const instancer = linkedOf(group, "geometry");
    EXPECT_EQ(nameOf(instancer), "|G|instancer");
    EXPECT_EQ(intOf(instancer, "use_additional_params"), 1);
    EXPECT_EQ(intOf(instancer, "use_time_instancing"), 0);
    EXPECT_EQ(intOf(instancer, "use_visibility"), 0);
    const std::vector<Placed> placed = placedBy(instancer);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].id, 0);
    EXPECT_EQ(placed[0].object, mesh);
    // The group's binding goes on the group's node, checked below, and not into the record.
    EXPECT_EQ(placed[0].material, nullptr);
    EXPECT_EQ(placed[0].text, "");

    ASSERT_NE(material("/Mat"), nullptr);
    EXPECT_EQ(linkedOf(group, "material"), material("/Mat"));
    // The node's transform is the group prim's own, read when the renderer asks.
    KeloPluginParameter* const transform = paramOf(group, "transform");
    ASSERT_NE(transform, nullptr);
    EXPECT_NE(transform->getInterface(kUsdParamInterfaceId), nullptr);
    // The offset of 4 belongs to the group's node; the child's record does not have to carry it.
    EXPECT_DOUBLE_EQ(transform->getTransform(0, 0.0).offset[0], 4.0);
    // A group reached again answers its node without exporting anew.
    EXPECT_EQ(exports->exportUsdGroup(*exporter, *walk, stage->GetPrimAtPath(SdfPath("/G")), 0.0, 0), group);
}

TEST_F(Instancers, GroupChildrenGetIdsInOrderAndShareTheGroupsUserAttributes) {
    exportStage(stageFromUsda(usda(R"(
def Scope "Lights" { def SphereLight "L" {} }
def Xform "G" {
    int primvars:tag = 3 (interpolation = "constant")
    def Mesh "A" {)" + std::string(kTriangle) + R"(}
    def Sphere "B" {}
    def Mesh "C" {)" + kTriangle + R"(}
}
)").c_str()));
    // A scope that holds just a light has no geometry to place. It gets no entry at all, unlike a
    // group whose instancer could not be made, which is stored as null.
    EXPECT_EQ(node("/Lights"), nullptr);  // no child exported: no node, nothing cached
    EXPECT_EQ(exporter->cache(KeloUsdDirectExporter::nodeCache).find("/Lights"),
              exporter->cache(KeloUsdDirectExporter::nodeCache).end());

    Plugin* const group = node("/G");
    ASSERT_NE(group, nullptr);
    const std::vector<Placed> placed = placedBy(linkedOf(group, "geometry"));
    ASSERT_EQ(placed.size(), 3u);
    const char* const children[] = {"/G/A", "/G/B", "/G/C"};
    for (int i = 0; i < 3; ++i) {
        // Ids count the children from zero in stage order, whatever their type.
        EXPECT_EQ(placed[i].id, i);
        EXPECT_EQ(placed[i].object, node(children[i]));
        // The constant primvar is set on the group, so its text travels with each placement. The
        // next check makes sure that it is not also written on the child's node.
        EXPECT_EQ(placed[i].text, "tag=3;");
        EXPECT_EQ(paramOf(node(children[i]), "user_attributes"), nullptr) << children[i];
    }
    // Several children: the node takes the export's default material, as the unbound children do.
    ASSERT_NE(linkedOf(group, "material"), nullptr);
    EXPECT_EQ(linkedOf(group, "material"), linkedOf(node("/G/A"), "material"));
}

TEST_F(Instancers, AnInstancesBindingStandsInForPrototypeChildrenWithoutOne) {
    UsdStageRefPtr usd = stageFromUsda(usda(materialDef("Outer") + materialDef("Own") + R"(
def Xform "Asset" {
    def Mesh "Bare" {)" + kTriangle + R"(}
    def Mesh "Bound" (prepend apiSchemas = ["MaterialBindingAPI"]) {)" + kTriangle + R"(
        rel material:binding = </Own>
    }
}
def Xform "World" {
    def Xform "One" (prepend apiSchemas = ["MaterialBindingAPI"]) { rel material:binding = </Outer> }
    def Xform "Two" {}
}
)").c_str());
    // Both prims become native instances of the same asset, so USD gives them one shared
    // prototype. The stage has to be changed this way before the export walks it.
    ASSERT_TRUE(pellorn::usd::MakeNativeInstance(usd, SdfPath("/World/One"), SdfPath("/Asset")));
    ASSERT_TRUE(pellorn::usd::MakeNativeInstance(usd, SdfPath("/World/Two"), SdfPath("/Asset")));
    exportStage(usd);

    Plugin* const one = node("/World/One");
    Plugin* const two = node("/World/Two");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // Each instance has a node of its own, although the geometry below is shared.
    EXPECT_NE(one, two);
    EXPECT_EQ(nameOf(two), "|World|Two");
    const std::vector<Placed> first = placedBy(linkedOf(one, "geometry"));
    const std::vector<Placed> second = placedBy(linkedOf(two, "geometry"));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_NE(material("/Outer"), nullptr);
    // `Bare` has no binding, so the instance's material goes into the record. It cannot go on the
    // child's node, because the other instance places that same node without it.
    EXPECT_EQ(first[0].material, material("/Outer"));
    EXPECT_EQ(first[1].material, nullptr);  // the child's own binding holds
    EXPECT_EQ(second[0].material, nullptr);
    // Both instances place the prototype's children, exported once.
    EXPECT_EQ(first[0].object, second[0].object);
    EXPECT_EQ(first[1].object, second[1].object);
}

// Makes every type but instancers.
class NoInstancers final : public KeloUsdPlugMan {
public:
    // Keeps a reference, so the wrapped manager must outlive this one.
    explicit NoInstancers(KeloUsdPlugMan& inner) : _inner(inner) {}
    Plugin* createPluginById(std::uint64_t typeId) override {
        // Refusal is by type id; a request by type name is passed on unchanged.
        return typeId == kInstancer2Id ? nullptr : _inner.createPluginById(typeId);
    }
    Plugin* createPluginByType(const char* typeName) override { return _inner.createPluginByType(typeName); }

private:
    KeloUsdPlugMan& _inner;
};

TEST_F(Instancers, WithoutInstancerPluginsGroupsGiveNothingAndAreNotRetried) {
    NoInstancers refusing(plugMan);
    stage = stageFromUsda(usda(R"(
def Xform "G" { def Mesh "M" {)" + std::string(kTriangle) + R"(} }
)").c_str());
    options.stage = stage;
    // exportStage is not used here because the exporter must be built on the refusing manager, so
    // its steps are repeated in the same order.
    exporter = std::make_unique<KeloUsdDirectExporter>(refusing, store, options);
    exports = std::make_unique<DirectPrimExports>(*exporter);
    walk = std::make_unique<DirectStageWalk>(*exports);
    walk->exportUsdObject(*exporter, stage->GetPseudoRoot(), 0.0, 0);
    const KeloUsdPluginTable& nodes = exporter->cache(KeloUsdDirectExporter::nodeCache);
    // The entry exists although its value is null: that is how a failed group is remembered and
    // not tried again. node() alone returns null in either case, so the cache is searched first.
    ASSERT_NE(nodes.find("/G"), nodes.end());
    EXPECT_EQ(node("/G"), nullptr);
    EXPECT_NE(node("/G/M"), nullptr);  // the child is still exported
}

// A template with two gaps: the first takes the prototype indices, the second takes extra
// properties or nothing. There are three positions, so index lists that should yield instances
// need three entries. Prototype A has a z offset of 5 of its own, which shows whether that
// transform is applied once or twice.
constexpr const char* kPointInstancer = R"(
def PointInstancer "PI" {
    rel prototypes = [</PI/Protos/A>, </PI/Protos/B>]
    int[] protoIndices = %s
    point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0)]
    %s
    def Scope "Protos" {
        def Xform "A" {
            double3 xformOp:translate = (0, 0, 5)
            uniform token[] xformOpOrder = ["xformOp:translate"]
            def Mesh "M" {
                point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
                int[] faceVertexCounts = [3]
                int[] faceVertexIndices = [0, 1, 2]
            }
        }
        def Sphere "B" {}
    }
}
)";

UsdStageRefPtr pointInstancerStage(const char* indices, const char* extra = "") {
    return stageFromUsda(usda(formatText(kPointInstancer, indices, extra)).c_str());
}

TEST_F(Instancers, PointInstancersPlaceEachPrototypeThroughItsOwnInnerInstancer) {
    // Instances 0 and 2 use prototype A, and instance 1 uses B. The inner lists should therefore
    // hold x positions 1 and 3 for A, and 2 for B.
    exportStage(pointInstancerStage("[0, 1, 0]"));
    Plugin* const top = node("/PI");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(nameOf(top), "|PI");
    Plugin* const outerInstancer = linkedOf(top, "geometry");
    EXPECT_EQ(nameOf(outerInstancer), "|PI|instancer");
    const std::vector<Placed> outer = placedBy(outerInstancer);
    // One outer record per prototype, not per instance: two, although there are three instances.
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[0].id, 0);
    EXPECT_EQ(outer[1].id, 1);

    Plugin* const a = node("/PI/Protos/A");
    Plugin* const b = node("/PI/Protos/B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The prototypes and the node between the two instancers are hidden, since they should appear
    // just where a record places them.
    EXPECT_EQ(intOf(a, "visible"), 0);
    EXPECT_EQ(intOf(b, "visible"), 0);
    EXPECT_EQ(intOf(outer[0].object, "visible"), 0);
    // The node between the two levels stands for no prim and has no name.
    EXPECT_EQ(nameOf(outer[0].object), "");
    const std::vector<Placed> firstInner = placedBy(linkedOf(outer[0].object, "geometry"));
    const std::vector<Placed> secondInner = placedBy(linkedOf(outer[1].object, "geometry"));
    ASSERT_EQ(firstInner.size(), 2u);
    ASSERT_EQ(secondInner.size(), 1u);
    EXPECT_EQ(firstInner[0].id, 0);
    // Inner ids count within one prototype: this record comes from instance 2 but has id 1, and
    // B's single record starts again at 0.
    EXPECT_EQ(firstInner[1].id, 1);
    EXPECT_EQ(secondInner[0].id, 0);
    EXPECT_EQ(firstInner[0].object, a);
    EXPECT_EQ(secondInner[0].object, b);
    // The instance's position places the prototype, whose node carries the
    // prototype's own transform: applied once, not again in the record.
    EXPECT_DOUBLE_EQ(firstInner[0].transform.offset[0], 1.0);
    EXPECT_DOUBLE_EQ(firstInner[0].transform.offset[2], 0.0);
    KeloPluginParameter* const own = paramOf(a, "transform");
    ASSERT_NE(own, nullptr);
    EXPECT_DOUBLE_EQ(own->getTransform(0, 0.0).offset[2], 5.0);
    EXPECT_DOUBLE_EQ(firstInner[1].transform.offset[0], 3.0);
    EXPECT_DOUBLE_EQ(secondInner[0].transform.offset[0], 2.0);
    EXPECT_DOUBLE_EQ(secondInner[0].transform.offset[2], 0.0);

    // The prototype's mesh is dynamic geometry.
    Plugin* const mesh = linkedOf(node("/PI/Protos/A/M"), "geometry");
    EXPECT_EQ(intOf(mesh, "dynamic_geometry"), 1);
    // The outer node and the inner one share a single material plugin.
    EXPECT_EQ(linkedOf(top, "material"), linkedOf(outer[0].object, "material"));
}

// A point instancer among its own prototypes (directly, or through a group
// above it) is a cycle the export leaves out instead of recursing for ever.
TEST_F(Instancers, APointInstancerAmongItsOwnPrototypesIsLeftOut) {
    // The first target makes the instancer its own prototype. The second names the group around
    // it, so the cycle closes one level higher.
    for (const char* self : {"</PI>", "</World>"}) {
        std::string text = usda(formatText(kPointInstancer, "[0, 1, 0]", ""));
        // Replaces prototype B in the relationship. This has to come before the paths are
        // rewritten below, because it searches for the original text.
        text.replace(text.find("</PI/Protos/A>, </PI/Protos/B>"), std::strlen("</PI/Protos/A>, </PI/Protos/B>"),
                     std::string("</PI/Protos/A>, ") + self);
        // A replacement of length zero inserts the opening of the enclosing group; its closing
        // brace is added at the end of the text.
        text.replace(text.find("def PointInstancer"), 0, "def Xform \"World\" {\n");
        text += "}\n";
        // The targets are absolute paths, so they must follow the instancer under its new parent.
        // The inserted `</World/PI` is ten characters long, and the step of 10 resumes the search
        // just after it.
        for (std::string::size_type at = 0; (at = text.find("</PI", at)) != std::string::npos; at += 10)
            text.replace(at, 4, "</World/PI");
        exportStage(stageFromUsda(text.c_str()));
        // Reaching this line shows that the walk ended, and the prototype outside the cycle must
        // still have been exported.
        EXPECT_NE(node("/World/PI/Protos/A"), nullptr) << self;
    }
}

TEST_F(Instancers, MaskedInstancesGetNoRecord) {
    // With no ids authored, USD identifies instances by their index, so this hides the middle
    // instance, the only one that uses B.
    exportStage(pointInstancerStage("[0, 1, 0]", "int64[] invisibleIds = [1]"));
    const std::vector<Placed> outer = placedBy(linkedOf(node("/PI"), "geometry"));
    ASSERT_EQ(outer.size(), 2u);
    const std::vector<Placed> first = placedBy(linkedOf(outer[0].object, "geometry"));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_DOUBLE_EQ(first[1].transform.offset[0], 3.0);  // instance 2 keeps its own transform
    // B keeps its place in the outer list, but its inner instancer has no records.
    EXPECT_TRUE(placedBy(linkedOf(outer[1].object, "geometry")).empty());
    // A is still placed by two instances, so its own node stays hidden.
    EXPECT_EQ(intOf(node("/PI/Protos/A"), "visible"), 0);
    EXPECT_EQ(intOf(node("/PI/Protos/B"), "visible"), -100);  // without instances it keeps its own visibility
}

TEST_F(Instancers, WithoutInstanceTransformsAPointInstancerGivesNothingButItsPrototypes) {
    // No instances, and an index naming no prototype (USD then gives no transforms at all).
    for (const char* indices : {"[]", "[0, 5, 1]"}) {
        exportStage(pointInstancerStage(indices));
        EXPECT_EQ(node("/PI"), nullptr) << indices;
        // Checks that no entry was stored at all, which the null from node() does not prove.
        EXPECT_EQ(exporter->cache(KeloUsdDirectExporter::nodeCache).find("/PI"),
                  exporter->cache(KeloUsdDirectExporter::nodeCache).end())
            << indices;
        EXPECT_NE(node("/PI/Protos/A"), nullptr) << indices;
        // No record places the prototype, so it must not be hidden as it is when instances use it.
        EXPECT_NE(intOf(node("/PI/Protos/A"), "visible"), 0) << indices;
    }
}

TEST_F(Instancers, DisplayColorsBecomeInstanceUserAttributes) {
    struct Case {
        const char* interpolation;
        std::vector<std::string> texts;
    };
    // The color is written with six decimals, as name, values and a closing semicolon, so the
    // comparison depends on the exact format.
    const std::string first = "displayColor=0.100000,0.200000,0.300000;";
    // A's records come from instances 0 and 2. Varying gives them the first and third colors,
    // while the second goes with B; constant gives both the first color; vertex gives no text.
    for (const Case& c : {Case{"varying", {first, "displayColor=0.700000,0.800000,0.900000;"}},
                          Case{"constant", {first, first}}, Case{"vertex", {"", ""}}}) {
        const std::string colors = formatText(
            "color3f[] primvars:displayColor = [(0.1, 0.2, 0.3), (0.4, 0.5, 0.6), (0.7, 0.8, 0.9)] "
            "(interpolation = \"%s\")",
            c.interpolation);
        // The whole stage is exported anew for each interpolation, so no node from an earlier case
        // is found.
        exportStage(pointInstancerStage("[0, 1, 0]", colors.c_str()));
        const std::vector<Placed> outer = placedBy(linkedOf(node("/PI"), "geometry"));
        ASSERT_EQ(outer.size(), 2u);
        const std::vector<Placed> inner = placedBy(linkedOf(outer[0].object, "geometry"));
        ASSERT_EQ(inner.size(), 2u);
        EXPECT_EQ(inner[0].text, c.texts[0]) << c.interpolation;
        EXPECT_EQ(inner[1].text, c.texts[1]) << c.interpolation;  // instance 2 of the point instancer
    }
}

}  // namespace

// Native instancing as composition makes it: instanceable prims with arcs
// are instances, those with the same arcs share one prototype, and nothing
// authored under an instance speaks for its children.
#include "usd_test_folder.h"

#include "pxr/base/gf/vec3d.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/primRange.h"
#include "pxr/usd/usd/relationship.h"
#include "pxr/usd/usd/stage.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class UsdInstancing : public UsdTestFolder {
protected:
    // A model file: a root with a mesh and a material its mesh binds, and a
    // variant set choosing the mesh's size.
    void SetUp() override {
        UsdTestFolder::SetUp();
        Write("asset.usda", R"(#usda 1.0
(
    defaultPrim = "Model"
)
def Xform "Model" (
    variants = {
        string size = "small"
    }
    prepend variantSets = "size"
)
{
    def Mesh "Body" (
        prepend apiSchemas = ["MaterialBindingAPI"]
    )
    {
        rel material:binding = </Model/Look>
    }
    def Material "Look"
    {
    }
    variantSet "size" = {
        "small" {
            over "Body"
            {
                double extent = 1
            }
        }
        "large" {
            over "Body"
            {
                double extent = 5
            }
        }
    }
}
)");
    }

    UsdStageRefPtr OpenStage(const std::string& body) {
        return UsdStage::Open(Write("stage.usda", "#usda 1.0\n" + body));
    }

    static double Extent(const UsdStageRefPtr& stage, const char* path) {
        double value = 0;
        EXPECT_TRUE(stage->GetAttributeAtPath(SdfPath(path)).Get(&value)) << path;
        return value;
    }
};

TEST_F(UsdInstancing, InstanceableReferencesToOneModelShareAPrototype) {
    const auto stage = OpenStage(R"(
def Xform "World"
{
    def "A" (instanceable = true prepend references = @./asset.usda@) {}
    def "B" (instanceable = true prepend references = @./asset.usda@) {}
    def "C" (prepend references = @./asset.usda@) {}
}
)");
    ASSERT_TRUE(stage);
    const UsdPrim a = stage->GetPrimAtPath(SdfPath("/World/A"));
    const UsdPrim b = stage->GetPrimAtPath(SdfPath("/World/B"));
    const UsdPrim c = stage->GetPrimAtPath(SdfPath("/World/C"));
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a.IsInstance());
    EXPECT_TRUE(b.IsInstance());
    EXPECT_FALSE(c.IsInstance());
    const UsdPrim prototype = a.GetPrototype();
    ASSERT_TRUE(prototype);
    EXPECT_EQ(b.GetPrototype(), prototype);
    EXPECT_TRUE(prototype.IsPrototype());
    EXPECT_TRUE(prototype.IsInPrototype());
    EXPECT_FALSE(prototype.IsInstance());
    EXPECT_EQ(prototype.GetPath().GetString().rfind("/__Prototype_", 0), 0u) << prototype.GetPath();
    EXPECT_EQ(prototype.GetTypeName(), TfToken("Xform"));
    ASSERT_EQ(stage->GetPrototypes().size(), 1u);
    EXPECT_EQ(stage->GetPrototypes().front(), prototype);

    // The instances' children are instance proxies of the prototype's.
    const UsdPrim body = stage->GetPrimAtPath(SdfPath("/World/A/Body"));
    ASSERT_TRUE(body);
    EXPECT_TRUE(body.IsInstanceProxy());
    EXPECT_EQ(body.GetTypeName(), TfToken("Mesh"));
    EXPECT_EQ(body.GetPrimInPrototype(), stage->GetPrimAtPath(prototype.GetPath().AppendChild(TfToken("Body"))));
    EXPECT_TRUE(body.GetPrimInPrototype().IsInPrototype());
    EXPECT_EQ(Extent(stage, "/World/B/Body.extent"), 1.0);
    // The model's binding names the material of the same instance, or of the prototype.
    const auto binding = [](const UsdPrim& prim) {
        SdfPathVector targets;
        prim.GetRelationship(TfToken("material:binding")).GetTargets(&targets);
        return targets;
    };
    EXPECT_EQ(binding(body), SdfPathVector{SdfPath("/World/A/Look")});
    EXPECT_EQ(binding(body.GetPrimInPrototype()), SdfPathVector{prototype.GetPath().AppendChild(TfToken("Look"))});
    // A non-instanceable reference stays composed in place.
    const UsdPrim inPlace = stage->GetPrimAtPath(SdfPath("/World/C/Body"));
    ASSERT_TRUE(inPlace);
    EXPECT_FALSE(inPlace.IsInstanceProxy());
    EXPECT_FALSE(inPlace.IsInPrototype());
    EXPECT_EQ(binding(inPlace), SdfPathVector{SdfPath("/World/C/Look")});
}

TEST_F(UsdInstancing, DifferentArcsMakeDifferentPrototypes) {
    Write("other.usda", R"(#usda 1.0
def Xform "Other"
{
    def Sphere "Ball" {}
}
)");
    const auto stage = OpenStage(R"(
def "Small1" (instanceable = true prepend references = @./asset.usda@) {}
def "Small2" (instanceable = true prepend references = @./asset.usda@) {}
def "Large" (instanceable = true prepend references = @./asset.usda@ variants = {string size = "large"}) {}
def "Offset" (instanceable = true prepend references = @./asset.usda@ (offset = 10)) {}
def "Other" (instanceable = true prepend references = @./other.usda@</Other>) {}
def Xform "NoArcs" (instanceable = true)
{
    def Xform "Kept" {}
}
)");
    ASSERT_TRUE(stage);
    const auto prototypeOf = [&](const char* path) { return stage->GetPrimAtPath(SdfPath(path)).GetPrototype(); };
    EXPECT_EQ(prototypeOf("/Small1"), prototypeOf("/Small2"));
    std::set<SdfPath> distinct;
    for (const char* path : {"/Small1", "/Large", "/Offset", "/Other"}) {
        ASSERT_TRUE(prototypeOf(path)) << path;
        distinct.insert(prototypeOf(path).GetPath());
    }
    EXPECT_EQ(distinct.size(), 4u);
    EXPECT_EQ(stage->GetPrototypes().size(), 4u);
    EXPECT_EQ(Extent(stage, "/Small2/Body.extent"), 1.0);
    EXPECT_EQ(Extent(stage, "/Large/Body.extent"), 5.0);
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Other/Ball")).GetTypeName(), TfToken("Sphere"));
    // Without arcs an instanceable prim is no instance: its children are its own.
    const UsdPrim noArcs = stage->GetPrimAtPath(SdfPath("/NoArcs"));
    EXPECT_TRUE(noArcs.IsInstanceable());
    EXPECT_FALSE(noArcs.IsInstance());
    const UsdPrim kept = stage->GetPrimAtPath(SdfPath("/NoArcs/Kept"));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept.IsInstanceProxy());
}

// A prototype whose source is a class is composed as defined, as its
// instance is: it and its children are neither abstract nor left out of
// traversals (they were abstract, so nothing of them was drawn).
TEST_F(UsdInstancing, APrototypeOfAClassIsDefined) {
    const auto stage = OpenStage(R"(
class Xform "_Crate"
{
    def Mesh "Box" {}
}
def Xform "Inherits" (instanceable = true inherits = </_Crate>) {}
def Xform "References" (instanceable = true prepend references = </_Crate>) {}
)");
    ASSERT_TRUE(stage);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/_Crate")).IsAbstract());
    for (const char* path : {"/Inherits", "/References"}) {
        SCOPED_TRACE(path);
        const UsdPrim prototype = stage->GetPrimAtPath(SdfPath(path)).GetPrototype();
        ASSERT_TRUE(prototype);
        EXPECT_EQ(prototype.GetSpecifier(), SdfSpecifierDef);
        EXPECT_TRUE(prototype.IsDefined());
        EXPECT_FALSE(prototype.IsAbstract());
        const UsdPrim box = prototype.GetChild(TfToken("Box"));
        ASSERT_TRUE(box);
        EXPECT_FALSE(box.IsAbstract());
        std::vector<SdfPath> walked;
        for (const UsdPrim& prim : UsdPrimRange(prototype)) walked.push_back(prim.GetPath());
        EXPECT_EQ(walked, (std::vector<SdfPath>{prototype.GetPath(), box.GetPath()}));
    }
}

TEST_F(UsdInstancing, OpinionsAuthoredUnderAnInstanceAreNotSeen) {
    const auto stage = OpenStage(R"(
def "A" (instanceable = true prepend references = @./asset.usda@)
{
    double3 xformOp:translate = (4, 0, 0)
    over "Body"
    {
        double extent = 9
    }
    def Cube "Extra" {}
}
)");
    ASSERT_TRUE(stage);
    // The instance's own opinions hold; those under it do not.
    GfVec3d translate;
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/A.xformOp:translate")).Get(&translate));
    EXPECT_EQ(translate, GfVec3d(4, 0, 0));
    EXPECT_EQ(Extent(stage, "/A/Body.extent"), 1.0);
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/A/Extra")));
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/A")).GetAllChildrenNames(),
              (TfTokenVector{TfToken("Body"), TfToken("Look")}));
    // Nor can the stage author there, in an instance or its prototype.
    const UsdPrim body = stage->GetPrimAtPath(SdfPath("/A/Body"));
    {
        pellorn::usd::DiagnosticCapture capture;
        EXPECT_FALSE(body.CreateAttribute(TfToken("extra"), SdfValueTypeNames->Int));
        EXPECT_FALSE(body.GetPrimInPrototype().CreateAttribute(TfToken("extra"), SdfValueTypeNames->Int));
        EXPECT_GE(capture.Count(TfDiagnosticType::CodingError), 2u);
    }
    // An edit of the instance's own arcs is seen: without `instanceable`
    // the reference composes in place and the override speaks.
    stage->GetPrimAtPath(SdfPath("/A")).SetInstanceable(false);
    EXPECT_EQ(Extent(stage, "/A/Body.extent"), 9.0);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/A/Extra")));
    EXPECT_TRUE(stage->GetPrototypes().empty());
}

TEST_F(UsdInstancing, TraversalEntersInstancesOnlyWithInstanceProxies) {
    const auto stage = OpenStage(R"(
def Xform "World"
{
    def "A" (instanceable = true prepend references = @./asset.usda@) {}
    def "B" (instanceable = true prepend references = @./asset.usda@) {}
}
)");
    ASSERT_TRUE(stage);
    const auto paths = [](const UsdPrimRange& range) {
        std::vector<std::string> out;
        for (const UsdPrim& prim : range) out.push_back(prim.GetPath().GetString());
        return out;
    };
    EXPECT_EQ(paths(stage->Traverse()), (std::vector<std::string>{"/World", "/World/A", "/World/B"}));
    EXPECT_EQ(paths(stage->Traverse(UsdTraverseInstanceProxies())),
              (std::vector<std::string>{"/World", "/World/A", "/World/A/Body", "/World/A/Look", "/World/B",
                                        "/World/B/Body", "/World/B/Look"}));
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/World/A")).GetChildren().empty());
    // Flattening bakes each instance's children in at the instance.
    const auto flat = UsdStage::Open(stage->Flatten());
    ASSERT_TRUE(flat);
    EXPECT_EQ(paths(flat->Traverse()), paths(stage->Traverse(UsdTraverseInstanceProxies())));
    EXPECT_TRUE(flat->GetPrototypes().empty());
    // A prototype's own range walks its children.
    const UsdPrim prototype = stage->GetPrimAtPath(SdfPath("/World/A")).GetPrototype();
    ASSERT_TRUE(prototype);
    EXPECT_EQ(paths(UsdPrimRange(prototype)),
              (std::vector<std::string>{prototype.GetPath().GetString(), prototype.GetPath().GetString() + "/Body",
                                        prototype.GetPath().GetString() + "/Look"}));
}

// An instanceable prim inside a model is an instance inside its prototype;
// the model's sites of two such prims leave their shared prototype alone
// unless they author prims below the instance, which then has its own.
TEST_F(UsdInstancing, InstancesNestInsidePrototypes) {
    Write("set.usda", R"(#usda 1.0
(
    defaultPrim = "Set"
)
def Xform "Set"
{
    def Xform "Left" (instanceable = true prepend references = @./asset.usda@)
    {
        double3 xformOp:translate = (-2, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def Xform "Right" (instanceable = true prepend references = @./asset.usda@)
    {
        double3 xformOp:translate = (2, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def "Dressed" (instanceable = true prepend references = @./asset.usda@)
    {
        over "Body"
        {
            double extent = 7
        }
    }
    def Xform "Plain" (instanceable = true)
    {
        def Cube "Box" {}
    }
}
)");
    const auto stage = OpenStage(R"(
def "One" (instanceable = true prepend references = @./set.usda@) {}
def "Two" (instanceable = true prepend references = @./set.usda@) {}
)");
    ASSERT_TRUE(stage);
    const UsdPrim set = stage->GetPrimAtPath(SdfPath("/One")).GetPrototype();
    ASSERT_TRUE(set);
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Two")).GetPrototype(), set);
    const UsdPrim left = stage->GetPrimAtPath(SdfPath("/Two/Left"));
    ASSERT_TRUE(left);
    EXPECT_TRUE(left.IsInstanceProxy());
    EXPECT_TRUE(left.IsInstance());
    const UsdPrim model = left.GetPrototype();
    ASSERT_TRUE(model);
    EXPECT_NE(model, set);
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/One/Left")).GetPrototype(), model);
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Two/Right")).GetPrototype(), model);
    // Each instance keeps its own place.
    for (const auto& [path, x] : {std::pair{"/Two/Left.xformOp:translate", -2.0}, {"/Two/Right.xformOp:translate", 2.0}}) {
        GfVec3d at;
        EXPECT_TRUE(stage->GetAttributeAtPath(SdfPath(path)).Get(&at)) << path;
        EXPECT_EQ(at[0], x) << path;
    }
    EXPECT_EQ(Extent(stage, "/Two/Right/Body.extent"), 1.0);
    const UsdPrim dressed = stage->GetPrimAtPath(SdfPath("/Two/Dressed")).GetPrototype();
    ASSERT_TRUE(dressed);
    EXPECT_NE(dressed, model);
    EXPECT_EQ(Extent(stage, "/One/Dressed/Body.extent"), 7.0);
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Two/Right/Body")).GetTypeName(), TfToken("Mesh"));
    // The arcs of its ancestors alone do not make an instanceable prim an instance.
    const UsdPrim plain = stage->GetPrimAtPath(SdfPath("/Two/Plain"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain.IsInstance());
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/Two/Plain/Box")).GetTypeName(), TfToken("Cube"));
    EXPECT_EQ(stage->GetPrototypes().size(), 3u);
}

}  // namespace

/*
 * Checks the small conversions between USD values and plugin data: names from prim paths, primvar
 * arrays to vector lists, index triples to flat lists, and material ids with their fallback. Most
 * cases are tables of input and expected output, and the prim-based ones use stages held in
 * memory.
 */
#include "usdprovider/direct/conversions.h"

#include "pxr/base/gf/vec2f.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

std::vector<Vector> contents(const SharedArray<Vector>& list) {
    return std::vector<Vector>(list.data(), list.data() + list.count());
}

TEST(DirectConversions, PluginNamesFromPaths) {
    struct Case {
        const char* path;
        const char* suffix;
        const char* expected;
    };
    // Slashes become bars, while dots, colons and at signs become underscores. The suffix is
    // appended as given, so it brings its own bar; a null suffix and an empty one both add
    // nothing.
    for (const Case c : {Case{"/World/Lamp.001", "|light", "|World|Lamp_001|light"},
                         Case{"/a@b:c.d", nullptr, "|a_b_c_d"}, Case{"plain", "", "plain"}}) {
        EXPECT_EQ(pluginNameFromPath(c.path, c.suffix), c.expected) << c.path;
    }
}

// Only its name matters here.
class NamedPlugin final : public Plugin {
public:
    PluginDesc* getPluginDesc() const override { return nullptr; }
};

TEST(DirectConversions, PluginNamedAfterPrim) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    const UsdPrim cam = stage->DefinePrim(SdfPath("/World/cam"));
    NamedPlugin plugin;
    namePluginAfterPrim(cam, plugin, "|renderView");
    EXPECT_STREQ(plugin.getPluginName(), "|World|cam|renderView");
    // Naming again replaces the earlier name, suffix included, rather than adding to it.
    namePluginAfterPrim(cam, plugin, nullptr);
    EXPECT_STREQ(plugin.getPluginName(), "|World|cam");
}

TEST(DirectConversions, PrimvarValuesToVectorLists) {
    struct Case {
        VtValue value;
        std::vector<Vector> expected;
    };
    // The value the target starts with. An array of doubles is not converted, so that case must
    // leave this list in place, whereas an empty float array must clear it.
    const std::vector<Vector> kept{{9, 9, 9}};
    // A float fills all three components, and a pair gets zero for z.
    for (const Case& c : {Case{VtValue(VtArray<float>{0.5f, 2.0f}), {{0.5f, 0.5f, 0.5f}, {2, 2, 2}}},
                          Case{VtValue(VtArray<GfVec2f>{GfVec2f(1, 2)}), {{1, 2, 0}}},
                          Case{VtValue(VtArray<GfVec3f>{GfVec3f(1, 2, 3), GfVec3f(4, 5, 6)}), {{1, 2, 3}, {4, 5, 6}}},
                          Case{VtValue(VtArray<float>{}), {}},
                          Case{VtValue(VtArray<double>{1.0}), kept}}) {
        SharedArray<Vector> target;
        target.allocate(1);
        target[0] = Vector{9, 9, 9};
        const SharedArray<Vector> earlier = target;  // a reader still holding the old list
        primvarToVectorList(c.value, target);
        EXPECT_EQ(contents(target), c.expected);
        // The conversion has to give `target` a new buffer: writing into the shared one would
        // change the list under a reader that still holds it.
        EXPECT_EQ(contents(earlier), kept);
    }
}

TEST(DirectConversions, TriplesAndLeadingZero) {
    SharedArray<int> ints;
    intTriplesToList(VtArray<GfVec3i>{GfVec3i(1, 2, 3), GfVec3i(4, 5, 6)}, ints);
    // Two triples flatten to six ints in reading order.
    EXPECT_EQ(std::vector<int>(ints.data(), ints.data() + ints.count()), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    const VtArray<GfVec3f> two{GfVec3f(1, 1, 1), GfVec3f(2, 2, 2)};
    SharedArray<Vector> withZero;
    vectorsWithLeadingZero(two, withZero, true);
    EXPECT_EQ(contents(withZero), (std::vector<Vector>{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}));
    SharedArray<Vector> without;
    vectorsWithLeadingZero(two, without, false);
    EXPECT_EQ(contents(without), (std::vector<Vector>{{1, 1, 1}, {2, 2, 2}}));
    // The zero is added even to an empty input, so the list then has one element.
    SharedArray<Vector> onlyZero;
    vectorsWithLeadingZero({}, onlyZero, true);
    EXPECT_EQ(contents(onlyZero), std::vector<Vector>{Vector{}});
}

TEST(DirectConversions, MaterialIdAndScope) {
    const UsdStageRefPtr stage = stageFromUsda(R"(#usda 1.0
def Mesh "Tagged" { int primvars:mtlId = 4 }
def Mesh "Untagged" { int mtlId = 7 }
def Mesh "Unreadable" { string primvars:mtlId = "four" }
def Scope "Group" {}
)");
    const auto at = [&stage](const char* path) { return stage->GetPrimAtPath(SdfPath(path)); };
    EXPECT_EQ(primMaterialId(at("/Tagged"), -1), 4);
    // The attribute lacks the `primvars:` prefix, so its 7 is ignored and the fallback is
    // returned.
    EXPECT_EQ(primMaterialId(at("/Untagged"), -1), -1);
    // A value of the wrong type also gives the caller's fallback.
    EXPECT_EQ(primMaterialId(at("/Unreadable"), 2), 2);
    EXPECT_TRUE(isScopePrim(at("/Group")));
    EXPECT_FALSE(isScopePrim(at("/Tagged")));
}

}  // namespace

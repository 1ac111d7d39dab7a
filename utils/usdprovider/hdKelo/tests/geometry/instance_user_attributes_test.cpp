/*
 * Checks which primvars of an instancer level become user attributes, and in what shape. The
 * fixture holds the prim's node, the level's primvars and the names taken by inner levels, and
 * build() passes them to buildInstanceUserAttributes, which fills a map by attribute name. Numeric
 * arrays end up with one element per instance, while strings become a table with indices into it.
 * makeUserAttributesList then turns the map into the nested list form.
 */
#include "exporter_fixture.h"

#include "hdKelo/prims/instance_user_attributes.h"
#include "primvar_samples.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/vt/array.h"
#include "pxr/imaging/hd/enums.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

std::vector<std::string> stringsOf(const Kelo::Value& value) {
    std::vector<std::string> out;
    const auto list = value.getStringList();
    // A null string pointer is turned into empty text, because constructing a std::string from
    // null is undefined.
    for (std::int32_t i = 0; i < list.count(); ++i) out.emplace_back(list[i].ptr() ? list[i].ptr() : "");
    return out;
}
std::vector<int> intsOf(const Kelo::KUtils::IntRefList& list) {
    std::vector<int> out;
    for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
    return out;
}

class InstanceUserAttributesTest : public ExporterTest {
protected:
    // Primvar filtering is switched off for all tests here, so a name that stays out does so for a
    // reason other than that setting.
    InstanceUserAttributesTest() { exporter.renderSettings.filterPrimvars.update(VtValue(false), 0); }
    void instancePrimvar(const char* name, const VtValue& value) {
        putPrimvarSample(level, TfToken(name), value).interpolation = HdInterpolationInstance;
    }
    HdKeloInstanceAttributeMap build(std::size_t instances, bool outermost = false, bool volume = false) {
        // Each call fills a new map, so a test can build twice with different flags and compare
        // the results without leftovers.
        HdKeloInstanceAttributeMap attributes;
        buildInstanceUserAttributes(exporter, node, level, namesBelow, instances, attributes, outermost, volume);
        return attributes;
    }

    HdKeloNode node;
    SampledValueMap level;
    std::set<TfToken> namesBelow;
};

// Five instances read arrays that are too short. The three tints are followed by zero vectors, but
// a lone element is repeated, so weight[4] is still 0.5. Bools arrive as ints. No indices are
// needed, since an element's position is its instance.
TEST_F(InstanceUserAttributesTest, PerInstanceArraysGetOneElementPerInstance) {
    instancePrimvar("tint", VtValue(VtArray<GfVec3f>{GfVec3f(1, 2, 3), GfVec3f(4, 5, 6), GfVec3f(7, 8, 9)}));
    instancePrimvar("weight", VtValue(VtFloatArray{0.5f}));
    instancePrimvar("id", VtValue(VtArray<bool>{true, false}));
    const HdKeloInstanceAttributeMap attributes = build(5);
    const auto tint = attributes.at("tint").value.getVectorList();
    ASSERT_EQ(tint.count(), 5);
    EXPECT_EQ(tint[2].z, 9.0f);
    EXPECT_EQ(tint[3].x, 0.0f);
    EXPECT_EQ(tint[4].y, 0.0f);
    const auto weight = attributes.at("weight").value.getFloatList();
    ASSERT_EQ(weight.count(), 5);
    EXPECT_EQ(weight[4], 0.5f);
    EXPECT_EQ(intsOf(attributes.at("id").value.getIntList()), (std::vector<int>{1, 0, 0, 0, 0}));
    EXPECT_EQ(attributes.at("tint").indices.count(), 0);
}

// An empty string takes no place in the table and gets index -1, and the second "a" reuses slot 0,
// so "label" gives {0, -1, 1, 0}. If all strings are empty, table and indices are both empty. A
// single value is stored once with the single index 0, not once per instance.
TEST_F(InstanceUserAttributesTest, StringsBecomeATableOfDistinctStringsWithAnIndexPerInstance) {
    instancePrimvar("label", VtValue(VtArray<std::string>{"a", "", "b", "a"}));
    instancePrimvar("blank", VtValue(VtArray<std::string>{"", ""}));
    putPrimvarSample(level, TfToken("colour"), VtValue(TfToken("red")));
    const HdKeloInstanceAttributeMap attributes = build(4);
    EXPECT_EQ(stringsOf(attributes.at("label").value), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(intsOf(attributes.at("label").indices), (std::vector<int>{0, -1, 1, 0}));
    EXPECT_TRUE(stringsOf(attributes.at("blank").value).empty());
    EXPECT_EQ(attributes.at("blank").indices.count(), 0);
    EXPECT_EQ(stringsOf(attributes.at("colour").value), (std::vector<std::string>{"red"}));
    EXPECT_EQ(intsOf(attributes.at("colour").indices), (std::vector<int>{0}));

    const Kelo::KUtils::ValueRefList list = makeUserAttributesList(attributes);
    ASSERT_EQ(list.count(), 3);  // in name order: blank, colour, label
    const Kelo::KUtils::ValueRefList label = list[2].getList();
    ASSERT_EQ(label.count(), 3);
    // An entry starts with its name, followed by the value and then the indices if there are any.
    // So "label" has three elements and "blank", which has no indices, has two.
    EXPECT_STREQ(label[0].getString().ptr(), "label");
    EXPECT_EQ(intsOf(label[2].getIntList()), (std::vector<int>{0, -1, 1, 0}));
    EXPECT_EQ(list[0].getList().count(), 2);
}

TEST_F(InstanceUserAttributesTest, ThePrimsOwnNamesInnerLevelsVelocitiesAndSettingsStayOut) {
    instancePrimvar("own", VtValue(VtFloatArray{1, 2}));
    instancePrimvar("inner", VtValue(VtFloatArray{1, 2}));
    instancePrimvar("v", VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0)}));
    instancePrimvar("velocities", VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0)}));
    instancePrimvar("kelo:VolumeRenderStats_generate_gi", VtValue(VtArray<bool>{true, false}));
    instancePrimvar("kept", VtValue(VtIntArray{3, 4}));
    // The prim's own value is a single float and the level's is an array, yet the shared name
    // alone is enough to keep the level's primvar out.
    putPrimvarSample(node.primvars, TfToken("own"), VtValue(2.0f));
    namesBelow.insert(TfToken("inner"));

    const HdKeloInstanceAttributeMap mesh = build(2);
    ASSERT_EQ(mesh.size(), 1u);
    EXPECT_TRUE(mesh.contains("kept"));

    // For a volume the render setting is passed on under the name "kelo_generate_gi", whereas the
    // mesh build above drops it. Velocities stay out in both.
    const HdKeloInstanceAttributeMap volume = build(2, false, true);
    EXPECT_TRUE(volume.contains("kelo_generate_gi"));
    EXPECT_FALSE(volume.contains("v"));
    EXPECT_FALSE(volume.contains("velocities"));
}

// Only the outermost level adds primvars from the prim itself, so the first build is empty. Of the
// three, the array "uv" and the vertex-interpolated "corner" are left out and the single value
// "tag" remains.
TEST_F(InstanceUserAttributesTest, TheOutermostLevelAlsoCarriesThePrimsConstantPrimvars) {
    putPrimvarSample(node.primvars, TfToken("tag"), VtValue(std::string("x")));
    putPrimvarSample(node.primvars, TfToken("uv"), VtValue(VtFloatArray{1, 2}));
    putPrimvarSample(node.primvars, TfToken("corner"), VtValue(3)).interpolation = HdInterpolationVertex;
    EXPECT_TRUE(build(2).empty());
    const HdKeloInstanceAttributeMap attributes = build(2, true);
    EXPECT_EQ(attributes.size(), 1u);
    EXPECT_EQ(stringsOf(attributes.at("tag").value), (std::vector<std::string>{"x"}));
    EXPECT_EQ(makeUserAttributesList({}).count(), 0);
}

}  // namespace

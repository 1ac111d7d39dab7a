/*
 * Checks how InstancerObjectProperties turns the overrides on an instancer level into property
 * sets that instances share. Instances with equal overrides use one set, and an index per instance
 * is kept only where one set does not serve them all. getAsList packs the result as the list of
 * sets, followed by the indices if there are any.
 */
#include "exporter_fixture.h"

#include "hdKelo/prims/instancer_object_properties.h"
#include "primvar_samples.h"

#include "pxr/base/vt/array.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

std::vector<int> instanceSetIndices(const InstancerObjectProperties& properties) {
    std::vector<int> out;
    for (std::int32_t i = 0; i < properties.getIndices().count(); ++i) out.push_back(properties.getIndices()[i]);
    return out;
}

class InstancerObjectPropertiesTest : public ExporterTest {
protected:
    void cameraVisibility(const VtValue& value) {
        putPrimvarSample(level, TfToken("kelo:MtlRenderStats_camera_visibility"), value);
    }
    SampledValueMap level;
    HdKeloObjProperties prim;
};

TEST_F(InstancerObjectPropertiesTest, InstancesSharingAnOverrideShareOneSet) {
    // Two values are given for three instances, so the first two share set 0 and the third has
    // nothing to override with.
    cameraVisibility(VtValue(VtArray<bool>{false, false}));
    const InstancerObjectProperties properties(exporter, prim, level, 3);
    ASSERT_EQ(properties.getSets().size(), 1u);
    EXPECT_NE(properties.getSets()[0].getObjectId().handle, nullptr);
    // The third instance reads no value: it keeps the prim's own settings.
    EXPECT_EQ(instanceSetIndices(properties), (std::vector<int>{0, 0, -1}));
    const Kelo::KUtils::ValueRefList list = properties.getAsList();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[0].getList().count(), 1);
    EXPECT_EQ(list[1].getIntList().count(), 3);
}

// A one-element array applies to all instances, so four of them need no more than one does. With
// no indices, the list shrinks to a single element holding the set.
TEST_F(InstancerObjectPropertiesTest, OneSetForAllNeedsNoIndices) {
    for (const std::size_t instances : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(instances);
        // The level outlives an iteration, so it is emptied before the override is put in again.
        level.clear();
        cameraVisibility(VtValue(VtArray<bool>{false}));
        const InstancerObjectProperties properties(exporter, prim, level, instances);
        EXPECT_EQ(properties.getSets().size(), 1u);
        EXPECT_EQ(properties.getIndices().count(), 0);
        const Kelo::KUtils::ValueRefList list = properties.getAsList();
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list[0].getObjectId().handle, properties.getSets()[0].getObjectId().handle);
    }
}

TEST_F(InstancerObjectPropertiesTest, DifferentOverridesGetASetEach) {
    cameraVisibility(VtValue(VtArray<bool>{false, true}));
    const InstancerObjectProperties properties(exporter, prim, level, 2);
    EXPECT_EQ(properties.getSets().size(), 2u);
    std::vector<int> indices = instanceSetIndices(properties);
    // Which override gets which set number is not promised, so the indices are sorted and both {0,
    // 1} and {1, 0} pass.
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<int>{0, 1}));
}

// "tint" is no object setting and so creates no set. With zero instances, even a real override
// gives none.
TEST_F(InstancerObjectPropertiesTest, WithoutOverridesOrInstancesThereIsNothing) {
    putPrimvarSample(level, TfToken("tint"), VtValue(VtFloatArray{1, 2}));
    const InstancerObjectProperties plain(exporter, prim, level, 2);
    EXPECT_TRUE(plain.getSets().empty());
    EXPECT_EQ(plain.getAsList().count(), 0);
    cameraVisibility(VtValue(VtArray<bool>{false}));
    EXPECT_TRUE(InstancerObjectProperties(exporter, prim, level, 0).getSets().empty());
}

}  // namespace

/*
 * Checks how values authored on a scene prim become parameters of renderer plug-ins, and how a
 * material is found in the render index. AttributeParamsTest scripts one prim and passes its
 * delegate to the export functions, then looks at the write log or reads the parameters back.
 * These tests do not populate the index, because the functions ask the scene delegate directly;
 * the material lookup does need it populated. Much of the checking is about which of two attribute
 * spellings is read, and from where.
 */
#include "exporter_fixture.h"

#include "hdKelo/exporter/attribute_params.h"

#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/sprim.h"
#include "pxr/imaging/hd/tokens.h"
#include "usd/hd_testing.h"

#include "../instancer_render_delegate.h"
#include "../material_render_delegate.h"
#include "test_matrices.h"

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;

namespace {

const SdfPath kAttributePrim("/World/Box");

class AttributeParamsTest : public ExporterTest {
protected:
    ScriptedSceneDelegate::Builder prim() {
        return scene.Add(ScriptedSceneDelegate::Kind::Rprim, TfToken("mesh"), kAttributePrim);
    }
    // A value map holding one sample of `value` under `attribute`.
    static SampledValueMap sampledOne(const char* attribute, const VtValue& value) {
        SampledValueMap map;
        HdKeloTimeSamples& samples = map[TfToken(attribute)];
        // Values and times are sized together by Resize; just the value is filled in, as the tests
        // that use this map don't look at the time.
        samples.Resize(1);
        samples.values[0] = value;
        return map;
    }

    // The order of these members matters: the index is built on the render delegate and the scene
    // on the index, and they are destroyed in reverse.
    InstancerRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{index.get(), SdfPath("/scene")};
};

TEST_F(AttributeParamsTest, EqualTransformSamplesCollapseToOneUntimedTransform) {
    // The middle sample differs by 0.0000004 in z, which is small enough to count as equal. The
    // three samples therefore become a single transform at time 0 with a sample count of 1.
    prim().Transform(translation(1, 2, 3), -0.25f).Transform(translation(1, 2, 3.0000004), 0.0f)
        .Transform(translation(1, 2, 3), 0.25f);
    const Kelo::Plugin node = make("|node", "Node");
    record(node, "transform");
    record(node, "nsamples");
    exportSampledTransform(&scene, kAttributePrim, exporter, node, 0, 0);
    EXPECT_EQ(writes, (WriteLog{"transform transform 1,0,0 0,1,0 0,0,1 | 1,2,3 t=0", "nsamples int 1 t=0"}));

    writes.clear();
    // Now the last sample differs by a whole unit, so nothing collapses: three transforms and then
    // the count make four writes.
    scene.Edit(kAttributePrim).Transform(translation(1, 2, 4), 0.25f);
    exportSampledTransform(&scene, kAttributePrim, exporter, node, 0, 0);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes.back(), "nsamples int 3 t=0");
}

TEST_F(AttributeParamsTest, TheSecondNameIsUsedOnlyWhenTheFirstIsAbsentEverywhere) {
    // The two names differ in one character: the first has "_" before the parameter, the second
    // has ":". The trace depth is authored under the second name alone, so 7 is found by falling
    // back to it.
    prim().Value(TfToken("kelo:KeloObjectProperties:trace_depth"), VtValue(7))
        .Value(TfToken("kelo:KeloObjectProperties_gi_surface_id"), VtValue(VtArray<VtValue>{VtValue(3)}));
    VtValue found;
    ASSERT_TRUE(getPluginParamAttribute(&scene, kAttributePrim, SampledValueMap(), "KeloObjectProperties",
                                        "trace_depth", found));
    EXPECT_EQ(found, VtValue(7));
    // The prim still has 7 under the second name, while the sampled values now hold 2 under the
    // first.
    ASSERT_TRUE(getPluginParamAttribute(&scene, kAttributePrim,
                                        sampledOne("kelo:KeloObjectProperties_trace_depth", VtValue(2)),
                                        "KeloObjectProperties", "trace_depth", found));
    EXPECT_EQ(found, VtValue(2)) << "the first name in the sampled values wins";
    ASSERT_TRUE(getPluginParamAttribute(&scene, kAttributePrim, SampledValueMap(), "KeloObjectProperties",
                                        "gi_surface_id", found));
    EXPECT_EQ(found, VtValue(3)) << "a one-element array of values is unwrapped";
    // Absent under both names and in both places, which is reported by the return value.
    EXPECT_FALSE(getPluginParamAttribute(&scene, kAttributePrim, SampledValueMap(), "KeloObjectProperties",
                                         "visibility", found));
}

TEST_F(AttributeParamsTest, AuthoredParametersAreWrittenButSkippedOnes) {
    prim().Value(TfToken("kelo:KeloObjectProperties_trace_depth"), VtValue(5))
        .Value(TfToken("kelo:KeloObjectProperties_gi_surface_id"), VtValue(9));
    const Kelo::Plugin plugin = make("|props", "KeloObjectProperties");
    // Three cases in one call: trace_depth comes from the delegate, visibility from the sampled
    // values under its second name, and gi_surface_id is authored as 9 but skipped, so it stays 0.
    exportPluginParamsFromAttributes(&scene, kAttributePrim, sampledOne("kelo:KeloObjectProperties:visibility",
                                                                        VtValue(0.5f)),
                                     exporter, plugin, {"gi_surface_id"});
    EXPECT_EQ(facade->getParamInt(plugin.handle, "trace_depth"), 5);
    EXPECT_EQ(facade->getParamInt(plugin.handle, "gi_surface_id"), 0);
    EXPECT_FLOAT_EQ(facade->getParamFloat(plugin.handle, "visibility"), 0.5f);

    // Delegate answers by source kind, and settings maps, read the first name only.
    const Kelo::Plugin other = make("|other", "KeloObjectProperties");
    // The same prim without a skip list, so the 9 that was left out above is written this time.
    exporter.exportPluginAttributes(&scene, kAttributePrim, HdKeloAttributeSource::LightParam, other);
    EXPECT_EQ(facade->getParamInt(other.handle, "gi_surface_id"), 9);
    const Kelo::Plugin baked = make("|baked", "KeloObjectProperties");
    // The second entry uses the ":" spelling, which this call does not read, so gi_surface_id
    // stays 0 instead of becoming 6.
    exporter.applyBakeParams(baked, {{TfToken("kelo:KeloObjectProperties_trace_depth"), VtValue(4)},
                                     {TfToken("kelo:KeloObjectProperties:gi_surface_id"), VtValue(6)}});
    EXPECT_EQ(facade->getParamInt(baked.handle, "trace_depth"), 4);
    EXPECT_EQ(facade->getParamInt(baked.handle, "gi_surface_id"), 0);
}

class AttributeTestMaterial final : public HdSprim {
public:
    using HdSprim::HdSprim;
    // Nothing to sync: the material exists just to be found by its path.
    void Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits*) override {}
    HdDirtyBits GetInitialDirtyBitsMask() const override { return 0; }
};

TEST(MaterialSprimLookup, FindsMaterialsOfTheRenderIndexOnly) {
    MaterialSprimDelegate<AttributeTestMaterial> renderDelegate;
    const std::unique_ptr<HdRenderIndex> materialIndex{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate materials{materialIndex.get(), SdfPath("/scene")};
    materials.Add(ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->material, SdfPath("/Looks/Wood"));
    // The lookup goes through the render index, so the scripted material has to be entered there
    // first.
    materials.Populate();
    HdSprim* wood = getMaterialSprim(&materials, SdfPath("/Looks/Wood"));
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood->GetId(), SdfPath("/Looks/Wood"));
    // A path that was never added gives null, and so does the empty path below; callers have to
    // check the result.
    EXPECT_EQ(getMaterialSprim(&materials, SdfPath("/Looks/Stone")), nullptr);
    EXPECT_EQ(getMaterialSprim(&materials, SdfPath()), nullptr);
}

}  // namespace

/*
 * Follows light sprims through sync and Finalize: the enabled state, instancing, and the marking
 * of other lights as dirty. A light registers with the exporter under its path, and the tests look
 * it up there after syncing. Instanced lights switch their own plugin off and are drawn by a node.
 * Suns and filters put dirty bits on the lights that depend on them in the index's change tracker,
 * so those tests clear the bits first and read them after the sync under test.
 */
#include "light_fixture.h"

#include "hdKelo/lights/light_filter.h"

#include "pxr/base/gf/vec3f.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

const HdPrimTypeTokensType& sprimTypes() { return *HdPrimTypeTokens.operator->(); }

}  // namespace

class LightSprimTest : public LightExporterTest {};

TEST_F(LightSprimTest, DirtyBitsAreNamedForTheLog) {
    // Names are joined with spaces from the lowest bit up: 0x3 is 0x1 and 0x2, "transform params",
    // and 0x1C is 0x4, 0x8 and 0x10. The full set 0x1001F is shortened to "all"; it is also a
    // light's initial mask, checked below.
    const std::pair<HdDirtyBits, const char*> cases[] = {
        {0x1001F, "all"}, {0x3, "transform params"}, {0x10001, "transform Instancer"}, {0, ""}, {0x1C, "ShadowParams Collection Resource"}};
    for (const auto& [bits, text] : cases) EXPECT_EQ(dirtyBitsToString(bits), text) << bits;
    EXPECT_EQ(HdKeloLight(SdfPath("/l"), sprimTypes().sphereLight).GetInitialDirtyBitsMask(), 0x1001Fu);
}

TEST_F(LightSprimTest, ALightIsEnabledOnlyAtTheTopLevelAndWhenNotAuthoredOff) {
    syncedLight(sprimTypes().sphereLight, "/on");
    syncedLight(sprimTypes().sphereLight, "/off", {{TfToken("kelo:enabled"), VtValue(false)}});
    EXPECT_TRUE(boolOf("|on", "enabled"));
    EXPECT_FALSE(boolOf("|off", "enabled")) << "the top-level setting does not override a disable";
    // The fixture starts at the top level, so this has to change before the sync of the third
    // light; the two lights already synced are not looked at again.
    exporter.sceneState.isTopLevel = 0;
    syncedLight(sprimTypes().sphereLight, "/nested");
    EXPECT_FALSE(boolOf("|nested", "enabled"));
    // lights[0] is "/on", the first one added.
    EXPECT_EQ(exporter.findLight("/on"), lights[0].get());
}

TEST_F(LightSprimTest, AnInstancedSphereLightIsDrawnByAnInstancerNode) {
    const SdfPath instancer("/inst");
    delegate.Add(Kind::Instancer, TfToken(), instancer)
        .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                 VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(0, 2, 0), GfVec3f(0, 0, 3)}))
        .InstanceIndices(SdfPath("/bulb"), {0, 1, 2});
    index->InsertInstancer(&delegate, instancer);
    HdKeloLight& light = addLight(sprimTypes().sphereLight, "/bulb");
    // The instancer has to be set on the prim before the first sync, hence addLight and sync
    // apart.
    delegate.Edit(SdfPath("/bulb")).Instancer(instancer);
    sync(light, light.GetInitialDirtyBitsMask());
    // The light's own plugin goes off, as the light would otherwise shine once more beside its
    // instances.
    EXPECT_FALSE(boolOf("|bulb", "enabled"));
    EXPECT_EQ(typeOf("|bulb|instancer_node"), "Node");
    EXPECT_TRUE(boolOf("|bulb|instancer_node", "visible"));
    // The node keeps an identity transform; the three translations belong to the instances and
    // must not be applied to the node as well.
    const KUtils::Transform transform = attached->getParamTransform(plugin("|bulb|instancer_node").handle, "transform");
    EXPECT_EQ(transform.m.c0.x, 1.0f);
    EXPECT_EQ(transform.m.c1.y, 1.0f);
    EXPECT_EQ(transform.m.c2.z, 1.0f);
    EXPECT_EQ(transform.offset.x, 0.0f);

    // Without the instancer the light draws itself and its instancer goes.
    exporter.renderSettings.debugLevel = 4;
    // Forgets the traces of the first sync, so a deletion found below belongs to the second.
    forgetTraces();
    delegate.Edit(SdfPath("/bulb")).Instancer(SdfPath());
    sync(light, HdLight::DirtyInstancer | HdLight::DirtyParams);
    EXPECT_TRUE(traced("deletePlugin(|bulb|instancer_node [Node])"));
    EXPECT_TRUE(boolOf("|bulb", "enabled"));
}

// Lights take the object-properties step of every prim: a changed velocity
// mode refreshes the instancer node, which a sync of the light's collection
// alone leaves.
TEST_F(LightSprimTest, AChangedVelocityModeReexportsAnInstancedLightsInstancerNode) {
    const SdfPath instancer("/inst");
    delegate.Add(Kind::Instancer, TfToken(), instancer)
        .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                 VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(0, 2, 0)}))
        .InstanceIndices(SdfPath("/bulb"), {0, 1});
    index->InsertInstancer(&delegate, instancer);
    HdKeloLight& light = addLight(sprimTypes().sphereLight, "/bulb");
    delegate.Edit(SdfPath("/bulb")).Instancer(instancer);
    sync(light, light.GetInitialDirtyBitsMask());
    ASSERT_EQ(typeOf("|bulb|instancer_node"), "Node");

    exporter.renderSettings.debugLevel = 4;
    const TfToken velocity("kelo:ObjProperties_velocity");
    // The steps build on each other: from unset to 1 is a change, 1 again is not, and 1 to 0 is a
    // change once more. Reordering them would alter what is expected.
    for (const auto& [mode, reexported] : {std::pair{1, true}, std::pair{1, false}, std::pair{0, true}}) {
        forgetTraces();
        delegate.Edit(SdfPath("/bulb")).Primvar(velocity, HdInterpolationConstant, VtValue(mode));
        // The collection bit alone does not refresh the node, so a re-export here comes from the
        // changed mode.
        sync(light, HdLight::DirtyCollection);
        EXPECT_EQ(traced("getOrCreatePlugin(|bulb|instancer_node, Node)"), reexported) << mode;
    }
}

TEST_F(LightSprimTest, ASunLightMarksTheDomesThatNameItAsTheirSun) {
    HdKeloLight& sun = syncedLight(sprimTypes().distantLight, "/sun", {{TfToken("kelo:directType"), VtValue(1)}});
    // Syncing the dome with a sun path makes it a dependent of "/sun"; no call here links the two
    // by hand.
    syncedLight(sprimTypes().domeLight, "/sky",
                {{TfToken("kelo:TexSky_use"), VtValue(true)}, {TfToken("kelo:TexSky_sun_path"), VtValue(std::string("/sun"))}});
    HdKeloLight& sphere = syncedLight(sprimTypes().sphereLight, "/other");
    // Gives the sphere the same dependent by hand, so that the light's kind is the one reason left
    // for not marking the sky.
    sphere.addDependent(SdfPath("/sky"));
    index->GetChangeTracker().MarkSprimClean(SdfPath("/sky"));
    sync(sphere, HdLight::DirtyParams);
    EXPECT_EQ(trackedBits("/sky"), 0u) << "only a sun marks its dependents";
    // The sun's parameters are not dirty in this sync, yet the sky gets DirtyParams: the mark does
    // not depend on which bit the sun was synced with.
    sync(sun, HdLight::DirtyCollection);
    EXPECT_EQ(trackedBits("/sky"), HdLight::DirtyParams);
}

TEST_F(LightSprimTest, APluginSprimTakesItsParametersFromKeloAttributes) {
    const TfToken type("KeloSunLight");
    addSprim(type, "/World/sun").Value(TfToken("kelo:SunLight_turbidity"), VtValue(4.5f));
    HdKeloPluginSPrim sun(SdfPath("/World/sun"), type);
    // The plugin type is the Hydra type without its leading "Kelo"; it is also the prefix of the
    // attribute names, so kelo:SunLight_turbidity sets turbidity.
    EXPECT_EQ(sun.pluginType, "SunLight");
    sync(sun, sun.GetInitialDirtyBitsMask());
    EXPECT_EQ(typeOf("|World|sun"), "SunLight");
    EXPECT_FLOAT_EQ(floatOf("|World|sun", "turbidity"), 4.5f);
    EXPECT_EQ(exporter.findLight("/World/sun"), &sun);
    // Finalize drops the path from the exporter's lookup, while the plugin stays in the renderer,
    // disabled.
    sun.Finalize(&exporter);
    EXPECT_EQ(exporter.findLight("/World/sun"), nullptr);
    EXPECT_FALSE(boolOf("|World|sun", "enabled"));
}

TEST_F(LightSprimTest, FinalizingALightOfAnUnsupportedKindChangesNothing) {
    HdKeloLight& odd = syncedLight(TfToken("simpleLight"), "/odd");
    EXPECT_EQ(progress.textsAt(KUtils::kMessageWarning), std::vector<std::string>{"Unsupported light type: simpleLight"});
    // Counted after the failed sync, so a plugin made or deleted by Finalize would change the
    // number.
    const int before = pluginCount();
    odd.Finalize(&exporter);
    EXPECT_EQ(pluginCount(), before);
    EXPECT_EQ(exporter.findLight("/odd"), nullptr);
}

TEST_F(LightSprimTest, AFilterMarksTheLightsLinkedToIt) {
    addLight(sprimTypes().rectLight, "/a");
    addLight(sprimTypes().rectLight, "/b");
    const SdfPath filter("/filter");
    exporter.addLight(filter, SdfPath("/a"));
    exporter.addLight(filter, SdfPath("/b"));
    // The repeated link must do no harm: "/b" is marked as usual, and one removeLight further down
    // clears it completely.
    exporter.addLight(filter, SdfPath("/b"));
    HdKeloLightFilter sprim(sprimTypes().lightFilter, filter);
    // Every bit of the 32 except 0x2.
    EXPECT_EQ(sprim.GetInitialDirtyBitsMask(), 0xFFFFFFFDu);
    sync(sprim, sprim.GetInitialDirtyBitsMask());
    EXPECT_EQ(trackedBits("/a"), HdLight::DirtyParams);
    EXPECT_EQ(trackedBits("/b"), HdLight::DirtyParams);

    // /b relinks elsewhere: only /a follows the filter now.
    index->GetChangeTracker().MarkSprimClean(SdfPath("/a"));
    index->GetChangeTracker().MarkSprimClean(SdfPath("/b"));
    // Removal names the light alone and frees it from its filter; without it "/b" would still
    // follow "/filter" after the new link.
    exporter.removeLight(SdfPath("/b"));
    exporter.addLight(SdfPath("/elsewhere"), SdfPath("/b"));
    sync(sprim, HdLight::DirtyParams);
    EXPECT_EQ(trackedBits("/a"), HdLight::DirtyParams);
    EXPECT_EQ(trackedBits("/b"), 0u);

    HdKeloLightFilter unused(sprimTypes().lightFilter, SdfPath("/unused"));
    // No light is linked to this filter; the sync has nothing to mark and must simply return.
    sync(unused, unused.GetInitialDirtyBitsMask());
}

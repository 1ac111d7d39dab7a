/*
 * Checks how toon and environment settings, given as render settings or as attributes of scene
 * prims, end up in the renderer's plug-ins. SceneToonEnvironmentTest joins a render delegate, a
 * render index and a scripted scene, and reads the results back by plug-in name. A test calls
 * makeScene first, adds quads or domes, and then calls syncAndCommit. Render settings are sent
 * both before and after that sync, since each order has to work.
 */
#include "hdKelo/delegate/render_delegate.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/sdf/assetPath.h"
#include "usd/hd_testing.h"

#include "delegate_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A scene of one render delegate over the facade, synced and committed as
// Hydra does, with the render settings reaching it on the way.
class SceneToonEnvironmentTest : public DelegateTest {
protected:
    // Must run before the other helpers, which use the three pointers it fills without checking
    // them. A topLevel of 0 stands for a translation nested in a host's scene, as the last test
    // shows.
    void makeScene(int topLevel) {
        HdRenderSettingsMap settings = withRenderer();
        settings[TfToken("kelo:is_top_level")] = VtValue(topLevel);
        delegate = &makeDelegate(settings);
        // The index comes before the scene, which is built on the raw pointer to it.
        index.reset(HdRenderIndex::New(delegate, {}));
        scene = std::make_unique<pellorn::usd::ScriptedSceneDelegate>(index.get(), SdfPath("/scene"));
    }
    // One quad, with "kelo:Toon_on" when it asks for toon lines.
    void addQuad(const std::string& path, bool asksForToon) {
        HdMeshTopology quad;
        quad.scheme = TfToken("none");
        quad.faceVertexCounts = {4};
        quad.faceVertexIndices = {0, 1, 2, 3};
        const VtArray<GfVec3f> points{GfVec3f(0, 0, 0), GfVec3f(1, 0, 0), GfVec3f(1, 1, 0), GfVec3f(0, 1, 0)};
        auto prim = scene->Add(pellorn::usd::ScriptedSceneDelegate::Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath(path))
                        .Topology(quad)
                        .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(points));
        // Without the request the primvar is left out altogether rather than written as false.
        if (asksForToon) prim.Primvar(TfToken("kelo:Toon_on"), HdInterpolationConstant, VtValue(true));
    }
    // Returns the builder so that a test can chain the light's attributes; they have to be added
    // before syncAndCommit.
    pellorn::usd::ScriptedSceneDelegate::Builder addDome(const std::string& path) {
        return scene->Add(pellorn::usd::ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->domeLight, SdfPath(path));
    }
    // The order matters: the prims must be in the index before SyncAll can sync them, and the
    // commit works on what the sync left behind.
    void syncAndCommit() {
        scene->Populate();
        index->SyncAll();
        delegate->CommitResources(&index->GetChangeTracker());
    }
    std::vector<std::string> toonVolumeNames() {
        std::vector<std::string> names;
        for (const Kelo::Plugin& volume : delegate->getExporter().toonVolumes())
            names.push_back(volume.handle->getPluginName());
        // Sorted so that the comparisons don't depend on the order in which the exporter keeps its
        // volumes.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The name of the plug-in a parameter refers to; empty for none.
    std::string referenceOf(const std::string& name, const char* parameter) {
        // Each step can yield null: no instance, no such parameter, no object set, or an object
        // that is not a plug-in. All of these end in the empty string, so a test can compare the
        // result directly.
        KUtils::KeloPluginInterface* instance = KUtils::getKeloPluginInterface(plugin(name));
        KUtils::KeloPluginParameter* value = instance ? instance->getParameter(parameter) : nullptr;
        const auto* referenced = dynamic_cast<const ::Plugin*>(value ? value->getObject(0, 0.0, nullptr) : nullptr);
        return referenced && referenced->getPluginName() ? referenced->getPluginName() : "";
    }
    KUtils::Color colorOf(const std::string& name, const char* parameter) {
        KUtils::Color color;
        facade->getParamColor(plugin(name), parameter, color);
        return color;
    }

    // Not owned here; it points at the delegate that makeDelegate returned by reference.
    HdKeloRenderDelegate* delegate = nullptr;
    // Declared before the scene because members are destroyed in reverse order, so the scene goes
    // while the index it points to still exists.
    std::unique_ptr<HdRenderIndex> index;
    std::unique_ptr<pellorn::usd::ScriptedSceneDelegate> scene;
};

TEST_F(SceneToonEnvironmentTest, AToonRenderSettingChangesTheToonVolumeTheObjectsGet) {
    makeScene(1);
    addQuad("/World/Ball", true);
    addQuad("/World/Floor", false);
    syncAndCommit();
    // The volume's name comes from the prim's path: "/World/Ball" turns into "|World|Ball" and
    // gets "|toon" added. The floor did not ask for toon lines and has no volume.
    ASSERT_EQ(toonVolumeNames(), (std::vector<std::string>{"|World|Ball|toon"}));

    // Sent after the commit and not followed by another one, so the change has to reach the
    // existing volume directly.
    delegate->SetRenderSetting(TfToken("kelo:SettingsToon_lineWidth_tex"), VtValue(2.5f));
    EXPECT_FLOAT_EQ(floatOf("|World|Ball|toon", "lineWidth_tex"), 2.5f);
    EXPECT_EQ(plugin("kfuGlobalVolumeKeloToon"), nullptr) << "a prim has its own volume";

    delegate->SetRenderSetting(TfToken("kelo:SettingsToon_on"), VtValue(false));
    // Switching toon off also takes away the volume of a prim that asked for it, again without a
    // new sync.
    EXPECT_TRUE(toonVolumeNames().empty());
}

TEST_F(SceneToonEnvironmentTest, WithoutPrimToonsAToonRenderSettingGoesToTheGlobalVolume) {
    makeScene(1);
    addQuad("/World/Floor", false);
    syncAndCommit();
    // No prim has a toon volume here, so the setting needs the global one, which is then the sole
    // volume listed.
    delegate->SetRenderSetting(TfToken("kelo:SettingsToon_opacity"), VtValue(0.5f));
    EXPECT_FLOAT_EQ(floatOf("kfuGlobalVolumeKeloToon", "opacity"), 0.5f);
    EXPECT_EQ(toonVolumeNames(), (std::vector<std::string>{"kfuGlobalVolumeKeloToon"}));
}

TEST_F(SceneToonEnvironmentTest, ADomeLightsTextureBecomesTheEnvironmentsTexture) {
    makeScene(1);
    addDome("/World/Sky")
        .Value(HdLightTokens->textureFile, VtValue(SdfAssetPath("/maps/sky.exr")))
        .Value(TfToken("kelo:env:bg:tex:use"), VtValue(true))
        .Value(TfToken("kelo:env:bg:tex:from_dome"), VtValue(true));
    syncAndCommit();
    EXPECT_TRUE(boolOf("kfuSettingsEnvironment", "use_bg"));
    EXPECT_EQ(referenceOf("kfuSettingsEnvironment", "bg_tex"), "|kelo|env|bg|file_tex");
    EXPECT_EQ(referenceOf("kfuSettingsEnvironment", "gi_tex"), "|kelo|env|bg|file_tex")
        << "an unused channel shows the background";
    // The file path sits in a separate bitmap plug-in, not in the texture that the environment
    // refers to.
    EXPECT_EQ(textOf("|kelo|env|bg|bitmap", "file"), "/maps/sky.exr");
}

TEST_F(SceneToonEnvironmentTest, AnEnvironmentRenderSettingOverridesTheDomesAttributes) {
    makeScene(1);
    // Set before the dome exists, so it must survive the dome's sync. Red comes from the setting
    // and green from the dome, so r = 1 and g = 0 show which one won. The setting's name ends in
    // "_tex", yet a colour value lands in "bg_color".
    delegate->SetRenderSetting(TfToken("kelo:SettingsEnvironment_bg_tex"), VtValue(GfVec3f(1.0f, 0.0f, 0.0f)));
    addDome("/World/Sky").Value(TfToken("kelo:env:bg:tex:color"), VtValue(GfVec3f(0.0f, 1.0f, 0.0f)));
    syncAndCommit();
    EXPECT_TRUE(boolOf("kfuSettingsEnvironment", "use_bg"));
    const KUtils::Color background = colorOf("kfuSettingsEnvironment", "bg_color");
    EXPECT_FLOAT_EQ(background.r, 1.0f);
    EXPECT_FLOAT_EQ(background.g, 0.0f);
}

TEST_F(SceneToonEnvironmentTest, ANestedTranslationLeavesTheHostsEnvironmentAlone) {
    makeScene(0);
    ::Plugin* const hostEnvironment = plugin("kfuSettingsEnvironment");
    // The environment has to be there before anything is synced, or the checks below would prove
    // nothing about a host's own settings.
    ASSERT_NE(hostEnvironment, nullptr);
    // A recognisable colour to look for after the sync; its blue part, 0.4, is read back below.
    facade->setParamValue(hostEnvironment, "bg_color", KUtils::Color{0.2f, 0.3f, 0.4f});
    addDome("/World/Sky")
        .Value(HdLightTokens->textureFile, VtValue(SdfAssetPath("/maps/sky.exr")))
        .Value(TfToken("kelo:env:bg:tex:use"), VtValue(true))
        .Value(TfToken("kelo:env:bg:tex:from_dome"), VtValue(true));
    syncAndCommit();
    EXPECT_FLOAT_EQ(colorOf("kfuSettingsEnvironment", "bg_color").b, 0.4f);
    EXPECT_EQ(referenceOf("kfuSettingsEnvironment", "bg_tex"), "");
    // The texture must not even be created, which a check of the reference alone would not show.
    EXPECT_EQ(plugin("|kelo|env|bg|file_tex"), nullptr);
}

}  // namespace

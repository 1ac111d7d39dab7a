// A rectangle light whose texture light filter is read from ".usda" text:
// the filter's network, handed out by the renderer's imaging plug-in,
// textures the light, and an edit of the filter syncs the light again.
#include "usda_delegate_fixture.h"

#include "hdKelo/lights/light.h"

#include <kelo/parameter.h>

#include <cstdlib>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The plug-in folder is named before any test runs: the imaging delegate
// reads the plug-in descriptions once per process.
const bool kLightFilterPluginPathSet = setenv("PXR_PLUGINPATH_NAME", USD_IMAGING_KELO_DIR, 1) == 0;

constexpr const char* kLightFilterStage = R"(#usda 1.0
def Xform "World" {
    def RectLight "Lamp" {
        rel light:filters = </World/Gobo>
    }

    def KeloTextureLightFilter "Gobo" {
        color3f inputs:texture.connect = </World/Gobo/Checker.outputs:out>
        float inputs:density = 1

        def Shader "Checker" {
            uniform token info:id = "kelo:TexChecker"
            color3f outputs:out
        }
    }
}
)";

class UsdLightFilterSyncTest : public UsdaDelegateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(kLightFilterPluginPathSet);
        load(kLightFilterStage);
    }
    HdKeloLight& lamp() { return *dynamic_cast<HdKeloLight*>(index->GetSprim(HdPrimTypeTokens->rectLight, SdfPath("/World/Lamp"))); }
    // The plug-in the light's rectangle texture refers to.
    ::Plugin* rectTexture() {
        KUtils::KeloPluginParameter* texture =
            KUtils::getKeloPluginInterface(lamp().lightPluginHandle.handle)->getParameter("rect_tex");
        const char* output = nullptr;
        return texture ? dynamic_cast<::Plugin*>(texture->getObject(0, 0.0, &output)) : nullptr;
    }
};

}  // namespace

TEST_F(UsdLightFilterSyncTest, TheFiltersTextureIsTheLightsTexture) {
    ASSERT_NE(index->GetSprim(HdPrimTypeTokens->lightFilter, SdfPath("/World/Gobo")), nullptr);
    ASSERT_NE(lamp().lightPluginHandle.handle, nullptr);
    EXPECT_TRUE(facade->getParamBool(lamp().lightPluginHandle.handle, "use_rect_tex"));
    ASSERT_NE(rectTexture(), nullptr);
    EXPECT_EQ(rectTexture(), renderDelegate.getExporter().findPluginByName("|World|Gobo|Checker").handle);
}

TEST_F(UsdLightFilterSyncTest, AnEditOfTheFilterSyncsTheLightsUsingIt) {
    HdChangeTracker& tracker = index->GetChangeTracker();
    const SdfPath lampPath("/World/Lamp"), goboPath("/World/Gobo");
    // A filter syncing after its light on the first pass marks the light
    // once more; the second pass leaves everything clean.
    engine.Execute(index.get(), nullptr);
    ASSERT_EQ(tracker.GetSprimDirtyBits(lampPath), 0u);
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/World/Gobo.inputs:density")).Set(0.5f));
    imaging.ApplyPendingUpdates();
    HdDirtyBits filterBits = tracker.GetSprimDirtyBits(goboPath);
    EXPECT_EQ(filterBits, 0x7fffffu);
    EXPECT_EQ(tracker.GetSprimDirtyBits(lampPath), 0u);

    // Syncing the filter marks the light that reads it.
    index->GetSprim(HdPrimTypeTokens->lightFilter, goboPath)
        ->Sync(&imaging, renderDelegate.GetRenderParam(), &filterBits);
    tracker.MarkSprimClean(goboPath);
    EXPECT_EQ(tracker.GetSprimDirtyBits(lampPath), HdLight::DirtyParams);
    engine.Execute(index.get(), nullptr);
    EXPECT_EQ(tracker.GetSprimDirtyBits(lampPath), 0u);
    EXPECT_NE(rectTexture(), nullptr);
}

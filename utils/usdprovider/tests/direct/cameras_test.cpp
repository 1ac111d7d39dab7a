/*
 * Exports one USD camera prim at a time and checks the plugins it leaves behind. The fixture wraps
 * the camera's attributes in a small stage, runs the export through a recording plugin manager,
 * and then finds the view in the recording and the camera in the return value. A plain camera
 * returns null and makes just a view; a camera type switched on by attribute comes back as a
 * plugin of its own.
 */
#include "usdprovider/direct/cameras.h"
#include "usdprovider/usd_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugin_reads.h"
#include "refusing_filter.h"
#include "recording_plug_man.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

class Cameras : public StubPluginsTest {
protected:
    // Each call builds a new stage and exporter, so the caches start empty, but `recording` keeps
    // what earlier calls made. Options such as a filter must be set before the call.
    Plugin* exportCamera(const char* cameraBody, double time = 0.0) {
        stage = stageFromUsda((std::string("#usda 1.0\ndef Xform \"World\" {\n def Camera \"cam\" {\n") + cameraBody +
                               "\n }\n}\n")
                                  .c_str());
        options.stage = stage;
        exporter = std::make_unique<KeloUsdDirectExporter>(recording, store, options);
        return exportUsdCamera(*exporter, prim(), time);
    }
    UsdPrim prim() const { return stage->GetPrimAtPath(SdfPath("/World/cam")); }
    // Null unless exactly one view has been recorded, so a duplicate fails a test just as a
    // missing view does. Use it before exporting a second camera.
    Plugin* view() const {
        const std::vector<Plugin*> views = recording.ofType("RenderView");
        return views.size() == 1 ? views[0] : nullptr;
    }

    RecordingPlugMan recording{plugMan};
    UsdStageRefPtr stage;
};

TEST_F(Cameras, APlainCameraGivesOnlyItsViewOnce) {
    EXPECT_EQ(exportCamera("float horizontalAperture = 36\n float focalLength = 18\n float2 clippingRange = (0.5, 200)"),
              nullptr);
    Plugin* const made = view();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(nameOf(made), "|World|cam|renderView");
    // 2 x atan(36 / (2 x 18)) = 2 x atan(1), a quarter turn in radians.
    EXPECT_NEAR(paramOf(made, "fov")->getFloat(0, 0.0), 1.5707963f, 1e-6f);
    EXPECT_EQ(intOf(made, "use_scene_offset"), 0);
    EXPECT_EQ(intOf(made, "clipping"), 1);
    EXPECT_FLOAT_EQ(paramOf(made, "clipping_near")->getFloat(0, 0.0), 0.5f);
    EXPECT_FLOAT_EQ(paramOf(made, "clipping_far")->getFloat(0, 0.0), 200.0f);
    KeloPluginParameter* const names = paramOf(made, "scene_name");
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names->getString(1, 0.0), "scene/World/cam");
    EXPECT_NE(paramOf(made, "transform")->getInterface(kUsdParamInterfaceId), nullptr);

    EXPECT_EQ(exportUsdCamera(*exporter, prim(), 0.0), nullptr);
    EXPECT_EQ(recording.ofType("RenderView").size(), 1u);  // the null result is cached
}

TEST_F(Cameras, NearBeyondFarSetsNoClipping) {
    exportCamera("float2 clippingRange = (10, 1)");
    ASSERT_NE(view(), nullptr);
    // A reversed range is dropped whole, not swapped: even the on/off parameter is absent.
    for (const char* name : {"clipping", "clipping_near", "clipping_far"})
        EXPECT_EQ(paramOf(view(), name), nullptr) << name;
}

TEST_F(Cameras, TheChosenCameraSharesItsSceneNameWithTheView) {
    // Two camera types are switched on here, but only the physical one may be made.
    Plugin* const camera = exportCamera(R"(
        float fStop = 2.8
        float focusDistance = 150
        bool kelo:CameraPhysical_use = 1
        bool kelo:CameraDome:use = 1
        float kelo:CameraPhysical_ISO = 400)");
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(getPluginTypeName(camera), "CameraPhysical");
    EXPECT_TRUE(recording.ofType("CameraDome").empty());
    EXPECT_EQ(nameOf(camera), "|World|cam");
    EXPECT_FLOAT_EQ(paramOf(camera, "f_number")->getFloat(0, 0.0), 2.8f);
    EXPECT_FLOAT_EQ(paramOf(camera, "focus_distance")->getFloat(0, 0.0), 150.0f);
    EXPECT_FLOAT_EQ(paramOf(camera, "ISO")->getFloat(0, 0.0), 400.0f);
    ASSERT_NE(paramOf(camera, "scene_name"), nullptr);
    // Compares addresses: the view and the camera hold the same parameter object, not two equal
    // copies.
    EXPECT_EQ(paramOf(view(), "scene_name"), paramOf(camera, "scene_name"));
    EXPECT_EQ(exporter->cache(KeloUsdDirectExporter::cameraCache).find("/World/cam").value(), camera);

    Plugin* const dome = exportCamera("bool kelo:CameraDome_use = 1");
    ASSERT_NE(dome, nullptr);
    EXPECT_STREQ(getPluginTypeName(dome), "CameraDome");
}

TEST_F(Cameras, ARefusedCameraTypeGivesNothingAtAll) {
    RefusingFilter filter("CameraPhysical");
    options.filter = &filter;
    EXPECT_EQ(exportCamera("bool kelo:CameraPhysical_use = 1"), nullptr);
    EXPECT_TRUE(recording.ofType("RenderView").empty());
    EXPECT_TRUE(recording.ofType("CameraPhysical").empty());
    const KeloUsdPluginTable& cache = exporter->cache(KeloUsdDirectExporter::cameraCache);
    // The refusal is remembered as an entry, which a null return alone would not show.
    EXPECT_NE(cache.find("/World/cam"), cache.end());
}

}  // namespace

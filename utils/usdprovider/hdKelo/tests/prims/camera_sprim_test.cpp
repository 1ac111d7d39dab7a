/*
 * Exercises the path from an authored camera prim to the renderer plug-ins written for it. Some
 * tests sync a plain HdCamera and inspect the HdKeloCameraState filled from it, some sync a whole
 * HdKeloCamera and look up the resulting plug-ins by name, and others build a state by hand and
 * pass it to one export function. The exporter's scene state is shared by these steps: its
 * top-level flag and render camera path decide whether a synced camera also writes the main view.
 * Where parameter writes matter, the plug-in is made beforehand under the exporter's name for it,
 * so that they can be recorded.
 */
#include "sprim_fixture.h"

#include "hdKelo/prims/camera.h"
#include "hdKelo/prims/camera_state.h"
#include "hdKelo/prims/camera_writers.h"

#include "pxr/base/gf/range1f.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/tokens.h"

#include <cmath>
#include <map>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

using CameraValues = std::map<TfToken, VtValue>;

// Scales the three axes alike and leaves the homogeneous entry m[3][3] at 1, so the result is a
// pure uniform scale without translation.
GfMatrix4d cameraScaled(double s) {
    GfMatrix4d m(1.0);
    m[0][0] = m[1][1] = m[2][2] = s;
    return m;
}

}  // namespace

// Adds camera helpers to the sprim fixture. The image size is fixed because film offsets are
// expressed in pixels: an offset of one tenth of the aperture is 192 pixels at a width of 1920.
class CameraSprimTest : public SprimExporterTest {
protected:
    CameraSprimTest() { attached->setImageSize(1920, 1080); }

    void addCamera(const std::string& path, const CameraValues& values) {
        auto prim = addSprim(HdPrimTypeTokens->camera, path);
        for (const auto& [key, value] : values) prim.Value(key, value);
    }
    // A filled state as the render camera's sync builds it.
    HdKeloCameraState filled(const std::string& path, bool viewport = false) {
        HdCamera camera{SdfPath(path)};
        // With everything marked dirty, the plain camera pulls all its values from the delegate.
        // It must be synced before fillCameraState() runs, because that function is handed this
        // camera object.
        HdDirtyBits bits = HdCamera::AllDirty;
        camera.Sync(&delegate, &exporter, &bits);
        HdKeloCameraState state;
        fillCameraState(state, exporter, &delegate, SdfPath(path), camera, viewport, false);
        return state;
    }
    // Marks the scene as top level so that a synced camera may write the main view. With no path
    // given, the render camera stays unnamed and the cameras synced in these tests write the view
    // whatever their name; with a path, the named one does.
    void topLevel(const std::string& renderCamera = {}) {
        exporter.sceneState.isTopLevel = 1;
        exporter.sceneState.renderCameraState.path = renderCamera.empty() ? SdfPath() : SdfPath(renderCamera);
    }
};

TEST_F(CameraSprimTest, LensArithmetic) {
    struct LensCase {
        const char* name;
        CameraValues values;
        float duration, center, angle, offset;
        float filmX, filmY;
    };
    // The focal length is left out on purpose, so the field of view checked below rests on the
    // camera's fallback.
    const CameraValues apertures{{HdCameraTokens->horizontalAperture, VtValue(36.0f)},
                                 {HdCameraTokens->verticalAperture, VtValue(24.0f)}};
    CameraValues shutter = apertures;
    shutter[HdCameraTokens->shutterOpen] = VtValue(0.0f);
    shutter[HdCameraTokens->shutterClose] = VtValue(0.5f);
    CameraValues offsets = apertures;
    offsets[HdCameraTokens->horizontalApertureOffset] = VtValue(3.6f);
    offsets[HdCameraTokens->verticalApertureOffset] = VtValue(-2.4f);
    // The angle is the duration times 360, so 0.5 gives 180. The offset is the start of the
    // interval times 360: with centre 0 it starts at -0.25, giving -90, and with centre 0.25 it
    // starts at 0. Film offsets are the share of the aperture times the image size: 3.6 / 36 *
    // 1920 = 192, and -2.4 / 24 * 1080 = -108, whose sign is then turned.
    const LensCase cases[] = {
        {"no shutter", apertures, 0.5f, 0.0f, 180.0f, -90.0f, 0.0f, 0.0f},
        {"open 0, close 0.5", shutter, 0.5f, 0.25f, 180.0f, 0.0f, 0.0f, 0.0f},
        {"film offsets in pixels, y down", offsets, 0.5f, 0.0f, 180.0f, -90.0f, 192.0f, 108.0f},
    };
    for (const LensCase& c : cases) {
        // Since c refers to the array element itself, the pointer difference is the row index.
        // Each row thus gets its own prim, from "/lens0" on, and inherits no values from the row
        // before.
        const std::string path = std::string("/lens") + std::to_string(&c - cases);
        addCamera(path, c.values);
        const HdKeloCameraState state = filled(path);
        EXPECT_FLOAT_EQ(state.motionBlur.duration, c.duration) << c.name;
        EXPECT_FLOAT_EQ(state.motionBlur.intervalCenter, c.center) << c.name;
        EXPECT_FLOAT_EQ(state.motionBlur.shutterAngle, c.angle) << c.name;
        EXPECT_FLOAT_EQ(state.motionBlur.shutterOffset, c.offset) << c.name;
        EXPECT_NEAR(state.filmOffsetX, c.filmX, 1e-3) << c.name;
        EXPECT_NEAR(state.filmOffsetY, c.filmY, 1e-3) << c.name;
        // Focal length 50 (the camera's fallback) over aperture 36.
        EXPECT_NEAR(state.fov, 2.0 * std::atan(0.36), 1e-6) << c.name;
        EXPECT_NEAR(state.fov, 0.6911, 1e-4) << c.name;
    }
}

TEST_F(CameraSprimTest, AZeroApertureGivesNoFilmOffsetsAndAnError) {
    // The vertical aperture is not authored and counts as 0. The horizontal pair alone would give
    // 192 pixels, yet one missing side is enough to drop that offset too.
    addCamera("/flat", {{HdCameraTokens->horizontalAperture, VtValue(36.0f)},
                        {HdCameraTokens->horizontalApertureOffset, VtValue(3.6f)}});
    const HdKeloCameraState state = filled("/flat");
    EXPECT_EQ(state.filmOffsetX, 0.0f);
    EXPECT_EQ(progress.textsAt(KUtils::kMessageError),
              std::vector<std::string>{"Horizontal or vertical aperture of camera is 0: \"/flat\""});
}

TEST_F(CameraSprimTest, TheFStopDecidesDepthOfField) {
    // An f-stop of 0 stands for a pinhole and switches depth of field off. Nothing is divided by
    // it: the f-number stays at 8 and the computed aperture at 5.
    addCamera("/pinhole", {{HdCameraTokens->fStop, VtValue(0.0f)}});
    addCamera("/lens", {{HdCameraTokens->fStop, VtValue(2.8f)}});
    const HdKeloCameraState pinhole = filled("/pinhole");
    EXPECT_TRUE(pinhole.dof.off);
    EXPECT_FALSE(pinhole.physical.useDof);
    EXPECT_EQ(pinhole.physical.fNumber, 8.0f);
    EXPECT_EQ(pinhole.dof.computedAperture, 5.0f);
    const HdKeloCameraState lens = filled("/lens");
    EXPECT_FALSE(lens.dof.off);
    EXPECT_TRUE(lens.physical.useDof);
    // The aperture is the focal length over the f-stop, with the fallback length 50: 50 / 2.8 is
    // about 17.86.
    EXPECT_FLOAT_EQ(lens.dof.computedAperture, 50.0f / 2.8f);
    EXPECT_FLOAT_EQ(dofAperture(lens.dof), 50.0f / 2.8f);
}

TEST_F(CameraSprimTest, AViewportCameraReadsNoLensOfItsOwn) {
    // Both the physical lens switch and a clipping range are authored here, so the checks below
    // show that the viewport flag makes the state ignore them.
    addCamera("/__HoudiniFreeCamera__", {{TfToken("kelo:CameraPhysical_use"), VtValue(true)},
                                         {HdCameraTokens->clippingRange, VtValue(GfRange1f(1, 10))}});
    const HdKeloCameraState state = filled("/__HoudiniFreeCamera__", true);
    EXPECT_EQ(state.type, HdKeloCameraState::Default);
    EXPECT_FALSE(state.clippingPresent);
    EXPECT_TRUE(state.dof.off);
}

TEST_F(CameraSprimTest, EqualTransformSamplesCollapseToOneAtTimeZero) {
    // Three samples are requested, so a single one in the result comes from the collapse and not
    // from the sampling settings.
    exporter.sceneState.renderCameraState.motionSamples = 3;
    GfMatrix4d moved(1.0);
    // Gf matrices work on row vectors, so the translation sits in the last row.
    moved[3][0] = 1.0;
    addSprim(HdPrimTypeTokens->camera, "/still").Transform(moved, -0.5f).Transform(moved, 0.0f).Transform(moved, 0.5f);
    addSprim(HdPrimTypeTokens->camera, "/moving").Transform(GfMatrix4d(1.0), -0.5f).Transform(moved, 0.5f);
    const HdKeloCameraState still = filled("/still");
    ASSERT_EQ(still.transform.count, 1u);
    // The first authored sample lies at -0.5, but the one that remains is placed at time 0. The
    // moving camera keeps more than one sample because its transforms differ.
    EXPECT_EQ(still.transform.times[0], 0.0f);
    EXPECT_EQ(still.transform.values[0], moved);
    EXPECT_GT(filled("/moving").transform.count, 1u);
}

TEST_F(CameraSprimTest, ChangingOnlyTheTargetingMakesThePhysicalLensesUnequal) {
    HdKeloPhysicalCameraParams a;
    HdKeloPhysicalCameraParams b;
    EXPECT_TRUE(a == b);
    // Just the value is changed and hasValue is left alone, so the comparison has to look at the
    // targeting value itself.
    b.targeted.value = true;
    EXPECT_FALSE(a == b);
}

TEST_F(CameraSprimTest, AnUnknownCameraPluginTypeIsReportedAndCleared) {
    // The apertures are authored to keep the zero-aperture error out of the log, because the check
    // below expects exactly one message.
    addCamera("/cam", {{TfToken("kelo:camera_plugin_id"), VtValue(std::string("NoSuchCamera"))},
                       {HdCameraTokens->horizontalAperture, VtValue(36.0f)},
                       {HdCameraTokens->verticalAperture, VtValue(24.0f)}});
    const HdKeloCameraState state = filled("/cam");
    EXPECT_TRUE(state.pluginCamera.type.empty());
    EXPECT_EQ(progress.textsAt(KUtils::kMessageError),
              std::vector<std::string>{"/cam: Camera plugin NoSuchCamera is not found!"});
}

TEST_F(CameraSprimTest, AViewportCameraMakesNoProjectionButStillWritesTheView) {
    topLevel();
    addCamera("/__HoudiniFreeCamera__", {});
    HdKeloCamera camera{SdfPath("/__HoudiniFreeCamera__")};
    sync(camera, camera.GetInitialDirtyBitsMask());
    EXPECT_FALSE(exists("|__HoudiniFreeCamera__|projection"));
    // A viewport camera is not registered with the exporter, so looking it up by path finds
    // nothing. It is recognised by its path, and the last check covers a second name of that kind.
    EXPECT_EQ(exporter.findCamera("/__HoudiniFreeCamera__"), nullptr);
    EXPECT_TRUE(exists("kfuRenderView"));
    EXPECT_EQ(typeOf("kfuCameraDefault"), "CameraDefault");
    EXPECT_TRUE(HdKeloCamera::isViewportCamera(SdfPath("/_UsdImaging_HdKeloRendererPlugin_camera")));
}

TEST_F(CameraSprimTest, BelowTheTopLevelOnlyTheProjectionIsMade) {
    addCamera("/cam", {});
    HdKeloCamera camera{SdfPath("/cam")};
    // topLevel() was not called, so the main view stays unwritten while the camera's own
    // projection view and its settings are still made.
    sync(camera, camera.GetInitialDirtyBitsMask());
    EXPECT_EQ(typeOf("|cam|projection"), "RenderView");
    EXPECT_EQ(typeOf("|cam|projection|settings"), "SettingsCamera");
    // The exporter hands back the address of this very object, not a copy. Finalize() removes the
    // registration again, as a later test shows.
    EXPECT_EQ(exporter.findCamera("/cam"), &camera);
    EXPECT_FALSE(exists("kfuRenderView"));
    EXPECT_FALSE(exists("kfuSettingsCamera"));
}

TEST_F(CameraSprimTest, OnlyTheNamedRenderCameraWritesTheView) {
    topLevel("/second");
    addCamera("/first", {});
    addCamera("/second", {{TfToken("kelo:CameraPhysical_use"), VtValue(true)}});
    HdKeloCamera first{SdfPath("/first")};
    HdKeloCamera second{SdfPath("/second")};
    // The camera that is not the render camera goes first, so a view found after this sync could
    // not have come from the second one.
    sync(first, first.GetInitialDirtyBitsMask());
    EXPECT_FALSE(exists("kfuRenderView"));
    EXPECT_FALSE(exists("kfuCameraPhysical"));
    sync(second, second.GetInitialDirtyBitsMask());
    EXPECT_TRUE(exists("kfuRenderView"));
    EXPECT_EQ(typeOf("kfuCameraPhysical"), "CameraPhysical");
    EXPECT_EQ(exporter.lastCameraState().path, SdfPath("/second"));
    // The projection plug-ins do not depend on being the render camera; both cameras have theirs.
    EXPECT_TRUE(exists("|first|projection") && exists("|second|projection|settings"));
}

TEST_F(CameraSprimTest, ResyncsUpdateUnlessTheViewMustBeRebuilt) {
    topLevel();
    // The tests that look for traced messages raise the debug level before the syncs they examine.
    exporter.renderSettings.debugLevel = 4;
    addCamera("/cam", {{TfToken("kelo:CameraPhysical_use"), VtValue(true)},
                       {TfToken("kelo:CameraPhysical_ISO"), VtValue(100.0f)}});
    HdKeloCamera camera{SdfPath("/cam")};
    sync(camera, camera.GetInitialDirtyBitsMask());
    EXPECT_TRUE(traced("Resetting view..."));
    EXPECT_FLOAT_EQ(floatOf("kfuCameraPhysical", "ISO"), 100.0f);

    // Old messages are dropped before each step, otherwise the reset logged by the first sync
    // would still satisfy or break the checks that follow.
    forgetTraces();
    // The parameters are marked dirty but hold the same values, so the view is updated in place
    // and the physical camera plug-in is kept.
    sync(camera, HdCamera::DirtyParams);
    EXPECT_TRUE(traced("Updating RenderView..."));
    EXPECT_FALSE(traced("Resetting view..."));
    EXPECT_FALSE(traced("deletePlugin(kfuCameraPhysical)"));

    forgetTraces();
    // Editing the delegate changes just the source value; the new ISO reaches the plug-in with the
    // next sync.
    delegate.Edit(SdfPath("/cam")).Value(TfToken("kelo:CameraPhysical_ISO"), VtValue(400.0f));
    sync(camera, HdCamera::DirtyParams);
    EXPECT_FALSE(traced("Resetting view..."));
    EXPECT_TRUE(traced("Updating PhysicalCamera..."));
    // A changed lens value is applied by deleting the physical camera and the render view and
    // writing them again. This is less than a reset, which would log its own message.
    EXPECT_TRUE(traced("deletePlugin(kfuCameraPhysical)"));
    EXPECT_TRUE(traced("deletePlugin(kfuRenderView [RenderView])"));
    EXPECT_FLOAT_EQ(floatOf("kfuCameraPhysical", "ISO"), 400.0f);

    // Another render camera resets the view: all ten view plug-ins go.
    forgetTraces();
    addCamera("/other", {});
    HdKeloCamera other{SdfPath("/other")};
    sync(other, other.GetInitialDirtyBitsMask());
    EXPECT_TRUE(traced("Resetting view..."));
    // The list includes plug-ins for camera kinds that "/cam" did not ask for, such as the dome.
    // The render view is checked apart because its message also carries the type in brackets.
    for (const char* name : {"kfuBakeView", "kfuSettingsCamera", "kfuSettingsCameraDof", "kfuSettingsMotionBlur",
                             "kfuStereoSettings", "kfuCameraPhysical", "kfuCameraDefault", "kfuCameraDome",
                             "kfuPluginCamera"})
        EXPECT_TRUE(traced(std::string("deletePlugin(") + name + ")")) << name;
    EXPECT_TRUE(traced("deletePlugin(kfuRenderView [RenderView])"));
}

TEST_F(CameraSprimTest, OrthographicAndDomeCamerasLeaveOutWhatTheyDoNotUse) {
    topLevel();
    addCamera("/ortho", {{HdCameraTokens->projection, VtValue(HdCameraTokens->orthographic)}});
    HdKeloCamera ortho{SdfPath("/ortho")};
    sync(ortho, ortho.GetInitialDirtyBitsMask());
    EXPECT_FALSE(exists("kfuSettingsCameraDof"));
    EXPECT_EQ(intOf("kfuCameraDefault", "orthographic"), 1);
    EXPECT_TRUE(exists("kfuSettingsCamera"));

    // The render camera is named explicitly from here on, so that the dome camera takes over from
    // the orthographic one.
    exporter.sceneState.renderCameraState.path = SdfPath("/dome");
    addCamera("/dome", {{TfToken("kelo:CameraDome_use"), VtValue(true)}, {TfToken("kelo:CameraDome_fov"), VtValue(90.0f)}});
    HdKeloCamera dome{SdfPath("/dome")};
    const Kelo::Plugin domePlugin = make("kfuCameraDome", "CameraDome");
    record(domePlugin, "fov");
    exporter.renderSettings.debugLevel = 4;
    sync(dome, dome.GetInitialDirtyBitsMask());
    EXPECT_TRUE(exists("kfuSettingsCameraDof"));
    // A dome camera does not keep the settings camera that the orthographic one had left behind,
    // but it does get the depth of field settings the other went without.
    EXPECT_TRUE(traced("deletePlugin(kfuSettingsCamera)"));
    // The field of view is authored in degrees and written in radians: 90 becomes pi / 2, about
    // 1.5708.
    EXPECT_EQ(writes, WriteLog{"fov double 1.5708 t=0"});
}

TEST_F(CameraSprimTest, ClippingFollowsTheSettingsCameraTypeAndTheCameraScale) {
    struct ClipCase {
        int settingsType;
        double scale;
        int clipping;
        float nearValue, farValue;
    };
    // All rows ask for clipping from 0.5 to 90. Settings type 1 turns it off despite that, type 8
    // writes the distances unchanged, and type 0 with a camera scale of 2 doubles them to 1 and
    // 180.
    const ClipCase cases[] = {{1, 1.0, 0, 0.0f, 0.0f}, {8, 1.0, 1, 0.5f, 90.0f}, {0, 2.0, 1, 1.0f, 180.0f}};
    for (const ClipCase& c : cases) {
        HdKeloCameraState state;
        state.settingsCamera.cameraType.value = c.settingsType;
        // The value and its hasValue flag are set together by hand, since no attribute is read to
        // fill this state.
        state.settingsCamera.cameraType.hasValue = true;
        state.clippingPresent = true;
        state.clippingNear = 0.5f;
        state.clippingFar = 90.0f;
        // The scale is taken from the state's transform, so one sample must exist before its
        // matrix can be assigned.
        state.transform.Resize(1);
        state.transform.values[0] = cameraScaled(c.scale);
        const Kelo::Plugin view = exportRenderView(state, exporter, SdfPath("/clip"), true);
        EXPECT_EQ(attached->getParamInt(view.handle, "clipping"), c.clipping) << c.settingsType;
        // Without clipping the distances in the table are placeholders and are not compared.
        if (!c.clipping) continue;
        EXPECT_FLOAT_EQ(attached->getParamFloat(view.handle, "clipping_near"), c.nearValue) << c.settingsType;
        EXPECT_FLOAT_EQ(attached->getParamFloat(view.handle, "clipping_far"), c.farValue) << c.settingsType;
    }
}

TEST_F(CameraSprimTest, MotionBlurSettingsRaiseGeometrySamplesAndRefuseAZeroDuration) {
    struct BlurCase {
        int geomSamples;
        float duration;
        int writtenSamples;
        float writtenDuration;
        bool on;
    };
    // One geometry sample is raised to 2, while 5 is kept. A duration of 0 is written as 0.5 with
    // motion blur switched off, so the plug-in does not receive a zero duration.
    const BlurCase cases[] = {{1, 0.5f, 2, 0.5f, true}, {5, 0.25f, 5, 0.25f, true}, {0, 0.0f, 2, 0.5f, false}};
    for (const BlurCase& c : cases) {
        HdKeloCameraState state;
        state.motionBlur.geomSamples = c.geomSamples;
        state.motionBlur.duration = c.duration;
        exportMotionBlur(state, exporter, SdfPath("/blur"));
        EXPECT_EQ(intOf("kfuSettingsMotionBlur", "geom_samples"), c.writtenSamples);
        EXPECT_FLOAT_EQ(floatOf("kfuSettingsMotionBlur", "duration"), c.writtenDuration);
        EXPECT_EQ(boolOf("kfuSettingsMotionBlur", "on"), c.on);
    }
}

TEST_F(CameraSprimTest, TheBakeViewNeedsAnObjectSelection) {
    exporter.renderSettings.bakeViewEnabled.value = exporter.renderSettings.bakeViewEnabled.hasValue = true;
    // Enabling the bake view is not enough: with no objects selected the export returns a null
    // handle and creates neither the view nor its UVW generator.
    EXPECT_EQ(exportBakeView(exporter).handle, nullptr);
    EXPECT_FALSE(exists("kfuBakeView"));
    EXPECT_FALSE(exists("kfuBakeViewUvwgen"));

    // A nonempty pattern counts as a selection even though it names no single object, so the nodes
    // are mapped automatically and bake_node stays unwritten.
    exporter.renderSettings.bakeViewObjects.value = "/nothing*";
    exporter.renderSettings.bakeViewObjects.hasValue = true;
    const Kelo::Plugin bake = make("kfuBakeView", "BakeView");
    record(bake, "bake_node");
    EXPECT_EQ(exportBakeView(exporter).handle, bake.handle);
    EXPECT_TRUE(boolOf("kfuBakeView", "mapped_bake_nodes_auto"));
    EXPECT_TRUE(writes.empty()) << "no single bake node";
    EXPECT_TRUE(exists("kfuBakeViewUvwgen"));

    // With the bake view on, the render camera's main view is its projection view.
    HdKeloCameraState state;
    const Kelo::Plugin view = exportRenderView(state, exporter, SdfPath("/cam"), false);
    EXPECT_EQ(view.handle, exporter.findPlugin("|cam|projection").handle);
    // The projection view standing in for the main view must not change the global settings, hence
    // this flag.
    EXPECT_TRUE(attached->getParamBool(view.handle, "dont_affect_settings"));
    EXPECT_FALSE(exists("kfuRenderView"));
}

TEST_F(CameraSprimTest, ThePhysicalLensWritesTexturesAndVignettingOnlyWhenAsked) {
    HdKeloCameraState state;
    state.physical.distortion_tex.value = "/maps/distortion.exr";
    state.physical.distortion_tex.hasValue = true;
    state.filmOffsetX = 12.0f;
    const Kelo::Plugin camera = make("kfuCameraPhysical", "CameraPhysical");
    record(camera, "optical_vignetting");
    record(camera, "distortion");
    exportCameraPhysical(state, exporter, SdfPath("/cam"));
    // The log is compared as a whole, so it also proves that optical_vignetting was not written.
    // The texture is set, but without its enable switch the distortion is written as 0 and no
    // texture plug-ins appear.
    EXPECT_EQ(writes, WriteLog{"distortion float 0 t=0"});
    EXPECT_FALSE(exists("kfuCameraPhysical|distortion_tex|tex"));
    EXPECT_FALSE(exists("kfuCameraPhysical|bmpaperture_tex|tex"));

    // With the switch on, the same texture path yields a pair of plug-ins: the bitmap texture and
    // the buffer that goes with it.
    state.physical.parm_distortion_enable.value = state.physical.parm_distortion_enable.hasValue = true;
    exportCameraPhysical(state, exporter, SdfPath("/cam"));
    EXPECT_EQ(typeOf("kfuCameraPhysical|distortion_tex|tex"), "TexBitmap");
    EXPECT_EQ(typeOf("kfuCameraPhysical|distortion_tex|bitmap"), "BitmapBuffer");
}

TEST_F(CameraSprimTest, ARegisteredProjectionGetsTheCameraPluginsAtEverySync) {
    addCamera("/cam", {});
    HdKeloCamera camera{SdfPath("/cam")};
    const Kelo::Plugin projection = make("proj", "UVWGenProjection");
    record(projection, "camera_view");
    record(projection, "camera_settings");
    // The projection is registered by plug-in name before the first sync, when the camera's own
    // view does not exist yet.
    camera.addProjection("proj");
    for (int round = 0; round < 2; ++round) {
        writes.clear();
        // The second round passes no dirty bits at all, and the projection still has to receive
        // both plug-ins again.
        sync(camera, round ? HdCamera::Clean : camera.GetInitialDirtyBitsMask());
        // The log is examined after the sync events have run, so a test that leaves this call out
        // cannot count on seeing the connections.
        exporter.runSyncEvents();
        EXPECT_EQ(writes, (WriteLog{"camera_view object plugin t=0", "camera_settings object plugin t=0"})) << round;
    }
    EXPECT_EQ(camera.cameraView().handle, exporter.findPlugin("|cam|projection").handle);
    // Finalizing takes the camera out of the exporter's lookup, so its address is no longer handed
    // out.
    camera.Finalize(&exporter);
    EXPECT_EQ(exporter.findCamera("/cam"), nullptr);
}

TEST_F(CameraSprimTest, ThePhysicalLensReadsEachFieldByItsKindAndWritesIt) {
    // The values cover an int, a float, a bool, a colour and a string, so each reading path is
    // taken once. The apertures are there for the lens arithmetic.
    addCamera("/lens", {{TfToken("kelo:CameraPhysical_type"), VtValue(2)},
                        {TfToken("kelo:CameraPhysical_ISO"), VtValue(800.0f)},
                        {TfToken("kelo:CameraPhysical_targeted"), VtValue(true)},
                        {TfToken("kelo:CameraPhysical_white_balance"), VtValue(GfVec3f(1.0f, 0.5f, 0.25f))},
                        {TfToken("kelo:CameraPhysical_lens_file"), VtValue(std::string("/lenses/a.lns"))},
                        {HdCameraTokens->horizontalAperture, VtValue(36.0f)},
                        {HdCameraTokens->verticalAperture, VtValue(24.0f)}});
    const HdKeloCameraState state = filled("/lens");
    EXPECT_EQ(state.physical.type.value, 2);
    EXPECT_TRUE(state.physical.targeted.hasValue);
    EXPECT_FALSE(state.physical.zoom_factor.hasValue);
    // The zoom factor is not authored, so it is marked as default; the export below still writes
    // it, with the value 1.
    EXPECT_TRUE(state.physical.zoom_factor.isDefault);
    EXPECT_EQ(state.physical.lens_file.value, "/lenses/a.lns");
    exportCameraPhysical(state, exporter, SdfPath("/lens"));
    EXPECT_EQ(intOf("kfuCameraPhysical", "type"), 2);
    EXPECT_FLOAT_EQ(floatOf("kfuCameraPhysical", "ISO"), 800.0f);
    EXPECT_TRUE(boolOf("kfuCameraPhysical", "targeted"));
    EXPECT_FLOAT_EQ(floatOf("kfuCameraPhysical", "zoom_factor"), 1.0f);
    KUtils::Color balance;
    attached->getParamColor(plugin("kfuCameraPhysical").handle, "white_balance", balance);
    EXPECT_FLOAT_EQ(balance.g, 0.5f);
    EXPECT_FLOAT_EQ(balance.b, 0.25f);
}

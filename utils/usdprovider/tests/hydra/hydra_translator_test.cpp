/*
 * Drives the Hydra translator over small in-memory USD stages and checks what it asks of its
 * render delegate. Each case builds a HydraRun, sets options on its driver, translates a stage
 * made by hydraStage, then reads the calls kept in the record and the summary messages kept by the
 * progress object. Options must be set before translate, because the record shows what that
 * translation sent. Runs in one test share the fixture's scene and store, so host settings and
 * root paths put on the scene carry over to later runs, while each run starts with an empty
 * record.
 */
#include "usdprovider/hydra/hydra_translator.h"

#include "usdprovider/kelo_usd_renderer.h"

#include <usdsupport/usd_scenes.h>

#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usdGeom/camera.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "recording_driven_delegate.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// One driver over a recording delegate, with its own progress messages.
struct HydraRun {
    // The delegate factory captures this and hands out a reference to record, so a HydraRun must
    // stay where it was constructed; a copy's factory would still write into the first object.
    HydraRun(KeloScene& scene, ParameterOwnership& store, int topLevel = 1)
        : driver(scene, store, [this](const HdRenderSettingsMap& settings) {
              return std::make_unique<RecordingDrivenDelegate>(settings, record);
          }) {
        driver.setTopLevel(topLevel);
    }
    void translate(const UsdStageRefPtr& stage, UsdTimeCode time = UsdTimeCode(1.0)) {
        // Every translation made through this helper is also a check that the translator returns
        // false.
        EXPECT_FALSE(driver.translateStageWithHydra(stage, nullptr, time, &progress));
    }
    std::vector<std::string> messages() const { return progress.textsAt(kMessageSummary); }
    // Matches a whole summary message, not a fragment, so a wrong path or a wrong prefix in the
    // text fails the check.
    bool told(const std::string& text) const {
        const auto all = messages();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

    // Declared ahead of the driver so that it is destroyed after it: the delegate holds a
    // reference to this record, and the factory reads it when called.
    DriverRecord record;
    RecordingProgress progress;
    KeloUsdHydraTranslator driver;
};

// Metadata lands inside the layer's parentheses and the body after them. Empty metadata leaves an
// empty block, so the stage then has no authored time range, up axis or units.
std::string hydraStage(const std::string& metadata, const std::string& body) {
    return "#usda 1.0\n(\n" + metadata + "\n)\n" + body;
}

constexpr const char* kHydraQuadPrim = R"(
def Xform "World" {
    def Mesh "Quad" {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
    }
}
)";

}  // namespace

class HydraDriverTest : public StubPluginsTest {
protected:
    // Declared in the fixture, so it is new for each test but common to all the runs inside one
    // test.
    KeloUsdScene scene{manager.get(), nullptr, 0};
};

TEST_F(HydraDriverTest, FramesAreTheFlooredStageTimeCodes) {
    struct FramesCase {
        const char* start;
        const char* end;
        const char* message;
        std::pair<int, int> range;
    };
    // The values tell flooring from rounding. Rounded, 1.2 to 1.9 would be frames 1 to 2, but
    // floored both ends are 1 and the message takes its singular form. Likewise 1.5 must give 1,
    // not 2, while 10.2 gives 10.
    for (const FramesCase& c : {FramesCase{"1.2", "1.9", "Using frame: 1", {1, 1}},
                                FramesCase{"1.5", "10.2", "Using frames: 1-10", {1, 10}}}) {
        SCOPED_TRACE(c.message);
        HydraRun run(scene, store);
        const std::string text =
            hydraStage(std::string("startTimeCode = ") + c.start + "\nendTimeCode = " + c.end, kHydraQuadPrim);
        run.translate(stageFromUsda(text.c_str()));
        EXPECT_TRUE(run.told(c.message));
        EXPECT_EQ(run.record.frameRange, c.range);
    }
}

// A range of a hundred million frames with one translate sampled at its
// ends keys the two times the stage holds samples at, as the direct walk
// does, with one warning, instead of syncing every frame; time codes past
// the range a frame may take are refused by name and read as 0.
TEST_F(HydraDriverTest, ALongRangeKeysTheAuthoredSampleTimesAndAnInsaneOneIsRefused) {
    constexpr const char* kMoving = R"(
def Cube "C" {
    double3 xformOp:translate.timeSamples = { 0: (0, 0, 0), 100000000: (1, 0, 0) }
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)";
    {
        // The inner scope ends this capture before the second one below begins, so each half of
        // the test looks at its own diagnostics.
        pellorn::usd::DiagnosticCapture capture;
        HydraRun run(scene, store);
        const auto start = std::chrono::steady_clock::now();
        run.translate(stageFromUsda(hydraStage("endTimeCode = 100000000", kMoving).c_str()));
        // A wall-clock bound catches a walk over every frame even if it were to sync nothing; the
        // sync count below catches the syncing itself.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        // No startTimeCode is authored, so the range begins at 0.
        EXPECT_TRUE(run.told("Using frames: 0-100000000"));
        EXPECT_LT(run.record.passSyncs, 10);
        EXPECT_TRUE(capture.Contains("Frames 0-100000000 are more than 10000 to key one by one: 2 of the 2 times"));
    }
    pellorn::usd::DiagnosticCapture capture;
    HydraRun run(scene, store);
    // Neither value fits a 32-bit int, and converting an out-of-range double to int is undefined
    // in C++, so the limits have to be checked before the conversion. Both ends then read as 0,
    // which gives the range 0 to 0.
    run.translate(stageFromUsda(hydraStage("startTimeCode = -1e300\nendTimeCode = 1e12", kMoving).c_str()));
    EXPECT_EQ(run.record.frameRange, (std::pair<int, int>{0, 0}));
    EXPECT_TRUE(capture.Contains("The startTimeCode -1e+300 lies outside -1e9 to 1e9; it is left out"));
    EXPECT_TRUE(capture.Contains("The endTimeCode 1e+12 lies outside -1e9 to 1e9; it is left out"));
}

TEST_F(HydraDriverTest, TheFirstTranslationBuildsTheDelegateOnceWithTheFacadeAndTheTopLevelSwitch) {
    HydraRun run(scene, store);
    const UsdStageRefPtr stage = stageFromUsda(hydraStage("metersPerUnit = 0.01", kHydraQuadPrim).c_str());
    run.translate(stage);
    // Translating the same stage again must reuse the delegate, the render index and the populated
    // prims.
    run.translate(stage);
    EXPECT_EQ(run.record.made, 1);
    // The subscript inserts an empty value when the key is absent, so a missing entry shows up as
    // a failed type check on the next line.
    const VtValue facade = run.record.construction[TfToken("kelo:renderer_ptr")];
    // This has to be an ASSERT, because UncheckedGet on the following line does not verify the
    // held type.
    ASSERT_TRUE(facade.IsHolding<std::shared_ptr<KeloUsdKeloRenderer>>());
    EXPECT_NE(facade.UncheckedGet<std::shared_ptr<KeloUsdKeloRenderer>>(), nullptr);
    EXPECT_EQ(run.record.construction[TfToken("kelo:is_top_level")], VtValue(1));
    // VtValue equality compares the held type as well as the number, so the units must arrive as a
    // float and the frame as a double.
    EXPECT_EQ(run.record.setting("stageMetersPerUnit"), VtValue(0.01f));
    EXPECT_EQ(run.record.setting("houdini:frame"), VtValue(1.0));
    // The callback serves each translation and is taken back after it.
    const std::vector<ProgressCallback*> callbacks{&run.progress, nullptr, &run.progress, nullptr};
    // The exact sequence matters: a callback left in place after a translation would keep pointing
    // at a progress object that its caller may already have destroyed.
    EXPECT_EQ(run.record.logCallbacks, callbacks);
    // The stage is populated once; the second translation syncs nothing new.
    ASSERT_NE(run.record.passIndex, nullptr);
    EXPECT_EQ(run.record.passIndex->GetRprimIds(), SdfPathVector{SdfPath("/World/Quad")});
    // One sync for each of the two translations.
    EXPECT_EQ(run.record.passSyncs, 2);
}

TEST_F(HydraDriverTest, TheSyncTaskIsTheRenderTaskAndItsPassCoversTheRootPrim) {
    HydraRun run(scene, store);
    auto& usd = *static_cast<KeloSceneUsdInterface3*>(scene.getInterface(KeloSceneUsdInterface3::kInterfaceId));
    usd.setRootPath("/World");
    run.translate(stageFromUsda(hydraStage("", kHydraQuadPrim).c_str()));
    ASSERT_NE(run.record.passIndex, nullptr);
    EXPECT_TRUE(run.record.passIndex->HasTask(SdfPath("/render_task")));
    // The recording pass adds an entry both when it is created and when its collection changes, so
    // a count of one means the pass got its final collection from the start.
    ASSERT_EQ(run.record.passCollections.size(), 1u);
    const HdRprimCollection& collection = run.record.passCollections.front();
    EXPECT_EQ(collection.GetName(), HdTokens->geometry);
    EXPECT_EQ(collection.GetReprSelector().GetToken(), HdReprTokens->refined);
    EXPECT_EQ(collection.GetRootPaths(), SdfPathVector{SdfPath("/World")});

    // A root path naming no prim falls back to the pseudo-root.
    HydraRun fallback(scene, store);
    // Set after the second driver is constructed but before it translates, which shows that the
    // root path is read from the scene during translation and not at construction.
    usd.setRootPath("/Nowhere");
    fallback.translate(stageFromUsda(hydraStage("", kHydraQuadPrim).c_str()));
    ASSERT_EQ(fallback.record.passCollections.size(), 1u);
    EXPECT_EQ(fallback.record.passCollections.front().GetRootPaths(), SdfPathVector{SdfPath::AbsoluteRootPath()});
}

TEST_F(HydraDriverTest, RenderSettingsComeFromTheStageThenKeloSettingsThenTheNameThenTheFirstSeen) {
    // The marker tells which prim was read. Rules that must beat the fallback aim at B or at a
    // later prim, since A is first on the stage and would be picked anyway.
    const std::string twoSettings = R"(
def Scope "Render" {
    def RenderSettings "A" { int kelo:SettingsOptions_marker = 1 }
    def RenderSettings "B" { int kelo:SettingsOptions_marker = 2 }
}
)";
    struct SettingsCase {
        std::string metadata;
        std::string extra;
        const char* name;
        const char* message;
        int marker;
    };
    // The message prefix differs with the way the prim was found: "Using" for the stage metadata,
    // "Found" for a match by prim name, and a plain "Render settings" for the fallback. A name may
    // be a bare prim name or a full path, and the unmatched name "C" ends at the first prim,
    // /Render/A.
    const SettingsCase cases[] = {
        {"renderSettingsPrimPath = \"/Render/B\"", "", "", "Using render settings: /Render/B", 2},
        {"", "def RenderSettings \"keloSettings\" { int kelo:SettingsOptions_marker = 3 }", "",
         "Found render settings: /keloSettings", 3},
        {"", "", "B", "Found render settings: /Render/B", 2},
        {"", "", "/Render/B", "Found render settings: /Render/B", 2},
        {"", "", "C", "Render settings: /Render/A", 1},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.message);
        HydraRun run(scene, store);
        run.driver.setRenderSettingsName(c.name);
        run.translate(stageFromUsda(hydraStage(c.metadata, twoSettings + c.extra).c_str()));
        EXPECT_TRUE(run.told(c.message));
        EXPECT_EQ(run.record.setting("kelo:SettingsOptions_marker"), VtValue(c.marker));
    }
}

TEST_F(HydraDriverTest, ResolutionTakesTheOverrideThenTheImageSizeThenTheAttributeThenFullHd) {
    struct ResolutionCase {
        const char* label;
        std::pair<int, int> override;
        std::string attributes;
        std::pair<int, int> expected;
    };
    // Each pair counts only when both sides are given. An override of 800 by 0 is passed over for
    // the 1280 by 720 image size, a width of 1280 without a height is passed over for the
    // resolution attribute of 320 by 240, and a resolution of 0 by 0 ends at 1920 by 1080.
    const ResolutionCase cases[] = {
        {"override", {640, 480}, "int kelo:SettingsOutput_img_width = 1280\nint kelo:SettingsOutput_img_height = 720",
         {640, 480}},
        {"half override ignored", {800, 0},
         "int kelo:SettingsOutput_img_width = 1280\nint kelo:SettingsOutput_img_height = 720\n"
         "uniform int2 resolution = (320, 240)",
         {1280, 720}},
        {"width alone ignored", {0, 0}, "int kelo:SettingsOutput_img_width = 1280\nuniform int2 resolution = (320, 240)",
         {320, 240}},
        {"nothing", {0, 0}, "uniform int2 resolution = (0, 0)", {1920, 1080}},
    };
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(c.label);
        HydraRun run(scene, store);
        // Called in every case, so 0 by 0 must behave as if no override had been given.
        run.driver.setResolution(c.override.first, c.override.second);
        run.translate(stageFromUsda(hydraStage("", "def RenderSettings \"S\" {\n" + c.attributes + "\n}\n").c_str()));
        EXPECT_EQ(run.record.resolution, c.expected);
        // The image size goes to the resolution only, never to the settings.
        EXPECT_EQ(run.record.settingCount("kelo:SettingsOutput_img_width"), 0);
    }
    // Without a render settings prim no resolution is sent, not even the 1920 by 1080 default, yet
    // the bindings are still handed over as an empty list.
    HydraRun none(scene, store);
    none.translate(stageFromUsda(hydraStage("", kHydraQuadPrim).c_str()));
    EXPECT_FALSE(none.record.resolution);
    ASSERT_FALSE(none.record.bindings.empty());
    EXPECT_TRUE(none.record.bindings.back().empty());
}

TEST_F(HydraDriverTest, RenderVariablesComeFromTheProductsElseFromKeloRenderElementPrims) {
    // Three ordered variables lead to one binding: Beauty has an AOV name, Unnamed has none, and
    // /Missing names no prim. As one binding was found, the keloREnder prim at the end must not be
    // added.
    const std::string products = R"(
def RenderSettings "S" { rel products = </Product> }
def RenderProduct "Product" { rel orderedVars = [</Vars/Beauty>, </Vars/Unnamed>, </Missing>] }
def Scope "Vars" {
    def RenderVar "Beauty" {
        string driver:parameters:aov:name = "beauty"
        uniform string sourceName = "C.*"
    }
    def RenderVar "Unnamed" { uniform string sourceName = "N" }
}
def RenderVar "keloREnder" { string driver:parameters:aov:name = "fallback" }
)";
    HydraRun run(scene, store);
    run.translate(stageFromUsda(hydraStage("", products).c_str()));
    ASSERT_FALSE(run.record.bindings.empty());
    const HdRenderPassAovBindingVector& bindings = run.record.bindings.back();
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].aovName, TfToken("beauty"));
    EXPECT_EQ(bindings[0].aovSettings.at(TfToken("sourceName")), VtValue(std::string("C.*")));
    // The AOV name becomes aovName and is not repeated among the settings, whereas sourceName is
    // passed on as a setting.
    EXPECT_FALSE(bindings[0].aovSettings.contains(TfToken("driver:parameters:aov:name")));

    // The product is valid but its one variable has no AOV name, so it yields nothing and the
    // fallback prims are used. They come in stage order, and kelo_other is skipped although it
    // carries a name.
    const std::string fallbacks = R"(
def RenderSettings "S" { rel products = </Product> }
def RenderProduct "Product" { rel orderedVars = </Vars/Unnamed> }
def Scope "Vars" { def RenderVar "Unnamed" { uniform string sourceName = "N" } }
def RenderVar "keloREnder" { string driver:parameters:aov:name = "first" }
def RenderVar "keloRE_two" { string driver:parameters:aov:name = "second" }
def RenderVar "kelo_other" { string driver:parameters:aov:name = "left out" }
)";
    HydraRun fallback(scene, store);
    fallback.translate(stageFromUsda(hydraStage("", fallbacks).c_str()));
    ASSERT_FALSE(fallback.record.bindings.empty());
    std::vector<std::string> names;
    for (const HdRenderPassAovBinding& binding : fallback.record.bindings.back())
        names.push_back(binding.aovName.GetString());
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
}

TEST_F(HydraDriverTest, TheCameraIsTheSettingsCameraThenTheNamedThenTheFirst) {
    const std::string cameras = R"(
def Camera "Front" {}
def Xform "Rig" { def Camera "Side" {} }
)";
    struct CameraCase {
        std::string settings;
        const char* name;
        const char* message;
        const char* camera;
    };
    // /Rig/Side is the target of the first three cases because /Front comes first on the stage and
    // would hide a broken rule. The second case points the relationship at a missing prim, so the
    // name has to take over; in the last, "Top" matches nothing and the first camera is used.
    const CameraCase cases[] = {
        {"def RenderSettings \"S\" { rel camera = </Rig/Side> }", "", "Using render camera: /Rig/Side", "/Rig/Side"},
        {"def RenderSettings \"S\" { rel camera = </Gone> }", "Side", "Found render camera: /Rig/Side", "/Rig/Side"},
        {"def RenderSettings \"S\" {}", "/Rig/Side", "Found render camera: /Rig/Side", "/Rig/Side"},
        {"def RenderSettings \"S\" {}", "Top", "Using camera: /Front", "/Front"},
    };
    for (const CameraCase& c : cases) {
        SCOPED_TRACE(c.message);
        HydraRun run(scene, store);
        run.driver.setCameraName(c.name);
        run.translate(stageFromUsda(hydraStage("", cameras + c.settings).c_str()));
        EXPECT_TRUE(run.told(c.message));
        // The setting holds an SdfPath, so a plain string with the same text would not compare
        // equal.
        EXPECT_EQ(run.record.setting("renderCameraPath"), VtValue(SdfPath(c.camera)));
    }
    // Without render settings the first camera in traversal order renders.
    HydraRun none(scene, store);
    none.translate(stageFromUsda(hydraStage("", cameras).c_str()));
    EXPECT_TRUE(none.told("Using camera: /Front"));
    EXPECT_EQ(none.record.setting("renderCameraPath"), VtValue(SdfPath("/Front")));
}

TEST_F(HydraDriverTest, ANestedTranslationSamplesAtTheHostShutterThroughASessionCamera) {
    KeloUsdSupport::HostSceneSettings host;
    host.owner = &scene;
    scene.addInterface(&host, 0);
    struct ShutterCase {
        float duration;
        float centre;
        double open;
        double close;
    };
    // The shutter spans half the duration on either side of the centre. Duration 1 around 0.5
    // gives 0 to 1, and duration 2 around 0 gives -1 to 1.
    for (const ShutterCase& c : {ShutterCase{1.0f, 0.5f, 0.0, 1.0}, ShutterCase{2.0f, 0.0f, -1.0, 1.0}}) {
        SCOPED_TRACE(c.duration);
        host.motionBlur = 1;
        host.shutterDuration = c.duration;
        host.shutterCenter = c.centre;
        // Top level is 0 here, which makes this a nested translation: it sends no log callback,
        // frame range or render camera path, as the last checks in the loop confirm.
        HydraRun run(scene, store, 0);
        const UsdStageRefPtr stage = stageFromUsda(hydraStage("", kHydraQuadPrim).c_str());
        run.translate(stage);
        const UsdGeomCamera camera = UsdGeomCamera::Get(stage, SdfPath("/sampling_camera"));
        ASSERT_TRUE(camera);
        double open = 0.0;
        double close = 0.0;
        EXPECT_TRUE(camera.GetShutterOpenAttr().Get(&open));
        EXPECT_TRUE(camera.GetShutterCloseAttr().Get(&close));
        // Exact comparison works because these shutter values are represented exactly in both
        // float and double.
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(close, c.close);
        EXPECT_EQ(run.record.setting("instantaneousShutter"), VtValue(false));
        // The camera is authored in the session layer; the stage's own layer is untouched.
        EXPECT_FALSE(stage->GetRootLayer()->HasSpec(SdfPath("/sampling_camera")));
        EXPECT_TRUE(stage->GetSessionLayer()->HasSpec(SdfPath("/sampling_camera")));
        // Authoring in the session layer needs the edit target switched for a while; if it were
        // not put back, later edits by the stage's owner would land in the session layer.
        EXPECT_EQ(stage->GetEditTargetLayer(), stage->GetRootLayer());
        EXPECT_TRUE(run.record.setting("renderCameraPath").IsEmpty());
        EXPECT_TRUE(run.record.logCallbacks.empty());
        EXPECT_FALSE(run.record.frameRange);
    }
    host.motionBlur = 0;
    HydraRun still(scene, store, 0);
    // A fresh stage is needed, since the camera authored by an earlier run stays in that stage's
    // session layer.
    const UsdStageRefPtr stage = stageFromUsda(hydraStage("", kHydraQuadPrim).c_str());
    still.translate(stage);
    EXPECT_FALSE(UsdGeomCamera::Get(stage, SdfPath("/sampling_camera")));
    EXPECT_EQ(still.record.setting("instantaneousShutter"), VtValue(true));
}

TEST_F(HydraDriverTest, TheSceneTransformFollowsTheHostUpAxisMirrorAndUnits) {
    KeloUsdSupport::HostSceneSettings host;
    host.owner = &scene;
    scene.addInterface(&host, 0);
    const GfVec3f x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    struct AxesCase {
        const char* upAxis;
        int hostUp;
        int mirror;
        std::array<GfVec3f, 3> axes;
    };
    // Without the mirror each set of axes is a rotation with determinant +1, and with it the
    // determinant is -1. For a Z-up stage and host value 1, {x, -z, y} becomes {x, z, y} when
    // mirrored. Where the up axes agree and there is no mirror, the axes stay x, y, z.
    const AxesCase cases[] = {
        {"Z", 1, 0, {x, -z, y}}, {"Z", 1, 1, {x, z, y}}, {"Y", 0, 0, {x, z, -y}},
        {"Y", 0, 1, {x, z, y}},  {"Y", 1, 0, {x, y, z}}, {"Z", 0, 1, {x, y, -z}},
    };
    for (const AxesCase& c : cases) {
        SCOPED_TRACE(std::string(c.upAxis) + " host " + std::to_string(c.hostUp) + " mirror " +
                     std::to_string(c.mirror));
        host.upAxis = c.hostUp;
        host.mirror = c.mirror;
        HydraRun run(scene, store);
        run.translate(stageFromUsda(hydraStage(std::string("upAxis = \"") + c.upAxis + "\"", kHydraQuadPrim).c_str()));
        ASSERT_TRUE(run.record.sceneTransform);
        // The scale stays exactly 1 until unit conversion is asked for further down.
        EXPECT_EQ(run.record.sceneTransform->first, 1.0f);
        EXPECT_EQ(run.record.sceneTransform->second, c.axes);
    }
    host.upAxis = -1;
    host.mirror = 0;
    host.convertUnits = 1;
    // The scale is the stage's unit divided by the host's: 0.01 / 0.5 = 0.02. It is compared with
    // a float tolerance because 0.01 has no exact binary form.
    host.metersPerUnit = 0.5f;
    HydraRun units(scene, store);
    units.translate(stageFromUsda(hydraStage("metersPerUnit = 0.01", kHydraQuadPrim).c_str()));
    ASSERT_TRUE(units.record.sceneTransform);
    EXPECT_FLOAT_EQ(units.record.sceneTransform->first, 0.02f);
}

TEST_F(HydraDriverTest, WithoutHostSettingsNoTransformNorShutterIsSent) {
    HydraRun run(scene, store, 0);
    // A Z-up stage could call for a transform, but with no host settings on the scene there is no
    // target axis, so nothing is sent.
    run.translate(stageFromUsda(hydraStage("upAxis = \"Z\"", kHydraQuadPrim).c_str()));
    EXPECT_FALSE(run.record.sceneTransform);
    EXPECT_EQ(run.record.settingCount("instantaneousShutter"), 0);
}

TEST_F(HydraDriverTest, ExistingPluginsBecomeThePathSetOfEveryTranslation) {
    HydraRun run(scene, store);
    ExistingPluginTable table;
    // The plugin pointers can be null because the test concerns the paths alone. They are inserted
    // child first, and the expected set is ordered by path, so insertion order plays no part.
    table.insert("/World/Quad", nullptr);
    table.insert("/World", nullptr);
    run.driver.setExistingPlugins(table);
    run.translate(stageFromUsda(hydraStage("", kHydraQuadPrim).c_str()));
    EXPECT_EQ(run.record.pathSet, (std::set<SdfPath>{SdfPath("/World"), SdfPath("/World/Quad")}));
    // An empty table has to be sent on as well, or the delegate would keep the paths of the
    // previous translation.
    run.driver.setExistingPlugins(ExistingPluginTable{});
    run.translate(stageFromUsda(hydraStage("", kHydraQuadPrim).c_str()));
    EXPECT_TRUE(run.record.pathSet.empty());
}

TEST_F(HydraDriverTest, UpdateTimeSyncsAgainAndTellsWhetherTheTimeMoved) {
    HydraRun run(scene, store);
    // Before the first translation there is nothing to sync, so the call reports no move and must
    // not build a delegate.
    EXPECT_FALSE(run.driver.updateTime(2.0, 2.0));
    EXPECT_EQ(run.record.made, 0);

    const UsdStageRefPtr stage = stageFromUsda(hydraStage("", kHydraQuadPrim).c_str());
    run.translate(stage, UsdTimeCode::Default());
    EXPECT_TRUE(std::isnan(run.record.setting("houdini:frame").Get<double>()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The default time code is held as NaN, which is unequal to itself. A plain comparison would
    // report a move here, so two NaN times have to count as the same time.
    EXPECT_FALSE(run.driver.updateTime(nan, 0.0));
    EXPECT_TRUE(run.driver.updateTime(3.0, 3.0));
    const int syncs = run.record.passSyncs;
    // The first argument decides the result and the second becomes the frame setting: 3 after 3
    // reports no move, yet the pass still syncs once more and the frame goes to 4.
    EXPECT_FALSE(run.driver.updateTime(3.0, 4.0));
    EXPECT_EQ(run.record.passSyncs, syncs + 1);
    EXPECT_EQ(run.record.setting("houdini:frame"), VtValue(4.0));
}

TEST_F(HydraDriverTest, CollectedPluginsAreTakenInOrderUntilCollectingStops) {
    HydraRun run(scene, store);
    // Asked for too early on purpose; the request must not take effect later, once the facade
    // exists.
    run.driver.setCollectMode(1, 0, 0);
    run.translate(stageFromUsda(hydraStage("", kHydraQuadPrim).c_str()));
    // The facade is reached through the construction settings, the same way the delegate receives
    // it.
    const auto facade =
        run.record.construction[TfToken("kelo:renderer_ptr")].Get<std::shared_ptr<KeloUsdKeloRenderer>>();
    ASSERT_NE(facade, nullptr);
    // Collecting asked for before the first translation had no facade to reach.
    ::Plugin* const before = facade->newPlugin("before", "Node").handle;
    run.driver.setCollectMode(1, 0, 0);
    ::Plugin* const first = facade->newPlugin("first", "Node").handle;
    ::Plugin* const second = facade->newPlugin("second", "Node").handle;
    ASSERT_NE(first, nullptr);
    Table<Plugin*> taken;
    run.driver.takeCollectedPlugins(taken);
    ASSERT_EQ(taken.count(), 2);
    EXPECT_EQ(taken[0], first);
    EXPECT_EQ(taken[1], second);
    EXPECT_NE(taken[0], before);
    // Taking again finds nothing new and leaves the table's two entries alone, so a plugin is
    // handed out once and the caller's table is not cleared.
    run.driver.takeCollectedPlugins(taken);
    EXPECT_EQ(taken.count(), 2);

    facade->newPlugin("third", "Node");
    // Stopping drops what was collected but not yet taken: "third" was made while collecting,
    // "fourth" after it, and neither arrives.
    run.driver.setCollectMode(0, 0, 0);
    facade->newPlugin("fourth", "Node");
    run.driver.takeCollectedPlugins(taken);
    EXPECT_EQ(taken.count(), 2);
}

// In a process of its own: the dump path is read once per process.
TEST_F(HydraDriverTest, TheComposedStageIsWrittenFirstWhenAStageDumpPathIsSet) {
    // The threadsafe style runs the test binary again for the child, so the dump path has not been
    // read there yet when the block sets the variable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, since expectations that fail in it do not reach the
    // parent. It leaves with _exit, which skips destructors and exit handlers. The process id in
    // the file name keeps parallel runs apart. Commas in the block must stay inside parentheses,
    // or the macro would split its arguments there.
    EXPECT_EXIT(
        {
            const std::filesystem::path dump =
                std::filesystem::temp_directory_path() / ("hydra_stage_dump_" + std::to_string(::getpid()) + ".usda");
            ::setenv("KELO_USD_STAGE_DUMP_PATH", dump.c_str(), 1);
            HydraRun run(scene, store);
            run.driver.translateStageWithHydra(stageFromUsda(hydraStage("", kHydraQuadPrim).c_str()), nullptr,
                                               UsdTimeCode(1.0), nullptr);
            std::ifstream in(dump);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::filesystem::remove(dump);
            ::_exit(text.find("def Mesh \"Quad\"") != std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

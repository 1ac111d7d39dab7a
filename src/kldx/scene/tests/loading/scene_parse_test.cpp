/*
 * Runs `parseKLScene` end to end on small scene files and checks what reaches the scene, the
 * load's context and asset, the log and the progress callback. The tests share one path: write or
 * pick a scene file, build a `LoadContext` from a mask and an asset, parse, then compare. The mask
 * chooses what is converted: -1 sets every bit and behaves as an open, while narrower masks such
 * as `kGeometry` merge into the scene. Top-level structures, light sets, stores and converters are
 * hooked into the scene or hub before the parse. Where the test owns them, the scene holds a plain
 * pointer, so the scene or the hook has to go first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gpu/testing.h"
#include "kelo/recording_host.h"
#include "kelo/scene.h"
#include "kelo/usd_support.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/object_ids.h"
#include "kldx/options/post_process_options.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/lights/ies/ies_profile_table.h"
#include "kldx/lights/light_ex.h"
#include "kldx/lights/tests/ies_file_fixture.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/containers/string_pool.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "render_log_capture.h"
#include "scene_fixture.h"
#include "test_paths.h"

namespace {

using kldx::Scene;

// One call of the progress callback. The text is held as a `std::string`, so it stays readable
// after the callback's own pointer has gone.
struct Progress {
  std::string text;
  int32_t current;
  int32_t total;
};

// Matches the load's callback signature. `userData` comes back from `context.progressUserData` and
// must point to a live `std::vector<Progress>`, because the cast is unchecked.
void recordProgress(void* userData, const char* text, int32_t current, int32_t total) {
  static_cast<std::vector<Progress>*>(userData)->push_back({text, current, total});
}

// A scene over the placeholder plug-ins, writing scene files into a scratch
// folder of its own.
class SceneParse : public kldx_test::SceneTest {
 protected:
  // The fixture's own capture outlives TearDown, which joins the background
  // deletions: their log lines never reach a capture that is gone.
  kldx_test::LogCapture log;

  // The order matters: the stub library is loaded and the hub given its plug-in manager before
  // `makeScene`, so the first scene already starts with the plug-in types in place.
  void SetUp() override {
    SceneTest::SetUp();
    plugins->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    hub.pluginManager = plugins.get();
    // The process id and the test's name together keep test processes that run side by side, and
    // tests within one process, from writing into each other's folder.
    folder = std::filesystem::temp_directory_path() /
             ("scene_parse_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    makeScene();
  }
  // Undoes `SetUp` in reverse dependency order: the scene's objects first, then the worker
  // threads, then the plug-in types, then the files. Parsed scenes are deleted on the pool and
  // still use the plug-in types, so unloading the library earlier would leave those deletions
  // without their types.
  void TearDown() override {
    releaseAll();
    // Joins the background deletions before the plug-in types go.
    pool.terminateThreads(true);
    // Meaningful only after the join above: with the threads ended, a count other than zero means
    // a deletion was queued and never finished.
    EXPECT_EQ(hub.pendingDeletions.load(), 0);
    plugins->unloadAllLibraries(&host);
    std::filesystem::remove_all(folder);
    SceneTest::TearDown();
  }

  // Wraps `pluginsText` in the file's JSON envelope. The text must be plug-in objects separated by
  // commas, with no comma at either end. An existing file of the same name is overwritten.
  std::string writeScene(const std::string& name, const std::string& pluginsText) {
    const std::filesystem::path path = folder / name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before a test hands its path to the parser.
    std::ofstream(path) << R"({"format": "klscene", "version": 1, "plugins": [)" << pluginsText << "]}";
    return path.string();
  }

  // The load's results (bounds, conversion count, kept renderer scene) are stored on the asset, so
  // a test that wants a fresh start needs a new one for each load.
  std::shared_ptr<Scene::LoadedAsset> newAsset() { return std::make_shared<Scene::LoadedAsset>(hub); }

  // Gives the scene its own light set over `structures`, serving its light
  // roles.
  kldx::SceneLightSet& useOwnLights(kldx::TLASWrapper& structures) {
    // The plain pointer and the reference are taken before the move. Moving a `unique_ptr` passes
    // on ownership without moving the object, so both stay valid until the scene drops its lights.
    // Call this after `makeScene`, as a new scene knows nothing of the set, and keep `structures`
    // alive as long as the scene.
    auto own = std::make_unique<kldx::SceneLightSet>(*scene, &structures);
    kldx::SceneLightSet& lights = *own;
    scene->lightSetup = own.get();
    scene->lights = std::move(own);
    return lights;
  }

  // The log lines that begin with one of `prefixes`, in order.
  static std::vector<std::string> linesStartingWith(const kldx_test::LogCapture& log,
                                                    const std::vector<std::string>& prefixes) {
    // Collects the matched prefixes instead of the full lines, so timings and paths in the log
    // don't enter the comparison. A test can then compare the result with its own list of prefixes
    // to check order and count in one step.
    std::vector<std::string> out;
    for (const std::string& line : log.texts()) {
      for (const std::string& prefix : prefixes) {
        // `rfind(prefix, 0)` can match only at position 0, which makes it a starts-with test.
        // There is no break, so a line that begins with two of the prefixes is added twice; pass
        // prefixes of which none begins another.
        if (line.rfind(prefix, 0) == 0) out.push_back(prefix);
      }
    }
    return out;
  }

  // Declared before `plugins` and so destroyed after it. The manager is given this host both when
  // it loads its library and when it unloads it.
  KUtils::KeloRecordingHost host;
  // The manager comes from a KUtils factory and has to go back through the matching KUtils
  // function, hence the custom deleter in place of a plain `delete`.
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins{KUtils::newDefaultPluginManager(),
                                                                  [](PluginManager* m) { KUtils::deletePluginManager(m); }};
  std::filesystem::path folder;
};

// In the frame list a nested pair is a range and a bare number is a single frame, so `[10, 20],
// 25` gives 11 + 1 = 12 frames. The build number is chosen larger than a 32-bit integer can hold.
const char* kSettings = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 0.01, "frames_scale": 24.0, "scene_upDir": {"vector": [0, 1, 0]}}},
  {"type": "InfoRenderEngine", "name": "engine", "params": {"host": "maya", "version": "6.10.2", "build": "99999999999"}},
  {"type": "SettingsOutput", "name": "output", "params": {"frames_per_second": 24.0, "frames": {"list": [{"list": [10, 20]}, 25]}}})";

// Covers a full open: the order of the steps as logged, the progress messages, the settings copied
// to the scene, context and asset, and the release of the parsed scene at the end.
TEST_F(SceneParse, AnOpenLoadConvertsTheSettingsInOrderAndDropsTheParsedScene) {
  const std::string path = writeScene("settings.klscene", kSettings);
  std::vector<Progress> progress;
  // -1 has every bit set, so no conversion step is masked out.
  Scene::LoadContext context(-1);
  context.setAsset(newAsset(), "");
  context.progress = recordProgress;
  context.progressUserData = &progress;
  KUtils::ErrorCode error;
  // The result is reported twice, through `error` and as the return value. An `ErrorCode` that
  // tests true means failure, so success is checked with `EXPECT_FALSE`.
  EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
  EXPECT_FALSE(error);
  // The load waited for the textures its converters queued.
  EXPECT_EQ(textures.pendingLoads, 1);

  // Comparing the whole sequence checks three things at once: every step ran, none ran twice, and
  // they ran in this order. The units come before the output settings, the bounds after both, and
  // the parsed scene is deleted last.
  EXPECT_EQ(linesStartingWith(log, {"Parsing scene \"", "Parsing scene took", "Filling plug-in map took",
                                    "Loading SettingsUnitsInfo", "Scene scale set.", "Loading SettingsOutput",
                                    "Computing scene bounding box took", "Deleting scene asynchronously"}),
            (std::vector<std::string>{"Parsing scene \"", "Parsing scene took", "Filling plug-in map took",
                                      "Loading SettingsUnitsInfo", "Scene scale set.", "Loading SettingsOutput",
                                      "Computing scene bounding box took", "Deleting scene asynchronously"}));
  // A fatal check, because `back()` on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().text, path + " loaded successfully.");
  EXPECT_EQ(progress.back().current, 1);
  // This message comes somewhere in the middle of the load, so it is searched for by content and
  // not by position.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                          [](const Progress& p) { return p.text == "Creating plugins ..." && p.total == 1; }));

  // Y up, the host's conventions and versions; a build past the integer
  // range saturates.
  EXPECT_EQ(scene->renderCam->upAxisZ, 0);
  EXPECT_TRUE(context.upDirectionFlag);
  EXPECT_FLOAT_EQ(scene->metresPerUnit, 0.01f);
  EXPECT_EQ(scene->hostKind, 2);
  EXPECT_EQ(scene->rendererVersion, (std::array<int32_t, 3>{6, 10, 2}));
  // 99999999999 is above 2147483647, the largest `int32_t`, so the build is clamped to that limit
  // and doesn't wrap to an unrelated number.
  EXPECT_EQ(scene->rendererBuild, INT32_MAX);
  EXPECT_EQ(context.asset->rendererMajorVersion, 6);
  EXPECT_EQ(context.asset->hostConvention, 0);
  EXPECT_TRUE(context.asset->opened);
  EXPECT_EQ(scene->sceneAsset, context.asset);
  // Frames 10..20 and 25: twelve frames, from 10 to 25, at 24 a second.
  EXPECT_TRUE(context.animation.animated);
  EXPECT_TRUE(scene->animated);
  // Times are in seconds, the frame divided by the rate: 10 / 24 is about 0.417 and 25 / 24 about
  // 1.042. The gap between frames 20 and 25 doesn't shorten the span.
  EXPECT_DOUBLE_EQ(scene->animationStart, 10.0 / 24);
  EXPECT_DOUBLE_EQ(scene->animationEnd, 25.0 / 24);
  // 240 is 10 * 24 and 600 is 25 * 24. The length counts both ends, hence the + 1, which gives
  // 361.
  EXPECT_EQ(context.animation.overrides.start, 240);
  EXPECT_EQ(context.animation.overrides.length, 600 - 240 + 1);
  // Nothing placed: the box stays empty.
  EXPECT_FALSE(context.asset->bounds.isValid());
  // An empty box keeps its minimum at a huge positive value, so the first point added to it would
  // replace that minimum.
  EXPECT_EQ(context.asset->bounds.min.x, 1e20f);
  // A top-level file is not kept.
  EXPECT_EQ(context.asset->rendererScene, nullptr);
}

// The main scene's output rate is the animation's frame rate; a scene
// without one keeps the rate it had.
TEST_F(SceneParse, TheOutputsFramesPerSecondBecomesTheAnimationsFrameRate) {
  // 30 is taken over; 0 is no usable rate and must leave the 24 already there. The rates are
  // strings because they are pasted into the JSON text.
  for (const auto& [rate, expected] : {std::pair{"30.0", 30.0}, std::pair{"0", 24.0}}) {
    SCOPED_TRACE(rate);
    // Set again in each round. Otherwise the second case would start from the 30 left by the first
    // and could not show that 24 is kept.
    scene->animation.frameRate = 24.0;
    const std::string path = writeScene("rate.klscene", std::string(R"({"type": "SettingsOutput", "name": "output", )") +
                                                            R"("params": {"frames_per_second": )" + rate + "}}");
    Scene::LoadContext context(-1);
    context.setAsset(newAsset(), "");
    KUtils::ErrorCode error;
    EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
    EXPECT_DOUBLE_EQ(scene->animation.frameRate, expected);
  }
}

// Loads the same file twice on behalf of one including load. The second round finds the parsed
// scene on the asset and converts from it, so the file is read once but converted twice.
TEST_F(SceneParse, AnIncludedFileIsParsedOnceAndHandedToTheIncludingLoad) {
  const std::string path = writeScene("included.klscene", kSettings);
  Scene::LoadContext top(-1);
  top.setAsset(newAsset(), "");
  // Shared by both rounds on purpose, since the asset is what carries the parsed scene from the
  // first load to the second.
  const auto asset = newAsset();
  for (int round = 0; round < 2; ++round) {
    Scene::LoadContext context(6);
    context.setAsset(asset, "");
    KUtils::ErrorCode error;
    // Passing `&top` marks this as a load made for another one. The parsed scene then stays on the
    // asset and is also listed in `top`, where a top-level load would have dropped it.
    EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str(), true, &top, nullptr)) << round;
    ASSERT_NE(asset->rendererScene, nullptr);
  }
  EXPECT_EQ(asset->conversionCount, 2);
  // Only a top-level load waits for the queued textures.
  EXPECT_EQ(textures.pendingLoads, 0);
  // Both rounds report to the same `top`, yet it lists the scene once, and that entry is the very
  // pointer the asset holds.
  EXPECT_EQ(top.parsedScenes.size(), 1u);
  EXPECT_EQ(*top.parsedScenes.begin(), asset->rendererScene);
  const auto texts = log.texts();
  // Counts the parse message over both rounds. A second one would mean that the kept scene was not
  // reused.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.rfind("Parsing scene \"", 0) == 0; }),
            1);
}

// A failed parse has to be visible in four places: the returned code, the out parameter, the last
// progress message and the log. The asset must be left as it was before the load.
TEST_F(SceneParse, AParseErrorIsReportedWithTheFileLineAndNothingIsConverted) {
  const std::filesystem::path path = folder / "broken.klscene";
  // Written directly, because `writeScene` would close the brackets. The text breaks off after
  // `"type":`, inside an object, so the parser reaches the end of the file while it still expects
  // a value.
  std::ofstream(path) << "{\"format\": \"klscene\", \"version\": 1,\n\"plugins\": [\n{\"type\": \n";
  std::vector<Progress> progress;
  Scene::LoadContext context(-1);
  context.setAsset(newAsset(), "");
  context.progress = recordProgress;
  context.progressUserData = &progress;
  KUtils::ErrorCode error;
  const KUtils::ErrorCode returned = scene->sceneConversion.parseKLScene(error, context, path.c_str());
  EXPECT_TRUE(returned);
  EXPECT_TRUE(error);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().text, "ERROR: Failed to parse scene \"" + path.string() + "\" (see log)");
  // The error message is the final one and carries 0 of 0, unlike the success message, whose
  // current value is 1.
  EXPECT_EQ(progress.back().current, 0);
  EXPECT_EQ(progress.back().total, 0);
  const auto texts = log.texts();
  // The trailing colon belongs to the prefix, so what follows it in the log line begins with the
  // line number.
  const std::string prefix = "Parser error at " + path.string() + ":";
  const auto line = std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
  // Fatal, because `line` is dereferenced next and the end iterator must not be.
  ASSERT_NE(line, texts.end());
  // `std::stoi` reads the leading digits and stops at the first other character. It throws when
  // there are none, which fails the test as well.
  EXPECT_GT(std::stoi(line->substr(prefix.size())), 0) << *line;
  EXPECT_TRUE(linesStartingWith(log, {"Loading SettingsUnitsInfo", "Creating plugins"}).empty());
  EXPECT_EQ(context.asset->rendererScene, nullptr);
  EXPECT_EQ(context.asset->conversionCount, 0);
}

// Merges one file twice into the same scene. Each merge gets a root node named after the file, and
// the second must step aside for the first.
TEST_F(SceneParse, MergedScenesGetRootNodesOfTheirOwnNamesAndTheAxisConversion) {
  // A Z-up scene merged into a Y-up one turns a quarter about X.
  scene->renderCam->upAxisZ = 0;
  const std::string path = writeScene("part.klscene", R"(
    {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 0.01, "scene_upDir": {"vector": [0, 0, 1]}}})");
  scene->metresPerUnit = 0.01f;
  std::vector<std::string> names;
  for (int round = 0; round < 2; ++round) {
    Scene::LoadContext context(2);
    context.setAsset(newAsset(), "");
    KUtils::ErrorCode error;
    EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
    ASSERT_GE(context.rootNode, 0);
    // `ptr()` belongs to the tree's string, so the name is copied into a `std::string` to be kept
    // past this round.
    names.push_back(scene->tree.getName(context.rootNode).ptr());
    // `c1` and `c2` are where the Y and Z axes go: Y becomes (0, 0, -1) and Z becomes (0, 1, 0),
    // which stands the file's up axis on the scene's. The tolerance allows for rounding in the
    // rotation.
    EXPECT_NEAR(context.worldTransform.m.c1.z, -1.0f, 1e-6f);
    EXPECT_NEAR(context.worldTransform.m.c2.y, 1.0f, 1e-6f);
    // The turn belongs to `worldTransform` alone. If it showed up here too, it could be applied
    // twice.
    EXPECT_EQ(context.objectTransform, (KUtils::Transform{KUtils::Matrix::identity(), {}}));
  }
  // The root takes the file name without its extension. As "part" is already in use in the second
  // round, that one gets the suffix `@1`.
  EXPECT_EQ(names, (std::vector<std::string>{"part", "part@1"}));
}

// A transform is nine matrix values followed by three for the offset, so the first view stands at
// (1, 2, 3). It has no `dont_affect_settings` and becomes the main view; the second sets it and is
// found in the tree by its `scene_name`.
const char* kCameras = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 0.01, "scene_upDir": {"vector": [0, 1, 0]}}},
  {"type": "SettingsOutput", "name": "output", "params": {"img_width": 640, "img_height": 360}},
  {"type": "RenderView", "name": "main", "params": {"fov": 0.9,
    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3]}}},
  {"type": "RenderView", "name": "top", "params": {"dont_affect_settings": 1, "scene_name": "Top", "orthographic": 1,
    "ortho_adjust_to_scene": 1, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}})";

TEST_F(SceneParse, CamerasBecomeTreeObjectsAndTheMainViewTheActiveOriginalCamera) {
  const std::string path = writeScene("cameras.klscene", kCameras);
  Scene::LoadContext context(-1);
  context.setAsset(newAsset(), "");
  KUtils::ErrorCode error;
  EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));

  // The lookup gives a negative id for a name that isn't in the tree, so the checks on ids test
  // for 0 or more before using them.
  const kldx::MovableUID original = scene->tree.findByFullName("Original Camera");
  ASSERT_GE(original, 0);
  EXPECT_EQ(scene->originalCameraId, original);
  EXPECT_EQ(scene->activeCameraId, original);
  // The tree hands out its general object type. The cast gives null both for a missing object and
  // for one that isn't a camera, and the next check covers both.
  const auto* active = dynamic_cast<kldx::CameraEx*>(scene->tree.getObject(original));
  ASSERT_NE(active, nullptr);
  EXPECT_TRUE(active->loadedFromScene);
  EXPECT_EQ(active->upAxisZ, 0);
  EXPECT_FLOAT_EQ(active->metersScale, 0.01f);
  EXPECT_EQ(active->props.baseResolutionWidth->value().asInt(), 640);
  // The render camera took the active camera's view.
  EXPECT_FLOAT_EQ(scene->renderCam->props.fov->value().asFloat(), 0.9f);
  EXPECT_EQ(scene->renderCam->transform.offset, (KUtils::Vector{1, 2, 3}));

  // The named orthographic view is fitted once the load knows its bounds:
  // nothing was placed, so it backs off 1000 metres along its axis.
  const kldx::MovableUID top = scene->tree.findByFullName("Top");
  ASSERT_GE(top, 0);
  const auto* fitted = dynamic_cast<kldx::CameraEx*>(scene->tree.getObject(top));
  ASSERT_NE(fitted, nullptr);
  EXPECT_EQ(fitted->props.cameraType->value().asInt(), kldx::CameraType::kOrthographic);
  // 1000 metres at 0.01 metres a unit are 100000 units. The view's matrix is the identity, so the
  // whole distance lies along Z.
  EXPECT_NEAR(fitted->transform.offset.z, 1e5f, 1.0f);
  // The load removes cameras from this list as it fits them; one left over would be a camera still
  // waiting for its bounds.
  EXPECT_TRUE(context.camerasToFit.empty());
}

TEST_F(SceneParse, OnlyLoadsWithTheCameraBitConvertCameras) {
  const std::string path = writeScene("cameras.klscene", kCameras);
  // One mask with the camera bit and one without, over the same file, so that a difference in the
  // result can come only from the mask.
  for (const int32_t mask : {Scene::LoadContext::kCameras, Scene::LoadContext::kGeometry}) {
    SCOPED_TRACE(mask);
    // Empties the capture so the `contains` check below sees this round's lines only. Without it,
    // the first round's camera message would still be found in the second.
    log.take();
    // A new scene for each mask, because the camera id set in the first round would otherwise be
    // taken for a result of the second.
    makeScene();
    Scene::LoadContext context(mask);
    context.setAsset(newAsset(), "");
    KUtils::ErrorCode error;
    EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
    const bool cameras = mask & Scene::LoadContext::kCameras;
    EXPECT_EQ(log.contains("Loading camera.\n"), cameras);
    EXPECT_EQ(scene->originalCameraId >= 0, cameras);
  }
}

// What the sample scene holds, read from it beside the load: the nodes with
// geometry, the triangles of the meshes they use and the view's transform.
struct SampleContents {
  int32_t placedNodes = 0;
  int64_t triangles = 0;
  KUtils::Transform view{KUtils::Matrix::identity(), {}};
};

// Reads the sample through a `KeloScene` of its own, without the conversion under test, so the
// expected numbers follow the file if the sample is edited. The result holds only counts and a
// transform by value, and nothing in it points into the file once that is closed.
SampleContents readSampleContents(PluginManager* types) {
  SampleContents out;
  KUtils::KeloScene file(types, nullptr, 0);
  EXPECT_FALSE(file.readFile(SAMPLE_SCENE, nullptr, 1, nullptr));
  kldx::KeloPluginMap map;
  map.fillFromPlugman(file.getPluginManager());
  kldx::PluginPtrTable nodes;
  map.getAll(nodes, "Node");
  // A set, because several nodes may use one mesh. Two nodes sharing a mesh add 2 to
  // `placedNodes`, but the mesh's triangles count once.
  std::set<const kldx::RendererPlugin*> meshes;
  for (const kldx::RendererPlugin* node : nodes) {
    const kldx::RendererPlugin* mesh = kldx::readPluginParam(node, "geometry", 0, nullptr, nullptr);
    // A node without geometry places nothing, so it must not raise the number of expected
    // instances.
    if (!mesh) continue;
    ++out.placedNodes;
    meshes.insert(mesh);
  }
  for (const kldx::RendererPlugin* mesh : meshes) {
    // `faces` is a flat list of corner indices, three to a triangle: 36 entries make 12 triangles.
    out.triangles += kldx::readIntList(kldx::paramNamed(mesh, "faces"), 0.0).count() / 3;
  }
  const kldx::RendererPlugin* view = map.findFirst("RenderView");
  out.view = kldx::readTransformParam(view, kldx::findParamIndex(view, "transform"), nullptr, 0, 0.0);
  // The map holds pointers to plug-ins owned by `file`, so it is emptied while that scene is still
  // there.
  map.clear();
  return out;
}

// Follows the sample from the file to the built top level, ending with a traced ray, so a wrong
// transform shows up even if every count is right.
TEST_F(SceneParse, TheSampleSceneLandsInTheTopLevelWithItsCameraAndIsHitThroughTheView) {
  const SampleContents expected = readSampleContents(plugins.get());
  // Guards the equalities below, which an empty sample would satisfy with 0 == 0.
  ASSERT_GT(expected.placedNodes, 0);
  kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
  // The scene only borrows this pointer. `structures` is a local that ends before the fixture's
  // scene does, which is why the test sets the pointer back to null at its end.
  scene->loadStructures = &structures;
  Scene::LoadContext context(-1);
  context.setAsset(newAsset(), "");
  KUtils::ErrorCode error;
  EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, SAMPLE_SCENE));
  // Any line of warning level or above fails the test and is printed, so a conversion that merely
  // logs a problem doesn't pass unnoticed.
  for (const kldx_test::LogLine& line : log.lines()) EXPECT_LT(line.level, kldx::LogWarning) << line.text;

  // Every node with geometry is an instance; each mesh was read once.
  EXPECT_EQ(structures.liveInstanceCount(), expected.placedNodes);
  EXPECT_EQ(scene->meshCounts.uniqueFaces.load(), expected.triangles);
  EXPECT_EQ(scene->geometryStats.nodes, expected.placedNodes);
  const kldx::MovableUID box = scene->tree.findByFullName("objects/boxes/box1");
  ASSERT_GE(box, 0);
  // Finding the node shows only that the name is in the tree; the instance id shows that it was
  // also placed in the top level.
  EXPECT_GE(scene->tree.getInstanceId(box), 0);
  EXPECT_TRUE(context.asset->bounds.isValid());
  const std::vector<std::string> lines = log.texts();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Loaded 'sample' | ", 0) == 0 && line.find(" Nodes | ") != std::string::npos;
  }));

  // The view is the active camera, which the render camera follows.
  ASSERT_GE(scene->activeCameraId, 0);
  EXPECT_EQ(scene->renderCam->transform.offset, expected.view.offset);

  // Built, the top level is hit by the view's centre ray on a placed node.
  ASSERT_TRUE(buildLoadedStructures(context.geometries, structures));
  // Taken from the render camera and not from `expected`, so the ray below also tests the view the
  // load has set.
  const KUtils::Transform& view = scene->renderCam->transform;
  const kldx::GpuBufferRef& top = structures.deviceBuffers(0).kinds[0].structure;
  ASSERT_TRUE(top);
  // The ray starts at the camera and runs along minus `c2`, since a view looks down its negative Z
  // axis.
  const gpu::testing::RayHit hit =
      gpu::testing::traceRay(d3dDevice.get(), top->resource->GetGPUVirtualAddress(),
                             {view.offset.x, view.offset.y, view.offset.z}, {-view.m.c2.x, -view.m.c2.y, -view.m.c2.z});
  ASSERT_TRUE(hit.hit);
  // Closes the loop: the id the ray reports must lead back to a node of the tree, so instance ids
  // on the device and in the tree agree.
  EXPECT_GE(scene->tree.nodeOfInstance(static_cast<int32_t>(hit.instanceId)), 0);
  // Unhooks the local before it goes out of scope; the fixture still works on the scene in
  // `TearDown`.
  scene->loadStructures = nullptr;
}

// The renderer core's USD support translates a USD file into the plug-ins
// the load converts: the sample's cube (six quads) and ground quad.
TEST_F(SceneParse, AUsdFileOpensAsAUsdSceneOfTheCoreAndLandsInTheTopLevel) {
  // Has to come before the parse, which relies on this support to read the USD file. As with the
  // loads, a true result would be an error.
  ASSERT_FALSE(KUtils::keloInitUSDSupport(nullptr, nullptr));
  kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
  scene->loadStructures = &structures;
  Scene::LoadContext context(-1);
  context.setAsset(newAsset(), "");
  KUtils::ErrorCode error;
  EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, USD_SAMPLE_SCENE));
  EXPECT_FALSE(error);
  EXPECT_EQ(structures.liveInstanceCount(), 2);
  // A quad makes two triangles: 6 * 2 for the cube and 1 * 2 for the ground are 14.
  EXPECT_EQ(scene->meshCounts.uniqueFaces.load(), 14);
  scene->loadStructures = nullptr;
}

// A Z-up scene whose nodes each hold a unit cube at their offsets.
std::string zUpCubes(const std::vector<KUtils::Vector>& offsets) {
  // The cube's corners are at -1 and 1, so it reaches one unit to each side of its node's offset.
  // The bounds expected by the callers of this text rest on that. All nodes share the one mesh,
  // which comes before them in the list.
  std::string text = R"(
    {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 0.01, "scene_upDir": {"vector": [0, 0, 1]}}},
    {"type": "GeomStaticMesh", "name": "cube", "params": {
      "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1], [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
      "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}})";
  // Nodes are named n0, n1 and so on, in the order of `offsets`. Every piece begins with a comma
  // because the mesh always comes before it, so the text has no comma at its end, as `writeScene`
  // needs.
  for (size_t i = 0; i < offsets.size(); ++i) {
    const KUtils::Vector& o = offsets[i];
    text += R"(, {"type": "Node", "name": "n)" + std::to_string(i) + R"(", "params": {"geometry": {"plugin": "cube"},
      "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, )" +
            std::to_string(o.x) + ", " + std::to_string(o.y) + ", " + std::to_string(o.z) + "]}}}";
  }
  return text;
}

// Checks that a merge with a single object puts that object in the root's place, while one with
// several keeps the root as their parent. The turned position must come out the same in both
// cases.
TEST_F(SceneParse, AMergedZUpSceneTurnsUnderItsRootAndASingleObjectReplacesTheRoot) {
  kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
  scene->loadStructures = &structures;
  scene->renderCam->upAxisZ = 0;
  scene->metresPerUnit = 0.01f;
  struct Case {
    std::vector<KUtils::Vector> offsets;
    // Whether the root is replaced by the only object under it.
    bool dissolved;
  };
  const Case cases[] = {{{{0, 0, 5}}, true}, {{{0, 0, 5}, {3, 0, 5}}, false}};
  // Both merges go into the same scene, so each needs a file name of its own. Otherwise the second
  // root would get a suffix and the name check would fail.
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsets.size());
    const std::string name = "merged" + std::to_string(round++);
    const std::string path = writeScene(name + ".klscene", zUpCubes(c.offsets));
    Scene::LoadContext context(Scene::LoadContext::kGeometry);
    context.setAsset(newAsset(), "");
    KUtils::ErrorCode error;
    EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
    ASSERT_GE(context.rootNode, 0);
    EXPECT_EQ(std::string(scene->tree.getName(context.rootNode).ptr()), name);
    // The node object of the first cube: the root itself when it replaced it.
    const kldx::MovableUID first =
        c.dissolved ? context.rootNode : scene->tree.findByFullName((name + "/n0").c_str());
    ASSERT_GE(first, 0);
    EXPECT_EQ(scene->tree.getInstanceId(first) >= 0, true);
    // True in both cases: a root has no parent, and an object that takes the root's place must
    // also take its position at the top of the tree.
    EXPECT_EQ(scene->tree.getParent(context.rootNode), -1);
    // Z up turned to Y up: (0, 0, 5) stands at (0, 5, 0), and so do the bounds.
    const KUtils::Vector at = scene->tree.getTransform(first).offset;
    EXPECT_NEAR(at.x, 0.0f, 1e-5f);
    EXPECT_NEAR(at.y, 5.0f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);
    // The cube is centred on y = 5 and z = 0 after the turn, so it spans 4 to 6 in Y and -1 to 1
    // in Z. The second case adds a cube at x = 3, which widens X only, so the same numbers hold.
    EXPECT_NEAR(context.asset->bounds.min.y, 4.0f, 1e-5f);
    EXPECT_NEAR(context.asset->bounds.max.y, 6.0f, 1e-5f);
    EXPECT_NEAR(context.asset->bounds.max.z, 1.0f, 1e-5f);
  }
  scene->loadStructures = nullptr;
}

// Records the objects a load asks for; only multimattes are expected.
class RecordingObjects final : public kldx::NodeObjects {
 public:
  // The scenes used with this class hold no such object. The overrides for the other kinds fail
  // the running test without stopping it, so a channel sent to the wrong converter is named in the
  // output.
  void loadFur(kldx::RendererPlugin*, kldx::RendererPlugin*, kldx::MovableUID, const KUtils::Transform&, int32_t,
               Scene::LoadContext&) override {
    ADD_FAILURE() << "fur";
  }
  void loadScatterGenerator(kldx::RendererPlugin*, kldx::MovableUID, Scene::LoadContext&) override {
    ADD_FAILURE() << "scatter";
  }
  void loadDecal(kldx::RendererPlugin*, kldx::MovableUID, int32_t, const kldx::InstanceAttributes&,
                 Scene::LoadContext&) override {
    ADD_FAILURE() << "decal";
  }
  void loadClipper(kldx::RendererPlugin*, kldx::MovableUID, int32_t, int32_t, const kldx::InstanceAttributes&,
                   Scene::LoadContext&) override {
    ADD_FAILURE() << "clipper";
  }
  // Notes which plug-in was passed and which tree node the load made for it, then adds the entry
  // to the context itself. The list in the context therefore grows by one for each call.
  void loadMultiMatte(kldx::RendererPlugin* channel, kldx::MovableUID node, Scene::LoadContext& context) override {
    mattes.emplace_back(channel->getPluginName(), node);
    context.multiMattes.push_back({nullptr, channel});
  }
  // Plug-in names with their nodes, in the order of the calls.
  std::vector<std::pair<std::string, kldx::MovableUID>> mattes;
};

TEST_F(SceneParse, MultimatteChannelsGetTreeNodesUnderTheirGroupInOpenLoads) {
  // Two plug-ins with different names but the same display name, so their nodes can't be told
  // apart by name and must still be separate.
  const char* twoMattes = R"(
    {"type": "RenderChannelMultiMatte", "name": "mm1", "params": {"name": "Matte"}},
    {"type": "RenderChannelMultiMatte", "name": "mm2", "params": {"name": "Matte"}})";
  // `mattes` is how many channels should reach the converter, `group` whether the "Multi Mattes"
  // node should exist afterwards. The two are independent: a group may be empty, and channels may
  // be loaded without one.
  struct Case {
    const char* what;
    const char* plugins;
    int32_t mask;
    bool hierarchy;
    size_t mattes;
    bool group;
  };
  // An open makes the group even with no channels to put in it. A geometry merge loads no channels
  // and makes no group. In mapped mode the channels are loaded but not grouped.
  const Case cases[] = {
      {"no channels", R"({"type": "SettingsOutput", "name": "out", "params": {}})", -1, true, 0, true},
      {"two of one name", twoMattes, -1, true, 2, true},
      {"a merge", twoMattes, Scene::LoadContext::kGeometry, true, 0, false},
      {"mapped mode", twoMattes, -1, false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeScene();
    scene->hierarchyMode = c.hierarchy;
    // These switches belong together and are set on the fresh scene before anything is in its
    // tree, as they decide how its nodes are kept and found.
    scene->treeByIndex = c.hierarchy;
    scene->tree.setIdKeyed(!c.hierarchy);
    // New for each case, so the calls of one case aren't counted in the next. The scene keeps only
    // a pointer to it, cleared at the end of the loop body.
    RecordingObjects objects;
    scene->objectConverters = &objects;
    const std::string path = writeScene("mattes.klscene", c.plugins);
    Scene::LoadContext context(c.mask);
    context.setAsset(newAsset(), "");
    KUtils::ErrorCode error;
    EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));

    const kldx::MovableUID group = scene->tree.findByFullName("Multi Mattes");
    EXPECT_EQ(group >= 0, c.group);
    // Also holds without a group: the scene's field must then have the same negative value that
    // the lookup gives for a name not found.
    EXPECT_EQ(scene->multiMatteGroupNode, group);
    ASSERT_EQ(objects.mattes.size(), c.mattes);
    EXPECT_EQ(context.multiMattes.size(), c.mattes);
    for (size_t i = 0; i < objects.mattes.size(); ++i) {
      // The channels arrive in file order: index 0 is mm1 and index 1 is mm2.
      EXPECT_EQ(objects.mattes[i].first, "mm" + std::to_string(i + 1));
      const kldx::MovableUID node = objects.mattes[i].second;
      ASSERT_NE(node, -1);
      EXPECT_EQ(std::string(scene->tree.getName(node).ptr()), "Matte");
      if (c.hierarchy) {
        EXPECT_EQ(scene->tree.getParent(node), group);
      }
    }
    if (c.mattes == 2) {
      // Sharing the name "Matte" must not make the second channel reuse the first one's node.
      EXPECT_NE(objects.mattes[0].second, objects.mattes[1].second);
    }
    if (group >= 0) {
      kldx::ObjectIdTable children;
      // The count is exact, so neither a stray child nor a missing one passes. For the case
      // without channels, it expects 0.
      scene->tree.getChildren(group, children);
      EXPECT_EQ(static_cast<size_t>(children.count()), c.mattes);
    }
    scene->objectConverters = nullptr;
  }
}

// A point and a rectangle light beside one cube node, the lights grouped
// under "lights" by their scene names.
const char* kLightsAndCube = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 1, 0]}}},
  {"type": "SettingsOutput", "name": "output", "params": {"img_width": 64, "img_height": 48}},
  {"type": "LightOmni", "name": "fill", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 0]},
    "intensity": 3, "scene_name": {"strings": ["fill", "scene/lights/fill"]}}},
  {"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2, 0, 0, 0, 0, -2, 0, 2, 0, 0, 8, 2]},
    "intensity": 20, "scene_name": {"strings": ["key", "scene/lights/key"]}}},
  {"type": "GeomStaticMesh", "name": "cube", "params": {
    "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1], [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
    "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}},
  {"type": "Node", "name": "box", "params": {"geometry": {"plugin": "cube"},
    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0]}, "scene_name": {"strings": ["box", "scene/box"]}}})";

// Loads one file under three masks to show that lights depend on the light bit alone, with or
// without the nodes beside them.
TEST_F(SceneParse, LightPluginsBecomeTheScenesOwnLightsAfterTheCamerasAndBeforeTheNodesUnderTheLightBit) {
  const std::string path = writeScene("lights.klscene", kLightsAndCube);
  struct Case {
    int32_t mask;
    int32_t lights;
    int32_t nodes;
  };
  // With all bits both kinds are loaded; with one bit, the count of the other kind has to be 0.
  for (const Case c : {Case{-1, 2, 1}, Case{Scene::LoadContext::kGeometry, 0, 1},
                       Case{Scene::LoadContext::kLights, 2, 0}}) {
    SCOPED_TRACE(c.mask);
    log.take();
    makeScene();
    // Lives for one round only. The `scene.reset()` at the end of the loop body destroys the
    // scene, and with it the light set, while this is still alive.
    kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
    scene->loadStructures = &structures;
    kldx::SceneLightSet& lights = useOwnLights(structures);
    Scene::LoadContext context(c.mask);
    context.setAsset(newAsset(), "");
    KUtils::ErrorCode error;
    EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
    for (const kldx_test::LogLine& line : log.lines()) EXPECT_LT(line.level, kldx::LogWarning) << line.text;

    EXPECT_EQ(scene->geometryStats.lights, c.lights);
    EXPECT_EQ(static_cast<int32_t>(lights.lights().size()), c.lights);
    EXPECT_EQ(scene->geometryStats.nodes, c.nodes);
    if (c.lights > 0) {
      // After the settings and cameras, before the nodes and their bounds.
      std::vector<std::string> order{"Loading SettingsOutput", "Light plugins found: 2 .", "Lights loaded."};
      // Expected only when the load has nodes. Since the list is compared in order, this also
      // shows that the lights are finished before the bounds are computed.
      if (c.nodes > 0) order.push_back("Computing scene bounding box took");
      EXPECT_EQ(linesStartingWith(log, {"Loading SettingsOutput", "Light plugins found: 2 .", "Lights loaded.",
                                        "Computing scene bounding box took"}),
                order);
      // Placed in the tree by their scene names (a merge under its root),
      // the rectangle with a body of the unit rectangle the load prepares.
      const std::string root = context.rootFullName.length() > 0 ? std::string(context.rootFullName.ptr()) + "/" : "";
      // The file's name is "scene/lights/key", but the leading "scene/" isn't part of the path in
      // the tree.
      const kldx::MovableUID keyNode = scene->tree.findByFullName((root + "lights/key").c_str());
      ASSERT_GE(keyNode, 0);
      const auto* key = dynamic_cast<kldx::LightEx*>(scene->tree.getObject(keyNode));
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(key->type->value().asInt(), kldx::LightRectangle);
      EXPECT_GE(key->instanceIndex, 0);
      // The rectangle is visible geometry and takes an instance; the point light takes none. That
      // makes 2 with the cube and 1 for the load of lights alone.
      EXPECT_EQ(structures.liveInstanceCount(), c.nodes + 1);
      // Asking for the unit rectangle again returns the one already made, so its presence in the
      // list shows that the load will have it built along with its own geometry.
      EXPECT_NE(std::find(context.geometries.begin(), context.geometries.end(), lights.createUnitLightRect()),
                context.geometries.end());
      EXPECT_GE(scene->tree.findByFullName((root + "lights/fill").c_str()), 0);

      // The list the heap binds: both lights, one record each.
      scene->lights->updateGPULights(true);
      EXPECT_EQ(scene->lights->counts().gpuLights, 2);
      EXPECT_EQ(scene->lights->buffers(0).lights.count, 2);
      // Clearing releases them and the list.
      scene->clear(Scene::kUsable);
      EXPECT_TRUE(lights.lights().empty());
      // The counts describe the last update, so the list has to be rebuilt after the clear before
      // 0 can be expected.
      scene->lights->updateGPULights(true);
      EXPECT_EQ(scene->lights->counts().gpuLights, 0);
    }
    scene.reset();
  }
}

// An IES light takes its profile from the hub's store, which reads each
// file once and keeps it while a light holds it; without a store the light
// loads without one.
TEST_F(SceneParse, IESLightsTakeTheirProfilesFromTheHubsStore) {
  // Declared outside the loop so the profile file is available to the loads of both rounds.
  const kldx_test::IESFiles files;
  const std::string profile = files.write("bulb.ies", kldx_test::iesText("0 90 0", "100 100", 2, 1));
  // Both lights name the same file. That is what lets the test tell one shared profile from two
  // separate ones.
  const std::string path = writeScene(
      "ies.klscene", R"({"type": "LightIES", "name": "bulb", "params": {"ies_file": ")" + profile + R"("}},
                       {"type": "LightIES", "name": "bulb2", "params": {"ies_file": ")" + profile + R"("}})");
  for (const bool store : {true, false}) {
    SCOPED_TRACE(store);
    kldx::IESProfileTable profiles(nullptr, nullptr);
    // Set before `makeScene` and taken back at the end of the round, because `profiles` ends with
    // the loop body while the hub lives on.
    hub.iesProfiles = store ? &profiles : nullptr;
    makeScene();
    kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
    scene->loadStructures = &structures;
    auto own = std::make_unique<kldx::SceneLightSet>(*scene, &structures);
    kldx::SceneLightSet& lights = *own;
    // The set is owned by the scene from here on, while `lights` goes on referring to it. It may
    // not be used after the `scene.reset()` below.
    scene->lights = std::move(own);
    Scene::LoadContext context(-1);
    context.setAsset(newAsset(), "");
    KUtils::ErrorCode error;
    EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
    ASSERT_EQ(lights.lights().size(), 2u);
    for (const int32_t index : lights.lights()) {
      const kldx::LightEx& light = *lights.table().lightAt(index);
      // Slot -1 means that the light holds no profile, which is the expected result without a
      // store; the light itself is still loaded.
      EXPECT_EQ(light.ies.slot() != -1, store);
      if (store) {
        EXPECT_TRUE(profiles.isLoaded(light.ies));
      }
    }
    // Two lights and one file make one used profile, not two.
    EXPECT_EQ(profiles.usedCount(), store ? 1 : 0);
    // The open load rebuilt the light groups: the two equal lights form one.
    ASSERT_EQ(lights.table().groups().groups().size(), 1u);
    EXPECT_EQ(lights.table().groups().groups()[0].size(), 2u);
    // The scene's lights give their profiles back as they go.
    scene.reset();
    // The store is still alive here, so a count above 0 would mean a light went away without
    // giving its profile back.
    EXPECT_EQ(profiles.usedCount(), 0);
    hub.iesProfiles = nullptr;
  }
}

// A profile no longer where the scene names it is found by the scene's
// resolver in the scene's "maps" folder, and the light holds that path.
TEST_F(SceneParse, AMovedIESProfileIsFoundInTheScenesMapsFolder) {
  // The JSON escapes stand for single backslashes, so the file asks for a Windows path. Only its
  // last part, bulb.ies, is found again in the folder made below.
  const std::string path = writeScene(
      "moved_ies.klscene", R"({"type": "LightIES", "name": "bulb", "params": {"ies_file": "C:\\lights\\bulb.ies"}})");
  const std::filesystem::path maps = std::filesystem::path(path).parent_path() / "maps";
  std::filesystem::create_directories(maps);
  const std::string profile = (maps / "bulb.ies").string();
  std::ofstream(profile) << kldx_test::iesText("0 90 0", "100 100", 2, 1);
  kldx::IESProfileTable profiles(nullptr, nullptr);
  hub.iesProfiles = &profiles;
  makeScene();
  kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
  scene->loadStructures = &structures;
  kldx::SceneLightSet& lights = useOwnLights(structures);
  // The resolver looks beside the scene file, so it has to know that file's path before the load
  // asks it for the profile.
  scene->pathResolver.attachScene(path.c_str(), nullptr);
  Scene::LoadContext context(-1);
  context.setAsset(newAsset(), "");
  KUtils::ErrorCode error;
  EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
  ASSERT_EQ(lights.lights().size(), 1u);
  const kldx::LightEx& light = *lights.table().lightAt(lights.lights()[0]);
  // The property must hold the path that was found and not the one written in the scene, so later
  // users of the light open the right file.
  EXPECT_EQ(std::string(light.ies_file->value().asString().ptr()), profile);
  EXPECT_TRUE(profiles.isLoaded(light.ies));
  // The scene goes before the store: its light still holds a profile, and `profiles` is a local of
  // this test.
  scene.reset();
  hub.iesProfiles = nullptr;
}

// The material step converts a load's materials when its nodes do not: a
// load of materials alone fills the load's table with the material manager's
// ids; with the geometry bit the nodes convert theirs and the table stays
// empty. A material file is not read and gives no entry.
TEST_F(SceneParse, ALoadOfMaterialsAloneConvertsEveryMaterialPluginIntoTheLoadsTable) {
  // Only "grey" is used by the node. "library" points to a material file and is used by nothing,
  // so just the step that visits every material can come across it.
  const std::string path = writeScene("materials.klscene", R"(
    {"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
    {"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
    {"type": "MtlKLmat", "name": "library", "params": {"filename": "lib.klmat", "mtlname": "red"}},
    {"type": "GeomStaticMesh", "name": "tri", "params": {"vertices": {"vectors": [[0,0,0], [1,0,0], [0,1,0]]},
      "faces": {"ints": [0, 1, 2]}}},
    {"type": "Node", "name": "n", "params": {"geometry": {"plugin": "tri"}, "material": {"plugin": "grey"}}})");
  // The adapter is built on both of these, so they are declared first and destroyed after it.
  KUtils::StringPool strings;
  kldx::ShadingGraphManager graphs;
  kldx::SceneMaterialsAdapter manager(devicePointers, strings, nullptr, &graphs);
  hub.materialManager = &manager;
  // The geometry bit is the only difference between the two masks, and it decides which step
  // converts the materials.
  for (const int32_t mask : {Scene::LoadContext::kMaterials, Scene::LoadContext::kMaterials | Scene::LoadContext::kGeometry}) {
    SCOPED_TRACE(mask);
    log.take();
    makeScene();
    kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
    scene->loadStructures = &structures;
    Scene::LoadContext context(mask);
    context.setAsset(newAsset(), "");
    KUtils::ErrorCode error;
    EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
    const bool step = !(mask & Scene::LoadContext::kGeometry);
    // The message comes from trying to convert "library". With the geometry bit only materials
    // used by nodes are converted, so it must not appear.
    EXPECT_EQ(log.contains("Failed to read KLmat material '/red' from file 'lib.klmat' (plugin 'library')\n"), step);
    if (step) {
      ASSERT_FALSE(context.materials.empty());
      // Each entry has to be an id the manager knows; a failed conversion adds none, so no
      // placeholder ids are expected.
      for (const int32_t id : context.materials) EXPECT_NE(manager.manager().getMaterial(id), nullptr) << id;
      EXPECT_EQ(structures.liveInstanceCount(), 0);
    } else {
      EXPECT_TRUE(context.materials.empty());
      EXPECT_EQ(structures.liveInstanceCount(), 1);
    }
    scene.reset();
  }
}

// Instancers follow the nodes: a node's `Instancer2` and an `Instancer` of
// the file place their copies in the top level, lights among them in the
// scene's own lights.
TEST_F(SceneParse, InstancersPlaceTheirCopiesAfterTheNodesAndTheirLightsInTheOwnLightSet) {
  // Shifts a copy by 4 along X. It is used for every instance, so one expected X value serves them
  // all.
  const std::string moved = R"({"transform": [1,0,0, 0,1,0, 0,0,1, 4,0,0]})";
  const std::string still = R"({"transform": [0,0,0, 0,0,0, 0,0,0, 0,0,0]})";
  // The list begins with a number, followed by one entry for each instance, which may name more
  // than one plug-in. Here the particles have one entry with a single cube and one with two, and
  // the parts have one entry with a lamp and a cube.
  const std::string path = writeScene("instancers.klscene", std::string(R"(
    {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 1, "scene_upDir": {"vector": [0, 1, 0]}}},
    {"type": "GeomStaticMesh", "name": "cube", "params": {
      "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1], [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
      "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}},
    {"type": "LightOmni", "name": "lamp", "params": {"intensity": 3}},
    {"type": "Instancer2", "name": "particles", "params": {"instances": {"list": [0.0,
      [1, )") + moved + "," + still + R"(, 0.0, 0.0, {"plugin": "cube"}],
      [2, )" + moved + "," + still + R"(, 0.0, 0.0, {"plugin": "cube"}, {"plugin": "cube"}]]}}},
    {"type": "Node", "name": "emitter", "params": {"geometry": {"plugin": "particles"},
      "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,10,0]}}},
    {"type": "Instancer", "name": "parts", "params": {"instances": {"list": [0.0,
      [3, )" + moved + "," + still + R"(, {"plugin": "lamp"}, {"plugin": "cube"}]]}}})");
  kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
  scene->loadStructures = &structures;
  kldx::SceneLightSet& lights = useOwnLights(structures);
  Scene::LoadContext context(Scene::LoadContext::kOpen);
  context.setAsset(newAsset(), "");
  KUtils::ErrorCode error;
  EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
  for (const kldx_test::LogLine& line : log.lines()) EXPECT_LT(line.level, kldx::LogWarning) << line.text;
  // The parse order is checked again through the log: nodes, then instancers, then the bounds,
  // which would miss the copies if they were computed earlier.
  EXPECT_EQ(linesStartingWith(log, {"Node plugins found", "Instancer plugins found: 1", "Computing scene bounding box"}),
            (std::vector<std::string>{"Node plugins found", "Instancer plugins found: 1", "Computing scene bounding box"}));

  // Three copies of the particles at the emitter, one of the parts' cube.
  EXPECT_EQ(structures.liveInstanceCount(), 4);
  EXPECT_EQ(scene->geometryStats.nodes, 4);
  // A copy is named after its instancer, then the position of its entry, then the position of the
  // plug-in within that entry, both from 0. The second particle's second cube is therefore
  // "particles/1_1".
  for (const char* name : {"particles/0_0", "particles/1_0", "particles/1_1", "parts/0_1"}) {
    SCOPED_TRACE(name);
    const kldx::MovableUID node = scene->tree.findByFullName(name);
    ASSERT_GE(node, 0);
    const kldx::TLASInstance* instance = structures.getInstance(scene->tree.getInstanceId(node));
    ASSERT_NE(instance, nullptr);
    EXPECT_FLOAT_EQ(instance->transform.offset.x, 4.0f);
    // The particles hang on the emitter at y = 10, which adds to their own shift: (4, 0, 0)
    // becomes (4, 10, 0). The parts are placed directly by the file and stay at y = 0.
    EXPECT_FLOAT_EQ(instance->transform.offset.y, std::string(name).rfind("particles", 0) == 0 ? 10.0f : 0.0f);
  }
  // The lamp is a light of its own and, placed, one more.
  EXPECT_EQ(static_cast<int32_t>(lights.lights().size()), 2);
  EXPECT_GE(scene->tree.findByFullName("parts/0_0"), 0);
}

// An opened scene's frame-buffer layers reach the post-processing options;
// a merge leaves them alone.
TEST_F(SceneParse, OpenedScenesApplyTheirFrameBufferLayersToPostProcessing) {
  // The layers are JSON stored as a string inside the scene's JSON, hence the escaped quotes. The
  // exposure sits two levels down, so it is found only if nested layers are followed.
  const std::string path = writeScene("layers.klscene", R"(
    {"type": "SettingsKFB", "name": "kfb", "params": {"kfb2_layers":
      "{\"sub-layers\": [{\"class\": \"morvo.displayCorrection\", \"sub-layers\": [{\"class\": \"morvo.cc.exposure\", \"properties\": {\"exposure\": 0.75}}]}]}"}})");
  // The options are built on the descriptions in this manager, so it is filled first and outlives
  // every `options` made in the loop.
  static kldx::PropertyDescriptionsManager manager;
  kldx::PostProcessOptionsImpl::createPostProcessOptionsPropertyDescs(manager);
  for (const int32_t mask : {Scene::LoadContext::kOpen, Scene::LoadContext::kGeometry}) {
    SCOPED_TRACE(mask);
    makeScene();
    kldx::PostProcessOptions options(manager);
    // Sets a known start, an exposure of 0, which is what the merge has to leave in place.
    options.resetToDefaults();
    Scene::LoadContext context(mask);
    context.setAsset(newAsset(), "");
    // The load writes only to the options it is given here, so the test reads the result without
    // going through the scene.
    context.postProcessing = &options;
    KUtils::ErrorCode error;
    EXPECT_FALSE(scene->sceneConversion.parseKLScene(error, context, path.c_str()));
    EXPECT_FLOAT_EQ(options.exposure->value().asFloat(), mask == Scene::LoadContext::kOpen ? 0.75f : 0.0f);
    scene.reset();
  }
}

}  // namespace

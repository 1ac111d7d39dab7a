// Loading by file kind over recording fakes of the converters, loaders and
// light set-up, with the real parse entry for scene files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kelo/recording_host.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/options/renderer_options.h"
#include "kldx/render_log.h"
#include "kldx/accel/structure_preparation_adapter.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "render_log_capture.h"
#include "scene_fixture.h"
#include "scene_load_fakes.h"
#include "test_paths.h"

namespace {

using kldx::Scene;

class SceneLoad : public kldx_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(registry);
    options = std::make_unique<kldx::RendererOptions>(registry);
    plugins->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    hub.pluginManager = plugins.get();
    makeScene();
    scene->rendererOptions = &options->properties();
    services.attach(*scene);
  }
  void TearDown() override {
    releaseAll();
    // Joins the background deletions before the plug-in types go.
    pool.terminateThreads(true);
    EXPECT_EQ(hub.pendingDeletions.load(), 0);
    plugins->unloadAllLibraries(&host);
    SceneTest::TearDown();
  }

  void setEnvironmentMode(int32_t mode) { options->properties().find("env_use_texture")->setValue(kldx::Variant(mode)); }
  int32_t environmentMode() const { return options->properties().find("env_use_texture")->value().asInt(); }

  KUtils::ErrorCode load(const char* path, int32_t mask, const Scene::LoadOptions& loadOptions = {}) {
    KUtils::ErrorCode error;
    result = {};
    scene->fileLoading.load(error, path, mask, nullptr, nullptr, loadOptions, nullptr, result);
    // Renderer scenes the load dropped log their deletion from another
    // thread; a test's log capture must outlive those lines.
    waitForDeletions();
    return error;
  }

  static int count(const kldx_test::LogCapture& log, const std::string& prefix) {
    const std::vector<std::string> lines = log.texts();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  bool called(const std::string& prefix) const {
    return std::any_of(services.calls.begin(), services.calls.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }

  // A structure pointer the fakes only compare.
  kldx::BLASWrapper* tag(int& t) { return reinterpret_cast<kldx::BLASWrapper*>(&t); }

  KUtils::KeloRecordingHost host;
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins{KUtils::newDefaultPluginManager(),
                                                                  [](PluginManager* m) { KUtils::deletePluginManager(m); }};
  std::unique_ptr<kldx::RendererOptions> options;
  kldx_test::FakeLoadServices services;
  Scene::LoadResult result;
  int rectTag = 0, sphereTag = 0, meshTag = 0;
};

TEST_F(SceneLoad, NothingLoadedFreshGivesTheEmptySceneSetUp) {
  struct Case {
    bool addSun;
    int32_t environment;
    const char* sunCall;  // null: no sun
  };
  const Case cases[] = {{false, 2, nullptr}, {true, 2, "addDefaultSun enabled 1"}, {true, 0, "addDefaultSun enabled 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.addSun) + " " + std::to_string(c.environment));
    services.calls.clear();
    services.unitRect = tag(rectTag);
    services.unitSphere = tag(sphereTag);
    setEnvironmentMode(c.environment);
    Scene::LoadOptions loadOptions;
    loadOptions.addDefaultSun = c.addSun;
    kldx_test::LogCapture log;
    ASSERT_FALSE(load(nullptr, -1, loadOptions));
    EXPECT_EQ(count(log, "Scene cleared in"), 1);
    EXPECT_EQ(count(log, "Loading scene took"), 0);
    // The group of multimattes and the camera made for the scene.
    EXPECT_GE(scene->multiMatteGroupNode, 0);
    EXPECT_EQ(scene->tree.findByFullName("Multi Mattes"), scene->multiMatteGroupNode);
    const kldx::MovableUID camera = scene->tree.findByFullName("Original Camera");
    ASSERT_GE(camera, 0);
    EXPECT_EQ(scene->activeCameraId, camera);
    auto* object = dynamic_cast<kldx::CameraEx*>(scene->tree.getObject(camera));
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->name.ptr(), "Original Camera");
    const auto sun = std::find_if(services.calls.begin(), services.calls.end(),
                                  [](const std::string& call) { return call.rfind("addDefaultSun", 0) == 0; });
    if (c.sunCall) {
      ASSERT_NE(sun, services.calls.end());
      EXPECT_EQ(sun->rfind(c.sunCall, 0), 0u) << *sun;
    } else {
      EXPECT_EQ(sun, services.calls.end());
    }
    // The unit light meshes are prepared with the batch.
    ASSERT_NE(services.topLevel, nullptr);
    ASSERT_FALSE(services.topLevel->built.empty());
    EXPECT_EQ(services.topLevel->built.back(), (std::vector<kldx::BLASWrapper*>{tag(rectTag), tag(sphereTag)}));
  }
  // The main top level is made once and survives the clears.
  EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "createTopLevel Main TLAS"), 0);
  ASSERT_NE(scene->mainTLAS, nullptr);
}

TEST_F(SceneLoad, ImportsKeepTheOneOriginalCamera) {
  ASSERT_FALSE(load(nullptr, -1));
  const kldx::MovableUID original = scene->activeCameraId;
  ASSERT_GE(original, 0);
  EXPECT_EQ(scene->originalCameraId, original);
  const int32_t nodes = scene->tree.nodeCount();
  ASSERT_FALSE(load("model.fbx", 2));
  ASSERT_FALSE(load("model.fbx", 1));
  EXPECT_EQ(scene->tree.nodeCount(), nodes);
  EXPECT_EQ(scene->activeCameraId, original);
}

TEST_F(SceneLoad, TheSourceKindPicksTheBranch) {
  ASSERT_FALSE(load(nullptr, -1));
  struct Case {
    const char* path;
    int32_t mask;
    const char* firstCall;
  };
  const Case cases[] = {
      {"/scenes/X.KLMESH", 2, "loadKLMesh /scenes/X.KLMESH mode 1 noLoop 1 host 1"},
      {"cache.Abc", 2, "loadKLMesh cache.Abc"},
      {"/scenes/x.klmesh", 1, "importAssetFile /scenes/x.klmesh mask 1"},
      {"model.fbx", 14, "importAssetFile model.fbx mask 14"},
      {"no_extension", 2, "importAssetFile no_extension mask 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    services.calls.clear();
    kldx_test::LogCapture log;
    ASSERT_FALSE(load(c.path, c.mask));
    ASSERT_FALSE(services.calls.empty());
    EXPECT_EQ(services.calls[0].rfind(c.firstCall, 0), 0u) << services.calls[0];
    EXPECT_EQ(count(log, "Scene cleared in"), 0);
    EXPECT_EQ(count(log, "Loading scene took"), 1);
  }
}

TEST_F(SceneLoad, SceneFilesGoToTheParser) {
  ASSERT_FALSE(load(nullptr, -1));
  // USD files go to the renderer core's USD support. This test does not
  // start it, but the support is the process's: once another test of the
  // executable started it, a USD scene is made and its parse fails; before,
  // no scene is made for them.
  struct ParsedFile {
    const char* path;
    bool usd;
  };
  const ParsedFile files[] = {
      {"/missing/a.usdc", true}, {"/missing/b.KLSCENE", false}, {"/missing/c.usda", true}, {"/missing/d.usd", true},
      {"/missing/e.usdz", true}};
  for (const auto& [path, usd] : files) {
    SCOPED_TRACE(path);
    services.calls.clear();
    kldx_test::LogCapture log;
    const KUtils::ErrorCode error = load(path, 2);
    // The reader read nothing and said so; no importer or mesh loader ran.
    EXPECT_TRUE(error);
    const int parsed = count(log, "Parser error at"), unmade = count(log, "Failed to create renderer scene for");
    EXPECT_EQ(parsed + unmade, 1);
    if (!usd) {
      EXPECT_EQ(parsed, 1);
    }
    EXPECT_FALSE(called("importAssetFile"));
    EXPECT_FALSE(called("loadKLMesh"));
    EXPECT_EQ(count(log, "Loading scene took"), 1);
  }
}

TEST_F(SceneLoad, OnePathGivesOneRecordAndAFailedLoadRemovesItsOwn) {
  ASSERT_FALSE(load(nullptr, -1));
  ASSERT_FALSE(load("a.fbx", 2));
  const int32_t first = result.assetId;
  ASSERT_FALSE(load("a.fbx", 2));
  EXPECT_EQ(result.assetId, first);
  EXPECT_EQ(scene->loadedAssets.size(), 1u);
  EXPECT_EQ(scene->loadedAssets.at("a.fbx")->assetType, 2);

  services.conversionFails = true;
  services.topLevel->built.clear();
  kldx_test::LogCapture log;
  const KUtils::ErrorCode error = load("b.fbx", 2);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.head()->where, "importAssetFile");
  EXPECT_EQ(error.head()->code, 7);
  EXPECT_EQ(scene->loadedAssets.count("b.fbx"), 0u);
  EXPECT_EQ(scene->loadedAssetsById.size(), 1u);
  EXPECT_EQ(count(log, "Loading scene took"), 1);
  // No finalisation follows a failure.
  EXPECT_TRUE(services.topLevel->built.empty());
  // What the failed import converted may still resolve through its
  // record's resolver.
  ASSERT_NE(services.conversionResolver, nullptr);
  ASSERT_FALSE(scene->retiredResolvers.empty());
  ASSERT_EQ(scene->retiredResolvers.back().get(), services.conversionResolver);
  EXPECT_EQ(services.conversionResolver->sceneFolder(), "");
  EXPECT_EQ(services.conversionResolver->resolve("b.png").length(), 0);
}

// Lights' and decals' parameter materials outlive the asset they came
// from and resolve their image sequences through its resolver every frame.
TEST_F(SceneLoad, AReleasedAssetsResolverOutlivesItsRecord) {
  kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
  scene->loadStructures = &structures;
  ASSERT_FALSE(load(nullptr, -1));
  ASSERT_FALSE(load("/scenes/shot/model.fbx", 2));
  const kldx::AdvancedPathResolver* resolver = services.conversionResolver;
  ASSERT_NE(resolver, nullptr);
  EXPECT_EQ(resolver, scene->loadedAssets.at("/scenes/shot/model.fbx")->pathResolver);

  scene->removal.releaseUnusedAssets({"/scenes/shot/model.fbx"});
  EXPECT_EQ(scene->loadedAssets.count("/scenes/shot/model.fbx"), 0u);
  ASSERT_FALSE(scene->retiredResolvers.empty());
  EXPECT_EQ(scene->retiredResolvers.back().get(), resolver);
  EXPECT_EQ(resolver->sceneFolder(), "/scenes/shot");
  EXPECT_EQ(resolver->resolve("sequence.0001.png").length(), 0);

  // A cleared scene converts again from nothing.
  ASSERT_FALSE(load(nullptr, -1));
  EXPECT_TRUE(scene->retiredResolvers.empty());
  scene->loadStructures = nullptr;
}

TEST_F(SceneLoad, AFreshMeshCacheIsPlacedAndLitBySky) {
  services.mesh = tag(meshTag);
  setEnvironmentMode(0);
  Scene::LoadOptions loadOptions;
  loadOptions.addDefaultSun = false;
  ASSERT_FALSE(load("C:\\caches\\Rock.klmesh", -1, loadOptions));
  EXPECT_TRUE(called("addDefaultSun enabled 1"));
  EXPECT_EQ(environmentMode(), 2);
  EXPECT_TRUE(called("nameGeometry 1 Rock"));
  EXPECT_TRUE(called("addInstance 1 code " + std::to_string(kldx::packMaterialId(5))));
  ASSERT_GE(result.rootNode, 0);
  EXPECT_STREQ(scene->tree.getName(result.rootNode).ptr(), "Rock");
  EXPECT_EQ(scene->tree.getInstanceId(result.rootNode), 3);
  // The mesh is prepared with the unit light meshes.
  ASSERT_FALSE(services.topLevel->built.empty());
  EXPECT_NE(std::find(services.topLevel->built.back().begin(), services.topLevel->built.back().end(), tag(meshTag)),
            services.topLevel->built.back().end());
}

TEST_F(SceneLoad, TheMeshLoadersErrorComesBackUnchanged) {
  services.meshError = true;
  const KUtils::ErrorCode error = load("broken.klmesh", -1);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.head()->message, "Cannot read mesh");
  EXPECT_EQ(error.head()->code, 5);
  ASSERT_NE(services.topLevel, nullptr);
  EXPECT_TRUE(services.topLevel->built.empty());
}

// A mesh loader running out of memory in the middle of the load: the load
// fails with the memory message, the scene is left empty and usable, and
// the next load goes on as usual.
TEST_F(SceneLoad, AnAllocationFailureFailsTheLoadWithTheMemoryMessage) {
  services.mesh = tag(meshTag);
  services.meshOutOfMemory = true;
  KUtils::ErrorCode error;
  ASSERT_NO_THROW(error = load("huge.klmesh", -1));
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.head()->message, "Not enough memory to load 'huge.klmesh'");
  EXPECT_EQ(result.rootNode, -1);
  EXPECT_EQ(scene->sceneState, Scene::kUsable);
  EXPECT_EQ(scene->tree.nodeCount(), 0);
  EXPECT_TRUE(scene->loadedAssets.empty());
  services.meshOutOfMemory = false;
  EXPECT_FALSE(load("small.klmesh", -1));
  EXPECT_GE(result.rootNode, 0);
}

TEST_F(SceneLoad, TheDefaultSunAloneIsEnabledUnderTheSky) {
  struct Case {
    int32_t environment;
    bool otherLight;
    bool enabled;
  };
  for (const Case c : {Case{2, false, true}, Case{0, false, false}, Case{2, true, false}}) {
    SCOPED_TRACE(std::to_string(c.environment) + " " + std::to_string(c.otherLight));
    ASSERT_FALSE(load(nullptr, -1));
    services.sceneLights = {{"Pellorn Default Sun", false}};
    if (c.otherLight) services.sceneLights.push_back({"Lamp", false});
    setEnvironmentMode(c.environment);
    ASSERT_FALSE(load("model.obj", 8));
    EXPECT_EQ(services.sceneLights[0].enabled, c.enabled);
  }
}

TEST_F(SceneLoad, AFreshInterchangeFileAddsTheSunAsAsked) {
  services.convertedYUp = true;
  Scene::LoadOptions loadOptions;
  loadOptions.addDefaultSun = true;
  ASSERT_FALSE(load("model.obj", -1, loadOptions));
  EXPECT_TRUE(called("addDefaultSun enabled 1 yUp 1"));
  EXPECT_TRUE(scene->upDirectionFlag);
  services.calls.clear();
  // An import never adds it.
  ASSERT_FALSE(load("other.obj", 2, loadOptions));
  EXPECT_FALSE(called("addDefaultSun"));
}

TEST_F(SceneLoad, ALiveLinkSceneIsConvertedFromTheLink) {
  services.session = 2;
  services.convertedRoot = 4;
  services.sceneLights = {{"Key", true}, {"Fill", true}};
  kldx_test::LogCapture log;
  Scene::LoadOptions loadOptions;
  loadOptions.sourceKind = 3;
  ASSERT_FALSE(load(nullptr, -1, loadOptions));
  EXPECT_EQ(count(log, "Loading scene took"), 1);
  EXPECT_TRUE(called("createPlugins '' mask -1"));
  EXPECT_TRUE(called("markChangesApplied"));
  EXPECT_TRUE(called("reportLight 0"));
  EXPECT_TRUE(called("reportLight 1"));
  EXPECT_EQ(result.rootNode, 4);
  ASSERT_NE(scene->liveLinkAsset, nullptr);
  EXPECT_STREQ(scene->liveLinkAsset->path.ptr(), "<live link>");
  EXPECT_FALSE(scene->liveLinkAsset->ownsPlugins);
  EXPECT_EQ(scene->loadedAssets.at("<live link>"), scene->liveLinkAsset);
  EXPECT_TRUE(scene->treeByIndex);
  EXPECT_FALSE(scene->treeById);
  EXPECT_TRUE(scene->hierarchyMode);
  EXPECT_TRUE(scene->liveLinkScene);
}

TEST_F(SceneLoad, EachLoadPointsTheResolversAtItsFile) {
  ASSERT_FALSE(load(nullptr, -1));
  ASSERT_FALSE(load("/scenes/shot/model.fbx", 2));
  EXPECT_EQ(scene->pathResolver.sceneFolder(), "/scenes/shot");
  const std::shared_ptr<Scene::LoadedAsset> asset = scene->loadedAssets.at("/scenes/shot/model.fbx");
  // A file's record resolves with a resolver of its own.
  ASSERT_NE(asset->ownResolver, nullptr);
  EXPECT_EQ(asset->pathResolver, asset->ownResolver.get());
  EXPECT_EQ(asset->pathResolver->sceneFolder(), "/scenes/shot");
  EXPECT_EQ(asset->pathResolver->searchFolders().front(), "/scenes/shot/assets");
  // A mesh cache is read outside any scene file; the record keeps its own.
  ASSERT_FALSE(load("/caches/rock.klmesh", 2));
  EXPECT_EQ(scene->pathResolver.sceneFolder(), "");
  EXPECT_EQ(asset->pathResolver->sceneFolder(), "/scenes/shot");
}

// A live link 2 manager whose host has one file to send.
class FakeLiveLink2 final : public kldx::ILiveLink2Manager {
 public:
  bool sendNodeTransform(const std::string&, const float (&)[12]) override { return false; }
  bool isSceneActive() const override { return active; }
  void startListening() override {}
  void stopListening() override {}
  bool getJobFlag(int) const override { return false; }
  void getCompanionConfigPath(std::string& path) const override { path.clear(); }
  bool requestAsset(std::string& path) override {
    ++requests;
    if (path != "H:/host/wood.png") return false;
    path = delivered;
    return true;
  }
  KUtils::TransferAssetsCallback* assetSupplier() override { return &supplier; }

  bool active = false;
  std::string delivered;
  int requests = 0;
  // The program's asset cache asks through this manager and logs to the
  // program's log.
  kldx::LiveLink2AssetManager supplier{this, nullptr, &kldx::globalLogSink, ""};
};

TEST_F(SceneLoad, AnActiveLiveLinkTwoSessionSuppliesWhatTheSceneMisses) {
  // The host's file as it arrives in the local asset cache.
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("pellorn_host_wood_" + std::to_string(::getpid()) + ".png");
  std::ofstream(copy) << "x";
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active);
    FakeLiveLink2 link;
    link.active = active;
    link.delivered = copy.string();
    scene->liveLink2 = &link;
    Scene::LoadOptions loadOptions;
    loadOptions.sourceKind = 2;
    ASSERT_FALSE(load(nullptr, -1, loadOptions));
    ASSERT_NE(scene->liveLinkAsset, nullptr);
    kldx_test::LogCapture log;
    for (const kldx::AdvancedPathResolver* resolver : {&scene->pathResolver, scene->liveLinkAsset->pathResolver}) {
      bool found = false;
      const KUtils::CharString path = resolver->resolve("H:/host/wood.png", &found);
      EXPECT_EQ(found, active);
      EXPECT_EQ(std::string(path.ptr()), active ? copy.string() : "H:/host/wood.png");
    }
    bool found = true;
    scene->pathResolver.resolve("H:/host/none.png", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(link.requests, active ? 3 : 0);
    // Each request to the host and its outcome are logged.
    EXPECT_EQ(count(log, "Transferring asset: H:/host/wood.png"), active ? 2 : 0);
    EXPECT_EQ(count(log, "Asset " + copy.string() + " received"), active ? 2 : 0);
    EXPECT_EQ(count(log, "Asset H:/host/none.png not found by the host"), active ? 1 : 0);
    scene->liveLink2 = nullptr;
  }
  std::filesystem::remove(copy);
}

TEST_F(SceneLoad, ClearingForgetsTheLoadsRecordsAndTree) {
  services.sceneLights.clear();
  Scene::LoadOptions loadOptions;
  loadOptions.sourceKind = 2;
  ASSERT_FALSE(load(nullptr, -1, loadOptions));
  EXPECT_TRUE(scene->treeById);
  // A live link 1 host's nodes are mapped, not placed in groups.
  EXPECT_FALSE(scene->hierarchyMode);
  scene->animationStart = 10.0;
  scene->animationEnd = 20.0;
  scene->clear(Scene::kUsable);
  EXPECT_EQ(scene->animationStart, 0.0);
  EXPECT_EQ(scene->animationEnd, 0.0);
  EXPECT_EQ(scene->liveLinkAsset, nullptr);
  EXPECT_TRUE(scene->loadedAssets.empty());
  EXPECT_TRUE(scene->treeByIndex);
  EXPECT_FALSE(scene->treeById);
  EXPECT_FALSE(scene->liveLinkScene);
  EXPECT_TRUE(scene->hierarchyMode);
  EXPECT_EQ(scene->multiMatteGroupNode, -1);
  EXPECT_EQ(scene->tree.nodeCount(), 0);
  // The next record starts from id 0 again.
  ASSERT_FALSE(load(nullptr, -1));
  ASSERT_FALSE(load("a.fbx", 2));
  EXPECT_EQ(result.assetId, 0);
}

TEST_F(SceneLoad, TheSampleSceneLoadsThroughTheParseEntryAndIsPrepared) {
  kldx::StructurePreparationAdapter preparation;
  hub.structures = &preparation;
  kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
  scene->loadStructures = &structures;
  kldx_test::LogCapture log;
  ASSERT_FALSE(load(SAMPLE_SCENE, -1));
  EXPECT_EQ(count(log, "Loading scene took"), 1);
  ASSERT_NE(scene->sceneAsset, nullptr);
  EXPECT_STREQ(scene->sceneAsset->path.ptr(), SAMPLE_SCENE);
  EXPECT_EQ(scene->sceneAsset->assetType, 1);
  EXPECT_EQ(result.assetId, scene->sceneAsset->assetId);
  // The sample scene is Y up.
  EXPECT_TRUE(scene->upDirectionFlag);
  EXPECT_STREQ(scene->statistics.fileName.ptr(), SAMPLE_SCENE);
  EXPECT_FALSE(called("importAssetFile"));
  EXPECT_GE(scene->tree.getInstanceId(scene->tree.findByFullName("objects/boxes/box1")), 0);

  // The scene's own camera is the original one: load makes no other.
  ASSERT_GE(scene->originalCameraId, 0);
  EXPECT_EQ(scene->activeCameraId, scene->originalCameraId);
  int originals = 0;
  for (kldx::MovableUID id = 0; id < scene->tree.nodeCount(); ++id) {
    const auto* camera = dynamic_cast<const kldx::CameraEx*>(scene->tree.getObject(id));
    originals += camera && std::string(camera->name.ptr()) == "Original Camera";
  }
  EXPECT_EQ(originals, 1);

  // Every structure the file brought was copied to the device before the
  // build.
  ASSERT_FALSE(services.topLevel->built.empty());
  const std::vector<kldx::BLASWrapper*>& prepared = services.topLevel->built.back();
  ASSERT_FALSE(prepared.empty());
  for (kldx::BLASWrapper* geometry : prepared) {
    EXPECT_TRUE(geometry->deviceData(0).merged[kldx::MergedVertices]) << geometry->name().ptr();
  }
  EXPECT_EQ(count(log, "Copying geometry data to GPU took"), 1);
  scene->loadStructures = nullptr;
}

// The parsed scene a load drops is handed over for deletion before the load
// prepares its geometry, but deleted only once the geometry copy has been
// scheduled: the log's lines after the hand-over and after the copy show
// the count of pending deletions at those points.
TEST_F(SceneLoad, TheDroppedParsedSceneIsDeletedOnceTheGeometryCopyIsScheduled) {
  kldx::StructurePreparationAdapter preparation;
  hub.structures = &preparation;
  kldx::TLASWrapper structures(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
  scene->loadStructures = &structures;
  struct Watch {
    std::atomic<int32_t>& pending;
    std::atomic<int32_t> beforeCopy{-1};
    std::atomic<bool> deletedAfterCopy{false};

    static void deliver(void* self, const char* text, int, int) {
      auto& watch = *static_cast<Watch*>(self);
      const std::string line(text);
      if (line.rfind("Loading scene took", 0) == 0) {
        // Time enough for a deletion that did not wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        watch.beforeCopy = watch.pending.load();
      } else if (line.rfind("Copying geometry data to GPU took", 0) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (watch.pending.load() != 0 && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        watch.deletedAfterCopy = watch.pending.load() == 0;
      }
    }
  } watch{hub.pendingDeletions};
  const kldx::LogSink previous = kldx::globalLogSink;
  kldx::globalLogSink = {&Watch::deliver, &watch};
  const KUtils::ErrorCode error = load(SAMPLE_SCENE, -1);
  kldx::globalLogSink = previous;
  ASSERT_FALSE(error);
  EXPECT_EQ(watch.beforeCopy.load(), 1);
  EXPECT_TRUE(watch.deletedAfterCopy.load());
  scene->loadStructures = nullptr;
}

// Without a content-making role the scene makes its own main top level,
// which the node step places the file's instances in and which outlives
// later fresh loads.
TEST_F(SceneLoad, WithoutAContentMakerTheSceneMakesItsOwnTopLevel) {
  kldx::StructurePreparationAdapter preparation;
  hub.structures = &preparation;
  scene->contentMaking = nullptr;
  ASSERT_FALSE(load(nullptr, -1));
  ASSERT_TRUE(scene->mainTLAS);
  auto* own = dynamic_cast<kldx::TLASWrapper*>(scene->mainTLAS.get());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(scene->loadStructures, own);
  EXPECT_EQ(own->liveInstanceCount(), 0);

  ASSERT_FALSE(load(SAMPLE_SCENE, -1));
  EXPECT_EQ(scene->mainTLAS.get(), own);
  EXPECT_EQ(scene->loadStructures, own);
  const int32_t box = scene->tree.getInstanceId(scene->tree.findByFullName("objects/boxes/box1"));
  ASSERT_GE(box, 0);
  EXPECT_GT(own->liveInstanceCount(), box);
  EXPECT_FALSE(called("createTopLevel"));
  scene.reset();
}

}  // namespace

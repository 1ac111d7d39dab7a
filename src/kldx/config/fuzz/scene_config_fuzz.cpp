// Fuzz target of the scene configuration reader: the bytes are parsed and
// every load section is applied, in the load driver's order, to a small
// world; the world is then saved, and that text must parse again.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_world_fakes.h"
#include "kldx/post/post_process_options.h"
#include "kldx/post/renderer_options.h"
#include "props/app_props.h"
#include "props/kldx_property_desc.h"
#include "props/scene_props.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

kldx::PropertyDescriptionsManager& declaredOptions() {
  static kldx::PropertyDescriptionsManager manager;
  static const bool declared = [] {
    kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(manager);
    kldx::PostProcessOptionsImpl::createPostProcessOptionsPropertyDescs(manager);
    return true;
  }();
  (void)declared;
  return manager;
}

struct FuzzRelinks final : kldx::SceneGraphRelinking {
  void relinkCreatedObjects(std::span<const int32_t>) override {}
};

struct FuzzCameraGroups final : kldx::CameraGroupListing {
  std::vector<kldx::CameraGroupEntry> entries;
  void setGroupEntries(const std::vector<kldx::CameraGroupEntry>& given) override { entries = given; }
};

// The world every input is applied to: two saved cameras, a sun created in
// the program and one of the scene, the scene's and the sun's animations.
struct FuzzWorld {
  kldx::config_test::FakeConfigWorld world;
  kldx::RendererOptions& renderer;
  kldx::PostProcessOptions& post;
  SceneProps scene;
  AppProps app;
  kldx::AnimationEditorState editor;
  std::vector<kldx::SavedCameraRecord> cameras;
  FuzzCameraGroups groups;
  kldx::Timeline timeline;
  std::vector<kldx::SceneImportRecord> imports;
  std::vector<kldx::ModifiedTransform> transforms;
  std::vector<kldx::ModifiedPivot> pivots;
  std::vector<kldx::ModifiedVisibility> visibility;
  std::vector<kldx::DeletedObjectRecord> deleted;
  kldx::Graph graph;
  FuzzRelinks relinks;

  // The option lists are made once per process (as costly as the rest of a
  // run many times over) and reset for every world.
  FuzzWorld(kldx::RendererOptions& rendererOptions, kldx::PostProcessOptions& postOptions)
      : renderer(rendererOptions), post(postOptions) {
    renderer.resetToDefaults();
    post.resetToDefaults();
    world.addCamera("Front");
    world.addCamera("Side");
    world.objectNames = {{3, "Scene/Sky/Sun"}, {7, "Evening sun"}};
    world.newObjects = {7};
    for (const auto& [track, kind] : {std::pair{kldx::Timeline::SceneTrack, kldx::TimelineItem::Kind::Scene},
                                     std::pair{kldx::Timeline::SunTrack, kldx::TimelineItem::Kind::Sun}}) {
      auto item = std::make_shared<kldx::TimelineItem>();
      item->kind = kind;
      timeline.tracks[track].items.push_back(item);
    }
  }

  void load(kldx::ConfigLoad& loader) {
    KUtils::CharString root;
    bool loop = false;
    loader.loadRoot(root, loop);
    loader.loadImports(imports);
    loader.loadSceneGraph(graph, relinks, {}, world);
    loader.loadTransforms(transforms, pivots, world);
    loader.loadVisibility(visibility, world);
    loader.loadDeleted(deleted, world);
    KUtils::Transform transform{};
    float roll = 0.0f;
    loader.loadCamera(scene, transform, roll);
    loader.loadOptions(renderer.properties(), post.properties(), false);
    loader.loadAdditionalOptions(scene, app, editor);
    loader.loadCameras(cameras, scene);
    loader.loadCameraGroups(groups);
    loader.loadAnimation(timeline, world, world);
    loader.loadRenderTasks(world, world);
    KUtils::CharString state("DEFAULT");
    loader.mapLegacyStateName(state);
  }

  KUtils::CharString save(const KUtils::CharString& root, const KUtils::Transform& transform) {
    auto saver = kldx::createConfigSaver();
    saver->saveRoot(root, true);
    saver->addImports(imports, world);
    saver->addSceneGraph(graph, world);
    saver->addTransforms(transforms, pivots, world);
    saver->addVisibility(visibility, world);
    saver->addDeleted(deleted, world);
    saver->saveCamera(scene, transform, 0.0f, false, {});
    saver->saveOptions(scene, app, renderer.properties(), post.properties(), editor);
    saver->saveCameras(cameras);
    saver->saveCameraGroups(groups.entries);
    saver->saveAnimation(timeline, 640, 480, world);
    saver->saveRenderTasks(world);
    return saver->saveToString();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto loader = kldx::createConfigLoader();
  if (loader->parse(text.c_str())) {
    // A failed parse leaves an empty document, which applies nothing.
    check(loader->version() == 0);
  }
  static kldx::RendererOptions renderer{declaredOptions()};
  static kldx::PostProcessOptions post{declaredOptions()};
  FuzzWorld world(renderer, post);
  world.load(*loader);

  // What was applied saves to a text that parses again; a number that does
  // not fit a JSON text (a loaded infinity) gives no text at all.
  const KUtils::CharString saved = world.save("scene.klscene", KUtils::Transform{KUtils::Matrix::identity(), {}});
  if (saved.length() > 0) {
    auto again = kldx::createConfigLoader();
    check(!again->parse(saved.ptr()));
    FuzzWorld other(renderer, post);
    other.load(*again);
  }
  return 0;
}

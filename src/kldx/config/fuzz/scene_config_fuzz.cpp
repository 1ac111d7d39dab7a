// Fuzz target of the scene configuration reader: the bytes are parsed and
// every load section is applied, in the load driver's order, to a small
// world; the world is then saved, and that text must parse again.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_scene_state_model.h"
#include "kldx/config/tests/config_world_fakes.h"
#include "kldx/options/post_process_options.h"
#include "kldx/options/renderer_options.h"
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

// Makes the objects of a load with ids from 100 on, without properties.
struct FuzzObjectCreation final : kldx::SceneObjectCreation {
  kldx::config_test::FakeConfigWorld& world;
  int32_t nextId = 100;

  explicit FuzzObjectCreation(kldx::config_test::FakeConfigWorld& objects) : world(objects) {}
  std::optional<int32_t> createObject(int32_t kind, const KUtils::CharString& name) override {
    if (kind == 0) return std::nullopt;
    return addEmptyObject(name);
  }
  int32_t addEmptyObject(const KUtils::CharString& name) override {
    world.objectNames[nextId] = name.ptr();
    world.newObjects.insert(nextId);
    return nextId++;
  }
  void setObjectMaterial(int32_t, kldx::Material&) override {}
  kldx::PropertyList* createdObjectProperties(int32_t) override { return nullptr; }
  void propertiesLoaded(int32_t) override {}
};

// Objects of the world as the writer sees them: none holds properties.
struct FuzzPlainObjects final : kldx::ScenePropertyObjects {
  std::vector<int32_t> objectHierarchy() const override { return {}; }
  int32_t objectKind(int32_t) const override { return NoObject; }
  bool isClone(int32_t) const override { return false; }
  kldx::PropertyList* objectProperties(int32_t) const override { return nullptr; }
};

// A scene without lights; the stored values name options only.
struct FuzzNoLights final : kldx::SceneLightAccess, kldx::SubStatePropertyOwners {
  std::vector<int32_t> collectLights() const override { return {}; }
  kldx::PropertyList* lightProperties(int32_t) const override { return nullptr; }
  std::optional<int32_t> owningLight(const kldx::Property&) const override { return std::nullopt; }
  bool isSunLight(int32_t) const override { return false; }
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
  kldx::config_test::FakeMaterialCatalog materials;
  FuzzObjectCreation creation{world};
  std::vector<int32_t> created;
  std::vector<kldx::MaterialAssignmentRecord> assignments;
  FuzzPlainObjects noProperties;
  FuzzNoLights noLights;
  kldx::config_test::FakeSceneStateModel sceneStates;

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
    materials.assetPaths = {{20, "/imports/a.klscene"}};
    materials.add(0, materials.mainScene, "Floor", "floor");
    materials.add(4, 20, "Brick");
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
    // The replayed imports: the first of each file is the asset loaded.
    for (kldx::SceneImportRecord& record : imports) record.sourceSceneId = 20;
    loader.loadMaterialNames(materials.mainScene, imports, materials);
    loader.loadNewObjects(created, creation, materials);
    loader.loadSceneGraph(graph, relinks, created, world);
    loader.loadTransforms(transforms, pivots, world);
    loader.loadVisibility(visibility, world);
    loader.loadDeleted(deleted, world);
    loader.loadMaterials(assignments, materials, world);
    loader.loadSceneStates(post.properties(), renderer.properties(), sceneStates, noLights, world, materials);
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
    const std::vector<const kldx::Material*> baseMaterials(128, materials.handle(0));
    saver->addNewObjects(graph, baseMaterials, noProperties, world, materials);
    saver->addSceneGraph(graph, world);
    saver->addTransforms(transforms, pivots, world);
    saver->addVisibility(visibility, world);
    // The materials of the changed assignments and of the states' tables.
    std::vector<const kldx::Material*> materialSet;
    const auto addMaterialsOf = [&](const std::vector<kldx::MaterialAssignmentRecord>& table) {
      for (const kldx::MaterialAssignmentRecord& record : table) {
        for (const kldx::Material* material : {record.direct, record.assigned}) {
          if (material) materialSet.push_back(material);
        }
      }
    };
    addMaterialsOf(assignments);
    for (const auto& entry : sceneStates.data.materials) {
      if (entry.second) addMaterialsOf(*entry.second);
    }
    saver->addMaterials(materialSet, assignments, materials, world);
    saver->addDeleted(deleted, world);
    saver->saveCamera(scene, transform, 0.0f, false, {});
    saver->saveOptions(scene, app, renderer.properties(), post.properties(), editor);
    saver->saveCameras(cameras);
    saver->saveCameraGroups(groups.entries);
    saver->saveAnimation(timeline, 640, 480, world);
    saver->saveSceneStates(sceneStates.data, noLights, materials, world);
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

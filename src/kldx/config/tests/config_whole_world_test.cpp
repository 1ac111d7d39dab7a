/*
 * Puts one edited hall scene through the configuration sections together and checks that nothing
 * is lost between saving and loading. WholeWorld is both the application's records and the
 * interfaces through which saver and loader reach objects, lights, the graph and camera groups.
 * The tests call edit and save on one world, then load the text into a fresh one, whose object,
 * material and asset numbers may differ. The calls inside load follow a fixed order, since later
 * sections look up cameras, materials and objects that earlier ones put in place.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_property_objects.h"
#include "kldx/config/tests/config_scene_state_model.h"
#include "kldx/config/tests/config_world_fakes.h"
#include "kldx/lights/light_properties.h"
#include "kldx/lights/tests/light_test_host.h"
#include "kldx/options/option_values.h"

namespace kldx::config_test {
namespace {

// A hall scene: a lamp (2), a chair (3), a poster decal (4) and a sun (5);
// a vase (6) that the user deletes. Objects made in the program take ids from
// `nextId` on. Materials: the floor of the main scene (asset 1) and a brick
// of the imported car (asset `importAsset`).
struct WholeWorld final : TestPropertyObjects, SceneObjectCreation, SceneLightAccess, SceneGraphRelinking,
                          CameraGroupListing, SubStatePropertyOwners {
  FakeConfigWorld world;
  // Mutable because isClone is const but has to build a connection iterator over the graph.
  mutable Graph graph;
  kldx_test::LightHost host;
  std::map<int32_t, std::unique_ptr<LightPropertyOwner>> lights;
  FakeMaterialCatalog catalog;
  Material* floor = nullptr;
  Material* brick = nullptr;
  // Asset id of the imported car. Like nextId it comes from the constructor, so that two worlds
  // can number the same things differently.
  int32_t importAsset;
  int32_t nextId;
  // Indexed by object id without a range check, so ids have to stay below 200; the tests start new
  // objects at 7 and at 100.
  std::vector<const Material*> baseMaterials = std::vector<const Material*>(200, nullptr);

  // The application's records.
  std::vector<SceneImportRecord> imports;
  // Filled by loadNewObjects and read by loadSceneGraph; edit leaves it empty.
  std::vector<int32_t> created;
  std::vector<ModifiedTransform> transforms;
  std::vector<ModifiedPivot> pivots;
  std::vector<ModifiedVisibility> visibility;
  std::vector<DeletedObjectRecord> deleted;
  std::vector<MaterialAssignmentRecord> assignments;
  std::vector<SavedCameraRecord> cameras;
  std::vector<CameraGroupEntry> groups;
  Timeline timeline;
  FakeSceneStateModel sceneStates;
  kldx::testing::TestObject postOptions{scene, 60};
  kldx::testing::TestObject rendererOptions{scene, 61};

  // With (7, 20, 2) new objects start at 7, the car is asset 20, the floor has index 2 and the
  // brick 5. With (100, 50, 10) they become 100, 50, 10 and 13.
  WholeWorld(int32_t firstNewId, int32_t importAssetId, int32_t floorIndex)
      : importAsset(importAssetId), nextId(firstNewId) {
    world.objectNames = {{2, "Hall/Lamp"}, {3, "Hall/Chair"}, {4, "Hall/Poster"}, {5, "Sky/Sun"}, {6, "Hall/Vase"}};
    things[4] = std::make_unique<kldx::testing::TestObject>(scene, 4, ObjectKind::kDecal);
    for (const int32_t id : {2, 5}) {
      auto light = std::make_unique<LightPropertyOwner>(kldx_test::lightScene(), id, host);
      if (id == 5) light->type->setValue(intValue(LightSun));
      // Comes after the sun's type is set, so that the setup itself does not count as a change and
      // only what edit marks is left as modified.
      light->properties()->clearModifiedFlags();
      lights[id] = std::move(light);
    }
    catalog.assetPaths = {{importAsset, "/assets/car.klscene"}};
    floor = catalog.add(floorIndex, catalog.mainScene, "Floor");
    // The sun's animation is the application's; a load keeps it on its track.
    auto sun = std::make_shared<TimelineItem>();
    sun->kind = TimelineItem::Kind::Sun;
    sun->duration = 5.0;
    // edit reaches for item 0 of this track to attach its sun keys, so the item has to exist
    // before edit runs.
    timeline.tracks[Timeline::SunTrack].items = {sun};
    brick = catalog.add(floorIndex + 3, importAsset, "Brick");
  }

  // What the user did before saving.
  void edit() {
    // Both imports use the same file and asset, and only the second is moved, so the two records
    // can be told apart only by their transform.
    imports.resize(2);
    for (SceneImportRecord& record : imports) {
      record.fileName = "/assets/car.klscene";
      record.sourceSceneId = importAsset;
    }
    imports[1].transform = {KUtils::Matrix::identity(), {4.0f, 0.0f, 0.0f}};
    const std::optional<int32_t> sticker = createObject(ObjectKind::kDecal, "Sticker");
    // In a world that starts at 7 the sticker gets 7 and the copy 8. The copy does not go through
    // createObject, so it has no entry in things.
    const int32_t copy = nextId++;
    addMadeObject(copy, "Sticker 2");
    // This link from the copy's "src" slot is what makes isClone true for the copy.
    graph.connect({Graph::kMovable, copy, "src"}, {Graph::kMovable, *sticker, nullptr}, Graph::kFlagProgram);
    graph.connect({Graph::kMovable, 3, "children"}, {Graph::kMovable, *sticker, "parent"}, Graph::kFlagProgram);
    Property& size = *things.at(*sticker)->size;
    size.setValue(floatValue(0.5f));
    // The flag is set by hand, so that the value counts as a change whether or not setValue marks
    // it.
    size.setFlags(size.flags() | Property::Modified);
    Property& poster = *things.at(4)->size;
    poster.setValue(floatValue(2.0f));
    poster.setFlags(poster.flags() | Property::Modified);
    baseMaterials[static_cast<size_t>(*sticker)] = floor;

    // The sticker stands before the chair, and a load has to keep that order: the fresh world
    // expects ids 100 and 3.
    transforms = {{*sticker, {KUtils::Matrix::identity(), {1.0f, 2.0f, 3.0f}}},
                  {3, {KUtils::Matrix::identity(), {0.1f, 0.0f, 0.0f}}}};
    pivots = {{3, {0.5f, 0.25f, 0.0f}}};
    visibility = {{copy, false}};
    deleted = {{6, "Hall/Vase"}};
    // The vase keeps its name in objectNames, but findByFullName skips it from here on.
    world.deletedObjects = {6};
    assignments = {{3, brick, brick}, {*sticker, nullptr, floor}};
    for (const auto& [id, value] : {std::pair{2, 2.5f}, std::pair{5, 200.0f}}) {
      Property* property = id == 2 ? lights.at(id)->intensity : lights.at(id)->azimuth;
      property->setValueFromUI(floatValue(value));
      property->setFlags(property->flags() | Property::Modified);
    }

    for (const char* name : {"Front", "Side"}) {
      SavedCameraRecord camera;
      camera.name = name;
      camera.keyframes.push_back({});
      camera.groupIndex = 0;
      cameras.push_back(camera);
    }
    // Both cameras have group index 0, which is this entry.
    groups = {{"Views", true, 0, 0, 0, 2}};
    const auto front = world.addCamera("Front");
    timeline.fps = 25.0;
    auto shot = std::make_shared<TimelineItem>();
    shot->kind = TimelineItem::Kind::Camera;
    shot->duration = 3.0;
    // The item holds the camera weakly; the world's camera map is what keeps it alive after edit
    // returns.
    shot->camera = front;
    timeline.tracks[Timeline::CameraTrack].items = {shot};
    // The leading 5 is the object id of the sun.
    timeline.tracks[Timeline::SunTrack].items.at(0)->sunKeys = {
        SunKey{5, {2024, 6, 21, 6, 0, 0}, {2024, 6, 21, 21, 30, 15}}};
    // One state: the lamp brighter, the sticker elsewhere, the brick on it.
    SceneStatesContent& states = sceneStates.data;
    // Gives each category the one name, so that the state entry below refers to nothing undefined.
    for (auto& names : states.names) names = {kOriginal};
    // The state's values differ from those outside it: the lamp has 7 here against 2.5, and the
    // sticker has the brick here against the floor. A value that landed in the wrong place would
    // be noticed.
    setSubStateValue(states.lights[kOriginal], *lights.at(2)->intensity, floatValue(7.0f));
    states.transforms[kOriginal] = {{*sticker, {KUtils::Matrix::identity(), {0.0f, 9.0f, 0.0f}}}};
    // Indexing creates an empty table under the name, here and for the material options, post and
    // environment below.
    states.visibility[kOriginal];
    states.pivots[kOriginal];
    states.materials[kOriginal] = std::make_shared<std::vector<MaterialAssignmentRecord>>(
        std::vector<MaterialAssignmentRecord>{{*sticker, nullptr, brick}});
    states.materialOptions[kOriginal];
    states.post[kOriginal];
    states.environment[kOriginal];
    states.states = {{kOriginal, kOriginal, kOriginal, kOriginal, kOriginal, kOriginal}};
    states.current = states.states[0];
    // One task carries a scene state name and the other none, so both forms are written. "Night"
    // is not among this scene's states, and the load still logs nothing.
    for (const bool withStates : {true, false}) {
      auto task = std::make_shared<QueuedRenderTask>();
      task->camera = front;
      task->settings = std::make_shared<RenderTaskSettings>();
      task->settings->outputFile = "/renders/hall.png";
      task->name = withStates ? "Night" : "Plain";
      if (withStates) task->taskSceneState = task->dialogSceneState = "Night";
      world.queue.push_back(task);
    }
  }

  std::string save() {
    // Holds both materials that the assignments, the sticker's base material and the state's table
    // refer to.
    std::vector<const Material*> materialSet = {brick, floor};
    auto saver = createConfigSaver();
    saver->saveRoot("/scenes/hall.klscene", false);
    saver->saveCameras(cameras);
    saver->saveCameraGroups(groups);
    saver->addImports(imports, world);
    saver->addNewObjects(graph, baseMaterials, *this, world, catalog);
    saver->addSceneGraph(graph, world);
    saver->addTransforms(transforms, pivots, world);
    saver->addVisibility(visibility, world);
    saver->addLightChanges(*this, world);
    saver->addObjectChanges(*this, world);
    saver->addMaterials(materialSet, assignments, catalog, world);
    saver->addDeleted(deleted, world);
    saver->saveAnimation(timeline, 1280, 720, world);
    saver->saveSceneStates(sceneStates.data, *this, catalog, world);
    saver->saveRenderTasks(world);
    return saver->saveToString().ptr();
  }

  // The load driver's order: imports (replayed at once), cameras and
  // animation, material names, new objects, the graph, the other changes,
  // camera groups and render tasks.
  void load(const std::string& text) {
    auto loader = parsed(text);
    loader->loadImports(imports);
    // Takes the place of replaying the imports. The id has to be this world's own, because the
    // brick is registered in the catalog under importAsset and is looked up by source and name.
    for (SceneImportRecord& record : imports) record.sourceSceneId = importAsset;
    SceneProps props;
    loader->loadCameras(cameras, props);
    // Timeline items and render tasks find their cameras by name in the world, so the cameras are
    // registered there before either is loaded.
    for (const SavedCameraRecord& camera : cameras) *world.addCamera(camera.name.ptr()) = camera;
    loader->loadAnimation(timeline, world, world);
    loader->loadMaterialNames(catalog.mainScene, imports, catalog);
    loader->loadNewObjects(created, *this, catalog);
    loader->loadSceneGraph(graph, *this, created, world);
    loader->loadTransforms(transforms, pivots, world);
    loader->loadVisibility(visibility, world);
    loader->loadDeleted(deleted, world);
    // Marked only after loadDeleted has run, since a deleted object can no longer be found by its
    // full name.
    for (const DeletedObjectRecord& record : deleted) world.deletedObjects.insert(record.objectId);
    loader->loadMaterials(assignments, catalog, world);
    loader->loadLights(*this, world);
    loader->loadObjectChanges(*this, world);
    loader->loadSceneStates(*postOptions.properties(), *rendererOptions.properties(), sceneStates, *this, world,
                            catalog);
    loader->loadCameraGroups(*this);
    loader->loadRenderTasks(world, world);
  }

  // A made object is known in three places: its name, the set of new ids, and a graph link to the
  // new-objects node. edit, createObject and addEmptyObject all go through here to keep them in
  // step.
  void addMadeObject(int32_t id, const char* name) {
    world.objectNames[id] = name;
    world.newObjects.insert(id);
    graph.connect({Graph::kMovable, id, nullptr}, {Graph::kNewObjects, 0, nullptr}, Graph::kFlagProgram);
  }

  // A fixed list that serves both numberings, 7 and 8 or 100 and 101, so in either world two of
  // the ids name no object. A world with another first id needs its ids added here.
  std::vector<int32_t> objectHierarchy() const override { return {2, 3, 4, 5, 100, 101, 7, 8}; }
  // A clone's source slot leads to the object it copies.
  bool isClone(int32_t objectId) const override {
    Graph::ConnectionIterator sources(graph, {Graph::kMovable, objectId, "src"}, Graph::kOut, false);
    return sources.count() > 0;
  }

  std::optional<int32_t> createObject(int32_t kind, const KUtils::CharString& name) override {
    const int32_t id = nextId++;
    addMadeObject(id, name.ptr());
    things[id] = std::make_unique<kldx::testing::TestObject>(scene, id, kind);
    return id;
  }
  // Names the object and links it in the graph, but makes no entry in things, so it has no
  // properties of its own there.
  int32_t addEmptyObject(const KUtils::CharString& name) override {
    addMadeObject(nextId, name.ptr());
    return nextId++;
  }
  void setObjectMaterial(int32_t objectId, Material& material) override {
    baseMaterials[static_cast<size_t>(objectId)] = &material;
  }
  // Valid for objects made by createObject, which puts them into things before their properties
  // are asked for.
  PropertyList* createdObjectProperties(int32_t objectId) override { return objectProperties(objectId); }
  void propertiesLoaded(int32_t) override {}

  // Has to list the same ids as the keys of lights.
  std::vector<int32_t> collectLights() const override { return {2, 5}; }
  PropertyList* lightProperties(int32_t objectId) const override {
    const auto found = lights.find(objectId);
    return found != lights.end() ? found->second->properties() : nullptr;
  }
  std::optional<int32_t> owningLight(const Property& property) const override {
    return lightOwning(lights, property);
  }
  bool isSunLight(int32_t objectId) const override { return objectId == 5; }
  void relinkCreatedObjects(std::span<const int32_t>) override {}
  void setGroupEntries(const std::vector<CameraGroupEntry>& entries) override { groups = entries; }
};

// The edited hall's file, loaded into `fresh`, which logs nothing.
std::string loadEditedHall(WholeWorld& fresh) {
  // The source world is destroyed on return, so fresh must not hold anything that belongs to it.
  WholeWorld source(7, 20, 2);
  source.edit();
  const std::string text = source.save();
  // Starts after the save, so the check for an empty log covers the load alone.
  CapturedLog log;
  fresh.load(text);
  EXPECT_TRUE(log.lines().empty());
  return text;
}

TEST(SceneConfigWholeWorld, ASavedWorldLoadsIntoAFreshOneAndSavesTheSameBytes) {
  // The same scene loaded again gives the objects made in the program the
  // same ids, so the file comes back byte for byte.
  WholeWorld same(7, 20, 2);
  const std::string text = loadEditedHall(same);
  // Everything written here comes from records that the load filled, so a section that was read
  // incompletely changes the text.
  EXPECT_EQ(same.save(), text);
}

TEST(SceneConfigWholeWorld, EverySectionComesBackWithTheIdsOfTheFreshWorld) {
  // The fresh world numbers its objects, materials and assets otherwise.
  WholeWorld fresh(100, 50, 10);
  loadEditedHall(fresh);
  // Ids 7 and 8 of the saved world have become 100 and 101 here, and the checks below expect each
  // reference to follow.
  EXPECT_EQ(fresh.created, (std::vector<int32_t>{100, 101}));
  ASSERT_EQ(fresh.imports.size(), 2u);
  EXPECT_EQ(fresh.imports[1].transform.offset, (KUtils::Vector{4.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(fresh.isClone(101));
  EXPECT_TRUE(fresh.graph.hasConnection({Graph::kMovable, 3, "children"}, {Graph::kMovable, 100, "parent"},
                                        Graph::kFlagProgram));
  ASSERT_EQ(fresh.transforms.size(), 2u);
  EXPECT_EQ(fresh.transforms[0].objectId, 100);
  EXPECT_EQ(fresh.transforms[0].transform.offset, (KUtils::Vector{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(fresh.transforms[1].objectId, 3);
  ASSERT_EQ(fresh.pivots.size(), 1u);
  EXPECT_EQ(fresh.pivots[0].objectId, 3);
  ASSERT_EQ(fresh.visibility.size(), 1u);
  EXPECT_EQ(fresh.visibility[0].objectId, 101);
  EXPECT_FALSE(fresh.visibility[0].visible);
  ASSERT_EQ(fresh.deleted.size(), 1u);
  EXPECT_EQ(fresh.deleted[0].objectId, 6);
  // edit gave the chair {3, brick, brick}; the middle pointer comes back null, so the file does
  // not carry it.
  EXPECT_EQ(fresh.assignments,
            (std::vector<MaterialAssignmentRecord>{{3, nullptr, fresh.brick}, {100, nullptr, fresh.floor}}));
  EXPECT_EQ(fresh.baseMaterials[100], fresh.floor);
  EXPECT_EQ(fresh.things.at(100)->size->value().asFloat(), 0.5f);
  EXPECT_EQ(fresh.things.at(4)->size->value().asFloat(), 2.0f);
  // Still the 2.5 from the light changes: the 7 stored in the scene state stays in the model's
  // table.
  EXPECT_EQ(fresh.lights.at(2)->intensity->value().asFloat(), 2.5f);
  EXPECT_EQ(fresh.lights.at(5)->azimuth->value().asFloat(), 200.0f);
  ASSERT_EQ(fresh.cameras.size(), 2u);
  EXPECT_EQ(fresh.groups.size(), 1u);
  ASSERT_EQ(fresh.timeline.tracks[Timeline::SunTrack].items.size(), 1u);
  EXPECT_EQ(fresh.timeline.tracks[Timeline::SunTrack].items[0]->sunKeys.at(0).objectId, 5);
  EXPECT_EQ(fresh.timeline.tracks[Timeline::CameraTrack].items.at(0)->camera.lock()->name, "Front");
  const SceneStatesContent& states = fresh.sceneStates.data;
  EXPECT_EQ(states.transforms.at(kOriginal).count(100), 1u);
  EXPECT_EQ(*states.materials.at(kOriginal), (std::vector<MaterialAssignmentRecord>{{100, nullptr, fresh.brick}}));
  ASSERT_EQ(states.lights.at(kOriginal).size(), 1u);
  // Compares addresses, so the value must be tied to this world's lamp and not just to a property
  // of the same name.
  EXPECT_EQ(states.lights.at(kOriginal)[0].property, fresh.lights.at(2)->intensity);
  EXPECT_EQ(states.current.name, kOriginal);
  ASSERT_EQ(fresh.world.queue.size(), 2u);
  // The task saved without a scene state must not pick up the name of the one before it.
  EXPECT_TRUE(fresh.world.queue[1]->taskSceneState.isEmpty());
}

}  // namespace
}  // namespace kldx::config_test

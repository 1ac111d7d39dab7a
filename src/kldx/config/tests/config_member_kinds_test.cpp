/*
 * Replaces one member or element of a full config document at a time with a small JSON value and
 * checks that the damage stays local. MemberKindsWorld plays both sides: a filled one is saved to
 * get the document, and a fresh one is loaded from the changed text. The paths of the document are
 * collected as strings, in the same notation that the loader's warnings use, so that a warning can
 * be compared with the place that was changed. checkMemberKindsUnder runs all this for the
 * sections a test names, then looks at the sections left untouched.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_property_objects.h"
#include "kldx/config/tests/config_scene_state_model.h"
#include "kldx/config/tests/config_world_fakes.h"
#include "kldx/options/option_values.h"
#include "props/scene_props.h"

namespace kldx::config_test {
namespace {

// loadSceneGraph needs an object to relink through; nothing here checks relinking, so the call is
// left without effect.
struct MemberKindsRelinks final : SceneGraphRelinking {
  void relinkCreatedObjects(std::span<const int32_t>) override {}
};

// A document with a saved camera, a timeline on all three tracks, a render
// task, scene changes, an object made in the program (7, a decal with its
// base material) and material assignments. A load makes objects from id 100.
struct MemberKindsWorld final : TestPropertyObjects, SceneObjectCreation, SceneLightAccess, SubStatePropertyOwners {
  FakeConfigWorld world;
  FakeMaterialCatalog catalog;
  // Has to stay below catalog: members are initialised in the order they are declared, and these
  // initialisers call catalog.add.
  Material* floor = catalog.add(2, catalog.mainScene, "Floor");
  Material* brick = catalog.add(4, catalog.mainScene, "Brick", "brick");
  // Indexed by object id, so eight entries just reach id 7, the object made in the program.
  std::vector<const Material*> baseMaterials = std::vector<const Material*>(8, nullptr);
  std::vector<MaterialAssignmentRecord> assignments;
  std::vector<int32_t> created;
  int32_t nextId = 100;
  FakeSceneStateModel sceneStates;
  kldx::testing::TestObject postOptions{scene, 60};
  kldx::testing::TestObject rendererOptions{scene, 61};
  Timeline timeline;
  std::vector<SavedCameraRecord> cameras;
  std::vector<SceneImportRecord> imports;
  std::vector<ModifiedTransform> transforms;
  std::vector<ModifiedPivot> pivots;
  std::vector<ModifiedVisibility> visibility;
  std::vector<DeletedObjectRecord> deleted;
  Graph graph;
  MemberKindsRelinks relinks;

  // Sets up what a load needs to find already in place as well: a loaded world is never filled, so
  // the camera Front and the objects that the file names must exist from here on.
  MemberKindsWorld() {
    world.addCamera("Front");
    world.objectNames = {{3, "Scene/Sky/Sun"}, {7, "Evening sun"}};
    world.newObjects = {7};
    // The scene and sun tracks own one item each from the start. fill() writes its keys into
    // items[0] of the sun track and relies on this.
    for (const size_t track : {Timeline::SceneTrack, Timeline::SunTrack}) {
      auto own = std::make_shared<TimelineItem>();
      own->kind = track == Timeline::SceneTrack ? TimelineItem::Kind::Scene : TimelineItem::Kind::Sun;
      timeline.tracks[track].items.push_back(own);
    }
  }

  // Gives the sections some content, so that there are members to replace. Many records come in
  // pairs, one for scene object 3 and one for the made object 7, because the two are found again
  // in different ways after a load.
  void fill() {
    timeline.fps = 25.0;
    auto shot = std::make_shared<TimelineItem>();
    shot->kind = TimelineItem::Kind::Camera;
    shot->camera = world.cameras["Front"];
    auto transition = std::make_shared<TimelineItem>();
    transition->kind = TimelineItem::Kind::Transition;
    transition->camera = shot->camera;
    // The same shot stands at both ends of the transition, which makes three items; the check
    // after a load counts them.
    timeline.tracks[Timeline::CameraTrack].items = {shot, transition, shot};
    timeline.tracks[Timeline::SunTrack].items[0]->sunKeys = {SunKey{7, {2024, 6, 21, 6, 0, 0}, {2024, 6, 21, 7, 0, 0}},
                                                             SunKey{3, {2024, 1, 1, 0, 0, 0}, {2024, 1, 2, 0, 0, 0}}};
    auto task = std::make_shared<QueuedRenderTask>();
    task->settings = std::make_shared<RenderTaskSettings>();
    task->camera = world.cameras["Front"];
    task->name = "Front";
    task->taskSceneState = "Night";
    task->settings->outputFile = "/renders/a.png";
    task->settings->customFrames = "1-3";
    world.queue = {task};
    SavedCameraRecord camera;
    camera.name = "Front";
    camera.keyframes = {CameraKeyframe{}, CameraKeyframe{}};
    cameras = {camera};
    imports = {SceneImportRecord{}};
    imports[0].fileName = "/assets/car.klscene";
    imports[0].rootNode = 3;
    transforms = {{7, {}}, {3, {}}};
    pivots = {{3, {1.0f, 2.0f, 3.0f}}};
    visibility = {{7, false}};
    deleted = {{7, "Gone"}};
    // Of the two connections this one is what the scene graph section brings back. The next one
    // marks 7 as made in the program, which is how addNewObjects finds it.
    graph.connect({Graph::kMovable, 3, "children"}, {Graph::kMovable, 7, "parent"}, Graph::kFlagProgram);
    graph.connect({Graph::kMovable, 7, nullptr}, {Graph::kNewObjects, 0, nullptr}, Graph::kFlagProgram);
    things[7] = std::make_unique<kldx::testing::TestObject>(scene, 7, ObjectKind::kDecal);
    things[7]->size->setValue(floatValue(4.0f));
    // Without the Modified flag the value would not be written, as just edited properties go into
    // the file.
    things[7]->size->setFlags(things[7]->size->flags() | Property::Modified);
    // The base material is saved with the object as a material id, so loading it depends on the
    // material names as well.
    baseMaterials[7] = brick;
    assignments = {{3, nullptr, floor}, {7, floor, brick}};
    SceneStatesContent& states = sceneStates.data;
    // Each kind of sub-state gets the one name kOriginal, which the scene state below then refers
    // to for its parts.
    for (auto& names : states.names) names = {kOriginal};
    setSubStateValue(states.post[kOriginal], *postOptions.size, floatValue(2.0f));
    setSubStateValue(states.environment[kOriginal], *rendererOptions.size, floatValue(3.0f));
    // operator[] is called for its effect alone: it adds an empty entry, so that the name has
    // content behind it. The same goes for materialOptions.
    states.lights[kOriginal];
    states.transforms[kOriginal] = {{7, {}}};
    states.visibility[kOriginal] = {{3, false}};
    states.pivots[kOriginal] = {{3, {1.0f, 0.0f, 0.0f}}};
    states.materials[kOriginal] = std::make_shared<std::vector<MaterialAssignmentRecord>>(
        std::vector<MaterialAssignmentRecord>{{3, nullptr, floor}});
    states.materialOptions[kOriginal];
    states.states = {{kOriginal, kOriginal, kOriginal, kOriginal, kOriginal, kOriginal}};
    states.current = states.states[0];
  }

  // No lights: stored values name options only.
  std::vector<int32_t> collectLights() const override { return {}; }
  // Answers that no object is a light, in keeping with the empty list above.
  PropertyList* lightProperties(int32_t) const override { return nullptr; }
  std::optional<int32_t> owningLight(const Property&) const override { return std::nullopt; }
  bool isSunLight(int32_t) const override { return false; }

  std::vector<int32_t> objectHierarchy() const override { return {}; }
  std::optional<int32_t> createObject(int32_t kind, const KUtils::CharString&) override {
    // The name is ignored here. The id runs from 100, clear of the ids 3, 7, 60 and 61 used in
    // this world, so a check can tell a made object from one that was there before.
    things[nextId] = std::make_unique<kldx::testing::TestObject>(scene, nextId, kind);
    return nextId++;
  }
  // Uses up an id but adds nothing to things, so such an object has no properties.
  int32_t addEmptyObject(const KUtils::CharString&) override { return nextId++; }
  void setObjectMaterial(int32_t, Material&) override {}
  PropertyList* createdObjectProperties(int32_t objectId) override { return objectProperties(objectId); }
  void propertiesLoaded(int32_t) override {}

  KUtils::CharString saved() {
    auto saver = createConfigSaver();
    saver->saveRoot("/scenes/a.klscene", true);
    saver->addImports(imports, world);
    saver->addNewObjects(graph, baseMaterials, *this, world, catalog);
    saver->addSceneGraph(graph, world);
    saver->addTransforms(transforms, pivots, world);
    saver->addVisibility(visibility, world);
    const std::vector<const Material*> materialSet = {floor, brick};
    saver->addMaterials(materialSet, assignments, catalog, world);
    saver->addDeleted(deleted, world);
    saver->saveCameras(cameras);
    saver->saveAnimation(timeline, 640, 480, world);
    saver->saveSceneStates(sceneStates.data, *this, catalog, world);
    saver->saveRenderTasks(world);
    return saver->saveToString();
  }

  void load(const std::string& text) {
    auto loader = parsed(text);
    KUtils::CharString root;
    bool loop = false;
    loader->loadRoot(root, loop);
    // Made once: the view camera's settings are only read here.
    static const SceneProps viewCamera;
    loader->loadCameras(cameras, viewCamera);
    loader->loadAnimation(timeline, world, world);
    loader->loadRenderTasks(world, world);
    // The order matters from here on. The material names need the imports for their scene indexes,
    // the new objects need the names for their base materials, and the graph, transforms and
    // assignments need the new objects, since their records use file ids: 7 in the file is 100
    // after the load.
    loader->loadImports(imports);
    loader->loadMaterialNames(catalog.mainScene, imports, catalog);
    loader->loadNewObjects(created, *this, catalog);
    // The made object keeps its file id, so the later records find it.
    for (const int32_t id : created) world.newObjects.insert(id);
    loader->loadSceneGraph(graph, relinks, created, world);
    loader->loadTransforms(transforms, pivots, world);
    loader->loadVisibility(visibility, world);
    loader->loadDeleted(deleted, world);
    loader->loadMaterials(assignments, catalog, world);
    loader->loadSceneStates(*postOptions.properties(), *rendererOptions.properties(), sceneStates, *this, world,
                            catalog);
  }
};

// Every path to a member or element below the top level, parents first.
void collectMemberPaths(const rapidjson::Value& value, const std::string& path, std::vector<std::string>& out) {
  // A container is listed before its contents, so it is replaced as a whole and also from within.
  // For {"a":[{"b":1}]} this gives a, a[0] and a[0].b; scalars end the descent.
  if (value.IsObject()) {
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
      // Names at the top level get no leading dot, so that a path reads as it does in a warning.
      const std::string child = path.empty() ? member->name.GetString() : path + "." + member->name.GetString();
      out.push_back(child);
      collectMemberPaths(member->value, child, out);
    }
  } else if (value.IsArray()) {
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
      const std::string child = path + "[" + std::to_string(i) + "]";
      out.push_back(child);
      collectMemberPaths(value[i], child, out);
    }
  }
}

// The value at a path that collectMemberPaths gave.
rapidjson::Value& valueAtMemberPath(rapidjson::Value& root, const std::string& path) {
  // Walks the path one step at a time. For changes.transforms[1].object it takes changes, then
  // transforms up to the bracket, then element 1, then object. An empty path gives the root. Names
  // must hold neither a dot nor a bracket, since these end a name.
  rapidjson::Value* value = &root;
  size_t at = 0;
  while (at < path.size()) {
    if (path[at] == '[') {
      const size_t close = path.find(']', at);
      value = &(*value)[static_cast<rapidjson::SizeType>(std::stoul(path.substr(at + 1, close - at - 1)))];
      at = close + 1;
    } else {
      if (path[at] == '.') ++at;
      const size_t end = path.find_first_of(".[", at);
      const std::string name = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // RapidJSON asserts that the member exists, so the path must come from a document of the
      // same shape.
      value = &(*value)[name.c_str()];
      at = end == std::string::npos ? path.size() : end;
    }
  }
  return *value;
}

bool memberPathStartsWith(const std::string& path, const std::string& prefix) {
  // Compares plain text, not path steps: "animation_" covers all top-level members that begin so,
  // and "changes" covers everything below it. A path shorter than the prefix does not match.
  return path.compare(0, prefix.size(), prefix) == 0;
}

// The warning names the path or a member that holds it (a short array).
bool warningNamesMemberPath(const std::string& line, std::string path) {
  for (;;) {
    // The spaces on both sides keep a[1] from matching a[10] or a[1].b.
    if (line.find(" " + path + " ") != std::string::npos) return true;
    // Goes up one level per round: changes.transforms[0].object becomes changes.transforms[0],
    // then changes.transforms, then changes, and then there is nothing left to cut. Stopping at 0
    // keeps the path from becoming empty.
    const size_t cut = path.find_last_of(".[");
    if (cut == std::string::npos || cut == 0) return false;
    path.resize(cut);
  }
}

// Each member and element of the document under one of `sections` replaced
// by each JSON kind: it loads (under the sanitizers) with every warning naming
// the changed path or an object the change made unknown, and the sections it
// does not touch still apply.
void checkMemberKindsUnder(const std::vector<std::string>& sections, size_t fewestPaths = 50) {
  MemberKindsWorld source;
  source.fill();
  rapidjson::Document rich;
  rich.Parse(source.saved().ptr());
  ASSERT_FALSE(rich.HasParseError());
  std::vector<std::string> paths;
  collectMemberPaths(rich, "", paths);
  std::erase_if(paths, [&](const std::string& path) {
    return std::none_of(sections.begin(), sections.end(),
                        [&](const std::string& section) { return memberPathStartsWith(path, section); });
  });
  // Guards against a section name that matches nothing or a document that lost its content, either
  // of which would let the loops below pass without testing much.
  ASSERT_GE(paths.size(), fewestPaths);
  // One value for each JSON kind, with a whole and a broken number apart and both containers
  // empty. Fifty paths already make 350 loads.
  const char* const replacements[] = {"null", "true", "1", "1.5", "\"x\"", "[]", "{}"};
  for (const std::string& path : paths) {
    for (const char* replacement : replacements) {
      rapidjson::Document changed;
      // Starts from the unchanged document each time, so that a load sees a single change.
      changed.CopyFrom(rich, changed.GetAllocator());
      rapidjson::Document value;
      value.Parse(replacement);
      // A deep copy with the allocator of changed, because a value must not point into the memory
      // of another document.
      valueAtMemberPath(changed, path).CopyFrom(value, changed.GetAllocator());
      KUtils::CharString text;
      // Written out as text again, so that the load passes through the parser as it does for a
      // real file.
      ASSERT_TRUE(jsonValueToString(text, changed));
      const std::string context = path + " = " + replacement;

      // A new world for each load and not filled: what the checks below find there beyond the
      // constructor's setup was brought in by this load.
      MemberKindsWorld loaded;
      CapturedLog log;
      loaded.load(text.ptr());
      for (const std::string& line : log.lines()) {
        const bool namesPath = warningNamesMemberPath(line, path);
        // The graph reader reports its own errors, also for a node whose
        // made object is lost.
        const bool graphError =
            (memberPathStartsWith(path, "scene_graph") || memberPathStartsWith(path, "new_objects")) &&
            line.find("Graph load") != std::string::npos;
        // An object or material made unknown is reported by name.
        const bool knownOutcome = line.find("render task No. 0") != std::string::npos ||
                                  line.find("Could not find object") != std::string::npos ||
                                  (memberPathStartsWith(path, "new_objects") &&
                                   line.find("File load:") != std::string::npos) ||
                                  (memberPathStartsWith(path, "changes.material_names") &&
                                   line.find("Could not find") != std::string::npos) ||
                                  (memberPathStartsWith(path, "scene_states") &&
                                   line.find("is not defined") != std::string::npos) ||
                                  graphError;
        // The context gives the path and the value, which is enough to repeat a failing case by
        // hand.
        EXPECT_TRUE(namesPath || knownOutcome) << context << ": " << line;
      }
      if (!memberPathStartsWith(path, "render_settings")) {
        // The task refers to the camera Front of the world, not to the saved cameras, so it must
        // survive a change in the cameras section.
        EXPECT_EQ(loaded.world.queue.size(), 1u) << context;
      }
      if (!memberPathStartsWith(path, "animation_")) {
        EXPECT_EQ(loaded.timeline.fps, 25.0) << context;
        EXPECT_EQ(loaded.timeline.tracks[Timeline::CameraTrack].items.size(), 3u) << context;
      }
      // When the made object's own record is changed it may not be created. The records for 7 in
      // the changes and the graph then have no target, so their checks are skipped too.
      const bool madeObjectChanged = memberPathStartsWith(path, "new_objects");
      if (!memberPathStartsWith(path, "changes") && !madeObjectChanged) {
        EXPECT_EQ(loaded.transforms.size(), 2u) << context;
        EXPECT_EQ(loaded.deleted.size(), 1u) << context;
        // The file's object 7 has become 100, and its direct and assigned materials are those of
        // the loaded world's own catalog.
        EXPECT_EQ(loaded.assignments,
                  (std::vector<MaterialAssignmentRecord>{{3, nullptr, loaded.floor}, {100, loaded.floor, loaded.brick}}))
            << context;
      }
      if (!madeObjectChanged) {
        // Also holds when a material name is changed: the object may lose its base material, but
        // it is still made with its properties.
        EXPECT_EQ(loaded.created, std::vector<int32_t>{100}) << context;
        EXPECT_EQ(loaded.things.at(100)->size->value().asFloat(), 4.0f) << context;
      }
      if (!memberPathStartsWith(path, "scene_graph") && !madeObjectChanged) {
        // createObject adds no connection in this world, so the count is the one loaded link
        // between 3 and the made object.
        EXPECT_EQ(loaded.graph.connectionCount(), 1) << context;
      }
      if (!memberPathStartsWith(path, "scene_states")) {
        EXPECT_EQ(loaded.sceneStates.data.states.size(), 1u) << context;
        EXPECT_EQ(loaded.sceneStates.data.current.name, kOriginal) << context;
        // The visibility names scene object 3, so the check stands even when the made object is
        // lost.
        EXPECT_EQ(loaded.sceneStates.data.visibility.at(kOriginal), (std::map<int32_t, bool>{{3, false}})) << context;
      }
      if (!memberPathStartsWith(path, "cameras")) {
        EXPECT_EQ(loaded.cameras.size(), 1u) << context;
      }
    }
  }
}

TEST(SceneConfigMemberKinds, TheRootAndSavedCamerasMayHoldAnyKind) { checkMemberKindsUnder({"root_", "cameras"}); }

TEST(SceneConfigMemberKinds, TheTimelineAndRenderTasksMayHoldAnyKind) {
  checkMemberKindsUnder({"animation_", "render_settings"});
}

TEST(SceneConfigMemberKinds, TheSceneChangesAndGraphMayHoldAnyKind) {
  checkMemberKindsUnder({"changes", "scene_graph"});
}

TEST(SceneConfigMemberKinds, TheSceneStatesMayHoldAnyKind) { checkMemberKindsUnder({"scene_states"}); }

// The section has a single object, hence the lower bound: the array, its element, the name, id,
// type, mtl_index and properties, and the size within them make eight paths.
TEST(SceneConfigMemberKinds, TheObjectsMadeInTheProgramMayHoldAnyKind) { checkMemberKindsUnder({"new_objects"}, 8); }

}  // namespace
}  // namespace kldx::config_test

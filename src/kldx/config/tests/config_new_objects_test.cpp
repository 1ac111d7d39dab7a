/*
 * Checks that objects made in the program are written to a config file and made again on load,
 * although the scene then gives them other ids. NewObjectsWorld serves both directions: it is the
 * property and name source for the saver and the factory that the loader calls, and it records
 * those calls for comparison. The loader remembers which new id belongs to which file id, so
 * loadNewObjects must run before transforms or the scene graph are read through the same loader.
 * The tests follow a full round trip, records that cannot be made, and documents with an empty
 * list or none.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_property_objects.h"
#include "kldx/config/tests/config_world_fakes.h"
#include "kldx/options/option_values.h"

namespace kldx::config_test {
namespace {

// The scene's objects with properties; the writer's view of them and the
// maker of a load's objects, with ids from 100 on.
struct NewObjectsWorld final : TestPropertyObjects, SceneObjectCreation {
  FakeConfigWorld world;
  Graph graph;
  // Indexed by object id, and it also limits what is saved: with 20 entries an object with id 25
  // is left out, so a test that saves ids from 100 on has to enlarge it first.
  std::vector<const Material*> baseMaterials = std::vector<const Material*>(20, nullptr);
  FakeMaterialCatalog catalog;
  // What the load did.
  int32_t nextId = 100;
  std::vector<std::string> made;  // "kind name", 0 for a transform-only object
  std::map<int32_t, Material*> assignedMaterials;
  std::vector<int32_t> loadedHooks;
  std::string madeSuffix;  // what the scene adds to make a name unique

  void addObject(int32_t id, const char* name, int32_t kind, bool madeInProgram = true) {
    world.objectNames[id] = name;
    // An object without a kind gets no entry in things. It stands for one that has a transform and
    // no properties.
    if (kind != NoObject) things[id] = std::make_unique<kldx::testing::TestObject>(scene, id, kind);
    if (madeInProgram) {
      // Two marks are needed: the set lets the world answer that an id was made in the program,
      // and the graph connection is what the saver follows to list the objects.
      world.newObjects.insert(id);
      graph.connect({Graph::kMovable, id, nullptr}, {Graph::kNewObjects, 0, nullptr}, Graph::kFlagProgram);
    }
  }
  void editSize(int32_t id, float value) {
    // at() throws for an object without properties, so this works just for ids added with a kind.
    Property& size = *things.at(id)->size;
    size.setValue(floatValue(value));
    size.setFlags(size.flags() | Property::Modified);
  }
  float size(int32_t id) const { return things.at(id)->size->value().asFloat(); }

  std::vector<int32_t> objectHierarchy() const override { return {}; }

  std::optional<int32_t> createObject(int32_t kind, const KUtils::CharString& name) override {
    // A refusal takes no id, so the next object made gets the number that this one would have had.
    if (kind == 0) return std::nullopt;
    // The list keeps the name that was asked for; the suffix goes only into the scene's name.
    made.push_back(std::to_string(kind) + " " + name.ptr());
    const int32_t id = nextId++;
    // Left at its default, madeInProgram marks the new object as one made in the program, so a
    // loaded world can be saved again.
    addObject(id, (name.ptr() + madeSuffix).c_str(), kind);
    return id;
  }
  int32_t addEmptyObject(const KUtils::CharString& name) override {
    made.push_back(std::string("0 ") + name.ptr());
    const int32_t id = nextId++;
    addObject(id, (name.ptr() + madeSuffix).c_str(), NoObject);
    return id;
  }
  void setObjectMaterial(int32_t objectId, Material& material) override { assignedMaterials[objectId] = &material; }
  PropertyList* createdObjectProperties(int32_t objectId) override { return objectProperties(objectId); }
  void propertiesLoaded(int32_t objectId) override { loadedHooks.push_back(objectId); }

  std::string saved() {
    auto saver = createConfigSaver();
    saver->addNewObjects(graph, baseMaterials, *this, world, catalog);
    return saver->saveToString().ptr();
  }
};

TEST(SceneConfigNewObjects, ObjectsMadeInTheProgramAreMadeAgainUnderTheirFileIds) {
  NewObjectsWorld source;
  Material* paint = source.catalog.add(6, 1, "Paint");
  source.addObject(7, "Sticker", ObjectKind::kDecal);
  source.editSize(7, 3.0f);
  source.baseMaterials[7] = paint;
  source.addObject(8, "Sticker 2", ObjectKind::kDecal);  // a clone of the sticker
  // A clone is written with its name and id but no type or properties, so a load makes it as an
  // empty object.
  source.clones = {8};
  source.addObject(9, "Shot", ObjectKind::kCamera);       // never written
  source.addObject(10, "Preview", ObjectKind::kDecal);    // temporary, never written
  // The temporary mark wins although addObject has also connected 10 as a new object.
  source.graph.connect({Graph::kMovable, 10, nullptr}, {Graph::kTempObjects, 0, nullptr}, Graph::kFlagProgram);
  source.addObject(11, "Group", ScenePropertyObjects::NoObject);
  source.addObject(25, "Beyond", ObjectKind::kDecal);     // outside the per-object table
  // Not marked as made in the program, so it is missing from the list.
  source.addObject(4, "Hall/Lamp", ObjectKind::kLight, false);
  // Has the lowest id but is added last and written last: the list follows the order of the
  // connections, not the ids. Its size is not edited, which leaves the properties empty.
  source.addObject(2, "Sun", ObjectKind::kLight);
  const std::string text = source.saved();
  EXPECT_EQ(text, R"({"new_objects":[{"name":"Sticker","id":7,"type":"Decal","mtl_index":6,"properties":{"size":3.0}},)"
                  R"({"name":"Sticker 2","id":8},{"name":"Group","id":11},)"
                  R"({"name":"Sun","id":2,"type":"Light","properties":{}}],"version":12})");

  NewObjectsWorld loaded;
  Material* paintNow = loaded.catalog.add(0, 1, "Paint");
  CapturedLog log;
  // Splices a changes member in front of the saved text: substr(1) drops the opening brace, as the
  // text before it already has one.
  auto loader = parsed(R"({"changes":{"material_names":[{"mtl_index":6,"scene_idx":-1,"name":"Paint"}],)"
                       R"("transforms":[{"object":8,"transform":[1,0,0,0,1,0,0,0,1,5,0,0]}]},)" +
                       text.substr(1));
  // Must come before the objects are made, or mtl_index 6 could not be turned into Paint, which
  // has id 0 in this catalog.
  loader->loadMaterialNames(loaded.catalog.mainScene, {}, loaded.catalog);
  std::vector<int32_t> created;
  loader->loadNewObjects(created, loaded, loaded.catalog);
  // In file order, so the file ids 7, 8, 11 and 2 become 100, 101, 102 and 103.
  EXPECT_EQ(created, (std::vector<int32_t>{100, 101, 102, 103}));
  EXPECT_EQ(loaded.made, (std::vector<std::string>{"5 Sticker", "0 Sticker 2", "0 Group", "1 Sun"}));
  EXPECT_EQ(loaded.assignedMaterials, (std::map<int32_t, Material*>{{100, paintNow}}));
  EXPECT_EQ(loaded.size(100), 3.0f);
  // The flag has to come back with the value, or the size would be lost the next time the objects
  // are saved.
  EXPECT_NE(loaded.things.at(100)->size->flags() & Property::Modified, 0u);
  // Just the two objects with a type get the call, not the clone or the group.
  EXPECT_EQ(loaded.loadedHooks, (std::vector<int32_t>{100, 103}));
  // Later records name the objects by their file ids.
  std::vector<ModifiedTransform> transforms;
  std::vector<ModifiedPivot> pivots;
  loader->loadTransforms(transforms, pivots, loaded.world);
  ASSERT_EQ(transforms.size(), 1u);
  // The file says object 8, the clone, which is now 101.
  EXPECT_EQ(transforms[0].objectId, 101);
  EXPECT_TRUE(log.lines().empty());

  // Saved again, the objects carry their new ids.
  loaded.baseMaterials.resize(110, nullptr);
  // The load reported the material through setObjectMaterial, which leaves this table alone, so
  // the entry is made by hand. The clone mark below is set for the same reason.
  loaded.baseMaterials[100] = paintNow;
  loaded.clones = {101};
  EXPECT_EQ(loaded.saved(), R"({"new_objects":[{"name":"Sticker","id":100,"type":"Decal","mtl_index":0,)"
                            R"("properties":{"size":3.0}},{"name":"Sticker 2","id":101},{"name":"Group","id":102},)"
                            R"({"name":"Sun","id":103,"type":"Light","properties":{}}],"version":12})");
}

TEST(SceneConfigNewObjects, ObjectsWithoutANameOrAKnownKindAreReported) {
  NewObjectsWorld source;
  // An object without a name is still written, without the name member, and such a record is
  // refused when it is loaded.
  source.addObject(3, "", ObjectKind::kClipper);
  EXPECT_EQ(source.saved(), R"({"new_objects":[{"id":3,"type":"Clipper","properties":{}}],"version":12})");

  NewObjectsWorld loaded;
  CapturedLog log;
  auto loader = parsed(R"({"new_objects":[{"id":3,"type":"Clipper"},{"name":"Odd","type":"Unknown","id":4},
      {"name":"Plain","type":"Fur","properties":{"size":"big"}},{"name":7},"x",{"name":"Twin","id":-2}],
      "changes":{"transforms":[{"object":4,"transform":[1,0,0,0,1,0,0,0,1,0,0,0]}]}})");
  std::vector<int32_t> created;
  loader->loadNewObjects(created, loaded, loaded.catalog);
  EXPECT_EQ(created, (std::vector<int32_t>{100, 101}));
  // Two of the six records are made. Odd used up no id, so Plain is 100; Twin has no type and
  // becomes an empty object, its negative id notwithstanding.
  EXPECT_EQ(loaded.made, (std::vector<std::string>{"3 Plain", "0 Twin"}));
  // A size of the wrong kind is reported and leaves the object with its starting value of 1.
  EXPECT_EQ(loaded.size(100), 1.0f);
  // The missing name is counted twice: once for the first record, which has none, and once for the
  // name 7, which is also reported as the wrong kind.
  expectLogged(log, {{"File load: Missing name for new object !", 2},
                     {"File load: Failed to create object 'Odd' with type 'Unknown' !", 1},
                     {"new_objects[2].properties.size", 1},
                     {"new_objects[3].name", 1},
                     {"new_objects[4]", 1}});
  // The failed object has no id, so a record naming it is reported.
  std::vector<ModifiedTransform> transforms;
  std::vector<ModifiedPivot> pivots;
  loader->loadTransforms(transforms, pivots, loaded.world);
  EXPECT_TRUE(transforms.empty());
  EXPECT_EQ(log.countContaining("Could not find object with ID '4'"), 1u);

  // An object without an id is found by the name its record gave, also
  // when the scene made the name unique.
  FakeConfigWorld saving;
  // The file's id 9 cannot lead to the made object, because its record below carries no id. That
  // leaves the name Twin as the link between the two.
  saving.objectNames = {{9, "Twin"}, {50, "Hall/Chair"}};
  Graph links;
  links.connect({Graph::kMovable, 9, "children"}, {Graph::kMovable, 50, "parent"}, Graph::kFlagProgram);
  auto saver = createConfigSaver();
  saver->addSceneGraph(links, saving);
  const std::string graphText = saver->saveToString().ptr();
  NewObjectsWorld relinked;
  // The scene will call the object "Twin 2", so a search for "Twin" among the scene's names would
  // miss it.
  relinked.madeSuffix = " 2";
  relinked.addObject(50, "Hall/Chair", ObjectKind::kDecal, false);
  struct NoRelinks final : SceneGraphRelinking {
    void relinkCreatedObjects(std::span<const int32_t>) override {}
  } relinks;
  auto graphLoader = parsed(R"({"new_objects":[{"name":"Twin"}],)" + graphText.substr(1));
  std::vector<int32_t> twins;
  graphLoader->loadNewObjects(twins, relinked, relinked.catalog);
  EXPECT_EQ(twins, std::vector<int32_t>{100});
  graphLoader->loadSceneGraph(relinked.graph, relinks, twins, relinked.world);
  // The link saved from 9 to 50 now starts at 100, while the chair, found in the scene, keeps 50.
  EXPECT_TRUE(relinked.graph.hasConnection({Graph::kMovable, 100, "children"}, {Graph::kMovable, 50, "parent"},
                                           Graph::kFlagProgram));
}

TEST(SceneConfigNewObjects, AnEmptyListMakesNothingAndOtherKindsReadNothing) {
  // Unlike the materials, the member is written even when there is nothing to list.
  EXPECT_EQ(NewObjectsWorld().saved(), R"({"new_objects":[],"version":12})");
  NewObjectsWorld loaded;
  std::vector<int32_t> created;
  // An empty list, a value that is no array, and no member at all. At most one warning is allowed
  // for each, and the log is made anew per round so that the counts do not add up.
  for (const char* text : {R"({"new_objects":[]})", R"({"new_objects":{}})", "{}"}) {
    CapturedLog log;
    parsed(text)->loadNewObjects(created, loaded, loaded.catalog);
    EXPECT_LE(log.lines().size(), 1u) << text;
  }
  EXPECT_TRUE(created.empty());
  EXPECT_TRUE(loaded.made.empty());
}

}  // namespace
}  // namespace kldx::config_test

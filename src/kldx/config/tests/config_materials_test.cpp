/*
 * Checks how a config file keeps materials, by saving to JSON text or loading literal JSON against
 * fake objects and catalogs. The saver writes a material's current id together with a description
 * of its source: the main scene, an import or an asset path. When loading, loadMaterialNames has
 * to run first, because it ties those file ids to materials of the present catalog, and
 * loadMaterials and readMaterialAssignments then resolve their mtl_index values through it. The
 * tests cover a full round trip, files without descriptions, entries that cannot be resolved, and
 * empty input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_world_fakes.h"

namespace kldx::config_test {
namespace {

// A chair (3) and a lamp (4) from the scene, a box (7) made in the program.
FakeConfigWorld materialObjects() {
  FakeConfigWorld world;
  world.objectNames = {{3, "Hall/Chair"}, {4, "Hall/Lamp"}, {7, "Box"}};
  // Listing 7 here makes the saver name it by id, as "object":7, while 3 and 4 are named by their
  // scene path.
  world.newObjects = {7};
  return world;
}

// Three imports: two of one scene (asset 20), one of another (asset 21).
std::vector<SceneImportRecord> materialImports(int32_t first, int32_t second) {
  std::vector<SceneImportRecord> imports(3);
  const char* files[] = {"/imports/a.klscene", "/imports/b.klscene", "/imports/a.klscene"};
  const int32_t sources[] = {first, second, first};
  for (size_t i = 0; i < imports.size(); ++i) {
    imports[i].fileName = files[i];
    imports[i].sourceSceneId = sources[i];
  }
  return imports;
}

std::string materialsMember(const std::string& text) {
  // The slice ends before the brace that closes the changes object. If the end marker is missing,
  // npos - start still reaches past the text and substr takes the whole rest, so a failed
  // comparison shows it.
  const size_t start = text.find(R"("material_names")");
  return start == std::string::npos ? "" : text.substr(start, text.find("},\"version\"") - start);
}

TEST(SceneConfigMaterials, NamesAndAssignmentsMapToTheMaterialsOfTheLoadedScene) {
  FakeConfigWorld objects = materialObjects();
  FakeMaterialCatalog saving;
  saving.mainScene = 1;
  // Assets 20 and 21 are imports, 30 has a path but is no import, and 40 has an empty path. Scene
  // 1 needs no entry, as the main scene is written as scene_idx -1.
  saving.assetPaths = {{20, "/imports/a.klscene"}, {21, "/imports/b.klscene"}, {30, "/mats/wood.klmat"}, {40, ""}};
  Material* floor = saving.add(7, 1, "Floor", "floor_int");
  Material* brick = saving.add(3, 21, "Brick");
  Material* wood = saving.add(9, 30, "Wood", "wood");
  Material* lost = saving.add(5, 40, "Lost");  // its asset has no path
  Material* glass = saving.add(12, 20, "Glass");
  // The ids run 7, 3, 9, 5, 12 here but 3, 7, 9, 12 in the expected text: the names are written
  // sorted by id, without the one that has no path.
  const std::vector<const Material*> materialSet = {floor, brick, wood, lost, glass};
  // A record holds the object, its direct material and its assigned material. The chair's two are
  // equal, so just mtl_index 7 is written; the box gets mtl_index 9 and mtl_index_direct 3. The
  // lamp's record is written with 5 although that material gets no description.
  const std::vector<MaterialAssignmentRecord> assignments = {
      {3, floor, floor}, {7, brick, wood}, {4, nullptr, lost}};

  auto saver = createConfigSaver();
  saver->addImports(materialImports(20, 21), objects);
  saver->addMaterials(materialSet, assignments, saving, objects);
  const std::string text = saver->saveToString().ptr();
  // Brick's asset 21 is the file of import 1. Glass's asset 20 matches imports 0 and 2, and the
  // first of them is written.
  EXPECT_EQ(materialsMember(text),
            R"("material_names":[{"mtl_index":3,"scene_idx":1,"name":"Brick"},)"
            R"({"mtl_index":7,"scene_idx":-1,"name":"Floor","internal_name":"floor_int"},)"
            R"({"mtl_index":9,"scene_filepath":"/mats/wood.klmat","name":"Wood","internal_name":"wood"},)"
            R"({"mtl_index":12,"scene_idx":0,"name":"Glass"}],)"
            R"("materials":[{"scene_name":"Hall/Chair","mtl_index":7},)"
            R"({"object":7,"mtl_index":9,"mtl_index_direct":3},{"scene_name":"Hall/Lamp","mtl_index":5}])")
      << text;

  // The scene loaded again gives its materials and assets other ids.
  FakeMaterialCatalog loading;
  loading.mainScene = 2;
  loading.assetPaths = {{50, "/imports/a.klscene"}, {51, "/imports/b.klscene"}, {60, "/mats/wood.klmat"}};
  // The saved internal names of Floor and Wood are not given to this catalog, so both have to be
  // found by their plain names.
  Material* floorNow = loading.add(0, 2, "Floor");
  Material* brickNow = loading.add(1, 51, "Brick");
  Material* woodNow = loading.add(2, 60, "Wood");
  loading.add(4, 50, "Glass");
  CapturedLog log;
  auto loader = parsed(text);
  std::vector<SceneImportRecord> replayed;
  loader->loadImports(replayed);
  ASSERT_EQ(replayed.size(), 3u);
  // The ids that the imports have in the loaded scene must be set before the names are read:
  // scene_idx 1 then leads to asset 51 and so to Brick, scene_idx 0 to asset 50 and Glass.
  for (size_t i = 0; i < replayed.size(); ++i) replayed[i].sourceSceneId = i == 1 ? 51 : 50;
  loader->loadMaterialNames(loading.mainScene, replayed, loading);
  // The record of object 9 is left over on purpose: it must be gone afterwards, as a load replaces
  // the table instead of adding to it.
  std::vector<MaterialAssignmentRecord> table = {{9, nullptr, nullptr}};
  loader->loadMaterials(table, loading, objects);
  // The assigned material covers the object itself, so an equal direct one
  // is not kept; the lamp's material was not described, so its assignment
  // is dropped.
  EXPECT_EQ(table, (std::vector<MaterialAssignmentRecord>{{3, nullptr, floorNow}, {7, brickNow, woodNow}}));
  // Dropping the lamp's assignment is silent, unlike a description that cannot be resolved.
  EXPECT_TRUE(log.lines().empty());
}

TEST(SceneConfigMaterials, OldFilesNameTheScenesOwnMaterialIds) {
  const FakeConfigWorld objects = materialObjects();
  FakeMaterialCatalog catalog;
  catalog.add(2, 1, "Stone");
  // Its id is 5 though it is added second, so a match shows that the old number is taken as an id
  // and not as a position.
  Material* fifth = catalog.add(5, 1, "Fifth");
  struct LegacyMaterialCase {
    int version;
    std::vector<MaterialAssignmentRecord> expected;
  };
  // No file here has material_names. In version 2 the number 5 is the scene's own material id and
  // gives Fifth; in versions 3 and 12 it means nothing without a description, and the assignment
  // is dropped.
  const LegacyMaterialCase cases[] = {{2, {{3, nullptr, fifth}}}, {3, {}}, {12, {}}};
  for (const LegacyMaterialCase& legacy : cases) {
    auto loader = parsed(R"({"changes":{"materials":[{"scene_name":"Hall/Chair","mtl_index":5}]},"version":)" +
                         std::to_string(legacy.version) + "}");
    loader->loadMaterialNames(catalog.mainScene, {}, catalog);
    std::vector<MaterialAssignmentRecord> table;
    loader->loadMaterials(table, catalog, objects);
    EXPECT_EQ(table, legacy.expected) << legacy.version;
  }
}

TEST(SceneConfigMaterials, SourcesAndMaterialsThatAreNotFoundAreReported) {
  const FakeConfigWorld objects = materialObjects();
  FakeMaterialCatalog catalog;
  catalog.assetPaths = {{20, "/imports/a.klscene"}};
  Material* floor = catalog.add(0, 1, "Floor");
  CapturedLog log;
  // Of these entries just file id 3 gets a material. The chair uses it and is kept, while the lamp
  // (1, Far) and the box (2, Gone) name ids that were described but not found, so their
  // assignments fall away.
  auto loader = parsed(R"({"changes":{"material_names":[
      {"mtl_index":1,"scene_idx":4,"name":"Far"},
      {"mtl_index":2,"scene_idx":-1,"name":"Gone"},
      {"mtl_index":3,"scene_idx":-1,"name":"Old","internal_name":"Floor"},
      {"scene_idx":-1,"name":"Floor"},
      null,
      {"mtl_index":5,"scene_idx":"x","name":"Odd"},
      {"mtl_index":6,"scene_filepath":"/nowhere","name":"Nowhere"}],
    "materials":[{"scene_name":"Hall/Chair","mtl_index":3},{"scene_name":"Hall/Lamp","mtl_index":1,"mtl_index_direct":"x"},
      {"object":7,"mtl_index":2}]},"version":12})");
  std::vector<SceneImportRecord> imports = materialImports(20, 21);
  // The records do not come from loadImports, so they are numbered by hand. They get 0 to 2, which
  // leaves scene_idx 4 without a match.
  for (size_t i = 0; i < imports.size(); ++i) imports[i].fileSceneIndex = static_cast<int32_t>(i);
  loader->loadMaterialNames(catalog.mainScene, imports, catalog);
  std::vector<MaterialAssignmentRecord> table;
  loader->loadMaterials(table, catalog, objects);
  // Found again by its internal name, though renamed in the file.
  EXPECT_EQ(table, (std::vector<MaterialAssignmentRecord>{{3, nullptr, floor}}));
  // Odd gives two lines, one for the wrong kind of scene_idx and one because no source is left for
  // it. The wrong mtl_index_direct is reported even though the lamp's record is dropped.
  expectLogged(log, {{"Could not find source scene for material 'Far' !", 1},
                     {"Could not find material 'Gone' !", 1},
                     {"changes.material_names[4]", 1},
                     {"changes.material_names[5].scene_idx", 1},
                     {"Could not find source scene for material 'Odd' !", 1},
                     {"Could not find source scene for material 'Nowhere' !", 1},
                     {"changes.materials[1].mtl_index_direct", 1}});

  // A given assignment array is read the same way; a value that is no
  // array empties the table.
  rapidjson::Document states;
  states.Parse(R"([{"scene_name":"Hall/Lamp","mtl_index":3},{"scene_name":"Hall/Lamp"}])");
  // The same loader is used because it still holds the tie from file id 3 to floor. The second
  // element has no mtl_index and adds nothing.
  loader->readMaterialAssignments(table, states, catalog, objects);
  EXPECT_EQ(table, (std::vector<MaterialAssignmentRecord>{{4, nullptr, floor}}));
  states.Parse("{}");
  loader->readMaterialAssignments(table, states, catalog, objects);
  EXPECT_TRUE(table.empty());
}

TEST(SceneConfigMaterials, NothingIsWrittenForNoMaterials) {
  const FakeConfigWorld objects = materialObjects();
  FakeMaterialCatalog catalog;
  // Asset 99 has no path in the catalog, so there is nothing to describe this material by.
  Material* unlisted = catalog.add(4, 99, "Nowhere");
  auto saver = createConfigSaver();
  saver->addMaterials({}, {}, catalog, objects);
  // With both lists empty not even the changes object is made.
  EXPECT_STREQ(saver->saveToString().ptr(), R"({"version":12})");
  // A set whose every material is left out still writes the names.
  auto leftOut = createConfigSaver();
  const std::vector<const Material*> set = {unlisted};
  leftOut->addMaterials(set, {}, catalog, objects);
  // There is no materials member, because the assignments are empty.
  EXPECT_STREQ(leftOut->saveToString().ptr(), R"({"changes":{"material_names":[]},"version":12})");
}

}  // namespace
}  // namespace kldx::config_test

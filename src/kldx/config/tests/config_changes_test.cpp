/*
 * Sends scene change lists (imports, transforms, pivots, visibility and deletions) through the
 * config saver and loader, and checks the text, the lists that come back and the warnings.
 * SceneChangesWorld owns the source lists with a fake world and turns them into text;
 * LoadedSceneChanges reads such text against a world, which decides what names and ids resolve to.
 * The round trip feeds loaded lists into a second SceneChangesWorld and expects identical bytes.
 * The last test leaves the lists aside and drives ObjectRefFinder directly, before and after a
 * load has an id map.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstring>
#include <string>
#include <vector>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_world_fakes.h"

namespace kldx::config_test {
namespace {

// The lists a load hands to the application.
struct LoadedSceneChanges {
  std::vector<SceneImportRecord> imports;
  std::vector<ModifiedTransform> transforms;
  std::vector<ModifiedPivot> pivots;
  std::vector<ModifiedVisibility> visibility;
  std::vector<DeletedObjectRecord> deleted;

  // One loader serves all four calls, so what it has already reported carries over from section to
  // section: a name missing in "transforms" and again in "deleted" gives a single warning.
  void load(const std::string& text, const FakeConfigWorld& world) {
    auto loader = parsed(text);
    loader->loadImports(imports);
    loader->loadTransforms(transforms, pivots, world);
    loader->loadVisibility(visibility, world);
    loader->loadDeleted(deleted, world);
  }
};

// The matrix is no identity and has a scale of 2 on one axis, so a swapped row or a transform left
// at its default shows up. 0.1f has no exact binary form, which makes it a test of the printed
// precision.
KUtils::Transform changedPlacement(float shift) {
  return KUtils::Transform{{{0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f}}, {shift, 0.1f, -3.0f}};
}

// The lists stay empty until fill() is called, so a fresh instance also serves as a plain world to
// load into.
struct SceneChangesWorld {
  FakeConfigWorld world;
  std::vector<SceneImportRecord> imports;
  std::vector<ModifiedTransform> transforms;
  std::vector<ModifiedPivot> pivots;
  std::vector<ModifiedVisibility> visibility;
  std::vector<DeletedObjectRecord> deleted;

  SceneChangesWorld() {
    // 3 and 4 come from the scene, 7 was made in the program, 12 and 13
    // are the imports' roots.
    world.objectNames = {{3, "Hall/Chair"}, {4, "Hall/Lamp"}, {7, "Box"}, {12, "Car"}, {13, "Tree"}};
    // Being in this set decides how a record names its object: 7 is written as "object":7, while 3
    // and 4 are written by "scene_name".
    world.newObjects = {7};
  }

  void fill() {
    SceneImportRecord car;
    car.fileName = "/assets/car.klscene";
    car.transform = changedPlacement(5.0f);
    car.rootNode = 12;
    car.partsFlags = 6;
    SceneImportRecord tree;
    tree.fileName = "pkg-41:7";
    tree.rootNode = 13;
    tree.ambrel = true;
    tree.ambrelTriplanar = true;
    tree.loopAnimation = true;
    imports = {car, tree};
    // Object 7 comes before 3 on purpose of the checks below: the order of the list has to
    // survive, not be sorted by id.
    transforms = {{7, changedPlacement(1.0f)}, {3, changedPlacement(2.0f)}};
    pivots = {{4, {0.5f, 0.25f, -1.0f}}};
    visibility = {{3, false}, {7, true}};
    // The lamp was deleted, then one of that name made again; the vase, made
    // in the program, is gone for good.
    deleted = {{4, "Hall/Lamp"}, {9, "Vase"}};
    // The vase has no entry in objectNames, so this mark is all the world knows of it. It is
    // written as "object":9, and the load against the same world finds that id.
    world.newObjects.insert(9);
  }

  // Each call starts a new saver, so saving twice does not pile up records. The text is copied
  // into the std::string before the saver's temporary string goes away.
  std::string saved() const {
    auto saver = createConfigSaver();
    saver->addImports(imports, world);
    saver->addTransforms(transforms, pivots, world);
    saver->addVisibility(visibility, world);
    saver->addDeleted(deleted, world);
    return saver->saveToString().ptr();
  }
};

TEST(SceneConfigChanges, TheChangeListsRoundTrip) {
  SceneChangesWorld source;
  source.fill();
  const std::string text = source.saved();
  EXPECT_NE(text.find(R"("changes":{"imports":[{"scene_idx":0,"filename":"/assets/car.klscene","root":"Car",)"),
            std::string::npos)
      << text;
  // The car's record goes straight from "ambrel" to "loop_animation": with ambrel false, no
  // "ambrel_triplanar" member is written. The tree's record below has both.
  EXPECT_NE(text.find(R"("ambrel":false,"loop_animation":false,"parts_flags":6})"), std::string::npos);
  EXPECT_NE(text.find(R"("ambrel":true,"ambrel_triplanar":true,"loop_animation":true,"parts_flags":0})"),
            std::string::npos);
  // Twelve numbers, the nine of the matrix and then the offset. The float 0.1f is printed as the
  // double it widens to, 0.10000000149011612, so reading it back gives the same float.
  EXPECT_NE(text.find(R"("transforms":[{"object":7,"transform":[0.0,1.0,0.0,-1.0,0.0,0.0,0.0,0.0,2.0,)"
                      R"(1.0,0.10000000149011612,-3.0]})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("pivots":[{"scene_name":"Hall/Lamp","pivot":[0.5,0.25,-1.0]}])"), std::string::npos);
  // The lamp is in the scene again: only the vase is written.
  EXPECT_NE(text.find(R"("deleted":[{"object":9}])"), std::string::npos);

  LoadedSceneChanges loaded;
  CapturedLog log;
  loaded.load(text, source.world);
  ASSERT_EQ(loaded.imports.size(), 2u);
  // "scene_idx" is the position in the saved list: 0 for the car, 1 for the tree.
  EXPECT_EQ(loaded.imports[1].fileSceneIndex, 1);
  EXPECT_EQ(std::string(loaded.imports[0].rootName.ptr()), "Car");
  EXPECT_EQ(loaded.imports[0].partsFlags, 6);
  EXPECT_TRUE(loaded.imports[1].ambrelTriplanar);
  EXPECT_EQ(loaded.imports[0].sourceSceneId, -1);  // set when the application replays it
  ASSERT_EQ(loaded.transforms.size(), 2u);
  EXPECT_EQ(loaded.transforms[0].objectId, 7);
  EXPECT_EQ(loaded.transforms[1].objectId, 3);
  // Compared as bytes, so there is no tolerance: each float has to come back with the same bits.
  EXPECT_EQ(std::memcmp(&loaded.transforms[1].transform, &source.transforms[1].transform, sizeof(KUtils::Transform)),
            0);
  ASSERT_EQ(loaded.pivots.size(), 1u);
  EXPECT_EQ(loaded.pivots[0].pivot.z, -1.0f);
  ASSERT_EQ(loaded.visibility.size(), 2u);
  EXPECT_FALSE(loaded.visibility[0].visible);
  ASSERT_EQ(loaded.deleted.size(), 1u);
  EXPECT_EQ(loaded.deleted[0].objectId, 9);
  EXPECT_TRUE(log.lines().empty());

  // Replayed, the imports' roots are known again and the lists write the
  // same bytes.
  for (SceneImportRecord& record : loaded.imports) record.rootNode = *source.world.findByFullName(record.rootName);
  SceneChangesWorld again;
  again.imports = loaded.imports;
  again.transforms = loaded.transforms;
  again.pivots = loaded.pivots;
  again.visibility = loaded.visibility;
  // The source list still has the lamp, which the first save left out, so the second save has to
  // drop it again for the bytes to match.
  again.deleted = source.deleted;
  again.world.newObjects.insert(9);
  EXPECT_EQ(again.saved(), text);
}

// What one "changes" object should yield: the number of records in each list, and the full set of
// warnings.
struct SceneChangeReadingCase {
  const char* name;
  const char* changes;
  size_t transforms;
  size_t visibility;
  size_t deleted;
  std::vector<std::string> warnings;
};

TEST(SceneConfigChanges, RecordsNameTheirObjectsOrAreSkipped) {
  // In the second row the empty name gives way to the id, so 7 is found twice and 8 is reported.
  // In the third, the bad transform and the missing name each warn, and three numbers are too few
  // for a transform. In the fourth, a missing flag is silent but the number 1 is reported, since
  // it is no boolean.
  const SceneChangeReadingCase cases[] = {
      {"two records of one missing name warn once",
       R"({"transforms":[{"scene_name":"Gone","transform":[1,0,0,0,1,0,0,0,1,0,0,0]},
                         {"scene_name":"Gone","transform":[1,0,0,0,1,0,0,0,1,0,0,0]}],
           "deleted":[{"scene_name":"Gone"}]})",
       0, 0, 0, {"Could not find object with name 'Gone'"}},
      {"an empty scene name falls back on the id",
       R"({"visibility":[{"scene_name":"","object":7,"visible":false}],"deleted":[{"object":7},{"object":8}]})",
       0, 1, 1, {"Could not find object with ID '8'"}},
      {"a transform that is no array adds nothing but still looks the object up",
       R"({"transforms":[{"scene_name":"Nowhere","transform":{}},{"object":7,"transform":[1,2,3]}]})",
       0, 0, 0, {"Could not find object with name 'Nowhere'", "changes.transforms[0].transform",
                 "changes.transforms[1].transform"}},
      {"visibility without a flag adds nothing",
       R"({"visibility":[{"scene_name":"Hall/Chair"},{"scene_name":"Lost"},{"scene_name":"Hall/Chair","visible":1}]})",
       0, 0, 0, {"Could not find object with name 'Lost'", "changes.visibility[2].visible"}},
      {"elements that are no objects are skipped",
       R"({"transforms":[7,{"scene_name":"Hall/Chair","transform":[1,0,0,0,1,0,0,0,1,0,0,0]}],"deleted":{}})",
       1, 0, 0, {"changes.transforms[0]", "changes.deleted"}},
  };
  for (const SceneChangeReadingCase& test : cases) {
    SceneChangesWorld fixture;
    LoadedSceneChanges loaded;
    CapturedLog log;
    loaded.load(std::string(R"({"changes":)") + test.changes + "}", fixture.world);
    EXPECT_EQ(loaded.transforms.size(), test.transforms) << test.name;
    EXPECT_EQ(loaded.visibility.size(), test.visibility) << test.name;
    EXPECT_EQ(loaded.deleted.size(), test.deleted) << test.name;
    // The line count is checked along with the texts, so an unexpected extra warning fails the row
    // too.
    EXPECT_EQ(log.lines().size(), test.warnings.size()) << test.name;
    for (const std::string& warning : test.warnings) EXPECT_EQ(log.countContaining(warning), 1u) << test.name;
  }
}

TEST(SceneConfigChanges, ImportsNeedAFileNameAndLoopMeshCachesByDefault) {
  LoadedSceneChanges loaded;
  const SceneChangesWorld fixture;
  loaded.load(R"({"changes":{"imports":[{"scene_idx":0},{"filename":""},{"filename":"/c/rain.ABC","scene_idx":2},
      {"filename":"/c/rain.klmesh","loop_animation":false},{"filename":"/s/house.usd","transform":[1,2]}]}})",
              fixture.world);
  // Of five elements, the one without a file name and the one with an empty name are dropped. The
  // ".ABC" file loops because its extension marks a mesh cache in any case; the ".klmesh" file
  // would too, but its explicit false wins.
  ASSERT_EQ(loaded.imports.size(), 3u);
  EXPECT_TRUE(loaded.imports[0].loopAnimation);
  EXPECT_EQ(loaded.imports[0].fileSceneIndex, 2);
  EXPECT_FALSE(loaded.imports[1].loopAnimation);
  EXPECT_FALSE(loaded.imports[2].loopAnimation);
  // No "scene_idx" in the element leaves -1, which differs from a stored index 0.
  EXPECT_EQ(loaded.imports[2].fileSceneIndex, -1);
  EXPECT_EQ(loaded.imports[2].transform.offset.x, 0.0f);  // a short transform keeps the identity
}

TEST(SceneConfigChanges, EmptyListsWriteNoChanges) {
  const SceneChangesWorld fixture;
  EXPECT_EQ(fixture.saved(), R"({"version":12})");
  SceneChangesWorld allBack;
  allBack.deleted = {{3, "Hall/Chair"}};
  // The chair is live in the world, so its record is filtered out, yet the member remains as an
  // empty array: a list that had entries before filtering still writes its member.
  EXPECT_EQ(allBack.saved(), R"({"changes":{"deleted":[]},"version":12})");
}

}  // namespace
}  // namespace kldx::config_test

namespace kldx::config_test {
namespace {

// Once a load has made the file's new objects, "object" names them by the
// id they had when saved; until then it is the id of a live object.
TEST(SceneConfigObjectRefs, IdsGoThroughTheObjectsThisLoadMade) {
  const SceneChangesWorld fixture;  // 7 was made in the program
  rapidjson::Document records;
  records.Parse(R"([{"object":7},{"object":40},{"object":40},{"scene_name":"Hall/Chair","object":40},
                    {"scene_name":"","object":7},{}])");
  // The same finder goes through all records, so a repeated failure is counted against its memory
  // of earlier ones. -1 stands for a reference that gave no object.
  const auto found = [&](ObjectRefFinder& finder) {
    std::vector<int32_t> ids;
    for (rapidjson::SizeType i = 0; i < records.Size(); ++i) {
      ids.push_back(finder.find(records[i], fixture.world, "r").value_or(-1));
    }
    return ids;
  };
  ObjectRefFinder live;
  CapturedLog liveLog;
  // 7 is live; 40 is unknown both times but logged once; the fourth record has a name, which wins
  // over its id 40; the empty name falls back on 7; the record with no reference gives nothing and
  // logs nothing.
  EXPECT_EQ(found(live), (std::vector<int32_t>{7, -1, -1, 3, 7, -1}));
  EXPECT_EQ(liveLog.countContaining("Could not find object with ID '40'"), 1u);
  EXPECT_EQ(liveLog.lines().size(), 1u);

  ObjectRefFinder loaded;
  // An engaged map, even an empty one, switches ids from live objects to the objects this load
  // made.
  loaded.newObjectIds.emplace();
  (*loaded.newObjectIds)[40] = 7;
  CapturedLog loadedLog;
  // Now 40 maps to 7, while a stored 7 is not in the map and fails although object 7 is live.
  // Names resolve as before, so the fourth record still gives 3.
  EXPECT_EQ(found(loaded), (std::vector<int32_t>{-1, 7, 7, 3, -1, -1}));
  EXPECT_EQ(loadedLog.countContaining("Could not find object with ID '7'"), 1u);
  EXPECT_EQ(loadedLog.lines().size(), 1u);
}

}  // namespace
}  // namespace kldx::config_test

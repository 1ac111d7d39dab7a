/*
 * Saves edited object properties to the "changes.objects" member and reads them back, pinning
 * which objects are written, in which order, and what happens to entries that do not fit. One
 * world type holds five test objects and hands itself to the saver and the loader, together with a
 * fake world that supplies the names. Each round trip loads into a newly built world, so only the
 * text carries state from one to the other.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_property_objects.h"
#include "kldx/config/tests/config_world_fakes.h"
#include "kldx/options/option_values.h"

namespace kldx::config_test {
namespace {

// Decals 2 (from the scene), 7 (made in the program) and 8 (a clone made in
// the program), a camera 3 and a light 4 (of other kinds, never written),
// all with a "size".
struct ObjectChangesWorld final : TestPropertyObjects {
  FakeConfigWorld world;

  ObjectChangesWorld() {
    clones = {8};
    world.objectNames = {{2, "Hall/Poster"}, {3, "Hall/Camera"}, {4, "Hall/Lamp"}, {7, "Sticker"}, {8, "Sticker 2"}};
    world.newObjects = {7, 8};
    const std::pair<int32_t, int32_t> kinds[] = {
        {2, ObjectKind::kDecal}, {3, ObjectKind::kCamera}, {4, ObjectKind::kLight}, {7, ObjectKind::kDecal},
        {8, ObjectKind::kDecal}};
    for (const auto& [id, kind] : kinds) things[id] = std::make_unique<kldx::testing::TestObject>(scene, id, kind);
  }

  // The order differs from the id order on purpose: 8 comes before 2 here, and so it does in the
  // expected text. Id 9 has no object, so its kind is NoObject and its property list is null.
  std::vector<int32_t> objectHierarchy() const override { return {4, 3, 8, 2, 7, 9}; }

  Property& size(int32_t id) { return *things.at(id)->size; }
  void editSize(int32_t id, float value) {
    size(id).setValue(floatValue(value));
    size(id).setFlags(size(id).flags() | Property::Modified);
  }

  std::string saved() const {
    auto saver = createConfigSaver();
    saver->addObjectChanges(*this, world);
    return saver->saveToString().ptr();
  }
};

TEST(SceneConfigObjectChanges, EditedObjectsRoundTripInHierarchyOrder) {
  ObjectChangesWorld source;
  // Each object gets 2 plus its id, so a value in the text tells whose it is: 8 gives 10.0 and 2
  // gives 4.0.
  for (const int32_t id : {2, 3, 4, 7, 8}) source.editSize(id, 2.0f + static_cast<float>(id));
  const std::string text = source.saved();
  // The camera and the light are not written, nor the object made in the
  // program that is no clone.
  EXPECT_EQ(text, R"({"changes":{"objects":[{"object":8,"properties":{"size":10.0}},)"
                  R"({"scene_name":"Hall/Poster","properties":{"size":4.0}}]},"version":12})");

  ObjectChangesWorld loaded;
  EXPECT_EQ(parsed(text)->loadObjectChanges(loaded, loaded.world), 2);
  EXPECT_EQ(loaded.size(2).value().asFloat(), 4.0f);
  EXPECT_NE(loaded.size(2).flags() & Property::Modified, 0u);
  EXPECT_EQ(loaded.size(8).value().asFloat(), 10.0f);
  // Only marked properties are written, so equal text also shows that loading set the Modified
  // flag on both objects.
  EXPECT_EQ(loaded.saved(), text);

  // Nothing edited: the member is still written.
  EXPECT_EQ(ObjectChangesWorld().saved(), R"({"changes":{"objects":[]},"version":12})");
}

TEST(SceneConfigObjectChanges, ValuesThatDoNotFitAreSkipped) {
  ObjectChangesWorld world;
  CapturedLog log;
  // The result 3 matches the entries that name an existing object, which are 0, 2 and 4, even
  // though entry 0 changes nothing and entry 2 has no properties.
  EXPECT_EQ(parsed(R"({"changes":{"objects":[{"scene_name":"Hall/Poster","properties":{"size":"big","other":1}},
      {"scene_name":"Hall/Gone","properties":{"size":3}},{"scene_name":"Hall/Poster"},5,
      {"object":7,"properties":{"size":6}}]}})")
                ->loadObjectChanges(world, world.world),
            3);
  EXPECT_EQ(world.size(2).value().asFloat(), 1.0f);
  EXPECT_EQ(world.size(2).flags() & Property::Modified, 0u);
  EXPECT_EQ(world.size(7).value().asFloat(), 6.0f);
  EXPECT_EQ(log.countContaining("changes.objects[0].properties.size"), 1u);
  EXPECT_EQ(log.countContaining("Could not find object with name 'Hall/Gone'"), 1u);
  EXPECT_EQ(log.countContaining("changes.objects[3]"), 1u);
  // The unknown property "other" and the entry without properties add no line of their own.
  EXPECT_EQ(log.lines().size(), 3u);
}

}  // namespace
}  // namespace kldx::config_test

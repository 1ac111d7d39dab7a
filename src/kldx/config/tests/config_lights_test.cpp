/*
 * Saves and loads edited light properties, and checks the conversions applied to files of older
 * versions. ConfigLightsWorld owns three lights and hands their properties to the saver and loader
 * through SceneLightAccess. The Modified flag links the two directions: the saver writes lights
 * that have marked properties, and the loader marks what it sets, so a loaded world saves the same
 * text again. The remaining tests load small files and look at values, marks and log lines.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "kldx/config/tests/config_world_fakes.h"
#include "kldx/lights/light_properties.h"
#include "kldx/lights/tests/light_test_host.h"
#include "kldx/options/option_values.h"

namespace kldx::config_test {
namespace {

// The default sun (1), a lamp (2) and a second sun (5), at their defaults
// and unmarked.
struct ConfigLightsWorld final : SceneLightAccess {
  FakeConfigWorld world;
  // Declared before the lights that are built with it, so it outlives them.
  kldx_test::LightHost host;
  std::map<int32_t, std::unique_ptr<LightPropertyOwner>> lights;

  ConfigLightsWorld() {
    world.objectNames = {{1, "Pellorn Default Sun"}, {2, "Hall/Lamp"}, {4, "Hall/Chair"}, {5, "Sky/Second sun"}};
    for (const int32_t id : {1, 2, 5}) {
      auto light = std::make_unique<LightPropertyOwner>(kldx_test::lightScene(), id, host);
      // Lights 1 and 5 become suns before the flags are cleared, so a new world has no edits to
      // save.
      if (id != 2) light->type->setValue(intValue(LightSun));
      light->properties()->clearModifiedFlags();
      lights[id] = std::move(light);
    }
  }

  // The map is ordered, so lights are visited by rising id and the saved text has a stable order.
  std::vector<int32_t> collectLights() const override {
    std::vector<int32_t> ids;
    for (const auto& entry : lights) ids.push_back(entry.first);
    return ids;
  }
  // Gives null for ids without a light, such as the chair, 4, which the world knows by name only.
  PropertyList* lightProperties(int32_t objectId) const override {
    const auto found = lights.find(objectId);
    return found != lights.end() ? found->second->properties() : nullptr;
  }

  Light& light(int32_t id) { return *lights.at(id); }

  std::string saved() {
    auto saver = createConfigSaver();
    saver->addLightChanges(*this, world);
    return saver->saveToString().ptr();
  }
  // Returns the loader's count of lights it applied; elements that are skipped are not in it.
  int load(const std::string& text) { return parsed(text)->loadLights(*this, world); }
};

bool lightMarked(const Property* property) { return (property->flags() & Property::Modified) != 0; }

// A value the user set.
void editLightValue(Property* property, float value) {
  property->setValueFromUI(floatValue(value));
  property->setFlags(property->flags() | Property::Modified);
}

TEST(SceneConfigLights, EditedLightPropertiesRoundTrip) {
  ConfigLightsWorld source;
  editLightValue(source.light(2).intensity, 2.5f);
  editLightValue(source.light(5).azimuth, 200.0f);
  const std::string text = source.saved();
  EXPECT_NE(text.find(R"({"changes":{"lights":[{"object_id":{"scene_name":"Hall/Lamp"},"properties":{)"),
            std::string::npos)
      << text;

  ConfigLightsWorld loaded;
  CapturedLog log;
  // Two of the three lights were edited, so only two were written and applied.
  EXPECT_EQ(loaded.load(text), 2);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(loaded.light(2).intensity->value().asFloat(), 2.5f);
  EXPECT_TRUE(lightMarked(loaded.light(2).intensity));
  EXPECT_EQ(loaded.light(5).azimuth->value().asFloat(), 200.0f);
  EXPECT_FALSE(lightMarked(loaded.light(1).azimuth));
  // Equal text needs the marks as well as the values: without marks the second save would have
  // nothing to write.
  EXPECT_EQ(loaded.saved(), text);

  // Lights without edits still give the member; no lights give none.
  EXPECT_EQ(ConfigLightsWorld().saved(), R"({"changes":{"lights":[]},"version":12})");
  ConfigLightsWorld dark;
  dark.lights.clear();
  EXPECT_EQ(dark.saved(), R"({"version":12})");
}

TEST(SceneConfigLights, OldFilesMeasureTheAzimuthTheOtherWay) {
  // Up to version 10 the result is 90 minus the stored angle, with 360 added once if that is
  // negative: 180 gives -90 and then 270. 500 gives -410 and then -50, so a far value is not
  // brought fully into range. Version 11 takes 180 as it is.
  const std::tuple<int, float, float> cases[] = {
      {10, 0.0f, 90.0f}, {10, 90.0f, 0.0f}, {10, 180.0f, 270.0f}, {10, 500.0f, -50.0f}, {11, 180.0f, 180.0f},
  };
  for (const auto& [version, stored, expected] : cases) {
    ConfigLightsWorld world;
    world.load(R"({"changes":{"lights":[{"object_id":{"scene_name":"Hall/Lamp"},"properties":{"azimuth":)" +
               std::to_string(stored) + "}}]},\"version\":" + std::to_string(version) + "}");
    EXPECT_EQ(world.light(2).azimuth->value().asFloat(), expected) << version << " " << stored;
  }
}

TEST(SceneConfigLights, LatitudeAndLongitudeReplaceOneCoordinate) {
  ConfigLightsWorld world;
  Variant coordinates;
  coordinates.resetType(Variant::Type::GeoCoords);
  // Latitude is the first value and longitude the second; each load below must change one and keep
  // the other.
  coordinates.asGeoCoords() = {10.0f, 20.0f};
  world.light(5).geo_coordinates->setValue(coordinates);
  world.load(R"({"changes":{"lights":[{"object_id":{"scene_name":"Sky/Second sun"},"properties":{"latitude":45}}]},
                 "version":12})");
  EXPECT_EQ(world.light(5).geo_coordinates->value().asGeoCoords().first, 45.0f);
  EXPECT_EQ(world.light(5).geo_coordinates->value().asGeoCoords().second, 20.0f);
  world.load(R"({"changes":{"lights":[{"object_id":{"scene_name":"Sky/Second sun"},"properties":{"longitude":-7.5}}]},
                 "version":12})");
  // The 45 comes from the load before, so the second file builds on the light's current
  // coordinates and not on a default.
  EXPECT_EQ(world.light(5).geo_coordinates->value().asGeoCoords().first, 45.0f);
  EXPECT_EQ(world.light(5).geo_coordinates->value().asGeoCoords().second, -7.5f);
}

TEST(SceneConfigLights, MembersThatSetNothingAreReported) {
  ConfigLightsWorld world;
  const float before = world.light(2).shadowRadius->value().asFloat();
  CapturedLog log;
  // Without "object_id" the element is its own reference and source.
  EXPECT_EQ(world.load(R"({"changes":{"lights":[{"scene_name":"Hall/Lamp","intensity":3,"shadowRadius":"x",
      "color":null},{"object_id":{"scene_name":"Hall/Chair"},"properties":{"intensity":4}},
      {"object_id":{"scene_name":"Hall/Lamp"},"properties":[]}]},"version":12})"),
            1);
  // The number is applied even though other members of the same element are rejected; that element
  // is the one counted in the result of 1.
  EXPECT_EQ(world.light(2).intensity->value().asFloat(), 3.0f);
  EXPECT_EQ(world.light(2).shadowRadius->value().asFloat(), before);
  EXPECT_FALSE(lightMarked(world.light(2).shadowRadius));
  // A null sets nothing and marks nothing, and it is not among the three logged lines either.
  EXPECT_FALSE(lightMarked(world.light(2).color));
  // The element here is also the source of properties, so its own "scene_name" is read as one and
  // reported as unknown.
  EXPECT_EQ(log.countContaining("Unrecognized lights property, when loading scene: scene_name"), 1u);
  EXPECT_EQ(log.countContaining("changes.lights[0].shadowRadius"), 1u);
  EXPECT_EQ(log.countContaining("changes.lights[2].properties"), 1u);
  // A chair is no light: skipped without a word.
  EXPECT_EQ(log.lines().size(), 3u);

  // The element's own reference is reported under the element's path.
  CapturedLog referenceLog;
  world.load(R"({"changes":{"lights":[{"scene_name":7},{"object_id":{"object":"x"}}]},"version":12})");
  // The two forms give different paths: a reference held directly in the element is named under
  // lights[0], one inside "object_id" has that member in its path.
  EXPECT_EQ(referenceLog.countContaining("member changes.lights[0].scene_name has"), 1u);
  EXPECT_EQ(referenceLog.countContaining("member changes.lights[1].object_id.object has"), 1u);
}

// A file and whether its load should give the default sun its former azimuth, date and mark.
struct LegacySunCase {
  const char* name;
  const char* json;
  bool fixed;
};

TEST(SceneConfigLights, SunsOfOldFilesTakeTheirFormerDefaults) {
  // It takes both an old version and a "lights" member: version 10 without the list changes
  // nothing, and neither does version 11 with it.
  const LegacySunCase cases[] = {
      {"version 10 with an empty list", R"({"changes":{"lights":[]},"version":10})", true},
      {"version 10 without a list", R"({"changes":{},"version":10})", false},
      {"version 11", R"({"changes":{"lights":[]},"version":11})", false},
  };
  for (const LegacySunCase& test : cases) {
    ConfigLightsWorld world;
    world.load(test.json);
    const Light& sun = world.light(1);
    // Comparing the equality with the flag checks both ways: the former value must appear in the
    // first row and must not appear in the others.
    EXPECT_EQ(sun.azimuth->value().asFloat() == 90.0f, test.fixed) << test.name;
    EXPECT_EQ(sun.date->value().asDate().year == 1800, test.fixed) << test.name;
    // The former date is marked like an edit, so a later save keeps it.
    EXPECT_EQ(lightMarked(sun.date), test.fixed) << test.name;
  }
  // A sun the file names keeps the date it sets; any sun takes the date,
  // only the default sun the azimuth.
  ConfigLightsWorld world;
  world.load(R"({"changes":{"lights":[{"object_id":{"scene_name":"Sky/Second sun"},"properties":{"intensity":2}},
      {"object_id":{"scene_name":"Pellorn Default Sun"},"properties":{"date":[5,6,2001]}}]},"version":9})");
  // The date array has its year last, and a date the file sets is not overwritten by the former
  // default of 1800.
  EXPECT_EQ(world.light(1).date->value().asDate().year, 2001);
  // The file names this sun but gives no azimuth, so the former 90 is still filled in.
  EXPECT_EQ(world.light(1).azimuth->value().asFloat(), 90.0f);
  EXPECT_EQ(world.light(5).date->value().asDate().year, 1800);
  // The second sun is named too, but only with an intensity: it takes the old date and keeps its
  // own azimuth.
  EXPECT_NE(world.light(5).azimuth->value().asFloat(), 90.0f);
  EXPECT_EQ(world.light(2).date->value().asDate().year, 2024);  // no sun
}

}  // namespace
}  // namespace kldx::config_test

// Default names, new-light values in scene units, the like light a new
// light copies, and the new clipper's turn for both up axes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/editing/creation/object_creation_rules.h"
#include "vector_expectations.h"

namespace {

TEST(ObjectCreationRulesTest, DefaultNamesByObjectAndLightKind) {
  struct NameCase {
    int objectKind, lightKind;
    bool disc;
    const char* name;
  };
  const std::vector<NameCase> cases{
      {1, 3, false, "Point"},     {1, 4, false, "Spot"},  {1, 5, false, "Directional"}, {1, 6, false, "IES"},
      {1, 7, false, "Rectangle"}, {1, 7, true, "Disc"},   {1, 8, false, "Sphere"},      {1, 9, false, ""},
      {2, 0, false, "Morvo Scatter"}, {3, 0, false, "Fur"}, {4, 0, false, "Multi Matte"}, {5, 0, false, "Decal"},
      {6, 0, false, "Camera"},    {7, 0, false, "Clipper"}, {8, 0, false, "Water Surface"}, {9, 0, false, ""},
      {0, 0, false, ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.objectKind << "/" << c.lightKind);
    EXPECT_STREQ(defaultObjectName(c.objectKind, c.lightKind, c.disc).ptr(), c.name);
  }
}

// The defaults as text: numbers with their type, for comparing whole lists.
std::map<std::string, std::string> defaultsText(int kind, bool disc, float metersScale) {
  std::map<std::string, std::string> text;
  for (const auto& [property, value] : newLightDefaults(kind, disc, metersScale)) {
    switch (value.type()) {
      case kldx::Variant::Type::Bool:
        text[property] = value.asBool() ? "true" : "false";
        break;
      case kldx::Variant::Type::Int:
        text[property] = std::to_string(value.asInt());
        break;
      default:
        text[property] = testing::PrintToString(value.asFloat());
    }
  }
  return text;
}

TEST(ObjectCreationRulesTest, NewLightsGetTheirDefaultsInSceneUnits) {
  // 0.5 m a unit: one metre is 2 units.
  using Text = std::map<std::string, std::string>;
  const auto f = [](float v) { return testing::PrintToString(v); };
  EXPECT_EQ(defaultsText(3, false, 0.5f),
            (Text{{"type", "3"}, {"intensity", f(1000)}, {"soft_shadows", "true"}, {"decay_type", "2"},
                  {"decay_start", f(0.02f)}}));
  EXPECT_EQ(defaultsText(5, false, 0.5f), (Text{{"type", "5"}, {"fallsize_direct", f(1)}, {"hotspot_direct", f(0.96f)}}));
  EXPECT_EQ(defaultsText(7, false, 1), (Text{{"type", "7"}, {"intensity", f(30)}, {"u_size", f(0.125f)},
                                             {"v_size", f(0.125f)}}));
  EXPECT_EQ(defaultsText(7, true, 1), (Text{{"type", "7"}, {"intensity", f(30)}, {"u_size", f(0.125f)},
                                            {"v_size", f(0.125f)}, {"is_disc", "true"}}));
  EXPECT_EQ(defaultsText(8, false, 0.01f), (Text{{"type", "8"}, {"intensity", f(10)}, {"radius", f(12.5f)}}));
  EXPECT_EQ(defaultsText(6, false, 1), (Text{{"type", "6"}}));
}

TEST(ObjectCreationRulesTest, ANewLightCopiesTheFirstLikeLightAndDiscsNeverRectangles) {
  const std::vector<ListedLight> lights{{10, 7, false}, {11, 3, false}, {12, 7, true}, {13, 3, false}, {20, 3, false}};
  EXPECT_EQ(likeLight(lights, 20, 3, false), 11);
  EXPECT_EQ(likeLight(lights, 20, 7, true), 12);
  EXPECT_EQ(likeLight(lights, 20, 7, false), 10);
  EXPECT_EQ(likeLight({{10, 7, false}}, 20, 7, true), std::nullopt);
  EXPECT_EQ(likeLight({{12, 7, true}}, 20, 7, false), std::nullopt);
  // The new light itself is no source.
  EXPECT_EQ(likeLight({{20, 8, false}}, 20, 8, false), std::nullopt);
}

TEST(ObjectCreationRulesTest, ANewClipperIsTurnedForTheScenesUpAxis) {
  const float h = std::sqrt(0.5f);
  // Y up: a turn of -45 degrees about Y.
  const KUtils::Matrix yUp = newClipperRotation(false);
  expectNearVector(yUp.c0, {h, 0, h});
  expectNearVector(yUp.c1, {0, 1, 0});
  expectNearVector(yUp.c2, {-h, 0, h});
  // Z up: rows (cos b, -sin b, 0), (sin b cos a, cos b cos a, -sin a),
  // (sin a sin b, sin a cos b, cos a) with a = -90 and b = -45 degrees.
  const KUtils::Matrix zUp = newClipperRotation(true);
  expectNearVector(zUp.c0, {h, 0, h});
  expectNearVector(zUp.c1, {h, 0, -h});
  expectNearVector(zUp.c2, {0, 1, 0});
  EXPECT_NEAR(KUtils::determinant(zUp), 1.0, 1e-5);
}

}  // namespace

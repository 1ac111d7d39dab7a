// The store's blend between two sub-states of a kind: values part of the
// way, a sun's date and time moving together, objects moved and turned, and
// both ends, materials and equal names applied whole.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "scene_states/program_sub_states.h"
#include "scene_states/scene_states_model.h"

#include "states_test_scene.h"

namespace {

kldx::Variant blendFloat(float value) {
  kldx::Variant v;
  v.setFloat(value);
  return v;
}

kldx::Variant blendColor(float r, float g, float b) {
  kldx::Variant v;
  v.resetType(kldx::Variant::Type::Color);
  v.asColor() = {r, g, b};
  return v;
}

kldx::Variant blendDate(int day, int month, int year) {
  kldx::Variant v;
  v.resetType(kldx::Variant::Type::Date);
  v.asDate() = {day, month, year};
  return v;
}

kldx::Variant blendTime(int hours, int minutes, int seconds) {
  kldx::Variant v;
  v.resetType(kldx::Variant::Type::Time);
  v.asTime() = {hours, minutes, seconds};
  return v;
}

// Light owners with a type, an intensity, a colour, a switch, a date and a
// time; type 10 makes a sun.
class BlendTestLights {
 public:
  BlendTestLights() {
    context_.group = registry_.newGroup("Light");
    registry_.newProperty(context_, -1, "type", kldx::Variant(int32_t{0}), "Type");
    registry_.newProperty(context_, -1, "intensity", blendFloat(0.0f), "Intensity");
    registry_.newProperty(context_, -1, "color", blendColor(0, 0, 0), "Color");
    registry_.newProperty(context_, -1, "enabled", kldx::Variant(false), "Enabled");
    registry_.newProperty(context_, -1, "date", blendDate(1, 1, 2000), "Date");
    registry_.newProperty(context_, -1, "time", blendTime(0, 0, 0), "Time");
  }
  kldx::PropertyOwner& make(int32_t type) {
    auto& owner = owners_.emplace_back(std::make_unique<kldx::PropertyOwner>());
    owner->setGroup(context_.group);
    registry_.createProperties(context_.group, owner->properties(), nullptr);
    owner->properties().find("type")->setValue(kldx::Variant(type));
    return *owner;
  }

 private:
  kldx::PropertyDescriptionsManager registry_;
  kldx::PropertyDescriptionsManager::NewPropertyContext context_;
  std::vector<std::unique_ptr<kldx::PropertyOwner>> owners_;
};

KUtils::Transform turnedAboutZ(float degrees, float x) {
  const float r = degrees * 3.14159265f / 180.0f;
  return {{{std::cos(r), std::sin(r), 0}, {-std::sin(r), std::cos(r), 0}, {0, 0, 1}}, {x, 0, 0}};
}

class SubStateBlendTest : public ::testing::Test {
 protected:
  SubStateBlendTest() { store.setScene(&scene); }

  kldx::Property& of(kldx::PropertyOwner& owner, const char* key) { return *owner.properties().find(key); }
  SubStateValues& stored(SubStateType kind, const QString& name) {
    return store.storedContents.values[kindIndex(kind)][name];
  }
  bool modified(SubStateType kind) const { return store.kindFlags[kindIndex(kind)] & SubStatesManager::Modified; }

  BlendTestLights lights;
  StatesTestScene scene;
  int refreshes = 0;
  ProgramSubStates store{[this] { ++refreshes; }};
};

}  // namespace

// Between the ends numbers and colours move in a straight line, a switch
// and a value the second lacks keep the first's, a value only the second
// has stays; the ends are the sub-states themselves.
TEST_F(SubStateBlendTest, ValuesMovePartOfTheWayAndTheEndsAreTheSubStates) {
  kldx::PropertyOwner& light = lights.make(0);
  kldx::Property& intensity = of(light, "intensity");
  kldx::Property& color = of(light, "color");
  kldx::Property& enabled = of(light, "enabled");
  kldx::Property& type = of(light, "type");
  stored(SubStateType::Lights, "Day") = {{&intensity, blendFloat(2.0f)},
                                         {&color, blendColor(1, 0, 0)},
                                         {&enabled, kldx::Variant(true)},
                                         {&type, kldx::Variant(int32_t{3})}};
  stored(SubStateType::Lights, "Night") = {
      {&intensity, blendFloat(4.0f)}, {&color, blendColor(0, 0, 1)}, {&enabled, kldx::Variant(false)}};
  struct ValueBlendCase {
    float factor;
    float intensity;
    KUtils::Color color;
    bool enabled;
    int32_t type;
    bool modified;
  };
  for (const ValueBlendCase& c : {ValueBlendCase{0.5f, 3.0f, {0.5f, 0, 0.5f}, true, 3, true},
                                  ValueBlendCase{0.25f, 2.5f, {0.75f, 0, 0.25f}, true, 3, true},
                                  ValueBlendCase{1.0f, 4.0f, {0, 0, 1}, false, 3, false},
                                  ValueBlendCase{0.0f, 2.0f, {1, 0, 0}, true, 3, false}}) {
    SCOPED_TRACE(c.factor);
    store.blendSubStates("Day", "Night", c.factor, SubStateType::Lights);
    EXPECT_FLOAT_EQ(intensity.value().asFloat(), c.intensity);
    EXPECT_FLOAT_EQ(color.value().asColor().r, c.color.r);
    EXPECT_FLOAT_EQ(color.value().asColor().b, c.color.b);
    EXPECT_EQ(enabled.value().asBool(), c.enabled);
    EXPECT_EQ(type.value().asInt(), c.type);
    EXPECT_EQ(modified(SubStateType::Lights), c.modified);
  }
  // Between the ends the scene is no stored sub-state: the live contents
  // are the blend, and the same name is applied again in full afterwards.
  store.blendSubStates("Day", "Night", 0.5f, SubStateType::Lights);
  EXPECT_FLOAT_EQ(store.liveContents.values[kindIndex(SubStateType::Lights)].at(&intensity).asFloat(), 3.0f);
  EXPECT_TRUE(store.lastApplied[kindIndex(SubStateType::Lights)].isEmpty());
  store.blendSubStates("Day", "Night", 0.0f, SubStateType::Lights);
  EXPECT_FLOAT_EQ(intensity.value().asFloat(), 2.0f);
}

TEST_F(SubStateBlendTest, EqualNamesMaterialsAndUnknownNamesBlendNothing) {
  kldx::PropertyOwner& light = lights.make(0);
  kldx::Property& intensity = of(light, "intensity");
  stored(SubStateType::Lights, "Day") = {{&intensity, blendFloat(2.0f)}};
  stored(SubStateType::Materials, "Red") = {};
  stored(SubStateType::Materials, "Blue") = {};
  TableOfModifiedMaterialAssignment red;
  ModifiedMaterialAssignment assignment;
  assignment.objectId = 5;
  red.append(assignment);
  store.storedContents.assignments["Red"] = std::make_shared<const TableOfModifiedMaterialAssignment>(red);
  store.storedContents.assignments["Blue"] = std::make_shared<const TableOfModifiedMaterialAssignment>();

  // The same name part of the way is that sub-state.
  store.blendSubStates("Day", "Day", 0.5f, SubStateType::Lights);
  EXPECT_FLOAT_EQ(intensity.value().asFloat(), 2.0f);
  EXPECT_FALSE(modified(SubStateType::Lights));
  // Materials switch at the end only.
  store.blendSubStates("Red", "Blue", 0.9f, SubStateType::Materials);
  ASSERT_EQ(scene.assignments.count(), 1);
  EXPECT_EQ(scene.assignments[0].objectId, 5);
  store.blendSubStates("Red", "Blue", 1.0f, SubStateType::Materials);
  EXPECT_EQ(scene.assignments.count(), 0);
  // A name the store lacks leaves the values alone; "NONE" at both ends
  // does nothing at all.
  intensity.setValue(blendFloat(7.0f));
  store.blendSubStates("Day", "Lost", 0.5f, SubStateType::Lights);
  EXPECT_FLOAT_EQ(intensity.value().asFloat(), 7.0f);
  const int before = refreshes;
  store.setModified(SubStateType::Environment, true);
  store.blendSubStates(kNoSubStateName, kNoSubStateName, 1.0f, SubStateType::Environment);
  EXPECT_TRUE(modified(SubStateType::Environment));
  EXPECT_EQ(refreshes, before + 1);
}

// A sun moves through the seconds between its two moments, its date with
// its time; another light's date stays.
TEST_F(SubStateBlendTest, ASunsDateAndTimeMoveTogetherThroughMidnight) {
  kldx::PropertyOwner& sun = lights.make(10);
  kldx::PropertyOwner& lamp = lights.make(0);
  stored(SubStateType::Lights, "Late") = {{&of(sun, "date"), blendDate(31, 12, 2024)},
                                          {&of(sun, "time"), blendTime(23, 0, 0)},
                                          {&of(lamp, "date"), blendDate(3, 3, 2003)}};
  stored(SubStateType::Lights, "Early") = {{&of(sun, "date"), blendDate(1, 1, 2025)},
                                           {&of(sun, "time"), blendTime(1, 0, 0)},
                                           {&of(lamp, "date"), blendDate(4, 4, 2004)}};
  struct SunBlendCase {
    float factor;
    kldx::Date date;
    kldx::Time time;
  };
  for (const SunBlendCase& c : {SunBlendCase{0.5f, {1, 1, 2025}, {0, 0, 0}},
                                SunBlendCase{0.25f, {31, 12, 2024}, {23, 30, 0}},
                                SunBlendCase{0.75f, {1, 1, 2025}, {0, 30, 0}}}) {
    SCOPED_TRACE(c.factor);
    store.blendSubStates("Late", "Early", c.factor, SubStateType::Lights);
    const kldx::Date& date = of(sun, "date").value().asDate();
    const kldx::Time& time = of(sun, "time").value().asTime();
    EXPECT_EQ((std::array{date.day, date.month, date.year}), (std::array{c.date.day, c.date.month, c.date.year}));
    EXPECT_EQ((std::array{time.hours, time.minutes, time.seconds}),
              (std::array{c.time.hours, c.time.minutes, c.time.seconds}));
    EXPECT_EQ(of(lamp, "date").value().asDate().year, 2000);
  }
}

// A half turn with its scale doubled: half way is a quarter turn at one and
// a half times the size, never a matrix whose axes cancel out.
TEST_F(SubStateBlendTest, AHalfTurnBlendsThroughAQuarterTurnWithItsScale) {
  ObjectSubStateContents first;
  first.transforms = {{1, turnedAboutZ(0, 0)}};
  KUtils::Transform turned = turnedAboutZ(180, 0);
  turned.m.c0 = turned.m.c0 * 2.0f;
  turned.m.c1 = turned.m.c1 * 2.0f;
  turned.m.c2 = turned.m.c2 * 2.0f;
  ObjectSubStateContents second;
  second.transforms = {{1, turned}};
  store.storedContents.objects = {{"Before", first}, {"After", second}};

  store.blendSubStates("Before", "After", 0.5f, SubStateType::Objects);
  const KUtils::Matrix& m = scene.objects[1].placement.transform.m;
  for (const KUtils::Vector& axis : {m.c0, m.c1, m.c2}) EXPECT_NEAR(KUtils::length(axis), 1.5f, 1e-5f);
  EXPECT_NEAR(std::fabs(m.c0.y), 1.5f, 1e-5f);
  EXPECT_NEAR(KUtils::dot(m.c0, m.c1), 0.0f, 1e-5f);
  EXPECT_NEAR(m.c2.z, 1.5f, 1e-5f);
}

// Objects move and turn part of the way, their pivots too (held turned by
// the object's matrix); visibility is
// the first sub-state's; an object already in place is not written again.
TEST_F(SubStateBlendTest, ObjectsMoveAndTurnPartOfTheWay) {
  ObjectSubStateContents first;
  first.transforms = {{1, turnedAboutZ(0, 0)}, {2, offsetAlongX(7)}};
  first.pivots = {{1, {0, 0, 0}}};
  first.visibility = {{1, false}};
  ObjectSubStateContents second;
  second.transforms = {{1, turnedAboutZ(90, 4)}, {2, offsetAlongX(7)}};
  second.pivots = {{1, {2, 4, 0}}};
  second.visibility = {{1, true}};
  store.storedContents.objects = {{"Before", first}, {"After", second}};

  store.blendSubStates("Before", "After", 0.5f, SubStateType::Objects);
  const KUtils::Transform& moved = scene.objects[1].placement.transform;
  EXPECT_NEAR(moved.offset.x, 2.0f, 1e-5f);
  EXPECT_NEAR(moved.m.c0.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(moved.m.c0.y, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(KUtils::length(moved.m.c1), 1.0f, 1e-5f);
  EXPECT_NEAR(KUtils::dot(moved.m.c0, moved.m.c1), 0.0f, 1e-5f);
  // The blended pivot (1, 2, 0) is held turned; the object gets it back
  // through the eighth turn it has now.
  EXPECT_NEAR(scene.objects[1].placement.pivot.x, 3.0f * std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(scene.objects[1].placement.pivot.y, std::sqrt(0.5f), 1e-5f);
  EXPECT_FALSE(scene.objects[1].visible);
  EXPECT_FLOAT_EQ(xOf(scene.objects[2].placement.transform), 7.0f);
  EXPECT_TRUE(modified(SubStateType::Objects));

  // Half way again: nothing differs from what the scene holds.
  scene.marks.clear();
  store.blendSubStates("Before", "After", 0.5f, SubStateType::Objects);
  EXPECT_TRUE(scene.marks.empty());
  store.blendSubStates("Before", "After", 1.0f, SubStateType::Objects);
  EXPECT_NEAR(scene.objects[1].placement.transform.m.c0.y, 1.0f, 1e-6f);
  EXPECT_TRUE(scene.objects[1].visible);
  EXPECT_FALSE(modified(SubStateType::Objects));
}

/*
 * Checks which local changes to properties, sub-states and node visibility a
 * SettingsChangeListener turns into outgoing messages, and which inbound changes it passes on. The
 * fixture puts one property group on three owners and maps two of them to peer names, so a
 * setValue on a mapped light runs through the listener into the recording sending. Inbound
 * messages enter through remote(), appear in sending.changes and leave an echo record that
 * swallows the next matching local change. Outgoing messages pile up in sending.sent, so each test
 * either clears that list or counts on from what it already holds.
 */
#include "kldx/livelink/link2/live_link2_settings_listener.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kldx/livelink/tests/live_link2_recording_sending.h"
#include "props/kldx_property_desc.h"

namespace kldx {
namespace {

namespace LL = Morvo::LiveLink;
using testing::RecordingSending;

class FakeLights final : public LightLookup {
 public:
  std::optional<Light> light(const PropertyOwner& owner) const override {
    const auto found = lights.find(&owner);
    if (found == lights.end()) return std::nullopt;
    return found->second;
  }
  // Element i holds the value i, so the last of the twelve is 11; that is the number the placement
  // test finds in "Sun 11.000000".
  bool sunTransform(const PropertyOwner&, float (&transform)[12]) const override {
    for (int i = 0; i < 12; ++i) transform[i] = static_cast<float>(i);
    return true;
  }
  // Keyed by the owner's address, so an entry counts only for that very object, not for another
  // owner with equal properties.
  std::map<const PropertyOwner*, Light> lights;
};

// createProperties fills these pointers through the offsets registered with offsetof, so a member
// added here stays null until the fixture registers its offset too.
struct Record {
  Property* intensity = nullptr;
  Property* color = nullptr;
  Property* azimuth = nullptr;
  Property* label = nullptr;
  Property* matrix = nullptr;
};

Variant colorValue(float r, float g, float b) {
  Variant v;
  v.resetType(Variant::Type::Color);
  v.asColor() = KUtils::Color{r, g, b};
  return v;
}

Variant floatValue(float f) {
  Variant v;
  v.setFloat(f);
  return v;
}

class SettingsListenerTest : public ::testing::Test {
 protected:
  SettingsListenerTest() {
    PropertyDescriptionsManager::NewPropertyContext context;
    context.group = group;
    registry.newProperty(context, offsetof(Record, intensity), "intensity", floatValue(1), nullptr);
    registry.newProperty(context, offsetof(Record, color), "color", colorValue(1, 1, 1), nullptr);
    registry.newProperty(context, offsetof(Record, azimuth), "azimuth", floatValue(0), nullptr);
    registry.newProperty(context, offsetof(Record, label), "label", Variant(KUtils::CharString("a")), nullptr);
    Variant matrix;
    matrix.setMatrix(KUtils::Matrix{});
    registry.newProperty(context, offsetof(Record, matrix), "matrix", matrix, nullptr);
    EXPECT_TRUE(registry.createProperties(group, lamp.properties(), &lampProps));
    EXPECT_TRUE(registry.createProperties(group, sun.properties(), &sunProps));
    EXPECT_TRUE(registry.createProperties(group, unmapped.properties(), &unmappedProps));
    // The second field marks the sun. All three owners are known lights, but unmapped gets no
    // mapObject call below, which separates "a light without a peer name" from "not a light".
    lights.lights = {{&lamp, {1, false}}, {&sun, {2, true}}, {&unmapped, {3, false}}};
    listener.mapObject(1, "Lamp01", &lamp);
    listener.mapObject(2, "Sun", &sun);
    listener.start(SettingsChangeListener::kLights | SettingsChangeListener::kSubStates |
                   SettingsChangeListener::kNodeVisibility);
  }

  // Scope 0 addresses a sub-state by name and scope 1 a light property. No object name and no
  // float value are set, so whatever the listener matches later rests on the property name.
  void remote(int scope, const std::string& name, int type, int intValue = 0) {
    LL::Proto::MsgPellornPropertyChanged change;
    change.set_scope(scope);
    change.mutable_property()->set_prop_name(name);
    change.mutable_property()->set_type(type);
    change.mutable_property()->set_int_value(intValue);
    listener.onRemotePropertyChanged(change);
  }

  PropertyDescriptionsManager registry;
  // Initialised from registry, so it must stay declared after it.
  KUtils::PooledStringRef group = registry.newGroup("Light");
  PropertyOwner lamp, sun, unmapped;
  Record lampProps, sunProps, unmappedProps;
  RecordingSending sending;
  FakeLights lights;
  // Declared last so that it is destroyed first, while the owners, sending and lights it works
  // with still exist.
  SettingsChangeListener listener{sending, lights};
};

TEST_F(SettingsListenerTest, LightChangesTravelUnderThePeerNameWithSunSubstitutions) {
  struct Case {
    // A pointer to member lets one row pick the same property from either lampProps or sunProps.
    Property* Record::*member;
    bool onSun;
    Variant value;
    std::string sentName;
    int type;
  };
  const Case cases[] = {
      {&Record::intensity, false, floatValue(2.5f), "intensity", 3},
      {&Record::intensity, true, floatValue(3.0f), "intensity_multiplier", 3},
      {&Record::color, true, colorValue(0.25f, 0.5f, 0.75f), "filter_color", 6},
      {&Record::color, false, colorValue(0.25f, 0.5f, 0.75f), "color", 6},
      {&Record::label, false, Variant(KUtils::CharString("x")), "label", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentName);
    // Without this, last() could return the message of the previous row when the current change
    // sent nothing.
    sending.sent.clear();
    ((c.onSun ? sunProps : lampProps).*c.member)->setValue(c.value);
    const auto* sent = sending.last<LL::UserLightChanged>();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->object_name(), c.onSun ? "Sun" : "Lamp01");
    EXPECT_EQ(sent->property().prop_name(), c.sentName);
    EXPECT_EQ(sent->property().type(), c.type);
    if (c.type == 6) {
      EXPECT_FLOAT_EQ(sent->property().vector_value().z(), 0.75f);
    }
  }
}

// The same property takes two routes: azimuth on the sun yields one transform and no property
// message, while azimuth on the lamp yields one property message.
TEST_F(SettingsListenerTest, SunPlacementGoesAsTransformAndUnsendableOrUnmappedChangesNothing) {
  sunProps.azimuth->setValue(floatValue(90));
  EXPECT_TRUE(sending.sent.empty());
  EXPECT_EQ(sending.transforms, std::vector<std::string>{"Sun 11.000000"});

  lampProps.azimuth->setValue(floatValue(90));  // not a sun: an ordinary property
  ASSERT_EQ(sending.sent.size(), 1u);
  sending.sent.clear();
  Variant matrix;
  matrix.setMatrix(KUtils::Matrix{});
  lampProps.matrix->setValue(matrix);             // no message form
  unmappedProps.intensity->setValue(floatValue(4));  // a light never mapped
  EXPECT_TRUE(sending.sent.empty());
}

// The echo is matched without its value: the inbound message carried no 2, yet setting 2 is
// swallowed. The record is then used up, so setting 3 is sent.
TEST_F(SettingsListenerTest, EchoOfAHostChangeIsSwallowedOnceThenChangesAreSentAgain) {
  remote(1, "intensity", 3);
  ASSERT_EQ(sending.changes.size(), 1u);
  EXPECT_EQ(sending.changes[0].event, 2);
  lampProps.intensity->setValue(floatValue(2));
  EXPECT_TRUE(sending.sent.empty());
  lampProps.intensity->setValue(floatValue(3));
  EXPECT_EQ(sending.sent.size(), 1u);

  remote(0, "Evening", 0, 3);
  EXPECT_EQ(sending.changes.back().event, 1);
  EXPECT_EQ(sending.changes.back().value.asInt(), 3);
  listener.subStateChanged("Evening", 3);
  // Still the one message from setting intensity to 3; the first sub-state report was taken as the
  // echo, and only the repeat below is sent.
  EXPECT_EQ(sending.sent.size(), 1u);
  listener.subStateChanged("Evening", 3);
  ASSERT_EQ(sending.sent.size(), 2u);
  const auto* subState = sending.last<LL::PellornPropertyChanged>();
  ASSERT_NE(subState, nullptr);
  EXPECT_EQ(subState->property().int_value(), 3);
}

// A forgotten light reports nothing, and the reporting switches stay as
// they were.
TEST_F(SettingsListenerTest, ForgottenObjectsReportNothingAndTheSwitchesStay) {
  listener.forgetObjects();
  lampProps.intensity->setValue(floatValue(2));
  EXPECT_TRUE(sending.sent.empty());
  // stop returns the flags given to start in the fixture, which shows that forgetting the objects
  // did not clear them.
  EXPECT_EQ(listener.stop(false), SettingsChangeListener::kLights | SettingsChangeListener::kSubStates |
                                      SettingsChangeListener::kNodeVisibility);
}

TEST_F(SettingsListenerTest, EchoRecordsAreBoundedOldestFirst) {
  // The third argument limits the echo records to two. After "intensity" and "other" the store is
  // full, so "third" pushes out "intensity".
  SettingsChangeListener small(sending, lights, 2);
  small.mapObject(1, "Lamp01", &lamp);
  small.start(SettingsChangeListener::kLights);
  // Both listeners watch the lamp and share one sending, so the fixture's listener has to be quiet
  // for the count of 1 below to speak for the small one.
  listener.stop(true);
  LL::Proto::MsgPellornPropertyChanged change;
  change.set_scope(1);
  change.mutable_property()->set_type(0);
  for (const char* name : {"intensity", "other", "third"}) {
    change.mutable_property()->set_prop_name(name);
    small.onRemotePropertyChanged(change);
  }
  lampProps.intensity->setValue(floatValue(2));  // its echo record was dropped
  EXPECT_EQ(sending.sent.size(), 1u);
}

// The final setValue is the real probe: had any of the three inbound changes left an echo record
// for "intensity", that change would be swallowed and the count would be 0.
TEST_F(SettingsListenerTest, InboundChangesOutsideTheTablesChangeNothing) {
  remote(3, "intensity", 0);  // unknown scope
  remote(1, "intensity", 5);  // three floats: not applied
  sending.callbackSet = false;
  remote(1, "intensity", 0);  // nobody to tell: no echo either
  EXPECT_TRUE(sending.changes.empty());
  lampProps.intensity->setValue(floatValue(2));
  EXPECT_EQ(sending.sent.size(), 1u);
}

TEST_F(SettingsListenerTest, ScenePropertiesAreReadWithoutTheLocale) {
  struct Case {
    int propId;
    std::string text;
    const char* name;
    double value;
  };
  // For id 0 only "1" reads as true; "true" and the empty text give false. For id 1 a text that is
  // no number, such as "fast", is still reported, with the value 0.
  const Case cases[] = {{0, "1", "camCollisionsCORE", 1}, {0, "0", "camCollisionsCORE", 0},
                        {0, "true", "camCollisionsCORE", 0}, {0, "", "camCollisionsCORE", 0},
                        {1, "2.75", "camMoveSpeed", 2.75},     {1, "fast", "camMoveSpeed", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sending.changes.clear();
    listener.onChangeSceneProp(c.propId, c.text);
    ASSERT_EQ(sending.changes.size(), 1u);
    EXPECT_EQ(sending.changes[0].event, 4);
    EXPECT_EQ(sending.changes[0].name, c.name);
    if (c.propId == 0)
      EXPECT_EQ(sending.changes[0].value.asBool(), c.value != 0);
    else
      EXPECT_DOUBLE_EQ(sending.changes[0].value.asDouble(), c.value);
  }
  sending.changes.clear();
  // Id 2 has no entry, so even a well-formed value reports nothing.
  listener.onChangeSceneProp(2, "1");
  EXPECT_TRUE(sending.changes.empty());
  // Speeds that parse but are no speed are not set.
  for (const char* text : {"nan", "inf", "-inf", "-1"}) {
    listener.onChangeSceneProp(1, text);
    EXPECT_TRUE(sending.changes.empty()) << text;
  }
}

TEST_F(SettingsListenerTest, StopSuspendsReportingAndReturnsTheFlagsForALaterStart) {
  const uint64_t flags = listener.stop(false);
  lampProps.intensity->setValue(floatValue(2));
  listener.nodeVisibilityChanged("Box", true, false);
  listener.subStateChanged("Evening", 1);
  EXPECT_TRUE(sending.sent.empty());

  listener.start(flags);
  listener.nodeVisibilityChanged("Box", true, false);
  const auto* node = sending.last<LL::UserNodeChanged>();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->change_kind(), 2);
  EXPECT_EQ(node->state(), 0);
  lampProps.intensity->setValue(floatValue(3));
  // One node message and one light message. The intensity of 2 set while stopped was not caught up
  // on by the restart.
  EXPECT_EQ(sending.sent.size(), 2u);

  // start replaces the flags instead of adding to them, so naming only kLights switches visibility
  // reports off.
  listener.start(SettingsChangeListener::kLights);  // visibility no longer asked for
  listener.nodeVisibilityChanged("Sun", false, true);
  EXPECT_EQ(sending.sent.size(), 2u);
}

// The inner block destroys the mapped owner while the listener is still running, so the listener
// must have dropped its entry by the time stop goes through the remaining lights.
TEST_F(SettingsListenerTest, AnObservedLightDestroyedFirstIsForgotten) {
  {
    PropertyOwner shortLived;
    Record props;
    ASSERT_TRUE(registry.createProperties(group, shortLived.properties(), &props));
    listener.mapObject(9, "Gone", &shortLived);
    listener.start(SettingsChangeListener::kLights);
  }
  listener.stop(true);  // must not reach the destroyed owner
  lampProps.intensity->setValue(floatValue(2));
  EXPECT_TRUE(sending.sent.empty());
}

}  // namespace
}  // namespace kldx

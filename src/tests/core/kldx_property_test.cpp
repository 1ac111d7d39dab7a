/*
 * Checks how properties behave once descriptions have been turned into a list: values set by code
 * and from the UI, flags, notifications, copying, comparing and the decision to save. The fixture
 * registers five descriptions, and build() creates their properties in an owner and returns
 * pointers to them. Recorders write what they hear into one shared log, so comparing it with a
 * literal checks both which calls were made and in what order. Observers must outlive the owner
 * they are added to, since its destruction still notifies them.
 */
#include "props/kldx_property.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "props/kldx_property_desc.h"
#include "variant_values.h"

namespace kldx {
namespace {

using Type = Variant::Type;
using Log = std::vector<std::string>;

using namespace testing_values;

std::string keyOf(const Property& p) { return p.desc().key.ptr(); }

// Writes every notification it hears into a shared log, prefixed by its name.
class Recorder : public PropertyObserver {
 public:
  // The log is held by reference and must outlive the recorder. Several recorders sharing one log
  // make their relative order visible.
  Recorder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}

  void onPropertyOwnerDestroyed(PropertyList& list) override {
    log_.push_back(name_ + " destroyed " + std::to_string(list.count()));
  }
  void onPropertyChanging(Property& p) override { log_.push_back(name_ + " changing " + keyOf(p)); }
  void onPropertyChanged(Property& p) override { log_.push_back(name_ + " changed " + keyOf(p)); }
  void onPropertyFlagsChanged(Property& p, uint32_t bits) override {
    // Logs the mask of the bits that changed, not the new flags.
    log_.push_back(name_ + " flags " + keyOf(p) + " " + std::to_string(bits));
  }
  void onPropertyDisplayModeChanged(Property& p) override { log_.push_back(name_ + " mode " + keyOf(p)); }
  void onPropertiesLoaded(PropertyOwner&, PropertyList& list) override {
    log_.push_back(name_ + " loaded " + std::to_string(list.count()));
  }

 private:
  std::string name_;
  Log& log_;
};

// The access record of the test object: one property pointer per member.
struct PropertyRecord {
  // createProperties stores each pointer at the byte offset given when its description was
  // registered. The list holds the properties, so the pointers dangle once it is cleared or
  // destroyed.
  Property* enabled = nullptr;
  Property* samples = nullptr;
  Property* exposure = nullptr;
  Property* tint = nullptr;
  Property* status = nullptr;
};

class PropertyTest : public testing::Test {
 protected:
  void SetUp() override {
    PropertyDescriptionsManager::NewPropertyContext context;
    context.group = group;
    enabled = registry.newProperty(context, offsetof(PropertyRecord, enabled), "enabled", Variant(true), nullptr);
    samples = registry.newProperty(context, offsetof(PropertyRecord, samples), "samples", Variant(int32_t{256}), nullptr);
    samples->setHardRange(Variant(int32_t{128}), Variant(int32_t{4096}));
    exposure = registry.newProperty(context, offsetof(PropertyRecord, exposure), "exposure", floatValue(1.0f), nullptr);
    // Values from the UI are clamped to this range as well, although it is set with setRange and
    // not with setHardRange.
    exposure->setRange(floatValue(-10.0f), floatValue(10.0f));
    tint = registry.newProperty(context, offsetof(PropertyRecord, tint), "tint", colorValue(1, 1, 1), nullptr);
    // Set after the other four are registered, so status alone is read-only.
    context.flags = PropertyDesc::ReadOnly;
    status = registry.newProperty(context, offsetof(PropertyRecord, status), "status", Variant(KUtils::CharString("ok")), nullptr);
  }

  // Builds the test group's properties into `owner`.
  PropertyRecord build(PropertyOwner& owner) {
    PropertyRecord record;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(registry.createProperties(group, owner.properties(), &record));
    return record;
  }

  PropertyDescriptionsManager registry;
  KUtils::PooledStringRef group = registry.newGroup("Test");
  // Properties refer to these descriptions instead of copying them, so a setter that a test
  // changes here takes effect on properties already built.
  PropertyDesc* enabled = nullptr;
  PropertyDesc* samples = nullptr;
  PropertyDesc* exposure = nullptr;
  PropertyDesc* tint = nullptr;
  PropertyDesc* status = nullptr;
  Log log;
};

TEST_F(PropertyTest, NewPropertiesStartActiveAtTheirDefault) {
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  ASSERT_EQ(owner.properties().count(), 5);
  const Property& p = *record.samples;
  EXPECT_EQ(&p.desc(), samples);
  EXPECT_EQ(p.owner(), &owner);
  EXPECT_EQ(p.flags(), Property::Active);
  EXPECT_EQ(p.displayMode(), 0);
  EXPECT_EQ(p.value().asInt(), 256);
  EXPECT_EQ(p.defaultValue().asInt(), 256);
}

TEST_F(PropertyTest, SetValueNotifiesEvenWhenTheValueIsUnchanged) {
  Recorder first("A", log), second("B", log);
  // The hook belongs to the description and runs after the observers have heard of the change.
  samples->onChanged = [this](Property& p) { log.push_back("onChanged " + keyOf(p)); };
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  owner.addObserver(&first);
  owner.addObserver(&second);
  owner.addObserver(&first);  // already there
  owner.addObserver(nullptr);

  // samples already holds 256. Both observers hear that the change is coming before either hears
  // that it is done, and each is called once per step, although the first was added twice and a
  // null was passed.
  record.samples->setValue(Variant(int32_t{256}));
  EXPECT_EQ(log, (Log{"A changing samples", "B changing samples", "A changed samples", "B changed samples",
                      "onChanged samples"}));
}

// The old value is still in place while observers hear onPropertyChanging.
TEST_F(PropertyTest, ChangingSeesTheOldValue) {
  struct Watcher : PropertyObserver {
    std::vector<int32_t> seen;
    void onPropertyChanging(Property& p) override { seen.push_back(p.value().asInt()); }
    void onPropertyChanged(Property& p) override { seen.push_back(p.value().asInt()); }
  } watcher;
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  owner.addObserver(&watcher);
  record.samples->setValue(Variant(int32_t{512}));
  EXPECT_EQ(watcher.seen, (std::vector<int32_t>{256, 512}));
}

TEST_F(PropertyTest, SetFlagsReportsTheChangedBits) {
  Recorder recorder("A", log);
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  owner.addObserver(&recorder);

  // setFlags replaces the whole mask and reports old XOR new, or nothing if that is 0. With Active
  // = 1 and Modified = 2, the calls go from 1 to 1 (silent), 1 to 3 (reports 2), 3 to 1 (reports
  // 2) and 1 to 2 (reports 3).
  record.exposure->setFlags(Property::Active);
  EXPECT_TRUE(log.empty());
  record.exposure->setFlags(Property::Active | Property::Modified);
  record.exposure->setFlags(Property::Active);
  record.exposure->setFlags(Property::Modified);
  EXPECT_EQ(log, (Log{"A flags exposure 2", "A flags exposure 2", "A flags exposure 3"}));
}

TEST_F(PropertyTest, DisplayModeChangesAreAnnounced) {
  Recorder recorder("A", log);
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  owner.addObserver(&recorder);
  record.exposure->setDisplayMode(2);
  // Setting the same mode again is silent, unlike setValue with an unchanged value.
  record.exposure->setDisplayMode(2);
  EXPECT_EQ(record.exposure->displayMode(), 2);
  EXPECT_EQ(log, (Log{"A mode exposure"}));
}

TEST_F(PropertyTest, SetValueFromUIClampsToTheHardRange) {
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  // NaN compares false with every number, so plain comparisons against the limits could let it
  // through. The lower limit is expected instead, here -10.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Property* property;
    Variant input;
    Variant expected;
  };
  const Case cases[] = {
      {record.samples, Variant(int32_t{5000}), Variant(int32_t{4096})},
      {record.samples, Variant(int32_t{10}), Variant(int32_t{128})},
      {record.samples, Variant(int32_t{128}), Variant(int32_t{128})},
      {record.samples, Variant(int32_t{300}), Variant(int32_t{300})},
      {record.exposure, floatValue(nan), floatValue(-10.0f)},
      {record.exposure, floatValue(25.0f), floatValue(10.0f)},
      {record.exposure, floatValue(-25.0f), floatValue(-10.0f)},
      {record.exposure, floatValue(0.5f), floatValue(0.5f)},
      {record.tint, colorValue(5, -1, 0.5f), colorValue(5, -1, 0.5f)},
      // A boolean description has no range: the value passes.
      {record.enabled, Variant(false), Variant(false)},
      {record.enabled, Variant(true), Variant(true)},
  };
  // The rows share properties, so a row starts from the value an earlier one left. Limits are
  // inclusive (128 stays 128), and tint, which has no range, keeps even 5 and -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(keyOf(*c.property));
    c.property->setValueFromUI(c.input);
    EXPECT_TRUE(c.property->value() == c.expected);
  }
}

TEST_F(PropertyTest, SetValueFromUIClampsBooleansAsBytesAndDoubles) {
  PropertyDescriptionsManager::NewPropertyContext context;
  context.group = registry.newGroup("Ranges");
  PropertyDesc* flag = registry.newProperty(context, -1, "flag", Variant(false), nullptr);
  // Both ends are false, so true is clamped to false. The fixture's `enabled` has no range, and
  // there true passes.
  flag->setHardRange(Variant(false), Variant(false));
  PropertyDesc* distance = registry.newProperty(context, -1, "distance", doubleValue(0.0), nullptr);
  distance->setHardRange(doubleValue(0.5), doubleValue(2.5));
  PropertyList list;
  ASSERT_TRUE(registry.createProperties(context.group, list, nullptr));

  list.find("flag")->setValueFromUI(Variant(true));
  EXPECT_TRUE(list.find("flag")->value() == Variant(false));
  list.find("distance")->setValueFromUI(doubleValue(std::nan("")));
  EXPECT_TRUE(list.find("distance")->value() == doubleValue(0.5));
  list.find("distance")->setValueFromUI(doubleValue(1e300));
  EXPECT_TRUE(list.find("distance")->value() == doubleValue(2.5));
}

// Clamping comes first, then the conversion, then the setter instead of
// setValue.
TEST_F(PropertyTest, SetValueFromUIConvertsThenUsesTheSetter) {
  Recorder recorder("A", log);
  exposure->setQuantity_fractionShownAsPercent();
  // The range is in the units shown in the UI. 150 is clamped to 100 and then converted to 1.0;
  // converting first would give 1.5, which lies inside 0 to 100 and would pass unclamped.
  exposure->setHardRange(floatValue(0.0f), floatValue(100.0f));
  std::vector<float> viaSetter;
  // The setter takes the place of setValue. This one stores nothing in the property, which
  // therefore keeps its value.
  exposure->setter = [&viaSetter](Property&, const Variant& v) { viaSetter.push_back(v.asFloat()); };
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  owner.addObserver(&recorder);

  record.exposure->setValueFromUI(floatValue(150.0f));
  EXPECT_EQ(viaSetter, std::vector<float>{1.0f});
  // The default is also 1.0, so the value alone cannot show that setValue was bypassed. The empty
  // log does, because setValue notifies even when nothing changes.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(record.exposure->value().asFloat(), 1.0f);  // the default, untouched

  // The existing property follows at once: 50 is converted to 0.5 and goes through setValue, which
  // logs one changing and one changed entry.
  exposure->setter = nullptr;
  record.exposure->setValueFromUI(floatValue(50.0f));
  EXPECT_EQ(record.exposure->value().asFloat(), 0.5f);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(PropertyTest, ObserverRemovedDuringAWalkIsSkipped) {
  // Removes itself, and the observer named in `other`, when it hears a change.
  struct Leaver : Recorder {
    explicit Leaver(Log& log) : Recorder("L", log) {}
    void onPropertyChanged(Property& p) override {
      Recorder::onPropertyChanged(p);
      // Both removals happen while the owner is walking its observers. B, which moves up a place,
      // must not be missed, and C, whose turn has not come yet, must not be called.
      owner->removeObserver(this);
      owner->removeObserver(other);
    }
    PropertyOwner* owner = nullptr;
    PropertyObserver* other = nullptr;
  };
  Recorder before("A", log), next("B", log), last("C", log);
  Leaver leaver(log);
  PropertyOwner owner;
  // Filled in late because the leaver is declared before the owner in order to outlive it.
  leaver.owner = &owner;
  leaver.other = &last;
  const PropertyRecord record = build(owner);
  owner.addObserver(&before);
  owner.addObserver(&leaver);
  owner.addObserver(&next);
  owner.addObserver(&last);

  record.samples->setValue(Variant(int32_t{200}));
  EXPECT_EQ(log, (Log{"A changing samples", "L changing samples", "B changing samples", "C changing samples",
                      "A changed samples", "L changed samples", "B changed samples"}));
  log.clear();
  record.samples->setValue(Variant(int32_t{300}));
  EXPECT_EQ(log, (Log{"A changing samples", "B changing samples", "A changed samples", "B changed samples"}));
}

TEST_F(PropertyTest, NestedNotificationsNeverMakeAnOuterWalkMissAnObserver) {
  // Removes `first` and changes another value (a nested walk) when it hears
  // a change; the outer walk must still reach `last`.
  struct Nester : Recorder {
    explicit Nester(Log& log) : Recorder("N", log) {}
    void onPropertyChanged(Property& p) override {
      Recorder::onPropertyChanged(p);
      // Without this check the nested change of exposure would call setValue on exposure again,
      // without end.
      if (keyOf(p) != "samples") return;
      // A stands before N, so removing it moves N and C down one place while the outer walk is at
      // N. A walk that kept its old index would step from 1 to 2 and skip C, which is now at 1.
      owner->removeObserver(first);
      nested->setValue(floatValue(2.0f));
    }
    PropertyOwner* owner = nullptr;
    PropertyObserver* first = nullptr;
    Property* nested = nullptr;
  };
  Recorder first("A", log), last("C", log);
  Nester nester(log);
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  nester.owner = &owner;
  nester.first = &first;
  nester.nested = record.exposure;
  owner.addObserver(&first);
  owner.addObserver(&nester);
  owner.addObserver(&last);

  record.samples->setValue(Variant(int32_t{200}));
  // The nested change runs through both of its steps before the outer walk goes on to C with
  // samples.
  EXPECT_EQ(log, (Log{"A changing samples", "N changing samples", "C changing samples", "A changed samples",
                      "N changed samples", "N changing exposure", "C changing exposure", "N changed exposure",
                      "C changed exposure", "C changed samples"}));
}

TEST_F(PropertyTest, ObserverAddedDuringAWalkIsCalledInIt) {
  // Registers `guest` when it hears that a value is about to change.
  struct Inviter : Recorder {
    Inviter(Log& log, PropertyObserver& guest) : Recorder("A", log), guest(guest) {}
    void onPropertyChanging(Property& p) override {
      Recorder::onPropertyChanging(p);
      // The guest joins behind the current observer, so the walk in progress still reaches it.
      // owner() is null for a property in a list without an owner, so this works only in an owned
      // list.
      p.owner()->addObserver(&guest);
    }
    PropertyObserver& guest;
  };
  Recorder late("B", log);
  Inviter inviter(log, late);
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  owner.addObserver(&inviter);

  record.tint->setValue(colorValue(0, 0, 0));
  EXPECT_EQ(log, (Log{"A changing tint", "B changing tint", "A changed tint", "B changed tint"}));
}

TEST_F(PropertyTest, ListWithoutOwnerOnlyRunsOnChanged) {
  int changes = 0;
  exposure->onChanged = [&changes](Property&) { ++changes; };
  PropertyList list;
  ASSERT_TRUE(registry.createProperties(group, list, nullptr));
  list.find("exposure")->setValue(floatValue(2.0f));
  // A flag change does not run onChanged, so the count stays at 1.
  list.find("exposure")->setFlags(Property::Modified);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(list.find("exposure")->owner(), nullptr);
  EXPECT_EQ(list.find("exposure")->value().asFloat(), 2.0f);
}

TEST_F(PropertyTest, OwnerDestructionIsAnnounced) {
  Recorder recorder("A", log);
  {
    // The inner scope destroys the owner while the recorder and the log are still alive. The list
    // still holds its five properties when the destruction is announced.
    PropertyOwner owner;
    build(owner);
    owner.addObserver(&recorder);
  }
  EXPECT_EQ(log, (Log{"A destroyed 5"}));
}

TEST_F(PropertyTest, TypedSettersGoThroughTheAccessRecord) {
  Recorder recorder("A", log);
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  owner.addObserver(&recorder);
  // These take the address of a pointer in the access record and cause the same two notifications
  // as setValue: 3 x 2 = 6 entries. The read-only flag of status does not stop a change made by
  // code.
  setPropertyBool(&record.enabled, false);
  setPropertyInt(&record.samples, 1024);
  setPropertyString(&record.status, "busy");
  EXPECT_TRUE(record.enabled->value() == Variant(false));
  EXPECT_TRUE(record.samples->value() == Variant(int32_t{1024}));
  EXPECT_STREQ(record.status->value().asString().ptr(), "busy");
  EXPECT_EQ(log.size(), 6u);
}

TEST_F(PropertyTest, FindMatchesTheSamePointerOrTheSameText) {
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  const PropertyList& list = owner.properties();
  // A local array has a different address from the key, so this lookup has to compare text. The
  // prefix `exposur` does not match, and null finds nothing.
  char copy[] = "exposure";
  EXPECT_EQ(list.find(exposure->key.ptr()), record.exposure);
  EXPECT_EQ(list.find(copy), record.exposure);
  EXPECT_EQ(list.find("exposur"), nullptr);
  EXPECT_EQ(list.find("unknown"), nullptr);
  EXPECT_EQ(list.find(nullptr), nullptr);
}

TEST_F(PropertyTest, ClearModifiedFlagsNotifiesThoseThatHadIt) {
  Recorder recorder("A", log);
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  record.samples->setFlags(Property::Active | Property::Modified);
  record.tint->setFlags(Property::Modified);
  // Added after the flags are set, so the log holds the clearing alone. samples goes from 3 to 1
  // and tint from 2 to 0; both report the single bit 2, and the properties without it are not
  // announced.
  owner.addObserver(&recorder);
  owner.properties().clearModifiedFlags();
  EXPECT_EQ(log, (Log{"A flags samples 2", "A flags tint 2"}));
  EXPECT_EQ(record.samples->flags(), Property::Active);
  EXPECT_EQ(record.tint->flags(), 0u);
}

TEST_F(PropertyTest, CopyValuesFromTheSameGroup) {
  Recorder recorder("A", log);
  PropertyOwner source, target;
  const PropertyRecord from = build(source);
  const PropertyRecord to = build(target);
  from.samples->setValue(Variant(int32_t{999}));
  from.samples->setFlags(Property::Modified);
  from.samples->setDisplayMode(3);
  from.status->setValue(Variant(KUtils::CharString("failed")));
  target.addObserver(&recorder);

  // The four writable values notify twice each, even those that do not differ, which makes 8
  // entries. enabled comes first in the list and takes entries 0 and 1, so samples starts at entry
  // 2.
  ASSERT_TRUE(target.properties().copyValuesFrom(source.properties()));
  EXPECT_TRUE(to.samples->value() == Variant(int32_t{999}));
  EXPECT_EQ(to.samples->flags(), Property::Modified);
  EXPECT_EQ(to.samples->displayMode(), 3);
  EXPECT_STREQ(to.status->value().asString().ptr(), "ok");  // ReadOnly keeps its value
  // Four copied values, each announced; flags and modes are copied silently.
  EXPECT_EQ(log.size(), 8u);
  EXPECT_EQ(log[2], "A changing samples");
  EXPECT_FALSE(target.properties().valuesEqual(source.properties()));  // status differs
}

TEST_F(PropertyTest, CopyValuesFromAnotherGroupChangesNothing) {
  PropertyDescriptionsManager::NewPropertyContext context;
  context.group = registry.newGroup("Other");
  // The keys and their number match the fixture's group, yet the copy is refused: equal key names
  // do not make two lists compatible.
  for (const char* key : {"enabled", "samples", "exposure", "tint", "status"}) {
    registry.newProperty(context, -1, key, Variant(int32_t{1}), nullptr);
  }
  PropertyOwner owner;
  const PropertyRecord record = build(owner);
  PropertyList other;
  ASSERT_TRUE(registry.createProperties(context.group, other, nullptr));
  EXPECT_FALSE(owner.properties().copyValuesFrom(other));
  EXPECT_FALSE(owner.properties().valuesEqual(other));
  EXPECT_TRUE(record.samples->value() == Variant(int32_t{256}));

  // Two empty lists count as matching; an empty and a filled one do not.
  PropertyList empty1, empty2;
  EXPECT_TRUE(empty1.copyValuesFrom(empty2));
  EXPECT_FALSE(owner.properties().copyValuesFrom(empty2));
}

TEST_F(PropertyTest, ValuesEqualComparesEveryValue) {
  PropertyOwner a, b;
  build(a);
  const PropertyRecord rb = build(b);
  EXPECT_TRUE(a.properties().valuesEqual(b.properties()));
  rb.exposure->setValue(floatValue(-0.0f));
  EXPECT_FALSE(a.properties().valuesEqual(b.properties()));

  // A property without a value never compares equal.
  PropertyDescriptionsManager::NewPropertyContext context;
  // Both lists come from the same group, so the missing value is what makes them unequal.
  context.group = registry.newGroup("Empty");
  registry.newProperty(context, -1, "nothing", Variant(), nullptr);
  PropertyList l1, l2;
  registry.createProperties(context.group, l1, nullptr);
  registry.createProperties(context.group, l2, nullptr);
  EXPECT_FALSE(l1.valuesEqual(l2));
}

TEST_F(PropertyTest, NeedsSavingByDescriptionAndPropertyFlags) {
  // Each case combines the flags of one description with those of its single property. Modified or
  // AlwaysSave asks for saving; ReadOnly overrides Modified, and Transient overrides both.
  // KeepOnReset by itself asks for nothing.
  struct Case {
    uint32_t descFlags;
    uint32_t propertyFlags;
    bool expected;
  };
  const Case cases[] = {
      {0, Property::Active, false},
      {0, Property::Modified, true},
      {PropertyDesc::AlwaysSave, Property::Active, true},
      {PropertyDesc::ReadOnly, Property::Modified, false},
      {PropertyDesc::Transient, Property::Modified, false},
      {PropertyDesc::Transient | PropertyDesc::AlwaysSave, Property::Active, false},
      {PropertyDesc::KeepOnReset, Property::Active, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    PropertyDescriptionsManager::NewPropertyContext context;
    // A new group per case keeps each list at one property. n is raised here, after SCOPED_TRACE
    // has used it, so the trace shows the index of the case.
    context.group = registry.newGroup(("Saving" + std::to_string(n++)).c_str());
    context.flags = c.descFlags;
    registry.newProperty(context, -1, "value", Variant(int32_t{1}), nullptr);
    PropertyList list;
    ASSERT_TRUE(registry.createProperties(context.group, list, nullptr));
    list.at(0)->setFlags(c.propertyFlags);
    EXPECT_EQ(list.needsSaving(), c.expected);
  }
}

TEST_F(PropertyTest, ClearDestroysEveryProperty) {
  PropertyOwner owner;
  build(owner);
  // Pointers from the access record would dangle after this, so the test ignores what build
  // returns and asks the list itself.
  owner.properties().clear();
  EXPECT_EQ(owner.properties().count(), 0);
  EXPECT_EQ(owner.properties().find("samples"), nullptr);
}

}  // namespace
}  // namespace kldx

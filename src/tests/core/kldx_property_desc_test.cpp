/*
 * Exercises a registry that keeps property descriptions by group and builds lists of live
 * properties from them. Declaring a key with a value fixes its type and default, derives a label
 * if none is given and fills in type-dependent ranges and step; setters then refine the
 * description. createProperties turns a group's descriptions into properties in the order
 * declared, and can store their pointers in a caller's record at the declared offsets. The fixture
 * gives each test a fresh registry and a context whose group, flags and state categories new
 * descriptions take.
 */
#include "props/kldx_property_desc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

#include "variant_values.h"

namespace kldx {
namespace {

using Type = Variant::Type;
using Context = PropertyDescriptionsManager::NewPropertyContext;

using namespace testing_values;

// Gives a variant of the wanted type for cases where the type matters and the value does not.
Variant ofType(Type type) {
  Variant v;
  v.resetType(type);
  return v;
}

class PropertyDescTest : public testing::Test {
 protected:
  // The offset -1 means that no record member receives the property. The result is null if the key
  // is null or already declared in the group, and a null label makes the registry derive one from
  // the key.
  PropertyDesc* declare(const char* key, const Variant& value, const char* label = nullptr) {
    return registry.newProperty(context, -1, key, value, label);
  }

  PropertyDescriptionsManager registry;
  // Must stay below registry: members are initialised in the order declared, and this initialiser
  // already calls newGroup on it.
  Context context{registry.newGroup("Camera"), 0, 0};
};

TEST(LabelFromKey, SplitsWordsAndCapitalisesTheFirst) {
  const struct {
    const char* key;
    const char* label;
  } cases[] = {
      {"baseResolutionWidth", "Base resolution width"},
      {"enable_gi", "Enable gi"},
      {"fov", "Fov"},
      {"fog_range_km_2", "Fog range km 2"},
      {"env_has_sun", "Env has sun"},
      {"cumulativeRollAngleDeg", "Cumulative roll angle deg"},
      {"_num_mattes", "Num mattes"},
      {"lens 35", "Lens 35"},
      {"layer12", "Layer 1 2"},
      {"URLPath", "U r l path"},
      {"a-b", "A-b"},
  };
  // A capital or digit inside a key opens a new word, so "layer12" gives "Layer 1 2" and "URLPath"
  // gives "U r l path". "lens 35" already contains a space and keeps its digits together. A
  // leading underscore leaves no blank, and a hyphen does not split.
  for (const auto& c : cases) {
    EXPECT_STREQ(PropertyDescriptionsManager::labelFromKey(c.key).ptr(), c.label) << c.key;
  }
}

TEST_F(PropertyDescTest, NewDescriptionsTakeTypeDefaults) {
  // The lower bounds negate this value, because numeric_limits<float>::min() is the smallest
  // positive normal number and not the most negative one.
  const float maxFloat = std::numeric_limits<float>::max();
  const double maxDouble = std::numeric_limits<double>::max();
  const struct {
    Variant value;
    Variant minimum;
    Variant maximum;
    Variant step;
  } cases[] = {
      {Variant(int32_t{3}), Variant(std::numeric_limits<int32_t>::min()), Variant(std::numeric_limits<int32_t>::max()),
       Variant(int32_t{1})},
      {floatValue(0.5f), floatValue(-maxFloat), floatValue(maxFloat), floatValue(0.1f)},
      {doubleValue(0.5), doubleValue(-maxDouble), doubleValue(maxDouble), doubleValue(0.1)},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The registry lasts for the whole loop, so each case needs its own key; a repeated one would
    // give null.
    const std::string key = "number" + std::to_string(n++);
    const PropertyDesc* d = declare(key.c_str(), c.value);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, c.value.type());
    EXPECT_TRUE(d->defaultValue == c.value);
    for (const VariantPair* range : {&d->softRange, &d->hardRange}) {
      EXPECT_TRUE(range->first == c.minimum) << key;
      EXPECT_TRUE(range->second == c.maximum) << key;
    }
    EXPECT_TRUE(d->step == c.step) << key;
    EXPECT_EQ(d->decimals, 3);
  }

  // These types have no numeric span, so ranges and step hold variants of type None, while
  // decimals is still set to 3.
  for (Type type : {Type::Bool, Type::Color, Type::String, Type::Transform, Type::Date}) {
    const PropertyDesc* d = declare(("other" + std::to_string(static_cast<int>(type))).c_str(), ofType(type));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, type);
    EXPECT_EQ(d->softRange.first.type(), Type::None);
    EXPECT_EQ(d->hardRange.second.type(), Type::None);
    EXPECT_EQ(d->step.type(), Type::None);
    EXPECT_EQ(d->decimals, 3);
  }
}

TEST_F(PropertyDescTest, NewDescriptionsTakeTheContextAndEmptyFields) {
  // Flags and categories are taken from the context when a property is declared, so they have to
  // be set before the call.
  context.flags = PropertyDesc::AlwaysSave;
  context.stateCategories = 0x14;
  PropertyDesc* d = registry.newProperty(context, 24, "focal_length", floatValue(35.0f), nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->key.ptr(), "focal_length");
  EXPECT_STREQ(d->label.ptr(), "Focal length");
  EXPECT_EQ(d->memberOffset, 24);
  EXPECT_EQ(d->flags, PropertyDesc::AlwaysSave);
  EXPECT_EQ(d->stateCategories, 0x14u);
  EXPECT_TRUE(d->acceptsDrop);
  EXPECT_TRUE(d->hoverPreview);
  EXPECT_FALSE(d->wraps);
  // Unset text reads as a null pointer and not as an empty string, so callers have to allow for
  // null.
  EXPECT_EQ(d->helpText.ptr(), nullptr);
  EXPECT_EQ(d->enumItems.count(), 0);
  // Conversions and callbacks start out empty; whoever calls them has to test them first.
  EXPECT_FALSE(d->fromUI || d->toUI || d->setter || d->onChanged);

  const PropertyDesc* labelled = declare("fov", floatValue(75.0f), "Field of view");
  EXPECT_STREQ(labelled->label.ptr(), "Field of view");
}

TEST_F(PropertyDescTest, AKeyIsDeclaredOncePerGroup) {
  PropertyDesc* first = declare("fov", floatValue(75.0f));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(declare("fov", Variant(int32_t{1}), "Again"), nullptr);
  EXPECT_EQ(declare(nullptr, Variant(true)), nullptr);
  EXPECT_EQ(registry.findDescription(context.group, "fov"), first);
  // The refused declaration changed nothing: the type is still Float, not that of the int passed
  // second, and the label is not "Again".
  EXPECT_EQ(first->type, Type::Float);
  EXPECT_STREQ(first->label.ptr(), "Fov");

  // Another group may use the same key; creating its list makes one property.
  Context other{registry.newGroup("Light"), 0, 0};
  PropertyDesc* second = registry.newProperty(other, -1, "fov", Variant(int32_t{1}), nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(registry.findDescription(other.group, "fov"), second);
  EXPECT_EQ(registry.findDescription(context.group, "missing"), nullptr);
  PropertyList list;
  ASSERT_TRUE(registry.createProperties(other.group, list, nullptr));
  EXPECT_EQ(list.count(), 1);
}

TEST_F(PropertyDescTest, NewGroupReturnsTheSameGroupForTheSameName) {
  const KUtils::PooledStringRef again = registry.newGroup("Camera");
  declare("fov", floatValue(75.0f));
  // The property was declared through the fixture's group and is found through the second
  // reference, so both stand for one group.
  EXPECT_NE(registry.findDescription(again, "fov"), nullptr);
}

// Receives the pointers that createProperties writes at the offsets given by offsetof, so members
// filled this way must be of type Property*. No description carries the offset of the middle
// member, which therefore stays null.
struct Record {
  Property* a = nullptr;
  Property* unused = nullptr;
  Property* c = nullptr;
};

TEST_F(PropertyDescTest, CreatePropertiesFillsTheAccessRecord) {
  registry.newProperty(context, offsetof(Record, a), "a", Variant(int32_t{1}), nullptr);
  // Still creates a property, at list index 1, but writes no pointer into the record.
  registry.newProperty(context, -1, "b", Variant(int32_t{2}), nullptr);
  registry.newProperty(context, offsetof(Record, c), "c", Variant(int32_t{3}), nullptr);

  PropertyOwner owner;
  Record record;
  ASSERT_TRUE(registry.createProperties(context.group, owner.properties(), &record));
  const PropertyList& list = owner.properties();
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.manager(), &registry);
  EXPECT_EQ(record.a, list.at(0));
  EXPECT_EQ(record.unused, nullptr);
  EXPECT_EQ(record.c, list.at(2));
  for (int i = 0; i < 3; ++i) {
    // The values 1, 2, 3 at indices 0, 1, 2 show that the list follows the order of declaration.
    EXPECT_EQ(list.at(i)->value().asInt(), i + 1);
    EXPECT_EQ(list.at(i)->owner(), &owner);
  }

  // Building again replaces the list.
  record.a->setValue(Variant(int32_t{10}));
  // The record is passed again so that its pointers are set to the new properties. The value then
  // reads 1, the declared default, and not the 10 just set on the old property.
  ASSERT_TRUE(registry.createProperties(context.group, owner.properties(), &record));
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(record.a->value().asInt(), 1);
}

TEST_F(PropertyDescTest, CreatePropertiesOfAnUnknownGroupLeavesTheList) {
  declare("a", Variant(int32_t{1}));
  PropertyList list;
  ASSERT_TRUE(registry.createProperties(context.group, list, nullptr));
  const KUtils::PooledStringRef empty = registry.newGroup("Empty");
  // The group has been named but holds no descriptions, which is enough for a refusal; the list
  // keeps the property built before.
  EXPECT_FALSE(registry.createProperties(empty, list, nullptr));
  EXPECT_EQ(list.count(), 1);
}

TEST_F(PropertyDescTest, TextSettersCopyAndClear) {
  PropertyDesc* d = declare("fov", floatValue(75.0f));
  d->setLabel("Field of view").setHelpText("Horizontal").setUnitSuffix(" mm");
  EXPECT_STREQ(d->label.ptr(), "Field of view");
  EXPECT_STREQ(d->helpText.ptr(), "Horizontal");
  EXPECT_STREQ(d->unitSuffix.ptr(), " mm");
  // Points into the label's own storage, so setLabel is handed its current text as the source. It
  // must not free or overwrite that text first, and the unchanged pointer shows that the buffer is
  // kept.
  const char* own = d->label.ptr();
  d->setLabel(own);
  EXPECT_EQ(d->label.ptr(), own);
  d->setHelpText(nullptr);
  EXPECT_EQ(d->helpText.ptr(), nullptr);
}

TEST_F(PropertyDescTest, RangeSetters) {
  PropertyDesc* d = declare("samples", Variant(int32_t{4}));
  d->setRange(Variant(int32_t{1}), Variant(int32_t{64})).setSoftRange(Variant(int32_t{1}), Variant(int32_t{16}));
  EXPECT_EQ(d->softRange.second.asInt(), 16);
  EXPECT_EQ(d->hardRange.first.asInt(), 1);
  EXPECT_EQ(d->hardRange.second.asInt(), 64);
  // The soft range is not clamped to the new hard one: its minimum stays at 1, below the hard
  // minimum of 2.
  d->setHardRange(Variant(int32_t{2}), Variant(int32_t{32}));
  EXPECT_EQ(d->hardRange.first.asInt(), 2);
  EXPECT_EQ(d->softRange.first.asInt(), 1);
}

TEST_F(PropertyDescTest, EnumItemsAndFileFilters) {
  PropertyDesc* d = declare("camera_type", Variant(int32_t{0}));
  d->addEnumItem("Perspective", 0, nullptr);
  d->addEnumItem("Orthographic", 5, "ortho");
  d->addEnumItem("Also five", 5, nullptr);
  ASSERT_EQ(d->enumItems.count(), 3);
  EXPECT_EQ(d->enumItems[0].name.ptr(), nullptr);
  EXPECT_STREQ(d->enumItems[1].label.ptr(), "Orthographic");
  // Two items share the value 5. Both are kept, and the search returns the first match, index 1; a
  // value without an item gives -1.
  EXPECT_EQ(d->findEnumIndex(5), 1);
  EXPECT_EQ(d->findEnumIndex(0), 0);
  EXPECT_EQ(d->findEnumIndex(7), -1);

  d->addFileFilter("*.exr");
  d->addFileFilter(nullptr);
  d->addFileFilter("");
  d->addFileFilter("*.hdr");
  // Null and empty patterns are dropped, so four calls leave two filters and "*.hdr" sits at index
  // 1.
  ASSERT_EQ(d->fileFilters.count(), 2);
  EXPECT_STREQ(d->fileFilters[1].ptr(), "*.hdr");
}

TEST_F(PropertyDescTest, ModeTexts) {
  PropertyDesc* d = declare("intensity", floatValue(1.0f));
  d->setHelpText("Strength");
  d->setModeTexts(3, "Luminance", " cd/m2", "Per area");
  // Setting mode 3 first grows the array to four entries; the modes below it exist but have no
  // text.
  ASSERT_EQ(d->modeTexts.count(), 4);
  EXPECT_EQ(d->modeTexts[1].label.ptr(), nullptr);
  EXPECT_TRUE(d->modeTexts[3].hasLabel);
  // The help text is stored, but its flag stays off, so helpTextForMode gives the general text
  // until hasHelp is set by hand.
  EXPECT_FALSE(d->modeTexts[3].hasHelp);
  EXPECT_STREQ(d->modeTexts[3].unitSuffix.ptr(), " cd/m2");
  EXPECT_STREQ(d->helpTextForMode(3).ptr(), "Strength");
  d->modeTexts[3].hasHelp = true;
  EXPECT_STREQ(d->helpTextForMode(3).ptr(), "Per area");
  // Mode 4 lies past the array and mode 0 is an unset entry; both fall back to the general help
  // text.
  EXPECT_STREQ(d->helpTextForMode(4).ptr(), "Strength");
  EXPECT_STREQ(d->helpTextForMode(0).ptr(), "Strength");

  EXPECT_STREQ(d->labelForMode(3).ptr(), "Luminance");
  EXPECT_STREQ(d->labelForMode(0).ptr(), "Intensity");
  EXPECT_STREQ(d->labelForMode(9).ptr(), "Intensity");

  d->setModeTexts(1, "Power", " W", nullptr);
  // Mode 1 already has an entry from the earlier growth, so it is filled in place and the count
  // stays at 4.
  EXPECT_EQ(d->modeTexts.count(), 4);
  EXPECT_STREQ(d->labelForMode(1).ptr(), "Power");
}

TEST_F(PropertyDescTest, ComponentHelpTexts) {
  PropertyDesc* d = declare("offset", floatValue(0.0f));
  d->setHelpText("Offset");
  EXPECT_STREQ(d->componentHelpText(0).ptr(), "Offset");
  EXPECT_STREQ(d->componentHelpText(1).ptr(), "Offset");
  d->componentHelpTexts.append(KUtils::CharString("Along X"));
  d->componentHelpTexts.append(KUtils::CharString("Along Y"));
  // Component n reads entry n - 1, so 1 gives "Along X" and 2 gives "Along Y". Index 0, a negative
  // index and one past the entries, here 3, give the general help text.
  EXPECT_STREQ(d->componentHelpText(0).ptr(), "Offset");
  EXPECT_STREQ(d->componentHelpText(1).ptr(), "Along X");
  EXPECT_STREQ(d->componentHelpText(2).ptr(), "Along Y");
  EXPECT_STREQ(d->componentHelpText(3).ptr(), "Offset");
  EXPECT_STREQ(d->componentHelpText(-1).ptr(), "Offset");
}

TEST_F(PropertyDescTest, AngleQuantities) {
  PropertyDesc* radians = declare("angle", floatValue(0.0f));
  radians->setQuantity_angleInRadians();
  EXPECT_STREQ(radians->unitSuffix.ptr(), " \xC2\xB0");
  // toUI goes from the stored radians to the degrees shown: 1.5707964 * 180 / pi is about 90.
  // fromUI goes the other way, and its result keeps the Float type.
  EXPECT_NEAR(radians->toUI(floatValue(1.5707964f)).asFloat(), 90.0f, 1e-4f);
  const Variant fromDegrees = radians->fromUI(floatValue(180.0f));
  EXPECT_EQ(fromDegrees.type(), Type::Float);
  EXPECT_EQ(fromDegrees.asFloat(), 3.1415927f);

  PropertyDesc* precise = declare("precise_angle", doubleValue(0.0));
  precise->setQuantity_angleInRadians();
  const Variant halfTurn = precise->fromUI(doubleValue(180.0));
  // A double property is converted in double precision; going through float would lose the digits
  // after about the seventh.
  EXPECT_EQ(halfTurn.type(), Type::Double);
  EXPECT_EQ(halfTurn.asDouble(), 3.141592653589793);

  PropertyDesc* turns = declare("turns", floatValue(0.0f));
  turns->setQuantity_angleIn01();
  // A full turn is stored as 1, so 90 / 360 gives 0.25 and, the other way, 0.5 * 360 gives 180.
  EXPECT_EQ(turns->fromUI(floatValue(90.0f)).asFloat(), 0.25f);
  EXPECT_EQ(turns->toUI(floatValue(0.5f)).asFloat(), 180.0f);

  PropertyDesc* steps = declare("steps", Variant(int32_t{0}));
  steps->setQuantity_angleInRadians();
  EXPECT_STREQ(steps->unitSuffix.ptr(), " \xC2\xB0");
  // An integer property gets the suffix but no conversions.
  EXPECT_FALSE(steps->fromUI || steps->toUI);

  PropertyDesc* degrees = declare("heading", floatValue(0.0f));
  degrees->setQuantity_angleInDegrees();
  PropertyDesc* distance = declare("height", floatValue(0.0f));
  distance->setQuantity_distance();
  EXPECT_STREQ(degrees->unitSuffix.ptr(), " \xC2\xB0");
  EXPECT_STREQ(distance->unitSuffix.ptr(), " m");
  // These quantities are stored in the unit shown, so setting them adds a suffix without a
  // conversion.
  EXPECT_FALSE(degrees->fromUI || distance->toUI);
}

TEST_F(PropertyDescTest, PercentQuantityAlwaysGivesFloats) {
  const struct {
    Variant stored;
    Variant shown;
  } cases[] = {
      {floatValue(0.25f), floatValue(25.0f)},
      {doubleValue(0.25), floatValue(25.0f)},
      {Variant(int32_t{2}), floatValue(200.0f)},
  };
  int n = 0;
  for (const auto& c : cases) {
    PropertyDesc* d = declare(("fraction" + std::to_string(n++)).c_str(), c.stored);
    d->setQuantity_fractionShownAsPercent();
    EXPECT_STREQ(d->unitSuffix.ptr(), " %");
    // The stored value is multiplied by 100, so 0.25 shows as 25 and the int 2 as 200. n has
    // already been incremented here, so a failure message of 1 means the first case.
    EXPECT_TRUE(d->toUI(c.stored) == c.shown) << n;
  }
  PropertyDesc* d = declare("fraction_double", doubleValue(0.0));
  d->setQuantity_fractionShownAsPercent();
  const Variant stored = d->fromUI(doubleValue(50.0));
  // Even with a double property and a double input the result is a Float, 50 / 100 = 0.5, unlike
  // the radians conversion, which keeps Double.
  EXPECT_EQ(stored.type(), Type::Float);
  EXPECT_EQ(stored.asFloat(), 0.5f);
}

}  // namespace
}  // namespace kldx

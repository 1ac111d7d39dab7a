/*
 * Checks the conversion of property values to and from JSON at three levels: free readers for
 * numbers and arrays, single descriptions, and whole property lists. Tables of JSON text drive the
 * readers and the per-type conversions. The first fixture registers throwaway descriptions and
 * sends values through valueToJSON and valueFromJSON. The second derives from it, builds a small
 * list inside an owner and loads objects into it, while a recording observer logs the
 * notifications so that their order can be compared as text.
 */
#include "props/kldx_property_json.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <limits>
#include <string>
#include <vector>

#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "variant_values.h"

namespace kldx {
namespace {

using Type = Variant::Type;
using Context = PropertyDescriptionsManager::NewPropertyContext;

rapidjson::Document parse(const char* text) {
  rapidjson::Document doc;
  doc.Parse(text);
  EXPECT_FALSE(doc.HasParseError()) << text;
  return doc;
}

// The Writer adds no whitespace, so results can be compared with compact literals. Floats keep a
// decimal point: -1 comes out as -1.0.
std::string serialise(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

using namespace testing_values;

const KUtils::Transform kTransform = {{{1.5f, -2, 3}, {4, 0.25f, 6}, {7, 8, -9.125f}}, {10, 11, 1e-3f}};

class PropertyJsonTest : public testing::Test {
 protected:
  // The default value fixes the type of the description, and with it how JSON is read. The counter
  // gives each description its own key (key0, key1, ...) in the shared group. No access record is
  // used, so -1 is passed where a member offset would go.
  PropertyDesc* declare(const Variant& defaultValue) {
    return registry.newProperty(context, -1, ("key" + std::to_string(next++)).c_str(), defaultValue, nullptr);
  }

  // The member a description writes for `value`, as JSON text.
  std::string written(const PropertyDesc& desc, const Variant& value) {
    // valueToJSON appends to the object it is given, so a fresh one is needed for MemberBegin to
    // be the member just written.
    rapidjson::Document doc(rapidjson::kObjectType);
    desc.valueToJSON(doc, doc.GetAllocator(), value);
    return serialise(doc.MemberBegin()->value);
  }

  Variant read(const PropertyDesc& desc, const char* json) {
    Variant out;
    // The parsed document is a temporary that dies at the end of this statement, so `out` must not
    // point into it.
    EXPECT_TRUE(desc.valueFromJSON(out, parse(json))) << json;
    return out;
  }

  // Must be declared before the context, whose initialiser calls newGroup on it.
  PropertyDescriptionsManager registry;
  Context context{registry.newGroup("Json"), 0, 0};
  int next = 0;
};

TEST(JsonNumbers, ReadersByKindOfValue) {
  constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
  const struct {
    const char* json;
    // Fractions are cut toward zero (-2.9 gives -2) and doubles out of range stop at the int
    // limits (1e20 gives kIntMax). An integer that still fits 32 unsigned bits wraps: 3000000000 -
    // 4294967296 = -1294967296. Integers that need 64 bits, and strings, nulls, arrays and
    // objects, give the default.
    int32_t asInt;      // default 42
    // Integers beyond the int32 range give the default here, although 1e20, which is parsed as a
    // double, is converted.
    float asFloat;      // default 4.5
    double asDouble;    // default 4.5
    // Elements follow the float rules, but with 0 in place of the default 4.5.
    float asElement;    // inside an array
  } cases[] = {
      {"true", 1, 1.0f, 1.0, 1.0f},
      {"false", 0, 0.0f, 0.0, 0.0f},
      {"7", 7, 7.0f, 7.0, 7.0f},
      {"-7", -7, -7.0f, -7.0, -7.0f},
      {"3000000000", -1294967296, 4.5f, 4.5, 0.0f},
      {"2.9", 2, 2.9f, 2.9, 2.9f},
      {"-2.9", -2, -2.9f, -2.9, -2.9f},
      {"1e20", kIntMax, 1e20f, 1e20, 1e20f},
      {"-1e20", kIntMin, -1e20f, -1e20, -1e20f},
      {"9007199254740993", 42, 4.5f, 4.5, 0.0f},
      {"-5000000000", 42, 4.5f, 4.5, 0.0f},
      {"\"5\"", 42, 4.5f, 4.5, 0.0f},
      {"null", 42, 4.5f, 4.5, 0.0f},
      {"[1]", 42, 4.5f, 4.5, 0.0f},
      {"{}", 42, 4.5f, 4.5, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const rapidjson::Document doc = parse(c.json);
    EXPECT_EQ(jsonToInt(doc, 42), c.asInt);
    EXPECT_EQ(jsonToFloat(doc, 4.5f), c.asFloat);
    EXPECT_EQ(jsonToDouble(doc, 4.5), c.asDouble);
    // The one-element array makes c.json the x element and leaves y and z to be read past the end.
    const rapidjson::Document array = parse(("[" + std::string(c.json) + "]").c_str());
    const KUtils::Vector v = jsonToVector(array);
    EXPECT_EQ(v.x, c.asElement);
    EXPECT_EQ(v.y, 0.0f);  // past the end
    EXPECT_EQ(v.z, 0.0f);
  }
}

TEST(JsonNumbers, ArrayReaders) {
  const rapidjson::Document doc = parse("[1, 2, 3, 4, 5.5, true]");
  const KUtils::AColor c = jsonToAColor(doc);
  EXPECT_EQ(c.color.r, 1.0f);
  EXPECT_EQ(c.alpha, 4.0f);
  const KUtils::Vector v = jsonToVectorAt(doc, 3);
  EXPECT_EQ(v.x, 4.0f);
  EXPECT_EQ(v.y, 5.5f);
  EXPECT_EQ(v.z, 1.0f);
  const KUtils::Vector beyond = jsonToVectorAt(doc, 5);
  EXPECT_EQ(beyond.x, 1.0f);
  EXPECT_EQ(beyond.y, 0.0f);
  EXPECT_EQ(jsonToVector(parse("{\"x\": 1}")).x, 0.0f);

  // vectorToJson appends to an existing array, so two calls give one flat list of six numbers, not
  // two nested arrays.
  rapidjson::Document out(rapidjson::kArrayType);
  vectorToJson(out, out.GetAllocator(), {0.5f, -1, 2});
  vectorToJson(out, out.GetAllocator(), {3, 4, 5});
  EXPECT_EQ(serialise(out), "[0.5,-1.0,2.0,3.0,4.0,5.0]");
}

// Pins the JSON form of each type. Booleans become the numbers 1 and 0, and compound values become
// flat arrays: dates as day, month, year, matrices row by row, and a transform as its nine matrix
// elements followed by its other three numbers. The fractions used, such as 0.75, are exact in
// binary, which keeps the expected text short.
TEST_F(PropertyJsonTest, ValuesAreWrittenByType) {
  const struct {
    Variant value;
    const char* json;
  } cases[] = {
      {Variant(true), "1"},
      {Variant(false), "0"},
      {Variant(int32_t{-3}), "-3"},
      {floatValue(1.5f), "1.5"},
      {doubleValue(2.25), "2.25"},
      {colorValue(0.5f, 0.25f, 1), "[0.5,0.25,1.0]"},
      {acolorValue(0.5f, 0.25f, 1, 0.75f), "[0.5,0.25,1.0,0.75]"},
      {vectorValue(-1, 2, 3.5f), "[-1.0,2.0,3.5]"},
      {dateValue(24, 12, 1999), "[24,12,1999]"},
      {timeValue(8, 30, 0), "[8,30,0]"},
      {geoValue(46.5f, 6.5f), "[46.5,6.5]"},
      {matrixValue({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), "[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0]"},
      {transformValue({{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12}}),
       "[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0]"},
      {stringValue("sky \"blue\".exr"), "\"sky \\\"blue\\\".exr\""},
      {Variant(), "null"},
  };
  for (const auto& c : cases) {
    const PropertyDesc* d = declare(c.value);
    EXPECT_EQ(written(*d, c.value), c.json);
  }
  Variant noText;
  noText.resetType(Type::String);
  EXPECT_EQ(written(*declare(noText), noText), "\"\"");
}

// A value equal to the default is still written, and existing members are not searched first: two
// calls leave two members named fov, in call order.
TEST_F(PropertyJsonTest, MemberIsNamedByTheKeyAndAlwaysAdded) {
  PropertyDesc* d = registry.newProperty(context, -1, "fov", floatValue(75.0f), nullptr);
  rapidjson::Document doc(rapidjson::kObjectType);
  d->valueToJSON(doc, doc.GetAllocator(), floatValue(75.0f));
  d->valueToJSON(doc, doc.GetAllocator(), floatValue(50.0f));
  EXPECT_EQ(serialise(doc), "{\"fov\":75.0,\"fov\":50.0}");
  // Compares addresses, not text.
  EXPECT_NE(doc.MemberBegin()->name.GetString(), d->key.ptr());  // a copy
}

TEST_F(PropertyJsonTest, EnumValuesAreWrittenByName) {
  PropertyDesc* axis = declare(Variant(int32_t{0}));
  axis->addEnumItem("X axis", 0, "x");
  axis->addEnumItem("Y axis", 1, "y");
  axis->addEnumItem("Z axis", 2, "z");
  axis->addEnumItem("Unnamed", 3, "");
  EXPECT_EQ(written(*axis, Variant(int32_t{2})), "\"z\"");
  EXPECT_EQ(written(*axis, Variant(int32_t{3})), "3");
  EXPECT_EQ(written(*axis, Variant(int32_t{9})), "9");

  rapidjson::Document doc(rapidjson::kObjectType);
  axis->valueToJSON(doc, doc.GetAllocator(), Variant(int32_t{1}));
  // The same address means that the name is borrowed, unlike the member key, so the description's
  // items must outlive the use of the document.
  EXPECT_EQ(doc.MemberBegin()->value.GetString(), axis->enumItems[1].name.ptr());  // referenced

  PropertyDesc* camera = declare(Variant(int32_t{0}));
  camera->addEnumItem("Perspective", 0, nullptr);
  camera->addEnumItem("Orthographic", 5, nullptr);
  EXPECT_EQ(written(*camera, Variant(int32_t{5})), "5");
}

TEST_F(PropertyJsonTest, EnumValuesAreReadByName) {
  PropertyDesc* axis = declare(Variant(int32_t{0}));
  axis->addEnumItem("X axis", 0, "x");
  axis->addEnumItem("Y axis", 1, "y");
  // A second item named y: the search takes the first one added, so reading y gives 1, not 7.
  axis->addEnumItem("Also y", 7, "y");
  axis->addEnumItem("Z axis", 2, "z");
  EXPECT_EQ(read(*axis, "\"y\"").asInt(), 1);
  EXPECT_EQ(read(*axis, "\"z\"").asInt(), 2);
  EXPECT_EQ(read(*axis, "\"Y\"").asInt(), 0);
  // The JSON escape puts a zero character inside a three-character string. A comparison that
  // stopped there would match y and give 1; the whole length counts, so the default 0 comes back.
  EXPECT_EQ(read(*axis, "\"y\\u0000z\"").asInt(), 0);
  EXPECT_EQ(read(*axis, "\"w\"").asInt(), 0);
  EXPECT_EQ(read(*axis, "2").asInt(), 2);
}

// Unsuitable input does not make valueFromJSON fail here: it returns true and yields a fallback. A
// value of the wrong kind as a whole gives the description's default. A missing or unusable array
// element gives a fallback of its own: 0 for colours, vectors, positions and matrices, 1/1/2000
// for dates, 12:00:00 for times. So [3] reads as 3/1/2000, although the default is 5/5/2020.
TEST_F(PropertyJsonTest, ValuesAreReadByTypeWithDefaults) {
  const Variant unitColor = colorValue(1, 1, 1);
  const struct {
    Variant defaultValue;
    const char* json;
    // The boolean rows take nonzero numbers, even 1.5 and -1, as true. For an integer description
    // 3000000000 gives the default 5; it does not wrap as it does in jsonToInt.
    Variant expected;
  } cases[] = {
      {Variant(false), "1", Variant(true)},
      {Variant(false), "true", Variant(true)},
      {Variant(false), "1.5", Variant(true)},
      {Variant(false), "-1", Variant(true)},
      {Variant(false), "3000000000", Variant(true)},
      {Variant(true), "0", Variant(false)},
      {Variant(true), "0.0", Variant(false)},
      {Variant(true), "\"yes\"", Variant(true)},
      {Variant(false), "\"yes\"", Variant(false)},
      {Variant(int32_t{5}), "7", Variant(int32_t{7})},
      {Variant(int32_t{5}), "true", Variant(int32_t{1})},
      {Variant(int32_t{5}), "-2.9", Variant(int32_t{-2})},
      {Variant(int32_t{5}), "1e20", Variant(std::numeric_limits<int32_t>::max())},
      {Variant(int32_t{5}), "3000000000", Variant(int32_t{5})},
      {Variant(int32_t{5}), "\"7\"", Variant(int32_t{5})},
      {Variant(int32_t{5}), "[7]", Variant(int32_t{5})},
      {floatValue(4.5f), "3000000000", floatValue(4.5f)},
      {floatValue(4.5f), "2", floatValue(2.0f)},
      {floatValue(4.5f), "false", floatValue(0.0f)},
      {floatValue(4.5f), "\"2\"", floatValue(4.5f)},
      {doubleValue(4.5), "0.1", doubleValue(0.1)},
      {doubleValue(4.5), "3000000000", doubleValue(4.5)},
      {unitColor, "[0.5, 2, true]", colorValue(0.5f, 2, 1)},
      {unitColor, "[0.5]", colorValue(0.5f, 0, 0)},
      {unitColor, "[\"a\", 3000000000, null]", colorValue(0, 0, 0)},
      {unitColor, "5", unitColor},
      {acolorValue(1, 1, 1, 1), "[1, 2, 3]", acolorValue(1, 2, 3, 0)},
      {vectorValue(1, 1, 1), "[1, 2, 3, 4]", vectorValue(1, 2, 3)},
      {dateValue(5, 5, 2020), "[true, \"x\", 1999]", dateValue(1, 1, 1999)},
      {dateValue(5, 5, 2020), "[24, 12, 1999.9]", dateValue(24, 12, 1999)},
      {dateValue(5, 5, 2020), "[3]", dateValue(3, 1, 2000)},
      {dateValue(5, 5, 2020), "{}", dateValue(5, 5, 2020)},
      {timeValue(1, 2, 3), "[8, 30]", timeValue(8, 30, 0)},
      {timeValue(1, 2, 3), "[8, 30, 15]", timeValue(8, 30, 15)},
      {timeValue(1, 2, 3), "[]", timeValue(12, 0, 0)},
      {geoValue(1, 1), "[46.5, 6.5]", geoValue(46.5f, 6.5f)},
      {geoValue(1, 1), "[46.5]", geoValue(46.5f, 0)},
      {matrixValue({}), "[1, 2, 3, 4, 5, 6, 7, 8, 9]", matrixValue({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})},
      {matrixValue({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), "[]", matrixValue({})},
      {transformValue({}), "[1, 2, 3, 4]", transformValue({{{1, 2, 3}, {4, 0, 0}, {0, 0, 0}}, {0, 0, 0}})},
      {stringValue("default"), "\"sky.exr\"", stringValue("sky.exr")},
      {stringValue("default"), "5", stringValue("default")},
  };
  for (const auto& c : cases) {
    const PropertyDesc* d = declare(c.defaultValue);
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(d->type) << " from " << c.json);
    const Variant out = read(*d, c.json);
    EXPECT_EQ(out.type(), c.expected.type());
    EXPECT_TRUE(out == c.expected);
  }
  // A description without a type still reports success, and the result has no type either.
  EXPECT_EQ(read(*declare(Variant()), "5").type(), Type::None);
}

TEST_F(PropertyJsonTest, EveryTypeSurvivesARoundTrip) {
  const Variant values[] = {
      Variant(true),          Variant(int32_t{-123456}), floatValue(0.1f),
      doubleValue(0.1),       colorValue(0.1f, 0.2f, 0.3f), acolorValue(0.1f, 0.2f, 0.3f, 0.4f),
      vectorValue(-1e-7f, 3e7f, 0.3f), dateValue(29, 2, 2024), timeValue(23, 59, 58),
      geoValue(-33.9f, 151.2f), matrixValue(kTransform.m), transformValue(kTransform),
      stringValue("C:/scenes/\xC3\xA9t\xC3\xA9.klscene"),
  };
  for (const Variant& value : values) {
    SCOPED_TRACE(static_cast<int>(value.type()));
    PropertyDesc* d = declare(value);
    rapidjson::Document doc(rapidjson::kObjectType);
    d->valueToJSON(doc, doc.GetAllocator(), value);
    // Reading back from text instead of from `doc` brings number formatting and string escaping
    // into the test. 0.1f has no exact binary form, so enough digits must be written for the same
    // float to return.
    const rapidjson::Document reparsed = parse(serialise(doc).c_str());
    Variant out;
    ASSERT_TRUE(d->valueFromJSON(out, reparsed[d->key.ptr()]));
    EXPECT_TRUE(out == value);
  }
}

TEST_F(PropertyJsonTest, TransientDescriptionsRefuse) {
  context.flags = PropertyDesc::Transient;
  const PropertyDesc* d = declare(Variant(int32_t{5}));
  // Filled beforehand with a value of another type, so that a write to it would show. The 7 itself
  // would suit an int description; the flag is what causes the refusal.
  Variant out = stringValue("untouched");
  EXPECT_FALSE(d->valueFromJSON(out, parse("7")));
  EXPECT_STREQ(out.asString().ptr(), "untouched");
}

// Writes the loaded properties and notifications into a log.
class LoadRecorder : public PropertyObserver {
 public:
  void onPropertyChanged(Property& p) override { log.push_back(std::string("changed ") + p.desc().key.ptr()); }
  void onPropertyFlagsChanged(Property& p, uint32_t bits) override {
    log.push_back(std::string("flags ") + p.desc().key.ptr() + " " + std::to_string(bits));
  }
  void onPropertiesLoaded(PropertyOwner&, PropertyList& list) override {
    // Logs the size of the list, not the number of members loaded.
    log.push_back("loaded " + std::to_string(list.count()));
  }
  std::vector<std::string> log;
};

class PropertyListJsonTest : public PropertyJsonTest {
 protected:
  void SetUp() override {
    registry.newProperty(context, -1, "samples", Variant(int32_t{256}), nullptr);
    registry.newProperty(context, -1, "exposure", floatValue(1.0f), nullptr);
    // The context is changed after the first two registrations, so the flag applies to overlay
    // alone.
    context.flags = PropertyDesc::Transient;
    registry.newProperty(context, -1, "overlay", Variant(false), nullptr);
    ASSERT_TRUE(registry.createProperties(context.group, owner.properties(), nullptr));
    owner.addObserver(&recorder);
  }

  // find returns null for an unknown key, so the key must be one registered in SetUp.
  Property& property(const char* key) { return *owner.properties().find(key); }

  // Declared before the owner and so destroyed after it: the owner still notifies its observers
  // while it is being destroyed.
  LoadRecorder recorder;
  PropertyOwner owner;
};

TEST_F(PropertyListJsonTest, LoadsMembersInOrderAndMarksThemModified) {
  // Members are applied in the order of the JSON text and duplicates are not merged: samples
  // becomes 7, then 9. The second time Modified is already set, so no flags entry follows. The
  // unknown key and the transient overlay leave no trace in the log.
  owner.properties().loadFromJSON(
      parse("{\"samples\": 7, \"unknown\": 1, \"exposure\": 2.5, \"samples\": 9, \"overlay\": true}"), nullptr);
  EXPECT_EQ(property("samples").value().asInt(), 9);
  EXPECT_EQ(property("exposure").value().asFloat(), 2.5f);
  EXPECT_EQ(property("samples").flags(), Property::Active | Property::Modified);
  // The transient property keeps its value and flags.
  EXPECT_TRUE(property("overlay").value() == Variant(false));
  EXPECT_EQ(property("overlay").flags(), Property::Active);
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"changed samples", "flags samples 2", "changed exposure",
                                                    "flags exposure 2", "changed samples", "loaded 3"}));
}

// A load of the value a property already holds changes nothing and marks
// nothing modified: a reloaded file marks only what it changes.
TEST_F(PropertyListJsonTest, ALoadedValueEqualToTheCurrentOneMarksNothing) {
  // 256 is already the value of samples. Unlike setValue, which notifies even for an unchanged
  // value, a load passes over it, but the final loaded notification still comes.
  owner.properties().loadFromJSON(parse("{\"samples\": 256, \"exposure\": 2.5}"), nullptr);
  EXPECT_EQ(property("samples").flags(), Property::Active);
  EXPECT_EQ(property("exposure").flags(), Property::Active | Property::Modified);
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"changed exposure", "flags exposure 2", "loaded 3"}));
}

TEST_F(PropertyListJsonTest, WrongKindsLoadTheDefault) {
  // Moves the value away from the default, so that falling back to 256 can be told from leaving
  // 1000 in place.
  property("samples").setValue(Variant(int32_t{1000}));
  owner.properties().loadFromJSON(parse("{\"samples\": \"many\"}"), nullptr);
  EXPECT_EQ(property("samples").value().asInt(), 256);
  EXPECT_EQ(property("samples").flags(), Property::Active | Property::Modified);
}

TEST_F(PropertyListJsonTest, NonObjectsAndNullMembers) {
  // The top-level value must be an object. This array is ignored as a whole, without even the
  // loaded notification.
  owner.properties().loadFromJSON(parse("[{\"samples\": 7}]"), nullptr);
  EXPECT_TRUE(recorder.log.empty());

  // A null member leaves value and flags alone, yet the load is still announced.
  owner.properties().loadFromJSON(parse("{\"samples\": null}"), nullptr);
  EXPECT_EQ(property("samples").value().asInt(), 256);
  EXPECT_EQ(property("samples").flags(), Property::Active);
  EXPECT_EQ(recorder.log, std::vector<std::string>{"loaded 3"});
}

TEST_F(PropertyListJsonTest, FilterSkipsMembers) {
  struct OnlyExposure : PropertyList::LoadFilter {
    // Called for members that match a property, which is why `other` is missing from `seen`.
    // Recording comes before the decision, so refused members are listed too.
    bool accept(const Property& p, const char* descKey, const char* memberName) override {
      seen.push_back(std::string(descKey) + "=" + memberName);
      // An address comparison: descKey is the description's own key string.
      EXPECT_EQ(descKey, p.desc().key.ptr());
      return std::string(descKey) == "exposure";
    }
    std::vector<std::string> seen;
  } filter;
  owner.properties().loadFromJSON(parse("{\"samples\": 7, \"exposure\": 3, \"other\": 1}"), &filter);
  EXPECT_EQ(filter.seen, (std::vector<std::string>{"samples=samples", "exposure=exposure"}));
  EXPECT_EQ(property("samples").value().asInt(), 256);
  EXPECT_EQ(property("exposure").value().asFloat(), 3.0f);
}

TEST_F(PropertyListJsonTest, ListWithoutOwnerLoadsSilently) {
  PropertyList list;
  // A second list from the same group has values of its own. With no owner there is nobody to
  // notify, and the recorder, which watches the fixture's owner, stays silent; the value and the
  // Modified flag are still set.
  ASSERT_TRUE(registry.createProperties(context.group, list, nullptr));
  list.loadFromJSON(parse("{\"exposure\": 0.5}"), nullptr);
  EXPECT_EQ(list.find("exposure")->value().asFloat(), 0.5f);
  EXPECT_EQ(list.find("exposure")->flags(), Property::Active | Property::Modified);
  EXPECT_TRUE(recorder.log.empty());
}

}  // namespace
}  // namespace kldx

// Value parameters written as lists: sizing and reserving through the
// settable interface, element writes that replace or append, and writes into
// lists of any values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelo/param_value.h"

namespace {

using namespace KUtils;

// Writes to FactoryParamValue objects through their settable interface and reads the result back
// with the typed getters. A test starts from a KeloValue, whose type, list flag and matching
// vector say what is held, and wraps it under a name. The settable interface then changes it in
// place, and getCount, the element getters and the whole-list getters must agree on the outcome.
// An animated value holds one such KeloValue per key.
KeloValue intList(std::vector<int32_t> values) {
  KeloValue v;
  v.type = kParamInt;
  v.list = true;
  v.ints = std::move(values);
  return v;
}

KeloSettableParamInterface* settable(FactoryParamValue& p) {
  return static_cast<KeloSettableParamInterface*>(p.getInterface(kSettableParamInterfaceId));
}

// Reads element by element, apart from getIntList, so the two ways can be checked against each
// other. A count of zero or less gives an empty vector.
std::vector<int> ints(FactoryParamValue& p, double time = 0.0) {
  std::vector<int> out;
  for (int i = 0; i < p.getCount(time); ++i) out.push_back(p.getInt(i, time));
  return out;
}

TEST(FactoryParamValueTest, IntListSizesReservesAndAppendsOutsideItsElements) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*write)(KeloSettableParamInterface&);
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"setCount grows, keeping the first", [](KeloSettableParamInterface& s) { s.setCount(5); }, {1, 2, 3, 0, 0}},
      {"setCount shrinks", [](KeloSettableParamInterface& s) { s.setCount(2); }, {1, 2}},
      {"setCount of a negative count empties", [](KeloSettableParamInterface& s) { s.setCount(-4); }, {}},
      {"reserve empties", [](KeloSettableParamInterface& s) { s.reserve(10); }, {}},
      {"index -1 appends", [](KeloSettableParamInterface& s) { s.setInt(7, -1, 0.0); }, {1, 2, 3, 7}},
      {"index at the count appends", [](KeloSettableParamInterface& s) { s.setInt(7, 3, 0.0); }, {1, 2, 3, 7}},
      {"index inside replaces", [](KeloSettableParamInterface& s) { s.setInt(7, 0, 0.0); }, {7, 2, 3}},
      {"reserve, then appends",
       [](KeloSettableParamInterface& s) {
         // From {1, 2, 3}, reserve leaves nothing, -1 appends 4, and index 9 lies past the count
         // of 1, so 5 is appended too without filling a gap: {4, 5}.
         s.reserve(2);
         s.setInt(4, -1, 0.0);
         s.setInt(5, 9, 0.0);
       },
       {4, 5}},
      {"setCount, then every element written",
       [](KeloSettableParamInterface& s) {
         s.setCount(2);
         s.setInt(8, 0, 0.0);
         s.setInt(9, 1, 0.0);
       },
       {8, 9}},
  };
  for (const Case& c : cases) {
    // A fresh value for each case keeps one case's writes out of the next.
    FactoryParamValue p("faces", intList({1, 2, 3}));
    c.write(*settable(p));
    EXPECT_EQ(ints(p), c.expected) << c.what;
    EXPECT_EQ(p.getCount(0.0), static_cast<int>(c.expected.size())) << c.what;
    EXPECT_EQ(p.getIntList(0.0).count(), static_cast<int>(c.expected.size())) << c.what;
  }
}

TEST(FactoryParamValueTest, PluginListSizedHoldsNullPluginsAndNullOutputs) {
  KeloValue refs;
  refs.type = kParamPlugin;
  refs.list = true;
  FactoryParamValue other("other", KeloValue{});
  refs.refs.push_back({&other, "out"});
  FactoryParamValue p("lights", refs);
  // Grows from one reference to three, so elements 1 and 2 are new and refer to nothing.
  settable(p)->setCount(3);
  ASSERT_EQ(p.getCount(0.0), 3);
  EXPECT_EQ(p.getType(2, 0.0), kParamPlugin);
  for (int i = 1; i < 3; ++i) {
    // Starts as non-null text, so a getter that left the output untouched would be noticed.
    const char* output = "unchanged";
    EXPECT_EQ(p.getObject(i, 0.0, &output), nullptr);
    EXPECT_EQ(output, nullptr);
  }
  settable(p)->setObject(&other, "second", 1, 0.0);
  const char* output = nullptr;
  EXPECT_EQ(p.getObject(1, 0.0, &output), &other);
  EXPECT_STREQ(output, "second");
  settable(p)->reserve(10);
  EXPECT_EQ(p.getCount(0.0), 0);
}

TEST(FactoryParamValueTest, UntypedValuesBecomeListsByTheirFirstWrites) {
  // Sized without a type: a list of any values whose elements are set one
  // by one, each keeping its own type.
  FactoryParamValue any("channels", KeloValue{});
  settable(any)->setCount(2);
  EXPECT_EQ(any.getCount(0.0), 2);
  settable(any)->setInt(4, 0, 0.0);
  settable(any)->setString("uv", 1, 0.0);
  // Index -1 appends, so the count goes from the 2 set above to 3.
  settable(any)->setFloat(0.5f, -1, 0.0);
  ASSERT_EQ(any.getCount(0.0), 3);
  EXPECT_EQ(any.getType(0, 0.0), kParamInt);
  EXPECT_EQ(any.getInt(0, 0.0), 4);
  EXPECT_STREQ(any.getString(1, 0.0), "uv");
  EXPECT_EQ(any.getType(2, 0.0), kParamFloat);
  EXPECT_FLOAT_EQ(any.getFloat(2, 0.0), 0.5f);

  // Reserved without a type: the first element decides the list's type.
  FactoryParamValue typed("weights", KeloValue{});
  settable(typed)->reserve(4);
  // Zero, not the -1 of a single value: reserving has already made it a list.
  EXPECT_EQ(typed.getCount(0.0), 0);
  settable(typed)->setFloat(1.5f, -1, 0.0);
  settable(typed)->setFloat(2.5f, -1, 0.0);
  ASSERT_EQ(typed.getFloatList(0.0).count(), 2);
  EXPECT_EQ(typed.getFloatList(0.0)[1], 2.5f);

  // A single value sized keeps its value as the first element.
  KeloValue single;
  single.type = kParamFloat;
  single.floats = {3.0f};
  FactoryParamValue grown("radius", single);
  // The single 3.0 becomes element 0 and the added element reads 0.
  settable(grown)->setCount(2);
  ASSERT_EQ(grown.getCount(0.0), 2);
  EXPECT_FLOAT_EQ(grown.getFloat(0, 0.0), 3.0f);
  EXPECT_FLOAT_EQ(grown.getFloat(1, 0.0), 0.0f);
}

TEST(FactoryParamValueTest, SizingAnAnimatedListSizesEveryKeyAndDropsEvaluatedValues) {
  FactoryParamValue p("ids", std::vector<FactoryParamValue::Key>{{0.0, intList({1, 2})}, {1.0, intList({5, 6})}});
  const int clearings = p.cacheClearings();
  settable(p)->setCount(3);
  // Lists evaluated before the call have the old length of 2, so they must be dropped.
  EXPECT_GT(p.cacheClearings(), clearings);
  EXPECT_EQ(ints(p, 0.0), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(ints(p, 1.0), (std::vector<int>{5, 6, 0}));
  // setCount takes no time: it resizes the list inside each key and adds no key.
  EXPECT_EQ(p.getNumKeys(), 2);
  settable(p)->reserve(3);
  EXPECT_EQ(p.getCount(0.0), 0);
  EXPECT_EQ(p.getCount(1.0), 0);
}

}  // namespace

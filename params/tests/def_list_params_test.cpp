/*
 * Checks list parameters by writing through the settable interface and reading back through the
 * parameter's own typed getters and list views. Each test builds its own lists, so nothing is
 * shared between tests, but order within one matters: later expectations build on the values,
 * nesting level and clones left by earlier lines. Strings and storage are compared by pointer
 * where sharing or copying is the point, and by content otherwise.
 */
#include "kutils/params/def_list_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace KUtils;

// Dereferences the lookup result unchecked, so it may be used only with parameters that offer the
// settable interface.
KeloSettableParamInterface& settableRef(KeloPluginParameter& p) {
  return *static_cast<KeloSettableParamInterface*>(p.getInterface(kSettableParamInterfaceId));
}

// The caller owns the raw pointer from clone(); wrapping it at once frees it at the end of the
// test, also after a failed assertion.
std::unique_ptr<KeloPluginParameter> listCloneOf(KeloPluginParameter& p) {
  auto* c = static_cast<KeloCloneableParamInterface*>(p.getInterface(kCloneableParamInterfaceId));
  return std::unique_ptr<KeloPluginParameter>(c->clone());
}

std::vector<int> ints(KeloPluginParameter& p) {
  const SharedArray<int> view = p.getIntList(0);
  return {view.begin(), view.end()};
}

TEST(DefListParams, IntegerListReplacesInsideAndAppendsElsewhere) {
  struct Row {
    const char* what;
    int index;
    std::vector<int> expected;
  };
  // With {1, 2, 3} in the list, only indexes 0 to 2 replace. Index 50 lands at position 3 and
  // leaves no gap, so the count becomes 4, not 51.
  const Row rows[] = {
      {"index -1 appends", -1, {1, 2, 3, 7}},
      {"index at the count appends", 3, {1, 2, 3, 7}},
      {"index far past the end appends", 50, {1, 2, 3, 7}},
      {"index 0 replaces", 0, {7, 2, 3}},
      {"last index replaces", 2, {1, 2, 7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DefIntListParam list("ids", 0);
    for (int v : {1, 2, 3}) settableRef(list).setInt(v, -1, 0);
    settableRef(list).setInt(7, row.index, 0);
    EXPECT_EQ(ints(list), row.expected);
    EXPECT_EQ(list.getCount(0), static_cast<int>(row.expected.size()));
  }
}

TEST(DefListParams, IntegerListConversionsAndViews) {
  DefIntListParam list("ids", 0);
  KeloSettableParamInterface& s = settableRef(list);
  s.setFloat(2.9f, -1, 0);
  s.setDouble(-2.9, -1, 0);
  s.setBool(0, -1, 0);
  EXPECT_EQ(ints(list), (std::vector<int>{2, -2, 0}));
  EXPECT_EQ(list.getFloat(1, 0), -2.0f);
  EXPECT_EQ(list.getBool(0, 0), 1);
  EXPECT_EQ(list.getBool(2, 0), 0);
  EXPECT_EQ(list.getType(0, 0), kParamInt);

  const SharedArray<int> view = list.getIntList(0);
  EXPECT_EQ(view.mode(), SharedArray<int>::kBorrowed);
  int source[] = {9, 8, 7, 6};
  s.setIntList(SharedArray<int>::borrow(source, 4), 0);
  EXPECT_EQ(ints(list), (std::vector<int>{9, 8, 7, 6}));
  source[0] = 0;  // copied, not borrowed
  EXPECT_EQ(list.getInt(0, 0), 9);

  s.setCount(6);
  EXPECT_EQ(list.getCount(0), 6);
  EXPECT_EQ(list.getInt(3, 0), 6);  // existing elements are kept
  // Unlike its std::vector namesake, reserve does not keep elements: the list is empty afterwards
  // and its view has no data.
  s.reserve(10);
  EXPECT_EQ(list.getCount(0), 0);
  EXPECT_EQ(list.getIntList(0).data(), nullptr);
}

// The level goes up with an open and down with a close, and the count reads -1 while it is above
// 0. Here it runs 1, 2, 1, and a clone taken at 1 needs its own close, because closing the source
// leaves the clone's level alone.
TEST(DefListParams, NestingHidesTheCountUntilClosed) {
  DefIntListParam list("ids", 0);
  for (int v : {1, 2, 3}) settableRef(list).setInt(v, -1, 0);
  EXPECT_EQ(list.getCount(0), 3);
  EXPECT_EQ(list.openNestedListAt(0), 0);
  EXPECT_EQ(list.getCount(0), -1);
  EXPECT_EQ(list.openNestedList(1), 0);
  list.closeNestedList();
  EXPECT_EQ(list.getCount(0), -1);
  auto clone = listCloneOf(list);  // the counter goes with the clone
  EXPECT_EQ(clone->getCount(0), -1);
  list.closeNestedList();
  EXPECT_EQ(list.getCount(0), 3);
  clone->closeNestedList();
  EXPECT_EQ(clone->getCount(0), 3);
  EXPECT_EQ(ints(*clone), (std::vector<int>{1, 2, 3}));
}

TEST(DefListParams, FloatAndVectorLists) {
  DefFloatListParam floats("weights", 0);
  KeloSettableParamInterface& s = settableRef(floats);
  s.setFloat(1e-13f, -1, 0);
  s.setInt(3, -1, 0);
  s.setDouble(-2.5, -1, 0);
  s.setFloat(0.5f, 0, 0);
  EXPECT_EQ(floats.getCount(0), 3);
  EXPECT_EQ(floats.getFloat(0, 0), 0.5f);
  EXPECT_EQ(floats.getInt(2, 0), -2);
  EXPECT_EQ(floats.getType(0, 0), kParamFloat);
  // 1e-13 is not zero but is close enough to read as false, so the bool read is not a plain
  // comparison with 0.
  s.setFloat(1e-13f, 0, 0);
  EXPECT_EQ(floats.getBool(0, 0), 0);
  EXPECT_EQ(floats.getBool(1, 0), 1);
  const SharedArray<float> view = floats.getFloatList(0);
  ASSERT_EQ(view.count(), 3);
  EXPECT_EQ(view[1], 3.0f);

  DefVectorListParam vectors("points", 1);
  settableRef(vectors).setVector({1, 2, 3}, -1, 0);
  settableRef(vectors).setVector({4, 5, 6}, -1, 0);
  settableRef(vectors).setVector({7, 8, 9}, 1, 0);
  EXPECT_EQ(vectors.getVector(1, 0), (Vector{7, 8, 9}));
  EXPECT_EQ(vectors.getVectorList(0).count(), 2);
  auto clone = listCloneOf(vectors);
  EXPECT_EQ(clone->getVector(0, 0), (Vector{1, 2, 3}));
  EXPECT_NE(clone->getVectorList(0).data(), vectors.getVectorList(0).data());
}

TEST(DefListParams, PluginListHoldsLinksAndIsNoTexture) {
  DefIntParam a("a", 1, 0), b("b", 2, 0);
  DefPluginListParam list("nodes");
  EXPECT_EQ(list.getInterface(kTextureInterfaceId), nullptr);
  EXPECT_EQ(list.getInterface(kTextureFloatInterfaceId), nullptr);
  EXPECT_NE(list.getInterface(kSettableParamInterfaceId), nullptr);
  DefIntListParam ints("ids", 0);
  EXPECT_NE(ints.getInterface(kTextureInterfaceId), nullptr);

  KeloSettableParamInterface& s = settableRef(list);
  s.setObject(&a, "out", -1, 0);
  s.setObject(&b, -1, 0);
  // The markers tell two outcomes apart: a valid entry without an output name sets the pointer to
  // null, while an index outside the list leaves it as it was.
  const char* output = "stale";
  EXPECT_EQ(list.getObject(0, 0, &output), &a);
  EXPECT_STREQ(output, "out");
  EXPECT_EQ(list.getObject(1, 0, &output), &b);
  EXPECT_EQ(output, nullptr);
  output = "untouched";
  EXPECT_EQ(list.getObject(2, 0, &output), nullptr);
  EXPECT_STREQ(output, "untouched");
  EXPECT_EQ(list.getObject(-1, 0, nullptr), nullptr);
  s.setObject(&b, "second", 0, 0);
  EXPECT_EQ(list.getObject(0, 0, &output), &b);
  EXPECT_STREQ(output, "second");
  EXPECT_EQ(list.getCount(0), 2);
  EXPECT_EQ(list.getType(0, 0), kParamPlugin);

  auto clone = listCloneOf(list);
  EXPECT_EQ(clone->getObject(1, 0, nullptr), &b);
  EXPECT_NE(clone->getName(), list.getName());

  // Unlike the integer list, resizing here drops the old links: going from 2 to 3 entries leaves
  // three empty ones.
  s.setCount(3);
  EXPECT_EQ(list.getCount(0), 3);
  for (int i = 0; i < 3; ++i) {
    output = "stale";
    EXPECT_EQ(list.getObject(i, 0, &output), nullptr);
    EXPECT_EQ(output, nullptr);
  }
  s.reserve(10);
  EXPECT_EQ(list.getCount(0), 0);
  EXPECT_EQ(clone->getCount(0), 2);
}

TEST(DefListParams, StringListCopiesAndShares) {
  DefStringListParam list("names", 0);
  KeloSettableParamInterface& s = settableRef(list);
  std::string text = "alpha";
  s.setString(text.c_str(), -1, 0);
  // Null is stored as an entry, not skipped. The count is then 2, so index 5 appends "gamma" at
  // position 2.
  s.setString(nullptr, -1, 0);
  s.setString("gamma", 5, 0);
  // Overwrites the buffer with text of equal length, so a list that had kept the pointer would no
  // longer read "alpha".
  text.assign("xxxxx");
  ASSERT_EQ(list.getCount(0), 3);
  EXPECT_STREQ(list.getString(0, 0), "alpha");
  EXPECT_EQ(list.getString(1, 0), nullptr);
  EXPECT_STREQ(list.getString(2, 0), "gamma");
  // This points at the entry's own text; releasing that text before copying from it would read
  // freed memory.
  const char* held = list.getString(0, 0);
  s.setString(held, 0, 0);  // the same pointer changes nothing
  EXPECT_EQ(list.getString(0, 0), held);
  s.setString(nullptr, 2, 0);
  EXPECT_EQ(list.getString(2, 0), nullptr);
  EXPECT_EQ(list.getType(0, 0), kParamString);
  EXPECT_EQ(list.getFlags(), 0);

  auto clone = listCloneOf(list);
  EXPECT_EQ(clone->getString(0, 0), held);  // shares the source's string
  const SharedArray<CharString> view = clone->getStringList(0);
  ASSERT_EQ(view.count(), 3);
  EXPECT_STREQ(view[0].ptr(), "alpha");

  s.setCount(1);
  s.setCount(3);  // entries that come back start empty
  EXPECT_STREQ(list.getString(0, 0), "alpha");
  EXPECT_EQ(list.getString(1, 0), nullptr);
  EXPECT_EQ(list.getString(2, 0), nullptr);

  CharString source[] = {CharString("x"), CharString(), CharString("z")};
  s.setStringList(SharedArray<CharString>::borrow(source, 3), 0);
  EXPECT_STREQ(list.getString(0, 0), "x");
  EXPECT_EQ(list.getString(1, 0), nullptr);
  EXPECT_STREQ(list.getString(2, 0), "z");
  // Emptying the source must not take the shared string away from the clone.
  s.reserve(4);
  EXPECT_EQ(list.getCount(0), 0);
  EXPECT_STREQ(clone->getString(0, 0), "alpha");
}

}  // namespace

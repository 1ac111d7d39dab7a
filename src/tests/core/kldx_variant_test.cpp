/*
 * Tests the tagged value type Variant and its pair: copying, moving, retyping, equality and the
 * storage behind heap-held values. Most tests draw their values from sample(), which gives one
 * value per type and a second that differs only in its last component. Storage is checked by
 * comparing the addresses of payloads before and after an operation, and shared text by its
 * reference count, which the last test also lowers from several threads at once.
 */
#include "props/kldx_variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "variant_values.h"

namespace kldx {
namespace {

using Type = Variant::Type;
using namespace testing_values;

// One value of every type; `shift` changes the last component, so two
// samples of one type differ only there.
Variant sample(Type type, float shift = 0.0f) {
  // Types with whole-number components use the truncated shift, so a shift below 1 would leave
  // them unchanged. The tests pass 0 or 1, which turns 7 into 8 and the year 1999 into 2000.
  const auto step = static_cast<int32_t>(shift);
  switch (type) {
    case Type::None: return Variant();
    case Type::Bool: return Variant(shift == 0.0f);
    case Type::Int: return Variant(7 + step);
    case Type::Float: return floatValue(1.5f + shift);
    case Type::Double: return doubleValue(2.25 + shift);
    case Type::Color: return colorValue(0.1f, 0.2f, 0.3f + shift);
    case Type::AColor: return acolorValue(0.1f, 0.2f, 0.3f, 0.4f + shift);
    case Type::Vector: return vectorValue(1.0f, 2.0f, 3.0f + shift);
    case Type::Date: return dateValue(24, 12, 1999 + step);
    case Type::Time: return timeValue(8, 30, 15 + step);
    case Type::GeoCoords: return geoValue(46.5f, 6.6f + shift);
    case Type::Matrix: return matrixValue({{1, 2, 3}, {4, 5, 6}, {7, 8, 9 + shift}});
    case Type::Transform: return transformValue({{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12 + shift}});
    // Both texts have seven letters and differ in the last, so comparing lengths or beginnings is
    // not enough to tell them apart.
    case Type::String: return stringValue(shift == 0.0f ? "pellorn" : "pellorm");
  }
  return Variant();
}

// The loops below cover just the types listed here; a new type needs an entry here and a case in
// sample().
constexpr Type kAllTypes[] = {Type::None,  Type::Bool,   Type::Int,    Type::Float,     Type::Double,
                              Type::Color, Type::AColor, Type::Vector, Type::Date,      Type::Time,
                              Type::GeoCoords, Type::Matrix, Type::Transform, Type::String};

TEST(Variant, TagNumbersAreFixed) {
  EXPECT_EQ(static_cast<int32_t>(Type::Date), 8);
  EXPECT_EQ(static_cast<int32_t>(Type::GeoCoords), 10);
  EXPECT_EQ(static_cast<int32_t>(Type::Transform), 12);
  EXPECT_EQ(static_cast<int32_t>(Type::String), 13);
  EXPECT_EQ(Variant().type(), Type::None);
  EXPECT_EQ(Variant(true).type(), Type::Bool);
  EXPECT_EQ(Variant(int32_t{3}).type(), Type::Int);
  EXPECT_EQ(Variant(KUtils::CharString("a")).type(), Type::String);
}

// Every type copied onto a variant of every type: the copy takes the source's
// tag and value, and retyping between the heap-held types leaks nothing (the
// sanitizer run checks that).
TEST(Variant, CopyAndRetypeBetweenAllTypes) {
  for (Type from : kAllTypes) {
    for (Type to : kAllTypes) {
      SCOPED_TRACE(testing::Message() << "from " << static_cast<int>(from) << " to " << static_cast<int>(to));
      const Variant source = sample(from);
      // The target starts with the shifted value, so that even with equal types an assignment that
      // did nothing would be noticed.
      Variant target = sample(to, 1.0f);
      target = source;
      EXPECT_EQ(target.type(), from);
      // None is the exception: it does not compare equal even to another None, so for it the tag
      // check above is the only evidence of the copy.
      EXPECT_EQ(target == source, from != Type::None);
      Variant copied(source);
      EXPECT_EQ(copied == source, from != Type::None);
    }
  }
}

// Equal samples compare equal; samples that differ only in the last
// component do not; another tag never does.
TEST(Variant, EqualityByTypeAndEveryComponent) {
  for (Type type : kAllTypes) {
    if (type == Type::None) continue;
    SCOPED_TRACE(static_cast<int>(type));
    EXPECT_TRUE(sample(type) == sample(type));
    EXPECT_FALSE(sample(type) == sample(type, 1.0f));
    for (Type other : kAllTypes) {
      if (other != type) {
        EXPECT_FALSE(sample(type) == sample(other));
      }
    }
  }
}

TEST(Variant, EqualityEdgeCases) {
  EXPECT_FALSE(Variant() == Variant());

  const Variant nan = floatValue(std::numeric_limits<float>::quiet_NaN());
  // The same object on both sides shows that equality takes no shortcut for identity; NaN differs
  // from itself, as in plain float comparison.
  EXPECT_FALSE(nan == nan);
  // The two zeros differ in their sign bit, so a bytewise comparison would fail here.
  EXPECT_TRUE(floatValue(0.0f) == floatValue(-0.0f));
  EXPECT_TRUE(doubleValue(0.0) == doubleValue(-0.0));

  const Variant matrixNan = matrixValue({{1, 2, 3}, {4, std::nanf(""), 6}, {7, 8, 9}});
  EXPECT_FALSE(matrixNan == matrixNan);

  // Equal numbers under different tags stay unequal; nothing is converted.
  EXPECT_FALSE(floatValue(2.0f) == doubleValue(2.0));
}

TEST(Variant, StringsShareTextBlocks) {
  Variant noText;
  noText.resetType(Type::String);
  const Variant emptyText(KUtils::CharString(""));
  EXPECT_EQ(noText.asString().ptr(), nullptr);
  EXPECT_FALSE(noText == emptyText);

  Variant noText2;
  noText2.resetType(Type::String);
  // Two String variants without text are equal, unlike two None variants.
  EXPECT_TRUE(noText == noText2);

  const Variant original(KUtils::CharString("path/to/sky.exr"));
  const Variant copy1(original);
  Variant copy2;
  copy2 = copy1;
  EXPECT_TRUE(copy1 == copy2);
  EXPECT_EQ(copy1.asString().data(), original.asString().data());
  EXPECT_EQ(copy2.asString().data(), original.asString().data());
  // The three holders are original, copy1 and copy2; the temporary handle passed to the
  // constructor is already gone.
  EXPECT_EQ(original.asString().data()->references.load(), 3);
  // Each copy has its own cell holding the handle.
  EXPECT_NE(&copy1.asString(), &original.asString());

  const Variant sameTextOtherBlock(KUtils::CharString("path/to/sky.exr"));
  EXPECT_NE(sameTextOtherBlock.asString().data(), original.asString().data());
  // Equality looks at the text and does not need a shared block.
  EXPECT_TRUE(sameTextOtherBlock == original);

  // Setting the very same text block changes no count.
  copy2.setString(original.asString());
  EXPECT_EQ(original.asString().data()->references.load(), 3);
}

TEST(Variant, SameTypeReusesTheHeapBlock) {
  Variant m = sample(Type::Matrix);
  const KUtils::Matrix* block = &m.asMatrix();
  // Resetting to the type already held keeps both the block and its contents: c2.z is still 9
  // below.
  m.resetType(Type::Matrix);
  EXPECT_EQ(&m.asMatrix(), block);
  EXPECT_EQ(m.asMatrix().c2.z, 9.0f);
  const Variant other = sample(Type::Matrix, 1.0f);
  m = other;
  EXPECT_EQ(&m.asMatrix(), block);
  // The shifted sample ends in 9 + 1, so the value was copied into the existing block.
  EXPECT_EQ(m.asMatrix().c2.z, 10.0f);
  m.setMatrix({});
  EXPECT_EQ(&m.asMatrix(), block);

  Variant s = sample(Type::String);
  const KUtils::CharString* cell = &s.asString();
  s.setString("other");
  // The cell stays in place although the text it refers to is a new one.
  EXPECT_EQ(&s.asString(), cell);
  EXPECT_STREQ(s.asString().ptr(), "other");
}

TEST(Variant, RetypeReleasesTheOldPayload) {
  Variant v = sample(Type::Matrix);
  const Variant text = sample(Type::String);
  v = text;
  EXPECT_EQ(v.type(), Type::String);
  EXPECT_STREQ(v.asString().ptr(), "pellorn");
  // The argument refers into a temporary that dies at the end of this statement, so the variant
  // has to keep its own copy; the check of offset.z below reads that copy.
  v.setTransform(sample(Type::Transform).asTransform());
  EXPECT_EQ(v.type(), Type::Transform);
  EXPECT_EQ(v.asTransform().offset.z, 12.0f);
  v.setFloat(4.0f);
  EXPECT_EQ(v.type(), Type::Float);
  v.setMatrix(sample(Type::Matrix).asMatrix());
  // The matrix set just before gives this reset a heap block to release, following a change from a
  // float to a heap-held type.
  v.resetType(Type::None);
  EXPECT_EQ(v.type(), Type::None);

  Variant fresh;
  fresh.resetType(Type::String);
  EXPECT_EQ(fresh.asString().ptr(), nullptr);
}

TEST(Variant, SelfAssignmentKeepsValueAndBlock) {
  Variant t = sample(Type::Transform);
  const KUtils::Transform* block = &t.asTransform();
  Variant& alias = t;
  // An assignment that released the old payload before copying would read freed memory here.
  t = alias;
  EXPECT_EQ(&t.asTransform(), block);
  EXPECT_TRUE(t == sample(Type::Transform));
}

TEST(Variant, MoveTakesTheBlockAndLeavesNone) {
  Variant source = sample(Type::Transform);
  const KUtils::Transform* block = &source.asTransform();
  Variant moved(std::move(source));
  EXPECT_EQ(&moved.asTransform(), block);
  // Reading the source is intended: a move hands over the block and leaves a valid variant of type
  // None.
  EXPECT_EQ(source.type(), Type::None);  // NOLINT(bugprone-use-after-move)

  Variant target = sample(Type::String);
  // The target holds a string, so its old payload has to give way to the same transform block, now
  // moved for the second time.
  target = std::move(moved);
  EXPECT_EQ(&target.asTransform(), block);
  EXPECT_EQ(moved.type(), Type::None);  // NOLINT(bugprone-use-after-move)
}

TEST(VariantPair, HoldsBothValues) {
  VariantPair pair(sample(Type::String), sample(Type::Matrix));
  EXPECT_TRUE(pair.first == sample(Type::String));
  EXPECT_TRUE(pair.second == sample(Type::Matrix));
  VariantPair copy;
  copy = pair;
  EXPECT_TRUE(copy.first == pair.first);
  // Copying a pair gives the copy its own matrix block, so changing one pair leaves the other as
  // it was.
  EXPECT_NE(&copy.second.asMatrix(), &pair.second.asMatrix());
}

// Copies of one text, held in variants, are destroyed on several threads.
TEST(VariantConcurrency, StringCopiesDieOnManyThreads) {
  const Variant original(KUtils::CharString("shared text"));
  constexpr int kThreads = 8;
  // Eight vectors of 200 copies and the original make 1601 references to one text block before the
  // threads start.
  std::vector<std::vector<Variant>> perThread(kThreads, std::vector<Variant>(200, original));
  std::vector<std::thread> threads;
  for (auto& copies : perThread) {
    // The captured reference names an element of perThread, not the loop variable, so it stays
    // valid after the iteration. Each thread clears its own vector; only the text block and its
    // count are shared.
    threads.emplace_back([&copies] {
      for (Variant& v : copies) v.resetType(Type::None);
    });
  }
  for (auto& t : threads) t.join();
  // A decrement lost between threads would leave more than 1 here. The text must also survive,
  // since the original still holds it.
  EXPECT_EQ(original.asString().data()->references.load(), 1);
  EXPECT_STREQ(original.asString().ptr(), "shared text");
}

}  // namespace
}  // namespace kldx

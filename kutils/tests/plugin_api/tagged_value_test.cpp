#include "kutils/plugin_api/tagged_value.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using KUtils::AColor;
using KUtils::CharString;
using KUtils::Color;
using KUtils::Matrix;
using KUtils::SharedArray;
using KUtils::TaggedTransform;
using KUtils::TaggedValue;
using KUtils::Vector;

int32_t references(const CharString& text) { return text.data()->references.load(); }

const Matrix kMatrix{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};

struct ReaderCase {
  const char* what;
  TaggedValue value;
  double number;
  Color color;
  AColor acolor;
  Vector vector;
  Matrix matrix;
  TaggedTransform transform;
};

TEST(TaggedValue, ReadersAcceptTheirKindsAndReadZerosOtherwise) {
  const TaggedTransform moved{kMatrix, {0.5, -1.5, 2.0}};
  const ReaderCase cases[] = {
      {"empty", TaggedValue(), 0, {}, {}, {}, {}, {}},
      {"number", TaggedValue::number(2.5), 2.5, {}, {}, {}, {}, {}},
      {"vector", TaggedValue::doubleVector({1.0, 0.25, 1e300}), 0, {}, {}, {1.0f, 0.25f, static_cast<float>(1e300)}, {}, {}},
      {"matrix", TaggedValue::matrix(kMatrix), 0, {}, {}, {}, kMatrix, {kMatrix, {}}},
      {"color", TaggedValue::color({0.1f, 0.2f, 0.3f}), 0, {0.1f, 0.2f, 0.3f}, {{0.1f, 0.2f, 0.3f}, 1.0f}, {}, {}, {}},
      {"acolor", TaggedValue::acolor({{0.1f, 0.2f, 0.3f}, 0.5f}), 0, {0.1f, 0.2f, 0.3f}, {{0.1f, 0.2f, 0.3f}, 0.5f}, {},
       {}, {}},
      {"transform", TaggedValue::transform(moved), 0, {}, {}, {}, kMatrix, moved},
      {"text", TaggedValue::text(CharString("x")), 0, {}, {}, {}, {}, {}},
  };
  for (const ReaderCase& c : cases) {
    EXPECT_EQ(c.value.getNumber(), c.number) << c.what;
    EXPECT_EQ(c.value.getColor(), c.color) << c.what;
    EXPECT_EQ(c.value.getAColor(), c.acolor) << c.what;
    EXPECT_EQ(c.value.getVector(), c.vector) << c.what;
    EXPECT_EQ(c.value.getMatrix(), c.matrix) << c.what;
    EXPECT_EQ(c.value.getTransform(), c.transform) << c.what;
    EXPECT_EQ(c.value.getText().ptr() != nullptr, c.value.kind() == TaggedValue::kTextPair) << c.what;
  }
  EXPECT_EQ(TaggedValue::number(1).kind(), TaggedValue::kNumber);
  EXPECT_EQ(TaggedValue::acolor({}).kind(), TaggedValue::kAColor);
  EXPECT_EQ(TaggedValue::transform({}).kind(), TaggedValue::kTransform);
}

TEST(TaggedValue, TextsAreSharedAndReleased) {
  const CharString text("albedo");
  {
    TaggedValue value = TaggedValue::text(text);
    EXPECT_EQ(references(text), 2);
    TaggedValue copy;
    copy = value;
    EXPECT_EQ(references(text), 3);
    EXPECT_EQ(copy.getText().ptr(), text.ptr());  // shared, not copied
    EXPECT_EQ(references(text), 3);                // the reader's reference is gone again

    const auto& self = copy;
    copy = self;  // assigning a value to itself keeps it intact
    EXPECT_EQ(references(text), 3);
    EXPECT_STREQ(copy.getText().ptr(), "albedo");

    copy = TaggedValue::number(4);
    EXPECT_EQ(references(text), 2);
    EXPECT_EQ(copy.getText().ptr(), nullptr);
    value.release();
    EXPECT_EQ(value.kind(), TaggedValue::kEmpty);
    EXPECT_EQ(references(text), 1);
  }
  EXPECT_EQ(references(text), 1);
}

TEST(TaggedValue, AssigningAValueFromItsOwnTableKeepsTheSource) {
  const CharString text("kept");
  SharedArray<TaggedValue> table;
  table.allocate(2);
  ASSERT_EQ(table.count(), 2);
  table[0] = TaggedValue::text(text);
  table[1] = TaggedValue::number(3);
  TaggedValue holder = TaggedValue::valueTable(table);
  table.release();  // the holder has the last reference to the table
  EXPECT_EQ(references(text), 2);

  // Releasing the table frees the element being read, unless its references
  // were taken first.
  holder = (*holder.getValueTable())[0];
  EXPECT_EQ(holder.kind(), TaggedValue::kTextPair);
  EXPECT_STREQ(holder.getText().ptr(), "kept");
  EXPECT_EQ(references(text), 2);
  holder.release();
  EXPECT_EQ(references(text), 1);
}

TEST(TaggedValueConcurrency, CopiesSharingATextAreReleasedOnManyThreads) {
  const CharString text("shared");
  const TaggedValue source = TaggedValue::text(text);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&source] {
      for (int i = 0; i < 2000; ++i) {
        TaggedValue copy;
        copy = source;
        TaggedValue second(copy);
        copy.release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(references(text), 2);
}

}  // namespace

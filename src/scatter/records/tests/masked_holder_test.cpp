// Masked holders: values come back bit for bit, reading empties the holder,
// and the stored bytes are not the plain ones.
#include "scatter/records/masked_holder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Record {
  double weight;
  int32_t ids[5];
  float box[6];
};

Record sample() {
  Record r{};
  r.weight = 0.1;
  for (int i = 0; i < 5; ++i) r.ids[i] = 1000 + i;
  for (int i = 0; i < 6; ++i) r.box[i] = -1.5f * static_cast<float>(i);
  return r;
}

bool sameBytes(const Record& a, const Record& b) { return std::memcmp(&a, &b, sizeof(Record)) == 0; }

TEST(ScatterMaskedHolder, ExchangeReturnsTheEarlierValueBitForBit) {
  Harnel::Scatter::MaskedHolder<Record> holder;
  std::optional<Record> first = sample();
  EXPECT_FALSE(holder.exchange(first).has_value());
  EXPECT_FALSE(first.has_value());  // the incoming optional is reset
  ASSERT_TRUE(holder.holdsValue());
  const Record plain = sample();
  EXPECT_NE(std::memcmp(holder.maskedBytes(), &plain, sizeof(Record)), 0);
  Record other = sample();
  other.weight = 2;
  std::optional<Record> second = other;
  const std::optional<Record> out = holder.exchange(second);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(sameBytes(*out, plain));
  EXPECT_TRUE(holder.holdsValue());
}

TEST(ScatterMaskedHolder, ReadingTwiceGivesTheValueThenNothing) {
  Harnel::Scatter::MaskedHolder<Record> holder(sample());
  const auto once = holder.take();
  ASSERT_TRUE(once.has_value());
  EXPECT_TRUE(sameBytes(*once, sample()));
  EXPECT_FALSE(holder.take().has_value());
  EXPECT_FALSE(holder.holdsValue());
}

TEST(ScatterMaskedHolder, EachStoreDrawsANewKeyAndMovesCarryIt) {
  Harnel::Scatter::MaskedHolder<Record> a(sample());
  Harnel::Scatter::MaskedHolder<Record> b(sample());
  EXPECT_NE(std::memcmp(a.maskedBytes(), b.maskedBytes(), sizeof(Record)), 0);
  Harnel::Scatter::MaskedHolder<Record> moved(std::move(a));
  const auto out = moved.take();
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(sameBytes(*out, sample()));
}

}  // namespace

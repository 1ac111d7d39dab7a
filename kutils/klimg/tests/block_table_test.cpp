/*
 * Checks how MBVTable divides its elements into pages, when it keeps existing pages, and how runs
 * of elements move to and from a stream. The expected numbers follow from element size, row width
 * and requested page size.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "kutils/pixels/channel_buffer.h"
#include "vector_stream.h"

namespace {

struct SetupCase {
  int32_t count, elementSize, pageBytes, width;
  int32_t bytesPerPage, pages;
};

// For 4000 * 4000 elements of 12 bytes a row takes 48000 bytes; 699 rows fit into 0x2000000,
// giving 33552000 bytes a page and 6 pages for 4000 rows. A page limit below one row, as in the
// last case, still yields a page of one whole row.
TEST(MBVTable, SetupSizesPagesToWholeRows) {
  const SetupCase cases[] = {
      {10, 4, 0x2000000, 10, 64, 1},
      {4000 * 4000, 12, 0x2000000, 4000, 33552000, 6},
      {1000 * 1000, 12, 0x2000000, 1000, 12000000, 1},
      {5, 100, 50, 1, 100, 5},
  };
  for (const SetupCase& c : cases) {
    KUtils::MBVTable t;
    t.setup(c.count, c.elementSize, c.pageBytes, c.width);
    EXPECT_EQ(c.bytesPerPage, t.bytesPerPage()) << c.count;
    EXPECT_EQ(c.pages, t.pageCount()) << c.count;
    EXPECT_EQ(c.count, t.count());
  }
}

TEST(MBVTable, SimilarLayoutsKeepTheirPages) {
  KUtils::MBVTable t;
  t.setup(1000, 4, 400, 100);
  ASSERT_EQ(400, t.bytesPerPage());
  uint8_t* first = t.page(0);
  t.setup(1200, 4, 1200, 100);  // within a factor of four
  // An unchanged address shows that the page was kept: the request of 1200 bytes is three times
  // the current 400, while the later 4000 is ten times as much.
  EXPECT_EQ(first, t.page(0));
  EXPECT_EQ(400, t.bytesPerPage());
  EXPECT_EQ(1200, t.count());
  t.setup(1200, 4, 4000, 100);  // too far: rebuilt
  EXPECT_EQ(4000, t.bytesPerPage());
  t.setCount(5);
  EXPECT_EQ(1200, t.count()) << "setCount never shrinks";
}

TEST(MBVTable, StreamRunsStartMidPageAndReportShortStreams) {
  KUtils::MBVTable t;
  t.setup(100, 4, 64, 1);  // 16 elements a page
  std::vector<uint8_t> bytes(400);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  VectorStream in(bytes);
  int32_t moved = 0;
  ASSERT_FALSE(t.read(in, 10, 50, moved));
  EXPECT_EQ(50, moved);
  EXPECT_EQ((std::vector<int32_t>{}), in.writeSizes);
  EXPECT_EQ(0, std::memcmp(t.element(10), bytes.data(), 4));
  EXPECT_EQ(0, std::memcmp(t.element(59), bytes.data() + 49 * 4, 4));
  VectorStream out;
  ASSERT_FALSE(t.write(out, 10, 50, moved));
  EXPECT_EQ(50, moved);
  // Elements 10 to 59 touch four pages with 6, 16, 16 and 12 elements of 4 bytes each.
  EXPECT_EQ((std::vector<int32_t>{24, 64, 64, 48}), out.writeSizes);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200), out.data);

  VectorStream shortIn(std::vector<uint8_t>(30));
  const KUtils::ErrorCode err = t.read(shortIn, 0, 20, moved);
  EXPECT_EQ(-1, err.getErrorCode(0));
  EXPECT_NE(std::string::npos, errorText(err).find("Expected 64 bytes, got only 30")) << errorText(err);
  // Only whole elements count: 30 bytes hold 7 of 4 bytes, and the 10 bytes written below hold 2.
  EXPECT_EQ(7, moved);
  VectorStream capped;
  capped.writeCap = 10;
  EXPECT_NE(std::string::npos, errorText(t.write(capped, 0, 4, moved)).find("10 of 16 bytes written"));
  EXPECT_EQ(2, moved);
}

}  // namespace

/*
 * Checks how a region's pixels reach a callback row by row, on one thread and on a pool. The tests
 * fill a region with values that encode row and column, pass a recording callback to
 * getChannelPixels, and then compare the copied rows, buffer indices, thread ids and error codes
 * with what the delivery flags promise. Expected thread counts come from numThreadsFor, which the
 * first test pins down, so the pool tests adapt to the machine's default thread count. The last
 * tests use a pool double that withholds threads, and run under a deadline because a mistake there
 * would show as a hang.
 */
#include "kutils/pixels/pixel_delivery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "kutils/errors/error_code.h"
#include "kutils/pixels/region_data.h"
#include "kutils/threads/thread_manager.h"
#include "support/region_doubles.h"

namespace {

namespace ChannelType = KUtils::ChannelType;
namespace DeliveryFlag = KUtils::DeliveryFlag;
using KUtils::ErrorCode;
using KUtils::KLRegionData;
using KUtils::PixelFormat;

// A writer that keeps a copy of every row it receives and where it came from.
class RecordingWriter : public KUtils::GetChannelPixelsCb {
 public:
  // Values are copied out because one buffer serves many rows and freeBuffers has cleared the
  // buffers by the time a test looks at the result.
  struct Row {
    int32_t row, bufferIndex, threadCount, x0, x1;
    std::thread::id thread;
    std::vector<int32_t> values;
    std::vector<int32_t> alphas;
    bool errorInterfaceFound;
  };

  // With GreyInt32 one pixel is one int32, so rowWidth equals the number of columns and writeRow
  // can read the buffers as plain ints. A test that asks for another format has to set rowWidth
  // itself, as the RgbFloat tests do with three slots per column.
  RecordingWriter(int32_t flags, int32_t x0, int32_t y0, int32_t x1, int32_t y1) : flags_(flags) {
    this->x0 = x0;
    this->y0 = y0;
    this->x1 = x1;
    this->y1 = y1;
    rowWidth = x1 - x0;
    format = PixelFormat::GreyInt32;
  }

  int32_t getDeliveryFlags() override { return flags_; }
  // The request is recorded before failAllocation is looked at, so a failed attempt is counted
  // too. After a failure no buffer exists, and a row delivered regardless would index an empty
  // vector in getRowBuffer.
  void allocateBuffers(ErrorCode& error, int32_t width, int32_t count) override {
    allocations.push_back({width, count});
    if (failAllocation) {
      error = ErrorCode("RecordingWriter", -9, "no buffers");
      return;
    }
    rowBuffers.assign(static_cast<size_t>(count), std::vector<int32_t>(static_cast<size_t>(width)));
    alphaBuffers.assign(static_cast<size_t>(count), std::vector<int32_t>(static_cast<size_t>(width)));
  }
  void freeBuffers() override {
    ++frees;
    rowBuffers.clear();
    alphaBuffers.clear();
  }
  // Can run on several threads at once under WorkersWrite, so the row is built in a local and just
  // the append to rows is locked. The set-error results are written without the lock, which relies
  // on errorAtRow matching a single row that is delivered once.
  void writeRow(int32_t rx0, int32_t rx1, int32_t row, void* rowBuffer, void* alphaBuffer, int32_t bufferIndex,
                int32_t threadCount) override {
    auto* setError = static_cast<KUtils::KeloSetErrorCallback*>(getInterface(KUtils::KeloSetErrorCallback::kInterfaceID));
    Row r{row, bufferIndex, threadCount, rx0, rx1, std::this_thread::get_id(), {}, {}, setError != nullptr};
    const auto* values = static_cast<const int32_t*>(rowBuffer);
    // The buffer starts at column rx0, not at column 0: a row covering columns 2 to 9 gives 8
    // values, with column 2 at index 0.
    r.values.assign(values, values + (rx1 - rx0));
    if (alphaBuffer) {
      const auto* alphas = static_cast<const int32_t*>(alphaBuffer);
      r.alphas.assign(alphas, alphas + (rx1 - rx0));
    }
    // Ties the pointer to the index: the row must arrive in the buffer that getRowBuffer returned
    // for bufferIndex. Mixing up the buffers of two workers would fail here whatever the pixels
    // hold.
    EXPECT_EQ(rowBuffer, rowBuffers[static_cast<size_t>(bufferIndex)].data());
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      rows.push_back(std::move(r));
    }
    // r has been moved from by now, so the comparison uses the row parameter. The second setError
    // call shows whether a later error is turned away once one is set; the three results are kept
    // for the test body to judge.
    if (row == errorAtRow && setError) {
      firstSetError = setError->setError(ErrorCode("RecordingWriter", -77, "disk full"));
      secondSetError = setError->setError(ErrorCode("RecordingWriter", -78, "ignored"));
      hasErrorAfter = setError->hasError();
    }
  }
  int32_t getBufferSize() override { return rowWidth * static_cast<int32_t>(sizeof(int32_t)); }
  void* getRowBuffer(int32_t index) override { return rowBuffers[static_cast<size_t>(index)].data(); }
  void* getAlphaBuffer(int32_t index) override { return alphaBuffers[static_cast<size_t>(index)].data(); }

  // Gives the rows in the order of the writeRow calls. Tests of ordered flags compare this
  // directly; where threads may finish in any order, the tests sort it first.
  std::vector<int32_t> writtenRows() const {
    std::vector<int32_t> out;
    for (const Row& r : rows) out.push_back(r.row);
    return out;
  }

  bool failAllocation = false;
  // No delivered row is negative, so -1 keeps the error path off until a test picks a row.
  int32_t errorAtRow = -1;
  // -1 marks a call that never happened: the tests expect 0 from the first setError and 1 from
  // hasError, so a skipped call can't pass for either.
  int32_t firstSetError = -1, secondSetError = -1, hasErrorAfter = -1;
  std::vector<std::pair<int32_t, int32_t>> allocations;
  int32_t frees = 0;
  std::vector<Row> rows;
  std::vector<std::vector<int32_t>> rowBuffers, alphaBuffers;

 private:
  int32_t flags_;
  std::mutex mutex_;
};

// A region whose id channel holds 1000 * row + column, and whose second id
// channel holds -row.
void makeRowRegion(KLRegionData& region, int32_t width, int32_t height) {
  RegionTest::makeRegion(region, width, height, {ChannelType::Int, ChannelType::Int});
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Beyond 1000 columns values repeat between rows: row 0, column 1000 equals row 1, column 0.
      // That does no harm, because expectRowContents compares by position and neighbouring rows
      // still differ at every column.
      RegionTest::pixels<int32_t>(region, 0)[y * width + x] = 1000 * y + x;
      RegionTest::pixels<int32_t>(region, 1)[y * width + x] = -y;
    }
  }
}

// Each recorded row is checked against its own row number, so the order of delivery doesn't
// matter. An empty list passes, so callers also check which rows arrived. For a rectangle starting
// at column 2, row 1 must begin with 1002.
void expectRowContents(const RecordingWriter& writer) {
  for (const RecordingWriter::Row& r : writer.rows) {
    ASSERT_EQ(r.values.size(), static_cast<size_t>(r.x1 - r.x0));
    for (int32_t x = r.x0; x < r.x1; ++x) ASSERT_EQ(r.values[x - r.x0], 1000 * r.row + x) << r.row;
  }
}

// The end is exclusive, like the rectangles: range(1, 8) gives 1 to 7. end must not be less than
// first, or the size conversion would ask for a huge vector.
std::vector<int32_t> range(int32_t first, int32_t end) {
  std::vector<int32_t> out(static_cast<size_t>(end - first));
  std::iota(out.begin(), out.end(), first);
  return out;
}

// Rows per thread are 4096 divided by the width, but at least 2; the row count divided by that, at
// least 1, is then capped by the default thread count. For width 2048 that is 2 rows each, so 10
// rows could feed 5 threads and the default of 3 wins. For width 5000 the quotient 0 is raised to
// 2, and 3 rows leave one thread.
TEST(PixelDelivery, ThreadCountGivesEveryThreadTwoRowsAndAbout4096Pixels) {
  struct Case {
    int32_t defaultThreads, width, rows, expected;
  };
  const Case cases[] = {
      {16, 100, 8, 1},      // 40 rows per thread wanted, none available
      {16, 1000, 1000, 16}, // 4 rows per thread: 250 threads possible
      {3, 2048, 10, 3},     // 2 rows per thread: 5 possible
      {300, 1000, 1000, 250},
      {8, 0, 10, 5},  // empty width: 2 rows per thread
      {4, 5000, 3, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KUtils::MTCreateCCPreviewBase::numThreadsFor(c.defaultThreads, c.width, c.rows), c.expected)
        << c.defaultThreads << " " << c.width << "x" << c.rows;
  }
}

TEST(PixelDelivery, RowsAreSplitEvenlyWithTheRemainderLast) {
  struct Job : KUtils::MTCreateCCPreviewBase {
    Job() : MTCreateCCPreviewBase(0, 0, 2048, 10) {}
    // Needed to make the class concrete; the test just asks for the split and never starts the
    // job.
    int32_t run(std::atomic<int32_t>*, std::atomic<int32_t>*, uint32_t, int32_t) override { return 0; }
  } job;
  // 10 rows over 3 threads are 3 each by integer division, and the last thread ends at row 10
  // instead of 9, so it takes 4.
  const int32_t expected[3][2] = {{0, 3}, {3, 6}, {6, 10}};
  for (int32_t t = 0; t < 3; ++t) {
    int32_t first = -1, end = -1;
    job.rowsFor(t, 3, first, end);
    EXPECT_EQ(first, expected[t][0]);
    EXPECT_EQ(end, expected[t][1]);
  }
  EXPECT_EQ(job.firstColumn(), 0);
  EXPECT_EQ(job.endColumn(), 2048);
}

TEST(PixelDelivery, SingleThreadDeliversTopDownOrBottomUp) {
  KLRegionData region;
  makeRowRegion(region, 12, 9);
  for (const int32_t flags : {0, DeliveryFlag::InOrder, DeliveryFlag::BottomUp,
                              DeliveryFlag::InOrder | DeliveryFlag::BottomUp}) {
    SCOPED_TRACE(flags);
    // The rectangle starts away from the origin, so mixing up region coordinates and buffer
    // positions would show. It spans 8 columns and rows 1 to 7, and no pool is set, hence one
    // buffer of width 8 below.
    RecordingWriter writer(flags, 2, 1, 10, 8);
    EXPECT_FALSE(region.getChannelPixels(&writer));
    ASSERT_EQ(writer.allocations.size(), 1u);
    EXPECT_EQ(writer.allocations[0], std::make_pair(8, 1));
    EXPECT_EQ(writer.frees, 1);
    std::vector<int32_t> expected = range(1, 8);
    if (flags & DeliveryFlag::BottomUp) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(writer.writtenRows(), expected);
    for (const RecordingWriter::Row& r : writer.rows) {
      EXPECT_EQ(r.thread, std::this_thread::get_id());
      EXPECT_EQ(r.bufferIndex, 0);
      EXPECT_EQ(r.threadCount, 1);
      EXPECT_TRUE(r.errorInterfaceFound);
      EXPECT_TRUE(r.alphas.empty());
    }
    expectRowContents(writer);
    // The set-error extension is there only while rows are written.
    EXPECT_EQ(writer.getInterface(KUtils::KeloSetErrorCallback::kInterfaceID), nullptr);
  }
}

TEST(PixelDelivery, SeparateAlphaFillsTheAlphaBuffers) {
  KLRegionData region;
  makeRowRegion(region, 4, 3);
  RecordingWriter writer(DeliveryFlag::SeparateAlpha, 0, 0, 4, 3);
  writer.alphaChannel = 1;
  EXPECT_FALSE(region.getChannelPixels(&writer));
  ASSERT_EQ(writer.rows.size(), 3u);
  // Channel 1 holds -row, so rows 1 and 2 can't be confused with untouched zeros; row 0 alone
  // would prove nothing.
  for (const RecordingWriter::Row& r : writer.rows) EXPECT_EQ(r.alphas, std::vector<int32_t>(4, -r.row));
  // Without the flag, or without alpha channel, there is no alpha buffer.
  for (const auto& [flags, alpha] : {std::pair{0, 1}, std::pair{DeliveryFlag::SeparateAlpha, -1}}) {
    RecordingWriter plain(flags, 0, 0, 4, 3);
    plain.alphaChannel = alpha;
    EXPECT_FALSE(region.getChannelPixels(&plain));
    for (const RecordingWriter::Row& r : plain.rows) EXPECT_TRUE(r.alphas.empty());
  }
}

TEST(PixelDelivery, ErrorsStopTheDeliveryAndBuffersAreAlwaysFreed) {
  KLRegionData region;
  makeRowRegion(region, 4, 3);
  RecordingWriter failing(0, 0, 0, 4, 3);
  failing.failAllocation = true;
  const ErrorCode allocation = region.getChannelPixels(&failing);
  ASSERT_TRUE(allocation);
  EXPECT_EQ(allocation.getErrorCode(0), -9);
  // freeBuffers is called once even though allocateBuffers reported an error, so a writer has to
  // cope with freeing buffers it never got.
  EXPECT_EQ(failing.frees, 1);
  EXPECT_TRUE(failing.rows.empty());
  EXPECT_EQ(failing.getInterface(KUtils::KeloSetErrorCallback::kInterfaceID), nullptr);

  RecordingWriter invalid(0, 0, 0, 4, 3);
  // The region has channels 0 and 1. The bad index is found after the buffers are allocated but
  // before a row is written, so this failure also passes through freeBuffers.
  invalid.channel = 7;
  const ErrorCode missing = region.getChannelPixels(&invalid);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.getErrorCode(0), -3);
  EXPECT_EQ(invalid.allocations.size(), 1u);
  EXPECT_EQ(invalid.frees, 1);
  EXPECT_TRUE(invalid.rows.empty());

  // Rows outside the region.
  RecordingWriter outside(0, 0, 2, 4, 5);
  EXPECT_EQ(region.getChannelPixels(&outside).getErrorCode(0), -1);
  // The region ends after row 2, so rows 3 and 4 have no pixels. Row 2 is still delivered before
  // row 3 fails: an error doesn't take back rows already written.
  EXPECT_EQ(outside.writtenRows(), std::vector<int32_t>{2});
}

TEST(PixelDelivery, SetErrorKeepsTheFirstErrorAlone) {
  KLRegionData region;
  makeRowRegion(region, 4, 9);
  RecordingWriter writer(0, 0, 0, 4, 9);
  writer.errorAtRow = 5;
  const ErrorCode error = region.getChannelPixels(&writer);
  ASSERT_TRUE(error);
  EXPECT_EQ(error.getErrorCode(0), -77);
  // Code 0 at index 1 means the chain ends after one entry, so the refused second error was not
  // appended.
  EXPECT_EQ(error.getErrorCode(1), 0);
  EXPECT_EQ(std::string(error.head()->message), "disk full");
  EXPECT_EQ(writer.firstSetError, 0);
  EXPECT_NE(writer.secondSetError, 0);
  EXPECT_EQ(writer.hasErrorAfter, 1);
  // The row that reports the error was itself written, so rows 0 to 5 arrive and row 6 does not.
  EXPECT_EQ(writer.writtenRows(), range(0, 6));
}

TEST(PixelDelivery, CorrectionsAreAnnouncedOnce) {
  KLRegionData region;
  region.colorCorrectionContext = 5;
  RegionTest::makeRegion(region, 3, 4, {ChannelType::Color});
  RegionTest::RecordingCorrection correction;
  // The null entry is counted in correctionCount, so the delivery has to skip it rather than call
  // it.
  KUtils::ColCor* corrections[] = {&correction, nullptr};
  RecordingWriter writer(0, 0, 0, 3, 4);
  writer.format = PixelFormat::RgbFloat;
  writer.correctionCount = 2;
  writer.corrections = corrections;
  writer.mode = 5;
  // writeRow copies one slot per column, here 3 of the 9, and reads float bits as ints. The
  // recorded values are meaningless for this format, so the test leaves them unchecked.
  writer.rowWidth = 9;  // three floats per pixel, counted in int32 slots
  EXPECT_FALSE(region.getChannelPixels(&writer));
  ASSERT_EQ(correction.begins.size(), 1u);
  EXPECT_EQ(correction.begins[0].mode, 3);
  EXPECT_EQ(correction.begins[0].severalThreads, 0);
  EXPECT_EQ(correction.begins[0].context, 5);
  EXPECT_EQ(correction.ends, std::vector<int32_t>{3});
  EXPECT_EQ(correction.applies.size(), 4u);  // once per row, no begin/end per row
}

}  // namespace

namespace {

// The number of threads a delivery of `width` x `rows` uses on the pool.
int32_t deliveryThreads(int32_t width, int32_t rows) {
  // For 200 x 1000 a thread gets 4096 / 200 = 20 rows, so up to 50 threads are possible; for 1024
  // x 64 it gets 4 rows, so up to 16. The default thread count caps both, and on some machines the
  // result may be 1.
  return KUtils::MTCreateCCPreviewBase::numThreadsFor(KUtils::getDefaultNumThreads(), width, rows);
}

TEST(PixelDeliveryConcurrency, InOrderRowsAreWrittenOnTheCallingThread) {
  KLRegionData region;
  makeRowRegion(region, 200, 1000);
  KUtils::WinThreadManager pool(nullptr);
  const int32_t n = deliveryThreads(200, 1000);
  for (const int32_t flags : {DeliveryFlag::InOrder, DeliveryFlag::InOrder | DeliveryFlag::BottomUp,
                              DeliveryFlag::InOrder | DeliveryFlag::HandOver}) {
    SCOPED_TRACE(flags);
    RecordingWriter writer(flags, 0, 0, 200, 1000);
    writer.threads = &pool;
    EXPECT_FALSE(region.getChannelPixels(&writer));
    ASSERT_EQ(writer.allocations.size(), 1u);
    // There is one buffer per converting worker, although threadCount below is 1 because a single
    // thread does the writing.
    EXPECT_EQ(writer.allocations[0].second, n);
    std::vector<int32_t> expected = range(0, 1000);
    if (flags & DeliveryFlag::BottomUp) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(writer.writtenRows(), expected);
    for (const RecordingWriter::Row& r : writer.rows) {
      EXPECT_EQ(r.thread, std::this_thread::get_id());
      EXPECT_EQ(r.threadCount, 1);
      // Worker t converts row base + t (base - t from the bottom).
      const int32_t fromStart = (flags & DeliveryFlag::BottomUp) ? 999 - r.row : r.row;
      // With 4 workers, row 10 from the top comes from buffer 10 % 4 = 2; from the bottom, row 989
      // is also the tenth after the start and uses buffer 2.
      EXPECT_EQ(r.bufferIndex, fromStart % n);
      EXPECT_TRUE(r.errorInterfaceFound);
    }
    expectRowContents(writer);
    EXPECT_EQ(writer.frees, 1);
  }
}

TEST(PixelDeliveryConcurrency, WorkersWriteTheirOwnRowRanges) {
  KLRegionData region;
  makeRowRegion(region, 1024, 64);
  KUtils::WinThreadManager pool(nullptr);
  const int32_t n = deliveryThreads(1024, 64);
  RecordingWriter writer(DeliveryFlag::WorkersWrite, 0, 0, 1024, 64);
  writer.threads = &pool;
  EXPECT_FALSE(region.getChannelPixels(&writer));
  EXPECT_EQ(writer.allocations[0].second, n);
  std::vector<int32_t> rows = writer.writtenRows();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, range(0, 64));
  // Thread t writes rows [t * (64 / n), ...) in order, into buffer t.
  std::vector<std::vector<int32_t>> byThread(static_cast<size_t>(n));
  for (const RecordingWriter::Row& r : writer.rows) {
    ASSERT_GE(r.bufferIndex, 0);
    ASSERT_LT(r.bufferIndex, n);
    EXPECT_EQ(r.threadCount, n);
    // With one thread the calling thread does the work itself, so the ids differ only when there
    // are several.
    if (n > 1) {
      EXPECT_NE(r.thread, std::this_thread::get_id());
    }
    byThread[static_cast<size_t>(r.bufferIndex)].push_back(r.row);
  }
  for (int32_t t = 0; t < n; ++t) {
    const int32_t first = t * (64 / n);
    // The last thread takes the remainder: with 6 threads each gets 10 rows and the last one rows
    // 50 to 63.
    const int32_t end = t == n - 1 ? 64 : (t + 1) * (64 / n);
    EXPECT_EQ(byThread[static_cast<size_t>(t)], range(first, end)) << t;
  }
  expectRowContents(writer);
}

TEST(PixelDeliveryConcurrency, HandedOverRowsAreWrittenOnceOnTheCallingThread) {
  KLRegionData region;
  makeRowRegion(region, 1024, 64);
  KUtils::WinThreadManager pool(nullptr);
  for (const int32_t flags : {DeliveryFlag::HandOver, DeliveryFlag::HandOver | DeliveryFlag::BottomUp}) {
    RecordingWriter writer(flags, 0, 0, 1024, 64);
    writer.threads = &pool;
    EXPECT_FALSE(region.getChannelPixels(&writer));
    std::vector<int32_t> rows = writer.writtenRows();
    // Handed-over rows have no promised order. Sorting before the comparison still exposes a lost
    // or doubled row, since the list must equal 0 to 63 exactly.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, range(0, 64));
    for (const RecordingWriter::Row& r : writer.rows) {
      EXPECT_EQ(r.thread, std::this_thread::get_id());
      EXPECT_EQ(r.threadCount, 1);
    }
    expectRowContents(writer);
  }
}

TEST(PixelDeliveryConcurrency, SmallRectanglesAreDeliveredByOneThread) {
  KLRegionData region;
  // 100 columns ask for 40 rows per thread, so 8 rows leave one thread even with a pool set, and
  // the flags no longer change order or thread.
  makeRowRegion(region, 100, 8);
  KUtils::WinThreadManager pool(nullptr);
  for (const int32_t flags : {DeliveryFlag::WorkersWrite, DeliveryFlag::HandOver, DeliveryFlag::InOrder}) {
    RecordingWriter writer(flags, 0, 0, 100, 8);
    writer.threads = &pool;
    EXPECT_FALSE(region.getChannelPixels(&writer));
    EXPECT_EQ(writer.allocations[0].second, 1);
    EXPECT_EQ(writer.writtenRows(), range(0, 8));
    for (const RecordingWriter::Row& r : writer.rows) EXPECT_EQ(r.thread, std::this_thread::get_id());
  }
}

TEST(PixelDeliveryConcurrency, SetErrorEndsInOrderDeliveryAfterItsRound) {
  KLRegionData region;
  makeRowRegion(region, 200, 1000);
  KUtils::WinThreadManager pool(nullptr);
  const int32_t n = deliveryThreads(200, 1000);
  RecordingWriter writer(DeliveryFlag::InOrder, 0, 0, 200, 1000);
  writer.threads = &pool;
  writer.errorAtRow = 5;
  const ErrorCode error = region.getChannelPixels(&writer);
  ASSERT_TRUE(error);
  EXPECT_EQ(error.getErrorCode(0), -77);
  EXPECT_EQ(writer.firstSetError, 0);
  EXPECT_EQ(writer.hasErrorAfter, 1);
  // Rows come in order up to the end of the round holding row 5 at most.
  const std::vector<int32_t> rows = writer.writtenRows();
  ASSERT_GE(rows.size(), 6u);
  // Rounds are n rows long. With 4 threads row 5 lies in the second round, so at most (5 / 4 + 1)
  // * 4 = 8 rows may arrive; with 8 threads it lies in the first, which also gives 8.
  EXPECT_LE(static_cast<int32_t>(rows.size()), (5 / n + 1) * n);
  EXPECT_EQ(rows, range(0, static_cast<int32_t>(rows.size())));
  EXPECT_EQ(writer.frees, 1);
}

TEST(PixelDeliveryConcurrency, ConversionErrorsStopEveryWorker) {
  KLRegionData region;
  makeRowRegion(region, 1024, 64);
  KUtils::WinThreadManager pool(nullptr);
  for (const int32_t flags : {DeliveryFlag::WorkersWrite, DeliveryFlag::HandOver, DeliveryFlag::InOrder}) {
    RecordingWriter writer(flags, 0, 0, 1024, 64);
    writer.threads = &pool;
    // The region has two channels, so every worker would meet the same error on its first row; one
    // of them has to win and the others stop quietly.
    writer.channel = 9;
    const ErrorCode error = region.getChannelPixels(&writer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error.getErrorCode(0), -3);
    EXPECT_EQ(error.getErrorCode(1), 0);  // one error, not one per worker
    EXPECT_TRUE(writer.rows.empty());
  }
}

TEST(PixelDeliveryConcurrency, CorrectionsHearOfSeveralThreads) {
  KLRegionData region;
  RegionTest::makeRegion(region, 1024, 64, {ChannelType::Color});
  KUtils::WinThreadManager pool(nullptr);
  RegionTest::RecordingCorrection correction;
  KUtils::ColCor* corrections[] = {&correction};
  RecordingWriter writer(DeliveryFlag::InOrder, 0, 0, 1024, 64);
  writer.format = PixelFormat::RgbFloat;
  writer.rowWidth = 3 * 1024;
  writer.threads = &pool;
  writer.correctionCount = 1;
  writer.corrections = corrections;
  EXPECT_FALSE(region.getChannelPixels(&writer));
  ASSERT_EQ(correction.begins.size(), 1u);
  // On a machine where a single thread is used the flag must be 0, so the expectation follows the
  // computed count instead of assuming 1.
  EXPECT_EQ(correction.begins[0].severalThreads, deliveryThreads(1024, 64) > 1 ? 1 : 0);
  EXPECT_EQ(correction.ends.size(), 1u);
  EXPECT_EQ(correction.applies.size(), 64u);
}

}  // namespace

// Pools that cannot give work a thread of its own: one starts no procedure
// at all, the other starts procedures but runs every share of a job on the
// caller, as a stopping pool does.
class ThreadlessPool : public KUtils::ThreadManager {
 public:
  explicit ThreadlessPool(bool startsProcedures) : startsProcedures_(startsProcedures) {}
  void terminateThreads(bool force) override { real_.terminateThreads(force); }
  // Runs the shares one after another on whichever thread calls, and stops as soon as a share sets
  // stopWord. A share that waits for a later one would therefore never be released.
  int runJob(int numThreads, KUtils::MultiThreaded* job, KUtils::ProgressCallback*, int) override {
    std::atomic<int32_t> progress{0};
    for (int t = 0; t < numThreads && job->stopWord == 0; ++t) job->run(&job->stopWord, &progress, t, numThreads);
    return job->stopWord;
  }
  void setThreadPriority(int) override {}
  // -1 tells the caller that no procedure was started. Otherwise the real pool runs it, so the
  // procedure has its own thread while the shares of a job still have none.
  int startThread(KUtils::ThreadProcedure* procedure, void* argument, int index) override {
    return startsProcedures_ ? real_.startThread(procedure, argument, index) : -1;
  }
  int startThread(KUtils::ThreadProcedure* procedure, void* argument) override {
    return startThread(procedure, argument, 0);
  }
  void setStackSize(int) override {}
  int getCurrentThreadIndex() const override { return -1; }

 private:
  bool startsProcedures_;
  KUtils::WinThreadManager real_{nullptr};
};

// Runs the delivery on another thread and ends the test binary if it never
// returns, so a hang fails instead of blocking the run.
ErrorCode deliverWithDeadline(KLRegionData& region, RecordingWriter& writer) {
  // Capturing by reference is sound because this function either waits for the result or ends the
  // process, so region and writer outlive the task.
  auto delivery = std::async(std::launch::async, [&] { return region.getChannelPixels(&writer); });
  if (delivery.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the delivery waits for ever";
    // Returning would not help: the destructor of a future from std::async waits for its task, so
    // a hung delivery would block here too. _Exit ends the process without running destructors.
    std::_Exit(1);
  }
  return delivery.get();
}

// Without a worker for the hand-over task the calling thread delivers every
// row itself.
TEST(PixelDeliveryConcurrency, HandOverWithoutWorkersDeliversOnTheCallingThread) {
  KLRegionData region;
  makeRowRegion(region, 200, 1000);
  ThreadlessPool pool(false);
  for (const int32_t flags : {DeliveryFlag::HandOver | DeliveryFlag::SeparateAlpha, DeliveryFlag::InOrder,
                              DeliveryFlag::InOrder | DeliveryFlag::BottomUp}) {
    SCOPED_TRACE(flags);
    RecordingWriter writer(flags, 0, 0, 200, 1000);
    writer.threads = &pool;
    writer.alphaChannel = 1;
    EXPECT_FALSE(deliverWithDeadline(region, writer));
    std::vector<int32_t> expected = range(0, 1000);
    if (flags & DeliveryFlag::BottomUp) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(writer.writtenRows(), expected);
    // Thread ids are not compared, because the delivery itself runs on the async thread. Buffer 0
    // and the exact row order show that one thread did all the work.
    for (const RecordingWriter::Row& r : writer.rows) {
      EXPECT_EQ(r.bufferIndex, 0);
      EXPECT_EQ(r.threadCount, 1);
      EXPECT_EQ(r.alphas.empty(), (flags & DeliveryFlag::SeparateAlpha) == 0);
    }
    expectRowContents(writer);
    EXPECT_EQ(writer.frees, 1);
  }
}

// Shares run one after another on one thread: handed-over rows still all
// arrive, while ordered delivery, which needs every share at once, fails with
// an error instead of waiting for ever.
TEST(PixelDeliveryConcurrency, SharesRunOnOneThreadNeverWaitForEver) {
  KLRegionData region;
  makeRowRegion(region, 200, 1000);
  ThreadlessPool pool(true);
  {
    RecordingWriter writer(DeliveryFlag::HandOver, 0, 0, 200, 1000);
    writer.threads = &pool;
    EXPECT_FALSE(deliverWithDeadline(region, writer));
    std::vector<int32_t> rows = writer.writtenRows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, range(0, 1000));
    expectRowContents(writer);
  }
  // No row may reach the writer before the failure, and the buffers still have to be freed once.
  RecordingWriter writer(DeliveryFlag::InOrder, 0, 0, 200, 1000);
  writer.threads = &pool;
  const ErrorCode error = deliverWithDeadline(region, writer);
  ASSERT_TRUE(error);
  EXPECT_EQ(error.getErrorCode(0), -1);
  EXPECT_TRUE(writer.rows.empty());
  EXPECT_EQ(writer.frees, 1);
}

/*
 * Checks the texts shown when a snapshot or a sequence ends, using tables of inputs and exact
 * expected strings. Each row goes through one call that returns a message and an optional
 * last-render text, so a new case needs just a new row.
 */
#include "gui/log/capture_messages.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct SnapshotEndRow {
  const char* fileName;
  float render, write;
  int frame, total;
  bool aborted;
  const char* message;
  // Holds nullopt when the call must give no last-render text at all, which differs from an empty
  // one: an aborted single snapshot gives "", a frame of a sequence gives nullopt.
  std::optional<const char*> lastRender;
};

TEST(CaptureMessagesTest, SnapshotEnds) {
  // The message prints up to six significant digits (1/3 gives 0.333333), the last-render text
  // three decimals of render plus write time: 2.5 + 0.25 gives 2.750. Totals of 0 and 1 both count
  // as a single snapshot.
  const SnapshotEndRow rows[] = {
      {"", 2.5f, 0.25f, 1, 1, false, "Snapshot rendered in 2.5 seconds (+0.25s to write file)",
       "Last snapshot rendered and saved in 2.750 seconds"},
      {"/out/a.png", 1.0f / 3.0f, 0.0f, 0, 0, false,
       "Snapshot rendered in 0.333333 seconds (+0s to write file): /out/a.png",
       "Last snapshot rendered and saved in 0.333 seconds"},
      {"/out/a.png", 2.5f, 0.25f, 1, 1, true, "Snapshot render aborted", ""},
      {"/out/f.png", 12.0f, 1.0f, 3, 10, false, "Sequence frame 3 of 10 rendered in 12 seconds", std::nullopt},
      {"/out/f.png", 12.0f, 1.0f, 3, 10, true, "", std::nullopt},
  };
  for (const SnapshotEndRow& row : rows) {
    const CaptureEndTexts texts = snapshotEndTexts(QString::fromUtf8(row.fileName), row.render, row.write, row.frame,
                                                   row.total, row.aborted);
    EXPECT_EQ(texts.message.toStdString(), row.message);
    // Must stop the test on a mismatch, since the optional is dereferenced below.
    ASSERT_EQ(texts.lastRender.has_value(), row.lastRender.has_value()) << row.message;
    if (row.lastRender) {
      EXPECT_EQ(texts.lastRender->toStdString(), *row.lastRender);
    }
  }
}

struct SequenceEndRow {
  float seconds;
  int frame, total;
  bool aborted;
  const char* message;
  const char* lastRender;
};

TEST(CaptureMessagesTest, SequenceEnds) {
  // Minutes and seconds are cut, decimal minutes are rounded: 59.99 s reads 0m 59s but also 1.00
  // minutes, and 125.9 s reads 2m 5s and 2.10 minutes.
  const SequenceEndRow rows[] = {
      {125.9f, 100, 100, false, "Complete sequence of 100 frames rendered in 2m 5s", "Last sequence rendered in 2.10 minutes"},
      {59.99f, 2, 2, false, "Complete sequence of 2 frames rendered in 0m 59s", "Last sequence rendered in 1.00 minutes"},
      // Stopping early counts as aborted even when nobody aborted it.
      {30.0f, 40, 100, false, "Sequence aborted on frame 40 of 100", ""},
      {30.0f, 100, 100, true, "Sequence aborted on frame 100 of 100", ""},
  };
  for (const SequenceEndRow& row : rows) {
    const CaptureEndTexts texts = sequenceEndTexts(row.seconds, row.frame, row.total, row.aborted);
    EXPECT_EQ(texts.message.toStdString(), row.message);
    ASSERT_TRUE(texts.lastRender.has_value()) << row.message;
    EXPECT_EQ(texts.lastRender->toStdString(), row.lastRender);
  }
}

}  // namespace

/*
 * Table-driven checks of the frame arithmetic for offline render jobs: turning typed range text
 * into a normalised list, stepping a job through that list or by a fixed step, and naming the file
 * for each frame. The stepping expects lists in the form the normalising step produces, so the two
 * tables belong together.
 */
#include <gtest/gtest.h>

#include "app/timeline/frame_list.h"

namespace {

// The defaults serve the refused rows, for which only text and ok are read.
struct RangeCase {
  const char* text;
  bool ok;
  const char* list = "";
  int first = 0;
  int end = 0;
  int count = 0;
};

class FrameRangeText : public testing::TestWithParam<RangeCase> {};

TEST_P(FrameRangeText, NormalisesOrLeavesTheJob) {
  const RangeCase& c = GetParam();
  OfflineRenderTaskInfo job;
  // Recognisable values that show whether a refused text left the job alone. An accepted one must
  // also reset the step from 3 to 1.
  job.frameList = "untouched";
  job.firstFrame = -5;
  job.frameStep = 3;
  ASSERT_EQ(normalizeFrameRangeText(job, QString::fromUtf8(c.text)), c.ok) << c.text;
  if (!c.ok) {
    EXPECT_EQ(job.frameList, "untouched");
    EXPECT_EQ(job.firstFrame, -5);
    EXPECT_EQ(job.frameStep, 3);
    return;
  }
  EXPECT_EQ(job.frameList, QString::fromUtf8(c.list));
  EXPECT_EQ(job.firstFrame, c.first);
  EXPECT_EQ(job.endFrame, c.end);
  EXPECT_EQ(job.frameCount, c.count);
  EXPECT_EQ(job.frameStep, 1);
}

// In the first row the spaces go, 3-1 is turned round to 1-3 and 8 falls inside 7-9, leaving 3 + 1
// + 3 = 7 frames. Overlapping ranges merge, as 4-6 and 1-5 do into 1-6. Frame 1000000 is accepted
// and 1000001 refused.
INSTANTIATE_TEST_SUITE_P(Table, FrameRangeText,
                         testing::Values(RangeCase{" 3-1, 5,7-9,8 ", true, "1-3,5,7-9", 1, 9, 7},
                                         RangeCase{"7", true, "7", 7, 7, 1},
                                         RangeCase{"0-0,2", true, "0,2", 0, 2, 2},
                                         RangeCase{"4-6,1-5", true, "1-6", 1, 6, 6},
                                         RangeCase{"1000000", true, "1000000", 1000000, 1000000, 1},
                                         RangeCase{"1000001", false}, RangeCase{"0-2000000000", false},
                                         RangeCase{"3-", false}, RangeCase{",3", false}, RangeCase{"", false},
                                         RangeCase{"-2", false}, RangeCase{"a-3", false}, RangeCase{"1,x", false}));

struct AdvanceCase {
  const char* list;
  int current;
  bool ok;
  int next;
};

class AdvanceFrame : public testing::TestWithParam<AdvanceCase> {};

TEST_P(AdvanceFrame, WalksTheList) {
  const AdvanceCase& c = GetParam();
  OfflineRenderTaskInfo job;
  job.frameList = QString::fromUtf8(c.list);
  job.currentFrame = c.current;
  // A list that cannot be read sends the job to this end frame, returns false and leaves
  // frameIndex at 4.
  job.endFrame = 99;
  job.frameIndex = 4;
  EXPECT_EQ(job.advanceToNextFrame(), c.ok);
  EXPECT_EQ(job.currentFrame, c.next);
  EXPECT_EQ(job.frameIndex, c.ok ? 5 : 4);
}

// On the last frame, 9, the call still succeeds and counts the index up, but the frame stays. The
// reversed 5-2 fails here although the range text accepts such input, so lists must be normalised
// first.
INSTANTIATE_TEST_SUITE_P(Table, AdvanceFrame,
                         testing::Values(AdvanceCase{"1-3,5,7-9", 1, true, 2}, AdvanceCase{"1-3,5,7-9", 3, true, 5},
                                         AdvanceCase{"1-3,5,7-9", 5, true, 7}, AdvanceCase{"1-3,5,7-9", 9, true, 9},
                                         AdvanceCase{"1,x", 1, false, 99}, AdvanceCase{"5-2", 1, false, 99}));

TEST(AdvanceFrame, StepsWithoutAList) {
  OfflineRenderTaskInfo job;
  job.currentFrame = 10;
  job.frameStep = 5;
  EXPECT_TRUE(job.advanceToNextFrame());
  EXPECT_EQ(job.currentFrame, 15);
  // One step brings the index to 2, so a new job counts from 1.
  EXPECT_EQ(job.frameIndex, 2);
}

struct NameCase {
  const char* name;
  int frame;
  bool multiFile;
  const char* expected;
};

class SequenceFileName : public testing::TestWithParam<NameCase> {};

TEST_P(SequenceFileName, PutsTheFrameBeforeTheExtension) {
  const NameCase& c = GetParam();
  EXPECT_STREQ(sequenceFrameFileName(c.name, c.frame, c.multiFile).ptr(), c.expected);
}

// Numbers are padded to five digits and longer ones kept whole. The dot in /o.d/ belongs to a
// folder and is not taken for an extension. The a.EXR row and the multiFile row keep their names
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, SequenceFileName,
    testing::Values(NameCase{"/out/render.png", 12, false, "/out/render.00012.png"},
                    NameCase{"frame.jpeg", 7, false, "frame.00007.jpeg"},
                    NameCase{"/o/render.tiff", 12, false, "/o/render.00012.tiff"},
                    NameCase{"/o.d/render", 3, false, "/o.d/render.00003"},
                    NameCase{"a.EXR", 4, false, "a.EXR"}, NameCase{"a.png", 4, true, "a.png"},
                    NameCase{"big.png", 123456, false, "big.123456.png"}));

}  // namespace

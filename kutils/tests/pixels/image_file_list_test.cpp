/*
 * Checks the defaults of an image file list and that clear drops the loaded frames and names but
 * keeps the playback settings.
 */
#include "kutils/pixels/image_file_list.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageFileList, StartsEmpty) {
  const KUtils::ImageFileList list;
  EXPECT_EQ(list.frameHold, 1);
  EXPECT_EQ(list.startFrame, 0);
  EXPECT_EQ(list.playbackRate, 1.0f);
  EXPECT_EQ(list.endCondition, 0);
  EXPECT_FALSE(list.loaded);
  EXPECT_STREQ(list.fileName, "");
  EXPECT_EQ(list.frames.count(), 0);
  EXPECT_EQ(list.names.count(), 0);
  EXPECT_EQ(list.currentIndex, -1);
}

TEST(ImageFileList, ClearReleasesNamesAndKeepsSettings) {
  const KUtils::CharString name("frame_0001.exr");
  KUtils::ImageFileList list;
  list.frameHold = 2;
  list.loaded = true;
  list.currentIndex = 3;
  // 150 entries make the array grow to a capacity of 200, which clear must not give back.
  for (int i = 0; i < 150; ++i) list.frames.append(i % 2);
  list.names.append(name);
  list.names.append(KUtils::CharString("frame_0002.exr"));
  // The list shares the string's data instead of duplicating it: one reference is held by name,
  // one by the list. This makes the release by clear visible in the count.
  ASSERT_EQ(name.data()->references.load(), 2);

  list.clear();
  EXPECT_FALSE(list.loaded);
  EXPECT_EQ(list.currentIndex, -1);
  EXPECT_EQ(list.frames.count(), 0);
  EXPECT_EQ(list.frames.capacity(), 200);  // storage kept for the next load
  EXPECT_EQ(list.names.count(), 0);
  EXPECT_EQ(list.names.capacity(), 0);
  EXPECT_EQ(name.data()->references.load(), 1);  // the list's copy is gone
  EXPECT_EQ(list.frameHold, 2);
}

}  // namespace

// Image file lists as bitmap names: the list's entry for the frame is the
// file loaded, through the resolver's cache of loaded lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kldx/textures/image_file_list_cache.h"
#include "kutils/imgfiles/image_file_lists.h"
#include "assets/image_sequence_files.h"
#include "texture_test_support.h"

namespace {

using kldx_test::FolderResolver;
using kldx_test::ListFolderResolver;
using kldx_test::TempFolder;

void writeListFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ImageFileListSequence, FrameNShowsTheListsNthFile) {
  const TempFolder folder;
  writeListFile(folder.path() / "walk.ifl", "walk_a.png\nwalk_b.png ; the middle one\nwalk_c.png\n");
  const ListFolderResolver resolver(folder.path());
  struct IflFrameCase {
    int32_t frame;
    int32_t endCondition;
    const char* file;
  };
  const IflFrameCase cases[] = {
      {0, 0, "walk_a.png"}, {1, 0, "walk_b.png"}, {2, 0, "walk_c.png"},
      {3, 0, "walk_a.png"},  // a loop starts again
      {3, 1, "walk_c.png"},  // ping-pong runs back
      {7, 2, "walk_c.png"},  // hold keeps the last
  };
  for (const IflFrameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << ", end condition " << c.endCondition);
    kldx::ImageSequenceParams params;
    params.frame = c.frame;
    params.iflEndCondition = c.endCondition;
    const kldx::SequenceFileInfo info = kldx::resolveSequenceFilePath(&resolver, "walk.ifl", params);
    EXPECT_EQ(std::string(info.path.ptr()), (folder.path() / c.file).string());
    EXPECT_TRUE(info.isAnimated);
    EXPECT_FALSE(info.isTiled);
  }
}

// The list's start frame and rate come from the bitmap's settings.
TEST(ImageFileListSequence, TheStartFrameAndRateShiftTheFrames) {
  const TempFolder folder;
  writeListFile(folder.path() / "run.IFL", "run_a.png 2\nrun_b.png\n");
  const ListFolderResolver resolver(folder.path());
  kldx::ImageSequenceParams params;
  params.iflStartFrame = 10;
  params.iflPlaybackRate = 0.5f;
  const auto fileAt = [&](int32_t frame) {
    params.frame = frame;
    return std::filesystem::path(kldx::resolveSequenceFilePath(&resolver, "run.IFL", params).path.ptr()).filename();
  };
  EXPECT_EQ(fileAt(10), "run_a.png");
  EXPECT_EQ(fileAt(13), "run_a.png");
  EXPECT_EQ(fileAt(14), "run_b.png");
  EXPECT_EQ(fileAt(16), "run_a.png");
}

// Without a list the name stays as written and nothing follows the frame.
TEST(ImageFileListSequence, AListThatCannotBeLoadedLeavesTheName) {
  const TempFolder folder;
  const ListFolderResolver resolver(folder.path());
  const kldx::SequenceFileInfo missing = kldx::resolveSequenceFilePath(&resolver, "gone.ifl", {});
  EXPECT_STREQ(missing.path.ptr(), "gone.ifl");
  EXPECT_FALSE(missing.isAnimated);
  // A resolver keeping no lists: the same.
  writeListFile(folder.path() / "walk.ifl", "walk_a.png\n");
  const FolderResolver plain(folder.path());
  const kldx::SequenceFileInfo unlisted = kldx::resolveSequenceFilePath(&plain, "walk.ifl", {});
  EXPECT_EQ(std::string(unlisted.path.ptr()), (folder.path() / "walk.ifl").string());
  EXPECT_FALSE(unlisted.isAnimated);
}

// One list per path and settings; a failed load is remembered, and
// clearing forgets every list.
TEST(ImageFileListSequence, TheCacheKeepsOneListPerPathAndSettings) {
  const TempFolder folder;
  const std::string path = (folder.path() / "walk.ifl").string();
  kldx::ImageFileListCache cache;
  kldx::ImageSequenceParams params;
  EXPECT_EQ(cache.get(path.c_str(), params), nullptr);
  writeListFile(path, "walk_a.png\nwalk_b.png\n");
  EXPECT_EQ(cache.get(path.c_str(), params), nullptr) << "a failed list is not retried";
  cache.clear();
  const auto looped = cache.get(path.c_str(), params);
  ASSERT_NE(looped, nullptr);
  EXPECT_EQ(looped->frames.count(), 2);
  EXPECT_EQ(cache.get(path.c_str(), params), looped);
  params.iflEndCondition = 1;
  const auto pingPong = cache.get(path.c_str(), params);
  ASSERT_NE(pingPong, nullptr);
  EXPECT_NE(pingPong, looped);
  EXPECT_EQ(pingPong->endCondition, 1);
  params.iflEndCondition = 0;
  params.iflPlaybackRate = 2.0f;
  EXPECT_NE(cache.get(path.c_str(), params), looped);
}

// A list read while the cache is cleared for another scene stays whole for
// its reader; the cache loads it afresh.
TEST(ImageFileListSequence, AListHeldThroughAClearStaysReadable) {
  const TempFolder folder;
  const std::string path = (folder.path() / "walk.ifl").string();
  writeListFile(path, "walk_a.png\nwalk_b.png\n");
  kldx::ImageFileListCache cache;
  const kldx::ImageSequenceParams params;
  const auto held = cache.get(path.c_str(), params);
  ASSERT_NE(held, nullptr);
  cache.clear();
  EXPECT_EQ(held->frames.count(), 2);
  EXPECT_NE(std::string(getFileForFrame(held.get(), 1, nullptr)).find("walk_b.png"), std::string::npos);
  const auto reloaded = cache.get(path.c_str(), params);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_NE(reloaded, held);
}

}  // namespace

/*
 * Tests text lists that name image files, one to a line with an optional repeat count, and the
 * lookup that picks a file for an animation frame. A loaded list keeps its names in one array and
 * its frames as indices into it, so a repeated name is stored once. Messages gather in one log
 * through a test, so later checks index past earlier errors. The limits on repeats, total frames
 * and nesting are probed from both sides or with a value well beyond them.
 */
#include "kutils/imgfiles/image_file_lists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kutils/streams/pbuf_stream.h"
#include "support/recording_progress.h"

namespace {

using imgtest::ScratchDir;

// The bytes go out unchanged, so a \r\n in a list reaches the parser as written.
void writeText(const std::string& path, const std::string& text) {
  imgtest::writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> namesPerFrame(const KUtils::ImageFileList& list) {
  std::vector<std::string> out;
  auto& l = const_cast<KUtils::ImageFileList&>(list);
  // frames holds indices into names, so a file shown twice appears twice here. The list is only
  // read, in spite of the const_cast.
  for (int32_t i = 0; i < l.frames.count(); ++i) out.push_back(l.names[l.frames[i]].ptr());
  return out;
}

TEST(ImageFileLists, LinesCountsCommentsAndNesting) {
  ScratchDir dir;
  writeText(dir.file("inner.IFL"), "b.png\n");
  // A count of 0 gives no frames, a tab may stand before the count, and a name that starts with /
  // keeps its path. The line main.ifl names the list being loaded: it adds no frames and is not an
  // error.
  writeText(dir.file("main.ifl"),
            "a.png 2 ; shown twice\r\n"
            "  frame10.png\n"
            "\n"
            "; only a comment\n"
            "skip.png 0\n"
            "inner.IFL\n"
            "/abs/c.png\t1\n"
            "main.ifl\n"
            "a.png\n"
            "b.png\n");
  KUtils::ImageFileList list;
  RecordingProgress log;
  ASSERT_TRUE(loadImageFileList(&list, dir.file("main.ifl").c_str(), &log, nullptr, 1))
      << (log.messages().empty() ? "" : log.messages().back().second);
  const std::string a = dir.file("a.png"), b = dir.file("b.png"), f10 = dir.file("frame10.png");
  // b.png, met first in the nested list, keeps its one name.
  EXPECT_EQ((std::vector<std::string>{a, a, f10, b, "/abs/c.png", a, b}), namesPerFrame(list));
  // The nested list's path follows its entries in the names.
  EXPECT_EQ(6, list.names.count());
  // Index 3 comes straight after a.png, frame10.png and b.png, so skip.png with its count of 0 has
  // not been stored.
  EXPECT_STREQ(dir.file("inner.IFL").c_str(), list.names[3].ptr());
  // Two lists were read but one message is expected: the nested list is not announced separately.
  ASSERT_EQ(1u, log.textsAt(KUtils::kMessageInfo).size());
  EXPECT_NE(std::string::npos, log.textsAt(KUtils::kMessageInfo)[0].find("loaded."));

  // Counts above 1000 count as 1000; names are used as written without the flag.
  KUtils::ImageFileList many;
  PBufStream stream;
  std::string text = "x.png 5000\n";
  ASSERT_FALSE(stream.setBuffer(text.data(), static_cast<int32_t>(text.size())));
  // No file called from-stream.ifl is written; the text comes from the stream, and a null log is
  // accepted.
  ASSERT_TRUE(loadImageFileList(&many, "from-stream.ifl", nullptr, &stream, 0));
  EXPECT_EQ(1000, many.frames.count());
  EXPECT_STREQ("x.png", many.names[0].ptr());
}

TEST(ImageFileLists, FailuresAreRememberedAndReported) {
  ScratchDir dir;
  writeText(dir.file("broken.ifl"), "a.png\nmissing.ifl\n");
  KUtils::ImageFileList list;
  RecordingProgress log;
  EXPECT_FALSE(loadImageFileList(&list, dir.file("broken.ifl").c_str(), &log, nullptr, 1));
  // The nested list fails and the outer one with it, yet the failure is reported once.
  ASSERT_EQ(1u, log.textsAt(KUtils::kMessageError).size());
  EXPECT_NE(std::string::npos, log.textsAt(KUtils::kMessageError)[0].find("Error opening included file \""));
  // The same name is not retried.
  EXPECT_FALSE(loadImageFileList(&list, dir.file("broken.ifl").c_str(), &log, nullptr, 1));
  EXPECT_NE(std::string::npos, log.textsAt(KUtils::kMessageError)[1].find("failed to load."));
  KUtils::ImageFileList none;
  EXPECT_FALSE(loadImageFileList(&none, dir.file("none.ifl").c_str(), &log, nullptr, 1));
  // Index 2, because the log still holds the errors of the two calls above.
  EXPECT_NE(std::string::npos, log.textsAt(KUtils::kMessageError)[2].find("Error opening file"));

  // The extension must begin with .ifl in either case and may run on, as in .IFLX. The dot is
  // required, and .if is too short.
  EXPECT_TRUE(isImageFileList("a.IFLX"));
  EXPECT_FALSE(isImageFileList("ifl"));
  EXPECT_FALSE(isImageFileList(nullptr));
  EXPECT_FALSE(isImageFileList("a.if"));
}

// Names in a list come from scenes: a pipe or a device given as a list is
// refused at once, and repeat counts cannot make a small list fill memory.
TEST(ImageFileLists, PipesDevicesAndEndlessRepeatsAreRefused) {
  ScratchDir dir;
  const std::string pipe = dir.file("pipe.ifl");
  // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so without
  // the refusal the test would hang.
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  writeText(dir.file("outer.ifl"), "a.png\npipe.ifl\n");
  RecordingProgress log;
  KUtils::ImageFileList nested, device, direct;
  EXPECT_FALSE(loadImageFileList(&nested, dir.file("outer.ifl").c_str(), &log, nullptr, 1));
  EXPECT_FALSE(loadImageFileList(&direct, pipe.c_str(), &log, nullptr, 1));
  EXPECT_FALSE(loadImageFileList(&device, "/dev/zero.ifl", &log, nullptr, 1));
  // Each of the three calls adds one error, so index 0 belongs to the nested case.
  ASSERT_EQ(3u, log.textsAt(KUtils::kMessageError).size());
  EXPECT_NE(std::string::npos, log.textsAt(KUtils::kMessageError)[0].find("Error opening included file \"" + pipe));

  // 1100 lines of 1000 frames each name more frames than a list may hold.
  std::string lines;
  // 1100 x 1000 is 1,100,000 frames, over the bound of 1,048,576, although no line exceeds the
  // limit of 1000 for its own count.
  for (int i = 0; i < 1100; ++i) lines += "f" + std::to_string(i) + ".png 1000\n";
  writeText(dir.file("long.ifl"), lines);
  KUtils::ImageFileList endless;
  EXPECT_FALSE(loadImageFileList(&endless, dir.file("long.ifl").c_str(), &log, nullptr, 1));
  EXPECT_NE(std::string::npos, log.textsAt(KUtils::kMessageError).back().find("more than 1048576 frames"));
  // One line fewer than the bound's worth still loads.
  lines.clear();
  // 1048 x 1000 is 1,048,000; one more line of 1000 would pass 1,048,576.
  for (int i = 0; i < 1048; ++i) lines += "f" + std::to_string(i) + ".png 1000\n";
  writeText(dir.file("fits.ifl"), lines);
  KUtils::ImageFileList fits;
  EXPECT_TRUE(loadImageFileList(&fits, dir.file("fits.ifl").c_str(), &log, nullptr, 1));
  EXPECT_EQ(1048000, fits.frames.count());
}

// Each list of a chain names the next: 64 levels below the first still
// load, the list one level deeper is refused by name.
TEST(ImageFileLists, NestingDeeperThan64ListsIsRefusedWithTheListsName) {
  ScratchDir dir;
  const auto listName = [&](int i) { return dir.file("l" + std::to_string(i) + ".ifl"); };
  // Seen from l0, list l65 lies 65 levels down and is refused; seen from l1 it lies 64 down and
  // loads.
  constexpr int kLast = 65;
  for (int i = 0; i < kLast; ++i) writeText(listName(i), "f" + std::to_string(i) + ".png\nl" + std::to_string(i + 1) + ".ifl\n");
  writeText(listName(kLast), "last.png\n");
  RecordingProgress log;
  KUtils::ImageFileList deep, fits;
  EXPECT_FALSE(loadImageFileList(&deep, listName(0).c_str(), &log, nullptr, 1));
  ASSERT_EQ(1u, log.textsAt(KUtils::kMessageError).size());
  EXPECT_NE(std::string::npos,
            log.textsAt(KUtils::kMessageError)[0].find("\"" + listName(kLast) + "\" is nested deeper than 64 lists"))
      << log.textsAt(KUtils::kMessageError)[0];
  ASSERT_TRUE(loadImageFileList(&fits, listName(1).c_str(), &log, nullptr, 1));
  // f1 to f64 and last.png make 65 frames, which equals kLast because starting at l1 drops one
  // frame and last.png adds one.
  EXPECT_EQ(kLast, fits.frames.count());
}

TEST(ImageFileLists, FrameLookupByEndCondition) {
  KUtils::ImageFileList list;
  // Each name is its own index written as text, so atoi below can check the returned entry against
  // the name.
  for (const char* n : {"0", "1", "2"}) list.names.append(KUtils::CharString(n));
  for (int i = 0; i < 3; ++i) list.frames.append(i);
  // With a hold of 2 from frame 10, frames 10 and 11 show entry 0, 12 and 13 entry 1, 14 and 15
  // entry 2, so one cycle lasts 6 frames.
  list.frameHold = 2;
  list.startFrame = 10;
  struct Case {
    int condition;
    int frame;
    const char* name;
  };
  // Frame 9 lies one step before the start: looping gives the last entry, while ping-pong mirrors
  // that cycle and gives the first. Frame 18 is step 4, the middle of the mirrored second cycle,
  // so entry 1.
  const Case cases[] = {
      {0, 10, "0"}, {0, 13, "1"}, {0, 16, "0"}, {0, 9, "2"},   // loop; before the start wraps
      {1, 15, "2"}, {1, 16, "2"}, {1, 18, "1"}, {1, 9, "0"},   // ping-pong mirrors odd cycles
      {2, 5, "0"}, {2, 13, "1"}, {2, 40, "2"},                 // hold
  };
  for (const auto& c : cases) {
    list.endCondition = c.condition;
    int entry = -1;
    const char* name = getFileForFrame(&list, c.frame, &entry);
    ASSERT_NE(nullptr, name) << c.condition << " " << c.frame;
    EXPECT_STREQ(c.name, name) << c.condition << " " << c.frame;
    EXPECT_EQ(std::atoi(c.name), entry);
  }
  // An unknown condition yields no name, and the entry pointer may be null.
  list.endCondition = 3;
  EXPECT_EQ(nullptr, getFileForFrame(&list, 10, nullptr));
  list.endCondition = 0;
  // Frame 14 is 4 frames in; at half rate that counts as 2, and with a hold of 2 it falls on entry
  // 1.
  list.playbackRate = 0.5f;
  EXPECT_STREQ("1", getFileForFrame(&list, 14, nullptr));
  // Without frames there is no cycle length to divide by, so the lookup has to give null.
  KUtils::ImageFileList empty;
  EXPECT_EQ(nullptr, getFileForFrame(&empty, 0, nullptr));
}

}  // namespace

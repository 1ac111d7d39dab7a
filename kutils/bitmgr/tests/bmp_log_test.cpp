/*
 * Drives MessageLogBmpLog, which formats printf-style messages and hands the finished lines to a
 * kelo::MessageLog, first on its own and then as the log of a real bitmap manager. The log also
 * carries the render's abort state, which the manager consults before it loads a file. Each core
 * log is declared before the adapter that refers to it, so it is destroyed after it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kelo/message_log.h"
#include "kutils/bitmgr/bmp_log.h"
#include "kutils/bitmgr/bmp_manager.h"

namespace {

using namespace KUtils;

TEST(MessageLogBmpLog, LinesReachTheMessageLogAsWritten) {
  kelo::MessageLog core;
  MessageLogBmpLog log(core);
  log.info("Bitmap file \"%s\" loaded.", "a b.png");
  log.warning("%d%%", 50);
  log.error("%s", "");
  log.logLevel(30000, "quiet %s", "line");
  log.debug("Bitmap manager created.");
  const std::vector<std::string> expected = {"Bitmap file \"a b.png\" loaded.", "50%", "", "quiet line",
                                             "Bitmap manager created."};
  EXPECT_EQ(expected, core.lines());
  // A line with format characters of its own is not formatted again.
  log.write(BmpLog::kInfo, "100%s done");
  EXPECT_EQ("100%s done", core.lines().back());
}

TEST(MessageLogBmpLog, AbortKeepsTheFirstCode) {
  kelo::MessageLog core;
  MessageLogBmpLog log(core);
  EXPECT_FALSE(log.isAborted());
  EXPECT_EQ(0, log.abortCode());
  // Only the first call sets the code: after abort(1), abort(7) leaves it at 1.
  log.abort(1);
  log.abort(7);
  EXPECT_TRUE(log.isAborted());
  EXPECT_EQ(1, log.abortCode());
}

TEST(MessageLogBmpLog, ManagerLoadsReportToTheCoreLog) {
  imgtest::ScratchDir dir;
  imgtest::writeBytes(dir.file("wood.png"), imgtest::makePng(imgtest::PngSpec{}));
  kelo::MessageLog core;
  MessageLogBmpLog log(core);
  std::unique_ptr<BmpManager> manager(newDefaultBmpManager(&log, 0, nullptr));
  const std::string path = dir.file("wood.png");
  BmpRequest request;
  request.fileName = path.c_str();
  BmpHandle* h = manager->getBitmapHandle(request);
  ASSERT_FALSE(manager->loadBitmap(h, nullptr, nullptr, nullptr, &log));
  const std::vector<std::string> lines = core.lines();
  auto has = [&](const std::string& prefix) {
    for (const std::string& line : lines) {
      // With a start position of 0, rfind can match only at the beginning, so this is a prefix
      // test that does not search the whole line.
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Bitmap manager created"));
  EXPECT_TRUE(has("Create bitmap buffer for " + path + ": "));  // the buffer factory's line
  EXPECT_TRUE(has("Bitmap file \"" + path + "\" loaded."));

  // Once the render is aborted, loads are skipped and count as attempted.
  log.abort(1);
  // The first handle is already loaded and could not show the skip. Another buffer type makes
  // another key, hence a handle that has not been loaded.
  BmpRequest other = request;
  other.bufferType = 2;
  BmpHandle* skipped = manager->getBitmapHandle(other);
  EXPECT_FALSE(manager->loadBitmap(skipped, nullptr, nullptr, nullptr, &log));
  EXPECT_EQ(nullptr, skipped->buffer);
  EXPECT_EQ(1, skipped->loadState.load());
}

}  // namespace

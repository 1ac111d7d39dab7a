/*
 * Runs CachedHttpFile against local servers and checks when it downloads, which error it reports
 * and that a failure leaves no file. The fixture sets up a private work directory and a server
 * that counts the requests for its one path. The tests call init() and then look at that count and
 * at the file on disk.
 */
#include "morvo_networking/http_caching.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "http_test_support.h"
#include "morvo_networking/err.h"
#include "morvo_networking/http_endpoint.h"

namespace Morvo::Networking {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Returns an empty string for a file that cannot be opened, so a missing copy fails the comparison
// without throwing.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Downloads go below a private work directory.
struct CacheFixture {
  // The process id in the name keeps test programs running at the same time out of each other's
  // files.
  CacheFixture()
      : workDirectory(fs::temp_directory_path() / ("morvo_cache_" + std::to_string(::getpid()))) {
    fs::create_directories(workDirectory);
    ::setenv("MORVO_GROUP_WORK_DIR", workDirectory.c_str(), 1);
    test.add(
        "/file/",
        [](SimpleHttpRequest& request, void* hits) {
          ++*static_cast<std::atomic<int>*>(hits);
          request.writeTextResponse("cached content");
          return 200;
        },
        &hits);
    // ASSERT macros cannot be used in a constructor, so the result is kept for each test to check
    // first.
    started = test.start();
  }
  ~CacheFixture() { fs::remove_all(workDirectory); }

  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(test.port) + path; }

  // Members are destroyed in reverse order: the server goes first, then the counter its handler
  // writes to, and this scope last.
  NetworkScope scope;
  fs::path workDirectory;
  std::atomic<int> hits{0};
  TestServer test;
  bool started = false;
};

TEST(HttpCachingConcurrency, DownloadsOnceWhileTheCopyIsFresh) {
  CacheFixture fixture;
  ASSERT_TRUE(fixture.started);
  CachedHttpFile file(fixture.url("/file/data.txt").c_str(), "cache/sub/data.txt", 1);
  const fs::path local = fixture.workDirectory / "cache" / "sub" / "data.txt";
  // The path is known before init() and lies below the work directory, which the fixture must
  // therefore set first.
  EXPECT_EQ(fs::path(file.getLocalPath().ptr()), local);

  Err first = file.init();
  ASSERT_FALSE(first.hasError()) << first.getErrMsg();
  EXPECT_EQ(contents(local), "cached content");
  EXPECT_EQ(fixture.hits.load(), 1);
  // Succeeds from the local copy; the unchanged count shows that no request was made.
  Err second = file.init();
  EXPECT_FALSE(second.hasError());
  EXPECT_EQ(fixture.hits.load(), 1);

  // Two hours old: downloaded again.
  const timeval old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  // Only the file's times are changed, so its age is judged from those and not from anything the
  // object remembers.
  ASSERT_EQ(::utimes(local.c_str(), old), 0);
  Err stale = file.init();
  EXPECT_FALSE(stale.hasError());
  EXPECT_EQ(fixture.hits.load(), 2);
}

TEST(HttpCachingConcurrency, ReportsFailuresWithoutLeavingAFile) {
  CacheFixture fixture;
  ASSERT_TRUE(fixture.started);
  // A file stands where the cache directory should be.
  std::ofstream(fixture.workDirectory / "blocked") << "x";
  const ClosedPort refused;
  const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(refused.port()) + "/x";
  // One case for each way to fail: an error status, a refused connection, an empty address and a
  // directory that cannot be made. An empty message means the text is not compared.
  const struct {
    std::string url;
    const char* relative;
    int32_t code;
    std::string message;
  } cases[] = {
      {fixture.url("/missing"), "missing.txt", ErrRemote, "Bad http server response code(404) - ."},
      {refusedUrl, "refused.txt", ErrRemote, "OS error 111; connection refused"},
      {"", "empty.txt", ErrInvalidArgument, "serverurl cannot be empty"},
      {fixture.url("/file/x"), "blocked/inside.txt", ErrFile, ""},
  };
  for (const auto& c : cases) {
    CachedHttpFile file(c.url.c_str(), c.relative, 1);
    const Err err = file.init();
    EXPECT_EQ(err.getCode(), c.code) << c.relative;
    if (!c.message.empty()) {
      EXPECT_EQ(std::string(err.getErrMsg()), c.message);
    }
    // In the blocked case the parent is a plain file; exists() answers false there and does not
    // throw.
    EXPECT_FALSE(fs::exists(file.getLocalPath().ptr())) << c.relative;
  }
}

TEST(HttpCachingConcurrency, ADownloadEndsWithinItsDeadline) {
  CacheFixture fixture;
  ASSERT_TRUE(fixture.started);
  EXPECT_EQ(CachedHttpFile::kDefaultTimeoutMs, 5000);
  ScriptedServer dripping(&dripResponse);
  CachedHttpFile file(("http://127.0.0.1:" + std::to_string(dripping.port()) + "/slow").c_str(), "slow.txt", 1);
  // A byte every 30 ms keeps within the 250 ms time-out; the whole download
  // may take six of them. (On a busy machine a pause of the drip may let the
  // time-out end it sooner.)
  file.setTimeoutMs(250);
  const auto begin = std::chrono::steady_clock::now();
  const Err err = file.init();
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(err.getCode(), ErrRemote);
  EXPECT_STREQ(err.getErrMsg(), "timeout");
  // Less a little: the event loop's cached clock may fire a timer early.
  EXPECT_GE(took, std::chrono::milliseconds(200));
  // Long before the server stops dripping.
  EXPECT_LT(took, std::chrono::seconds(15));
  // Some bytes had arrived by then, so this also shows that a partial download is not kept.
  EXPECT_FALSE(fs::exists(file.getLocalPath().ptr()));
}

}  // namespace
}  // namespace Morvo::Networking

// Assets fetched by the render server from its client during a session:
// cache names, modification times, reuse, deletion and refusals.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "kutils/files/file_utils.h"
#include "kelo_dr1/md5.h"
#include "scratch_dir.h"
#include "session_fixture.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// A file that cannot be opened gives an empty string, so a missing copy shows up in the tests as a
// failed comparison with "texture bytes".
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each snprintf writes two digits and a terminator, which the next round overwrites. The last
// round, i = 15, fills hex[30] and hex[31] and puts the final terminator in hex[32], hence 33
// characters. DRAssets passes the client's path here, not the file's content.
std::string assetMd5Hex(const std::string& text) {
  uint8_t digest[16];
  computeMD5(text.data(), text.size(), digest);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

class DRAssets : public DRSession {
 protected:
  // The cache directory, the asset and the sequence flags are in place before the base SetUp runs.
  // Clearing the verification variable keeps a value from the caller's environment out of the
  // tests.
  void SetUp() override {
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    unsetenv("KELO_ASSETS_VERIFICATION_METHOD");
    asset = scratch / "client/tex.png";
    KUtils::createPath((scratch / "client").c_str());
    std::ofstream(asset) << "texture bytes";
    // utimensat takes the access time first and the modification time second. The two differ so
    // that a cached copy carrying 1200000000 can have got it from the modification time alone.
    const timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    utimensat(AT_FDCWD, asset.c_str(), times, 0);
    // This file exists beside the asset but is not passed to addAsset, so a refusal to serve it
    // cannot be put down to a missing file.
    std::ofstream(scratch / "client/secret.txt") << "not for the server";
    host.addAsset(asset);
    host.sequence.withAssetFlags = true;
    host.sequence.flags.transferMissingAssets = 1;
    DRSession::SetUp();
    cache = scratch / "cache/kelo/dr_assets";
  }
  void TearDown() override {
    DRSession::TearDown();
    unsetenv("XDG_CACHE_HOME");
  }

  // Runs one session in which the server's renderer runs `fetch` while it
  // renders its first frame.
  void runSession(const std::function<void()>& fetch) {
    // onRender runs for each rendered frame, and the flag limits `fetch` to the first of them.
    bool fetched = false;
    serverRenderer.onRender = [&] {
      if (!fetched) fetch();
      fetched = true;
    };
    KUtils::Table<KUtils::HostAddress> hosts;
    hosts.append(loopbackHost(port));
    serverRenderer.calls.clear();
    api->startDR(&host, hosts, 1, &log);
    // Waiting for id 0 as well means the server has let go of this session before a test starts
    // its next one.
    ASSERT_TRUE(eventually([&] { return sessionEnded() && renderServer().sessionId() == 0; }));
    serverRenderer.onRender = nullptr;
  }

  // getAsset takes the client's path in `text` and, on success, replaces it with the path of the
  // local copy. `result` is filled on refusal too, so that tests can check that the path came back
  // unchanged.
  int fetchAsset(const std::string& path, const char* target, std::string& result) {
    KUtils::CharString text(path.c_str());
    const int got = serverAPI->getAsset(text, target, 0, nullptr);
    result = text.ptr();
    return got;
  }

  ScratchDir scratch;
  std::string asset;
  std::string cache;
  HostRenderer host;
  HostScene scene;
  RecordingProgress log;
  KUtils::KeloDR1API* api = nullptr;
};

TEST_F(DRAssets, FetchedIntoTheCacheAndDeletedAfterTheSession) {
  api = startClient(host, scene, log);
  char portText[8];
  // The port is padded to five digits, so 8080 would give "08080". It serves as a prefix for
  // hashed names and as a directory for named targets.
  std::snprintf(portText, sizeof portText, "%05d", port);
  std::string cached, targeted, refusedTarget, secret;
  // Starting at -1 tells a fetch that never ran from one that was refused with 0.
  int got = -1, gotTarget = -1, gotRefused = -1, gotSecret = -1;
  std::string cachedContent, targetedContent;
  int64_t cachedTime = 0;
  // Content and time are read inside the callback, because the copies are deleted once the session
  // is over.
  runSession([&] {
    got = fetchAsset(asset, nullptr, cached);
    cachedContent = readText(cached);
    cachedTime = KUtils::getFileModificationTime(cached.c_str());
    gotTarget = fetchAsset(asset, "x/y.png", targeted);
    targetedContent = readText(targeted);
    // After "x/.." cancels out, the second ".." climbs out of the port's own directory.
    gotRefused = fetchAsset(asset, "x/../../escape.png", refusedTarget);
    gotSecret = fetchAsset(scratch / "client/secret.txt", nullptr, secret);
  });
  EXPECT_EQ(got, 1);
  // Without a target, the name is made of the port, the MD5 of the client's full path and the base
  // name, so files of equal name from different directories stay apart.
  EXPECT_EQ(cached, cache + "/" + portText + "_" + assetMd5Hex(asset) + "_tex.png");
  EXPECT_EQ(cachedContent, "texture bytes");
  EXPECT_EQ(cachedTime, 1200000000) << "the client's modification time";
  EXPECT_EQ(gotTarget, 1);
  EXPECT_EQ(targeted, cache + "/" + portText + "/x/y.png");
  EXPECT_EQ(targetedContent, "texture bytes");

  EXPECT_EQ(gotRefused, 0);
  EXPECT_EQ(refusedTarget, asset) << "a refused asset leaves the path as it was";
  EXPECT_FALSE(KUtils::pathExists((scratch / "cache/kelo/escape.png").c_str()));
  EXPECT_EQ(gotSecret, 0) << "the client serves only assets of its scene";
  EXPECT_EQ(secret, scratch / "client/secret.txt");
  // `secret` still holds the client's path, so the same refusal can be looked up in the logs of
  // both sides.
  EXPECT_TRUE(hasText(serverLog, kLogWarning, "Asset \"" + secret + "\" was not received."));
  EXPECT_TRUE(hasText(log, kLogError, "Cannot send asset " + secret + " Error opening file"));

  // Without keepCachedAssets nothing stays after the session: the server
  // deletes its files just after it ends the session, which may be after
  // the wait above saw the session end.
  EXPECT_TRUE(eventually([&] { return hasText(serverLog, kLogInfo, "Asset \"" + targeted + "\" was deleted"); }));
  EXPECT_TRUE(hasText(serverLog, kLogInfo, "Asset \"" + cached + "\" was deleted"));
  EXPECT_FALSE(KUtils::pathExists(cached.c_str()));
  EXPECT_FALSE(KUtils::pathExists(targeted.c_str()));
  EXPECT_TRUE(KUtils::pathExists(asset.c_str())) << "the client's own file stays";
}

TEST_F(DRAssets, KeptCopyIsReusedWhileIntact) {
  host.sequence.flags.keepCachedAssets = 1;
  api = startClient(host, scene, log);
  std::string first, second, emptied;
  runSession([&] { fetchAsset(asset, nullptr, first); });
  ASSERT_TRUE(KUtils::pathExists(first.c_str())) << "kept for the next session";
  // Counts the lines that begin with "Receiving asset" over the whole test, not per session: 1
  // after the first fetch, still 1 after the reuse, 2 after the emptied copy.
  const auto receiving = [&] {
    int n = 0;
    for (const std::string& line : serverLog.textsAt(kLogInfo)) n += line.rfind("Receiving asset", 0) == 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(receiving(), 1);

  runSession([&] { fetchAsset(asset, nullptr, second); });
  EXPECT_EQ(second, first);
  EXPECT_EQ(receiving(), 1) << "an intact copy is not transferred again";

  // A cached file of 0 bytes is never reused.
  std::ofstream(first, std::ios::trunc).close();
  runSession([&] { fetchAsset(asset, nullptr, emptied); });
  EXPECT_EQ(receiving(), 2);
  EXPECT_EQ(readText(emptied), "texture bytes");
}

TEST_F(DRAssets, OutOfRangeVerificationMethodFallsBackToTimes) {
  host.sequence.flags.keepCachedAssets = 1;
  // Set before the client starts and the sessions run, and removed before the checks so that it
  // does not reach later tests.
  setenv("KELO_ASSETS_VERIFICATION_METHOD", "7", 1);
  api = startClient(host, scene, log);
  std::string first, second;
  runSession([&] { fetchAsset(asset, nullptr, first); });
  runSession([&] { fetchAsset(asset, nullptr, second); });
  unsetenv("KELO_ASSETS_VERIFICATION_METHOD");
  EXPECT_TRUE(hasText(serverLog, kLogWarning, "The value of KELO_ASSETS_VERIFICATION_METHOD is out of range."));
  EXPECT_EQ(second, first);
}

TEST_F(DRAssets, FileListsHoldOnlySceneAssets) {
  api = startClient(host, scene, log);
  KUtils::Table<KUtils::CharString> files, none;
  int listed = -1, listedNone = -1;
  runSession([&] {
    // The pattern matches both tex.png and secret.txt on disk, yet one name is expected, as
    // secret.txt is no asset of the scene.
    listed = serverAPI->getFileListInDirWildcard(files, (scratch / "client/*").c_str());
    listedNone = serverAPI->getFileListInDirWildcard(none, (scratch / "client/*.none").c_str());
  });
  EXPECT_EQ(listed, 1);
  ASSERT_EQ(files.count(), 1);
  EXPECT_STREQ(files[0].ptr(), asset.c_str());
  // A pattern without matches is a success with an empty list, not a failure.
  EXPECT_EQ(listedNone, 1);
  EXPECT_EQ(none.count(), 0);
}

TEST_F(DRAssets, NothingIsFetchedOutsideASession) {
  api = startClient(host, scene, log);
  std::string result;
  // The client is started but startDR is not called, so there is no session to ask through. The
  // result is the same as for a refused asset: 0 and an unchanged path.
  EXPECT_EQ(fetchAsset(asset, nullptr, result), 0);
  EXPECT_EQ(result, asset);
}

}  // namespace

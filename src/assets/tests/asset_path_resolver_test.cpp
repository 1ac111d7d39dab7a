// The asset path resolvers over a temporary scene folder tree.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QString>

#include "asset_folder_fixture.h"
#include "assets/asset_path_resolver.h"
#include "assets/image_sequence_files.h"
#include "kutils/bitmgr/bmp_manager.h"
#include "render_log_capture.h"

namespace {

namespace fs = std::filesystem;
using kldx::AdvancedPathResolver;

constexpr const char* kBestMatchWarning =
    "There are multiple ways to resolve file 'tex.png'. Trying to choose best match...";

class PathResolverTest : public assets_test::AssetFolderTest {
 protected:
  void SetUp() override {
    AssetFolderTest::SetUp();
    scene = write("scene/shot.klscene", "{}");
  }
  void attach(KUtils::TransferAssetsCallback* callback = nullptr) { resolver.attachScene(scene.c_str(), callback); }

  struct Answer {
    std::string path;
    bool found;
  };
  Answer resolve(const std::string& path) {
    bool found = false;
    const KUtils::CharString result = resolver.resolve(path.c_str(), &found);
    return {result.ptr() ? result.ptr() : "", found};
  }
  // The answer's path below the root, or the path as answered when it is
  // not below it.
  std::string relative(const Answer& answer) const {
    const std::string prefix = root.string() + "/";
    return answer.path.rfind(prefix, 0) == 0 ? answer.path.substr(prefix.size()) : answer.path;
  }
  static size_t countOf(const kldx_test::LogCapture& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : log.texts()) n += line == text + "\n";
    return n;
  }

  std::string scene;
  AdvancedPathResolver resolver;
};

TEST_F(PathResolverTest, AbsoluteFormsAreLookedForByNameAndRelativeOnesBesideTheScene) {
  write("scene/tex.png", "by name");
  write("scene/C:sub/tex.png", "joined");
  write("scene/server/share/tex.png", "joined");
  write("scene/sub/tex.png", "joined");
  write("scene/textures/only.png");
  attach();
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      // A drive letter and colon without a separator, and a network path,
      // are absolute: only their file names are looked for.
      {"C:sub/tex.png", "scene/tex.png"},
      {"\\\\server\\share\\tex.png", "scene/tex.png"},
      {"/nowhere/tex.png", "scene/tex.png"},
      // One leading backslash is relative to the scene's folder.
      {"\\sub\\tex.png", "scene/sub/tex.png"},
      {"sub/tex.png", "scene/sub/tex.png"},
      {"D:\\old\\maps\\only.png", "scene/textures/only.png"},
      {at("scene/sub/tex.png"), "scene/sub/tex.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer answer = resolve(c.path);
    EXPECT_TRUE(answer.found);
    EXPECT_EQ(relative(answer), c.expected);
  }
  // The role's face: the path, or empty when nothing exists.
  EXPECT_EQ(std::string(resolver.resolve("sub/tex.png").ptr()), at("scene/sub/tex.png"));
  EXPECT_EQ(resolver.resolve("nothing.png").length(), 0);
  EXPECT_FALSE(resolve("").found);
}

TEST_F(PathResolverTest, AFolderIsNeverTheAnswer) {
  fs::create_directories(at("scene/maps"));
  fs::create_directories(at("scene/wall.png"));
  fs::create_directories(at("scene/textures/bark.png"));
  write("scene/textures/wall.png");
  write("scene/deep/bark.png");
  attach();
  const struct {
    std::string path;
    std::string expected;  // empty: not found
  } cases[] = {
      {"maps", ""},
      {at("scene/maps"), ""},
      // A folder beside the scene named like the file does not hide it.
      {"wall.png", "scene/textures/wall.png"},
      {"/old/wall.png", "scene/textures/wall.png"},
      // Nor does one in a search folder hide the file the name search finds.
      {"/old/bark.png", "scene/deep/bark.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer answer = resolve(c.path);
    EXPECT_EQ(answer.found, !c.expected.empty());
    EXPECT_EQ(answer.found ? relative(answer) : answer.path, c.expected.empty() ? c.path : c.expected);
  }
}

TEST_F(PathResolverTest, AFailedPathIsRememberedUntilTheNextAttach) {
  attach();
  const Answer first = resolve("D:/maps/late.png");
  EXPECT_FALSE(first.found);
  EXPECT_EQ(first.path, "D:/maps/late.png");
  write("scene/late.png");
  EXPECT_FALSE(resolve("D:/maps/late.png").found);
  attach();
  EXPECT_EQ(relative(resolve("D:/maps/late.png")), "scene/late.png");
}

TEST_F(PathResolverTest, SearchFoldersCanBeAddedAndTakenAway) {
  write("library/a.png");
  write("library/b.png");
  attach();
  const size_t standard = resolver.searchFolders().size();
  EXPECT_EQ(resolver.searchFolders().back(), at("scene/kelo_proxy"));
  resolver.addSearchFolder(at("library").c_str());
  EXPECT_EQ(relative(resolve("a.png")), "library/a.png");
  resolver.shrinkSearchFolders(standard);
  EXPECT_EQ(resolver.searchFolders().size(), standard);
  EXPECT_FALSE(resolve("b.png").found);
}

TEST_F(PathResolverTest, TheLongestMatchingFolderTailWinsAndTheWarningComesEachTime) {
  write("scene/a/x/tex.png", "first");
  write("scene/b/y/x/tex.png", "second copy");
  attach();
  kldx_test::LogCapture log;
  for (const char* wanted : {"D:/old/y/x/tex.png", "D:\\old\\Y\\x\\tex.png", "D:/old/y/x/tex.png"}) {
    SCOPED_TRACE(wanted);
    const Answer answer = resolve(wanted);
    EXPECT_TRUE(answer.found);
    EXPECT_EQ(relative(answer), "scene/b/y/x/tex.png");
  }
  // Ambiguous answers are not remembered.
  EXPECT_EQ(countOf(log, kBestMatchWarning), 3u);
  EXPECT_EQ(relative(resolve("E:/elsewhere/a/x/tex.png")), "scene/a/x/tex.png");
}

TEST_F(PathResolverTest, AUniqueMatchBelowTheSceneIsRemembered) {
  const std::string leaf = write("scene/deep/er/leaf.png");
  attach();
  EXPECT_EQ(relative(resolve("Z:/a/LEAF.png")), "scene/deep/er/leaf.png");
  fs::remove(leaf);
  const Answer again = resolve("Z:/a/LEAF.png");
  EXPECT_TRUE(again.found);
  EXPECT_EQ(relative(again), "scene/deep/er/leaf.png");
}

TEST_F(PathResolverTest, TheNameSearchTakesTheNameAfterTheLastSeparatorOrColon) {
  write("scene/deep/tex.png");
  attach();
  for (const char* path : {"C:tex.png", "D:\\old\\C:tex.png", "D:/old:tex.png", "D:/old/tex.png"}) {
    SCOPED_TRACE(path);
    const Answer answer = resolve(path);
    EXPECT_TRUE(answer.found);
    EXPECT_EQ(relative(answer), "scene/deep/tex.png");
  }
}

TEST_F(PathResolverTest, OnlyExistingFilesAreIndexed) {
  const std::string target = write("scene/real/target.png");
  fs::create_directories(root / "scene/links");
  fs::create_symlink(root / "scene/real/gone-target.png", root / "scene/links/gone.png");
  fs::create_symlink(target, root / "scene/links/linked.png");
  attach();
  const Answer dangling = resolve("X:/gone.png");
  EXPECT_FALSE(dangling.found);
  EXPECT_EQ(dangling.path, "X:/gone.png");
  // A link to a file is a file.
  EXPECT_EQ(relative(resolve("X:/linked.png")), "scene/links/linked.png");
}

TEST_F(PathResolverTest, IdenticalCopiesAreOneCandidate) {
  const std::string first = write("scene/a/tex.png", "same");
  const std::string second = write("scene/b/tex.png", "same");
  fs::last_write_time(second, fs::last_write_time(first));
  attach();
  kldx_test::LogCapture log;
  const Answer answer = resolve("Q:/tex.png");
  EXPECT_TRUE(answer.path == first || answer.path == second) << answer.path;
  EXPECT_EQ(countOf(log, kBestMatchWarning), 0u);
}

TEST_F(PathResolverTest, NamesStartingWithADotAreNeitherIndexedNorEntered) {
  write("scene/.cache/hidden.png");
  write("scene/sub/.dotted.png");
  write("scene/sub/seen.png");
  attach();
  EXPECT_FALSE(resolve("X:/hidden.png").found);
  EXPECT_FALSE(resolve("X:/.dotted.png").found);
  EXPECT_TRUE(resolve("X:/seen.png").found);
}

TEST_F(PathResolverTest, AScanThatTakesTooLongKeepsWhatItFoundAndWarnsOnce) {
  write("scene/sub/deep.png");
  resolver.setScanTimeLimit(std::chrono::milliseconds(0));
  attach();
  kldx_test::LogCapture log;
  // Only the scene's own folder was listed; the scan is not run again.
  EXPECT_FALSE(resolve("X:/deep.png").found);
  EXPECT_FALSE(resolve("X:/other.png").found);
  EXPECT_EQ(countOf(log, "Abandoning asset path resolving subfolder scan - it took over 10 seconds!"), 1u);
}

TEST_F(PathResolverTest, TheAssetFileMapServesAbsoluteAndRelativeActualPaths) {
  write("outside/one.png");
  write("outside/two.png");
  write("scene/deep/three.png");
  write("scene/shot.klfiles", R"({"version": 1, "assets": [
      {"originalPath": "C:\\old\\one.png", "actualPath": ")" + at("outside/one.png") + R"("},
      {"originalPath": "old/two.png", "actualPath": "../outside/two.png"},
      {"originalPath": "C:\\old\\three.png", "actualPath": "/gone/three.png"}]})");
  kldx_test::LogCapture log;
  attach();
  EXPECT_TRUE(log.contains("Loaded asset file map (3 items) from " + at("scene/shot.klfiles") + "\n"));
  EXPECT_EQ(relative(resolve("C:\\old\\one.png")), "outside/one.png");
  EXPECT_EQ(relative(resolve("old/two.png")), "outside/two.png");
  // An actual path that does not exist falls through to the name search.
  EXPECT_EQ(relative(resolve("C:\\old\\three.png")), "scene/deep/three.png");
}

// A scene's record attaches its own resolver to the file the scene's
// resolver has just read the map of: the map is taken over, not read again,
// and serves the record still when the scene's resolver starts over.
TEST_F(PathResolverTest, AResolverOfTheSameSceneSharesTheMapInsteadOfReadingIt) {
  write("outside/one.png");
  const std::string entry = R"({"version": 1, "assets": [
      {"originalPath": "C:\\old\\one.png", "actualPath": ")" + at("outside/one.png") + R"("}]})";
  write("scene/shot.klfiles", entry);
  const std::string other = write("other/take.klscene", "{}");
  write("other/take.klfiles", entry);
  attach();
  struct Case {
    const char* what;
    std::string scenePath;
    size_t reads;
  };
  const Case cases[] = {{"the same scene", scene, 0}, {"another scene", other, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kldx_test::LogCapture log;
    AdvancedPathResolver record;
    record.attachScene(c.scenePath.c_str(), nullptr, resolver);
    size_t reads = 0;
    for (const std::string& line : log.texts()) reads += line.rfind("Loaded asset file map", 0) == 0;
    EXPECT_EQ(reads, c.reads);
    bool found = false;
    const KUtils::CharString path = record.resolve("C:\\old\\one.png", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(std::string(path.ptr()), at("outside/one.png"));
  }

  AdvancedPathResolver record;
  record.attachScene(scene.c_str(), nullptr, resolver);
  resolver.attachScene("", nullptr);
  bool found = false;
  resolver.resolve("C:\\old\\one.png", &found);
  EXPECT_FALSE(found) << "the scene's resolver has no map now";
  EXPECT_EQ(std::string(record.resolve("C:\\old\\one.png", &found).ptr()), at("outside/one.png"));
  EXPECT_TRUE(found);
}

// A scene's record shares the index its scene's resolver scanned; when the
// scene's resolver starts over and scans again, it makes an index of its
// own and the record answers from the one it took.
TEST_F(PathResolverTest, AResolverOfTheSameSceneSharesTheScannedIndexAndKeepsItThroughARescan) {
  write("scene/deep/one.png");
  write("scene/deep/four.png");
  attach();
  // The scene's resolver finds the file by name, which scans the tree.
  ASSERT_EQ(relative(resolve("X:/old/one.png")), "scene/deep/one.png");
  const auto scanned = resolver.folderIndex();
  ASSERT_TRUE(scanned);
  AdvancedPathResolver record;
  record.attachScene(scene.c_str(), nullptr, resolver);
  EXPECT_EQ(record.folderIndex(), scanned);

  // Attaching again drops the scene's resolver's index; its next name
  // search scans anew and sees a file that arrived since.
  write("scene/later/two.png");
  attach();
  EXPECT_FALSE(resolver.folderIndex());
  EXPECT_EQ(relative(resolve("X:/old/two.png")), "scene/later/two.png");
  EXPECT_NE(resolver.folderIndex(), scanned);

  // The record still answers from the first scan.
  EXPECT_EQ(record.folderIndex(), scanned);
  bool found = true;
  record.resolve("X:/old/two.png", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(std::string(record.resolve("X:/old/four.png", &found).ptr()), at("scene/deep/four.png"));
  EXPECT_TRUE(found);
}

TEST_F(PathResolverTest, ASceneFileWithoutExtensionHasItsMapBesideItUnderTheBareName) {
  write("outside/one.png");
  const std::string bare = write("scene/shot", "not a map");
  write("scene/shotklfiles", R"({"version": 1, "assets": [
      {"originalPath": "C:\\old\\one.png", "actualPath": ")" + at("outside/one.png") + R"("}]})");
  kldx_test::LogCapture log;
  resolver.attachScene(bare.c_str(), nullptr);
  EXPECT_TRUE(log.contains("Loaded asset file map (1 items) from " + at("scene/shotklfiles") + "\n"));
  for (const std::string& line : log.texts()) EXPECT_EQ(line.find("Error loading"), std::string::npos) << line;
  EXPECT_EQ(relative(resolve("C:\\old\\one.png")), "outside/one.png");
}

TEST_F(PathResolverTest, ADotInAFolderNameIsNoExtensionOfTheScene) {
  write("outside/one.png");
  write("outside/two.png");
  const auto mapOf = [&](const char* name) {
    return R"({"version": 1, "assets": [{"originalPath": "C:\\old\\)" + std::string(name) + R"(.png", "actualPath": ")" +
           at("outside/" + std::string(name) + ".png") + R"("}]})";
  };
  // What cutting the whole path at its last dot would have read instead.
  write("v1.klfiles", mapOf("one"));
  write("v1.2/shotklfiles", mapOf("two"));
  write("v1.2/cut.klfiles", mapOf("one"));
  const std::string bare = write("v1.2/shot", "not a map");
  const std::string named = write("v1.2/cut.klscene", "{}");
  kldx_test::LogCapture log;
  resolver.attachScene(bare.c_str(), nullptr);
  EXPECT_TRUE(log.contains("Loaded asset file map (1 items) from " + at("v1.2/shotklfiles") + "\n"));
  EXPECT_EQ(relative(resolve("C:\\old\\two.png")), "outside/two.png");
  EXPECT_FALSE(resolve("C:\\old\\one.png").found);
  resolver.attachScene(named.c_str(), nullptr);
  EXPECT_TRUE(log.contains("Loaded asset file map (1 items) from " + at("v1.2/cut.klfiles") + "\n"));
  EXPECT_EQ(relative(resolve("C:\\old\\one.png")), "outside/one.png");
}

TEST_F(PathResolverTest, ABrokenAssetFileMapIsReportedAndWhatItReadServes) {
  write("outside/one.png");
  write("scene/shot.klfiles", R"({"version": 1, "assets": [
      {"originalPath": "C:\\old\\one.png", "actualPath": ")" + at("outside/one.png") + R"("}, 7]})");
  kldx_test::LogCapture log;
  attach();
  const std::string klfiles = at("scene/shot.klfiles");
  EXPECT_TRUE(log.contains("Error loading .klfiles file: (-1) [KUtils::readKLFilesFile] -1: Error loading "
                           ".klfiles file \"" + klfiles + "\" | [] -1: Invalid assets array element - not an object\n"));
  EXPECT_EQ(relative(resolve("C:\\old\\one.png")), "outside/one.png");
}

// A supplier standing in for the live-link host: it has the files it was
// given and counts the requests.
class FakeSupplier final : public KUtils::TransferAssetsCallback {
 public:
  void preResolve(KUtils::CharString&) override {}
  int resolveMissing(KUtils::CharString& name, int32_t, int32_t, KUtils::PreTransferAssetCallback*) override {
    ++requests;
    if (name.ptr() != wanted) return 0;
    name = KUtils::CharString(delivered.c_str());
    return 1;
  }
  int confirmFound(const KUtils::CharString&, KUtils::PreTransferAssetCallback*) override { return 1; }

  std::string wanted;
  std::string delivered;
  int requests = 0;
};

TEST_F(PathResolverTest, TheSupplierIsAskedLastAndItsAnswersAreRemembered) {
  FakeSupplier supplier;
  supplier.wanted = "H:/host/remote.png";
  supplier.delivered = write("cache/remote.png");
  attach(&supplier);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(relative(resolve("H:/host/remote.png")), "cache/remote.png");
    EXPECT_FALSE(resolve("H:/host/missing.png").found);
  }
  EXPECT_EQ(supplier.requests, 2);
  // Attaching without a supplier drops it.
  attach();
  EXPECT_FALSE(resolve("H:/host/remote.png").found);
  EXPECT_EQ(supplier.requests, 2);
}

// A scene attached while a resolve waits for the supplier: the answer
// belongs to the scene the resolve began in and is not remembered for the
// new one.
TEST_F(PathResolverTest, AnAnswerForAnEarlierSceneIsNotRemembered) {
  struct AttachingSupplier final : KUtils::TransferAssetsCallback {
    void preResolve(KUtils::CharString&) override {}
    int resolveMissing(KUtils::CharString& name, int32_t, int32_t, KUtils::PreTransferAssetCallback*) override {
      resolver->attachScene(next.c_str(), nullptr);
      name = KUtils::CharString(delivered.c_str());
      return 1;
    }
    int confirmFound(const KUtils::CharString&, KUtils::PreTransferAssetCallback*) override { return 1; }
    AdvancedPathResolver* resolver = nullptr;
    std::string next;
    std::string delivered;
  };
  AttachingSupplier supplier;
  supplier.resolver = &resolver;
  supplier.next = write("other/next.klscene", "{}");
  supplier.delivered = write("cache/remote.png");
  attach(&supplier);
  EXPECT_EQ(relative(resolve("H:/host/remote.png")), "cache/remote.png");
  // The new scene has no supplier and no such file.
  EXPECT_FALSE(resolve("H:/host/remote.png").found);
}

TEST_F(PathResolverTest, TheBitmapManagersMissingFileRequestResolvesInPlace) {
  write("scene/maps/wall.png");
  attach();
  KUtils::TransferAssetsCallback& callback = resolver;
  KUtils::CharString name("C:\\project\\wall.png");
  EXPECT_EQ(callback.resolveMissing(name, 0, 0, nullptr), 1);
  EXPECT_EQ(std::string(name.ptr()), at("scene/maps/wall.png"));
  KUtils::CharString missing("C:\\project\\none.png");
  EXPECT_EQ(callback.resolveMissing(missing, 0, 0, nullptr), 0);
  EXPECT_EQ(std::string(missing.ptr()), "C:\\project\\none.png");
  EXPECT_EQ(callback.confirmFound(name, nullptr), 1);
}

// The resolver's own bitmap manager loads a bitmap a scene names by a path
// of another machine from where the resolver finds it, and takes the
// resolver's remembered failure for a file that is nowhere.
TEST_F(PathResolverTest, ItsBitmapManagerLoadsWhatTheResolverFinds) {
  const std::string wall = at("scene/maps/wall.png");
  fs::create_directories(fs::path(wall).parent_path());
  QImage image(6, 3, QImage::Format_RGB32);
  image.fill(QColor(200, 100, 50));
  ASSERT_TRUE(image.save(QString::fromStdString(wall)));
  attach();
  KUtils::BmpManager& manager = resolver.bitmapManager();
  KUtils::BmpRequest request;
  request.fileName = "D:\\project\\maps\\wall.png";
  KUtils::BmpHandle* handle = manager.getBitmapHandle(request);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(manager.loadBitmap(handle, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::string(handle->resolvedName.ptr()), wall);
  KUtils::BmpFloatBuf* buffer = manager.getBuffer(handle);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->getWidth(), 6);
  EXPECT_EQ(buffer->getHeight(), 3);
  manager.releaseHandle(handle);

  request.fileName = "D:\\project\\maps\\gone.png";
  KUtils::BmpHandle* gone = manager.getBitmapHandle(request);
  EXPECT_TRUE(manager.loadBitmap(gone, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(manager.getBuffer(gone), nullptr);
  // The manager's search was the resolver's: the failure is remembered.
  write("scene/gone.png");
  EXPECT_FALSE(resolve("D:\\project\\maps\\gone.png").found);
  manager.releaseHandle(gone);
}

TEST_F(PathResolverTest, ImageFileListsAreLoadedOncePerPathAndSettingsUntilTheNextAttach) {
  write("scene/frames/a.png");
  write("scene/frames/b.png");
  const std::string list = write("scene/frames/walk.ifl", "a.png\nb.png\n");
  attach();
  kldx::ImageSequenceParams params;
  const auto first = resolver.getImageFileList(list.c_str(), params);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(resolver.getImageFileList(list.c_str(), params), first);
  kldx::ImageSequenceParams faster = params;
  faster.iflPlaybackRate = 2.0f;
  EXPECT_NE(resolver.getImageFileList(list.c_str(), faster), first);
  EXPECT_EQ(resolver.getImageFileList(at("scene/none.ifl").c_str(), params), nullptr);
  // Sequences resolve the list like any asset before they load it.
  params.frame = 1;
  const kldx::SequenceFileInfo info = kldx::resolveSequenceFilePath(&resolver, "C:\\old\\walk.ifl", params);
  EXPECT_TRUE(info.isAnimated);
  EXPECT_EQ(std::string(info.path.ptr()), at("scene/frames/b.png"));
}

// A tile set named from another machine is found beside its first tile,
// wherever the resolver finds that; the counts run past missing tiles.
TEST_F(PathResolverTest, TilesAreFoundBesideTheFirstTileTheResolverFinds) {
  for (const char* tile : {"scene/maps/wall.1001.png", "scene/maps/wall.1004.png", "scene/maps/wall.1012.png"})
    write(tile);
  attach();
  const kldx::SequenceFileInfo info = kldx::resolveSequenceFilePath(&resolver, "C:\\old\\wall.<UDIM>.png", {});
  EXPECT_TRUE(info.isTiled);
  ASSERT_EQ(info.tiles.size(), 3u);
  EXPECT_EQ(info.tilesU, 4);
  EXPECT_EQ(info.tilesV, 2);
  EXPECT_EQ(std::string(info.path.ptr()), at("scene/maps/wall.1001.png"));
  // Without its first tile the set is not found.
  const kldx::SequenceFileInfo none = kldx::resolveSequenceFilePath(&resolver, "C:\\old\\roof.<UDIM>.png", {});
  EXPECT_FALSE(none.isTiled);
  EXPECT_TRUE(none.tiles.empty());
}

}  // namespace

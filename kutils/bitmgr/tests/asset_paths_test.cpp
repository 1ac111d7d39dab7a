/*
 * Checks how asset names turn into paths: joining, search order, the asset list, resolver calls,
 * frame numbers and tile names. The tests build small folders with dir and touch and compare the
 * found flag and the rewritten name. The environment and the AssetPathList singleton are shared by
 * the whole process, so the fixture resets both before and after each test. RecordingResolver logs
 * the calls it gets, which lets tests check their order as well.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kutils/bitmaps/bmp_float_buf.h"
#include "kutils/bitmgr/asset_paths.h"
#include "kutils/bitmgr/bmp_log.h"
#include "kutils/bitmgr/path_resolver.h"
#include "kutils/system/environment.h"

namespace {

using namespace KUtils;
namespace fs = std::filesystem;

// A folder of its own for each test, removed with the test, and the two
// variables the resolution reads cleared around it.
class AssetPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/pellorn-assets-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root_ = pattern;
    setEnv("KELO_ASSETS_PATH", nullptr);
    setEnv("KELO_SCENE_BASE_PATH", nullptr);
    AssetPathList::instance().resetForTests();
  }
  void TearDown() override {
    setEnv("KELO_ASSETS_PATH", nullptr);
    setEnv("KELO_SCENE_BASE_PATH", nullptr);
    AssetPathList::instance().resetForTests();
    fs::remove_all(root_);
  }
  std::string touch(const std::string& relative) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the file is on disk when the
    // path is returned.
    std::ofstream(p) << "x";
    return p.string();
  }
  std::string dir(const std::string& relative) {
    fs::create_directories(root_ / relative);
    return (root_ / relative).string();
  }
  fs::path root_;
};

TEST_F(AssetPaths, JoiningBaseAndName) {
  EXPECT_EQ("/b/n.png", joinBasePath("/b", "n.png"));
  EXPECT_EQ("/b/n.png", joinBasePath("/b/", "n.png"));
  EXPECT_EQ("C:\\b\\n.png", joinBasePath("C:\\b\\", "n.png"));
  // A leading backslash, unlike '/', does not make the name absolute; it is dropped in favour of
  // one separator.
  EXPECT_EQ("/b/sub/n.png", joinBasePath("/b", "\\sub/n.png"));
  EXPECT_EQ("/abs/n.png", joinBasePath("/b", "/abs/n.png"));  // a leading '/' is absolute
  EXPECT_EQ("n.png", joinBasePath("", "n.png"));
}

TEST_F(AssetPaths, ResolutionOrder) {
  const std::string base = dir("scene");
  const std::string sceneBase = dir("sceneBase");
  const std::string assets = dir("assets");
  touch("scene/only_base.png");
  touch("sceneBase/both.png");
  touch("scene/both.png");
  touch("assets/in_assets.png");
  touch("assets/sub/deep.png");
  setEnv("KELO_SCENE_BASE_PATH", sceneBase.c_str());
  setEnv("KELO_ASSETS_PATH", (assets + ";").c_str());
  setEnv("PELLORN_TEST_SCENE", base.c_str());
  struct Case {
    std::string name;
    int found;
    std::string result;
  };
  const Case cases[] = {
      {"only_base.png", 1, base + "/only_base.png"},
      {"both.png", 1, sceneBase + "/both.png"},  // the scene base folder first
      {"${PELLORN_TEST_SCENE}/only_base.png", 1, base + "/only_base.png"},
      {"textures/in_assets.png", 1, assets + "/in_assets.png"},  // by its file name
      {"sub/deep.png", 1, assets + "/sub/deep.png"},  // by the whole relative name
      {"nowhere.png", 0, "nowhere.png"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    // name is input and output: a hit replaces it by the path found, a miss leaves it as it was.
    // The test on ptr() below covers an empty name whose pointer is null.
    CharString name(c.name.c_str());
    EXPECT_EQ(c.found, resolveFilePath(name, nullptr, base.c_str(), nullptr)) << c.name;
    EXPECT_EQ(c.result, name.ptr() ? name.ptr() : "") << c.name;
  }
  // TearDown clears just the two KELO variables; EXPECT checks do not end the test, so this line
  // runs after a failed case too.
  setEnv("PELLORN_TEST_SCENE", nullptr);
}

TEST_F(AssetPaths, AssetListEntries) {
  setEnv("KELO_ASSETS_PATH", "a;;b;");
  CharString name("missing.png");
  // The lookup itself loads the list. Between separators an empty entry is kept, while the last
  // separator adds none.
  EXPECT_EQ(0, resolveFilePath(name, nullptr, nullptr, nullptr));
  EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), AssetPathList::instance().entries());
  // Without the variable the list is read once and stays empty.
  AssetPathList::instance().resetForTests();
  setEnv("KELO_ASSETS_PATH", nullptr);
  AssetPathList::instance().load(nullptr);
  setEnv("KELO_ASSETS_PATH", "late");
  AssetPathList::instance().load(nullptr);
  EXPECT_TRUE(AssetPathList::instance().entries().empty());
  // An empty variable leaves the list empty: read again next time.
  AssetPathList::instance().resetForTests();
  ::setenv("KELO_ASSETS_PATH", "", 1);
  AssetPathList::instance().load(nullptr);
  EXPECT_TRUE(AssetPathList::instance().entries().empty());
}

// Records the resolver calls and finds what it is told to.
struct RecordingResolver final : BmpPathResolver {
  void preResolve(CharString& name) override {
    calls.push_back(std::string("pre ") + name.ptr());
    if (std::string(name.ptr()) == "alias.png") name.assign(target.c_str());
  }
  // Answering 0 sends the frame search on to its next candidate.
  int resolveMissing(CharString& name, int32_t, int32_t, PreTransferAssetCallback*) override {
    calls.push_back(std::string("missing ") + name.ptr());
    return 0;
  }
  int confirmFound(const CharString& name, PreTransferAssetCallback*) override {
    calls.push_back(std::string("found ") + name.ptr());
    return 1;
  }
  std::string target;
  std::vector<std::string> calls;
};

TEST_F(AssetPaths, ALeadingEmptyEntryKeepsTheOthers) {
  const std::string assets = dir("assets");
  touch("assets/found.png");
  setEnv("KELO_ASSETS_PATH", (";" + assets).c_str());
  CharString name("found.png");
  EXPECT_EQ(1, resolveFilePath(name, nullptr, nullptr, nullptr));
  EXPECT_EQ(assets + "/found.png", name.ptr());
}

TEST_F(AssetPaths, ResolverRewritesBeforeTheLookup) {
  RecordingResolver resolver;
  resolver.target = touch("real.png");
  CharString name("alias.png");
  EXPECT_EQ(1, resolveFilePath(name, nullptr, nullptr, &resolver));
  EXPECT_EQ(resolver.target, name.ptr());
  // The exact list shows that neither resolveMissing nor confirmFound was called for a file found
  // right away.
  EXPECT_EQ(std::vector<std::string>{"pre alias.png"}, resolver.calls);
}

TEST_F(AssetPaths, FrameNumberPadding) {
  const std::string base = dir("seq");
  touch("seq/tex.003.exr");
  touch("seq/img.0012.png");
  const PathLookup lookup{base.c_str(), nullptr};
  struct Case {
    const char* name;
    int32_t frame;
    int found;
    const char* result;
  };
  // The number of digits follows the files on disk: frame 12 matches four digits and frame 3
  // matches three. When no file fits, the name loses its tag but keeps both dots.
  const Case cases[] = {
      {"img.<frameNum>.png", 12, 1, "img.0012.png"},
      {"tex.exr.<frameNum>", 3, 1, "tex.003.exr"},  // the tag moved, then padded
      {"tex.<FRAMENUM>.exr", 3, 1, "tex.003.exr"},
      {"tex.<frameNum>.exr", 4, 0, "tex..exr"},  // no file: the tag goes
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(c.found, resolveFrameNumber(name, c.frame, lookup)) << c.name;
    EXPECT_EQ(c.result, name) << c.name;
  }
  // With a resolver the search asks it about every candidate.
  RecordingResolver resolver;
  std::string name = "img.<frameNum>.png";
  EXPECT_EQ(1, searchFrameNumber(name, 12, PathLookup{base.c_str(), &resolver}));
  // The padding grows by one digit per try; misses are reported by bare name, the hit with its
  // folder.
  EXPECT_EQ((std::vector<std::string>{"missing img.12.png", "missing img.012.png", "found " + base + "/img.0012.png"}),
            resolver.calls);
}

TEST_F(AssetPaths, TileFileNameOfOneCell) {
  const std::string base = dir("tiles");
  touch("tiles/wood_red.1012.007.exr");
  AttributeTagTable tags;
  const char* name = "wood_<colour>.<UDIM>.<frameNum>.exr";
  const int32_t flags = expandFileNameTags(name, &tags, nullptr);
  struct Context final : DefaultEvalContext {
    Context() : DefaultEvalContext(0, 0) {}
    const char* getAttributeText(const uint32_t*, const void*) const override { return "red"; }
  } context;
  const PathLookup lookup{base.c_str(), nullptr};
  // UDIM numbers are 1001 + u + 10 * v, so cell (1, 1) gives 1012. The frame is padded to 007 by
  // the file on disk.
  EXPECT_EQ("wood_red.1012.007.exr", expandTileFileName(name, tags, flags, 1, 1, &context, &lookup, 7));
  // Without a lookup the frame tag has no file to take its padding from and stays.
  EXPECT_EQ("wood_red.1012.<frameNum>.exr", expandTileFileName(name, tags, flags, 1, 1, &context, nullptr, 7));
  // The tag names its own padding of four digits, so neither a lookup nor a file is needed.
  EXPECT_EQ("seq.0042.png", expandTileFileName("seq.<frame04>.png", tags, 0, 0, 0, nullptr, nullptr, 42));
}

}  // namespace

/*
 * Checks the parts of a config that belong to the document as a whole: the path derived from a
 * scene file, the version, the root scene, error codes and the written file. Most tests parse a
 * short text, or save one, and compare what the loader or saver gives. Tests that touch the disk
 * use the temporary folder of ConfigFilesTest. A recurring rule is that a load which finds nothing
 * usable leaves the caller's values alone, so those values are preset to something recognisable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/scene_config_paths.h"
#include "kldx/config/tests/config_fixture.h"

namespace kldx::config_test {
namespace {

struct PathCase {
  const char* scene;
  const char* extension;
  const char* expected;
};

// The extension starts at the last dot of the file name: "car.v2.usda" keeps "car.v2". A name's
// leading dot does not count as one, so ".hidden" gets the new extension appended.
TEST(SceneConfigPaths, OnlyTheFileNamesExtensionIsReplaced) {
  const PathCase cases[] = {
      {"/scenes/car.klscene", "pellorn", "/scenes/car.pellorn"},
      {"/scenes/car.v2.usda", "pellorn", "/scenes/car.v2.pellorn"},
      {"/scenes/car.klscene", "kldx", "/scenes/car.kldx"},
      {"relative/car.USD", "pellorn", "relative/car.pellorn"},
      // No extension: appended, and a dot in a folder name stays.
      {"/scenes.v2/car", "pellorn", "/scenes.v2/car.pellorn"},
      {"car", "kldx", "car.kldx"},
      {"/scenes/.hidden", "pellorn", "/scenes/.hidden.pellorn"},
  };
  for (const PathCase& c : cases) {
    EXPECT_STREQ(configPathForScene(c.scene, c.extension).ptr(), c.expected) << c.scene;
  }
  // Without a scene there is no path at all, rather than a bare ".pellorn".
  EXPECT_EQ(configPathForScene("").ptr(), nullptr);
  EXPECT_EQ(configPathForScene(nullptr).ptr(), nullptr);
}

// The extension has to match whole and follow a dot in the file name: "a/abc" has no dot,
// "a.abc/b" has it in the folder, and "b.abcd" is longer.
TEST(SceneConfigPaths, MeshCachesAreKnownByExtensionInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"a/b.klmesh", true}, {"a/b.ABC", true},  {"b.Abc", true},        {"a/b.klscene", false},
      {"a/abc", false},     {"a.abc/b", false}, {"b.abcd", false},      {"", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(isMeshCacheFile(path), expected) << path;
  EXPECT_FALSE(isMeshCacheFile(nullptr));
}

TEST(SceneConfigDocument, AnEmptySaveHoldsOnlyTheVersion) {
  auto saver = createConfigSaver();
  EXPECT_STREQ(saver->saveToString().ptr(), "{\"version\":12}");
  // Finishing twice does not add a second version.
  EXPECT_STREQ(saver->saveToString().ptr(), "{\"version\":12}");
}

TEST(SceneConfigDocument, VersionDecidesNewerFiles) {
  // Newer means strictly above the 12 that the saver writes. A fraction or a string is not taken
  // as a version and reads as 0, just like a missing one, so such files never count as newer.
  const std::tuple<const char*, int, bool> cases[] = {
      {"{\"version\": 13}", 13, true},
      {"{\"version\": 12}", 12, false},
      {"{\"version\": 2}", 2, false},
      {"{}", 0, false},
      {"{\"version\": 13.5}", 0, false},
      {"{\"version\": \"13\"}", 0, false},
  };
  for (const auto& [text, version, newer] : cases) {
    const auto loader = parsed(text);
    EXPECT_EQ(loader->version(), version) << text;
    EXPECT_EQ(loader->isNewerVersion(), newer) << text;
  }
}

TEST(SceneConfigDocument, AVersionOfAnotherKindIsSkippedWithOneWarning) {
  CapturedLog log;
  const auto loader = parsed("{\"version\": [12]}");
  EXPECT_EQ(loader->version(), 0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("version"), std::string::npos);
}

TEST(SceneConfigDocument, ADocumentThatIsNoObjectAppliesNothing) {
  CapturedLog log;
  // An array is valid JSON, so the parse itself succeeds; the single warning is about the kind of
  // the top-level value.
  const auto loader = parsed("[1, 2]");
  KUtils::CharString root("kept.klscene");
  bool loop = false;
  loader->loadRoot(root, loop);
  EXPECT_STREQ(root.ptr(), "kept.klscene");
  EXPECT_EQ(log.lines().size(), 1u);
}

struct RootCase {
  const char* text;
  const char* expectedPath;
  bool expectedLoop;
};

TEST(SceneConfigDocument, RootSceneAndItsLoopDefault) {
  // Without a usable loop flag, the default follows the path in effect after the load. With "{}"
  // that is still "previous.abc", a mesh cache, so it loops; with 7 the path is cleared, so it
  // does not; the flag 1 is no boolean and falls back on ".abc".
  const RootCase cases[] = {
      {"{\"root_filename\": \"scenes/a.klscene\", \"root_loop_animation\": true}", "scenes/a.klscene", true},
      {"{\"root_filename\": \"cache/a.ABC\"}", "cache/a.ABC", true},
      {"{\"root_filename\": \"cache/a.klmesh\"}", "cache/a.klmesh", true},
      {"{\"root_filename\": \"scenes/a.klscene\"}", "scenes/a.klscene", false},
      {"{\"root_filename\": \"cache/a.abc\", \"root_loop_animation\": false}", "cache/a.abc", false},
      // Absent: the path stays; not a string: cleared.
      {"{}", "previous.abc", true},
      {"{\"root_filename\": 7}", nullptr, false},
      {"{\"root_filename\": \"s/a.abc\", \"root_loop_animation\": 1}", "s/a.abc", true},
  };
  for (const RootCase& c : cases) {
    const auto loader = parsed(c.text);
    KUtils::CharString root("previous.abc");
    // Starts at false, so a true result can only come from loadRoot.
    bool loop = false;
    loader->loadRoot(root, loop);
    EXPECT_STREQ(root.ptr(), c.expectedPath) << c.text;
    EXPECT_EQ(loop, c.expectedLoop) << c.text;
  }
}

TEST(SceneConfigDocument, RootRoundTripsAndIsLeftOutWhenEmpty) {
  for (const bool loop : {false, true}) {
    auto saver = createConfigSaver();
    // The path has quotes, which JSON must escape, and two-byte UTF-8 characters, which must come
    // back unchanged.
    saver->saveRoot(KUtils::CharString("D:/Proj \"x\"/\xc3\xa9t\xc3\xa9.klscene"), loop);
    const KUtils::CharString text = saver->saveToString();
    const auto loader = parsed(text.ptr());
    KUtils::CharString root;
    // Preset to the opposite of the saved flag, so the check fails if the load leaves it
    // untouched.
    bool loaded = !loop;
    loader->loadRoot(root, loaded);
    EXPECT_STREQ(root.ptr(), "D:/Proj \"x\"/\xc3\xa9t\xc3\xa9.klscene");
    EXPECT_EQ(loaded, loop);
  }
  auto saver = createConfigSaver();
  // With an empty root the loop flag is left out as well, although it is true here.
  saver->saveRoot(KUtils::CharString(), true);
  EXPECT_STREQ(saver->saveToString().ptr(), "{\"version\":12}");
}

TEST_F(ConfigFilesTest, FailuresCarryTheirCodeAndApplyNothing) {
  const std::string broken = path("broken.pellorn");
  // The value of "version" is missing. The parser stops at the closing brace, which has 43 bytes
  // before it, and that is the offset expected in the message.
  writeAll(broken, "{\"root_filename\": \"a.klscene\",\n \"version\": }");
  struct ErrorCase {
    // Takes the loader as an argument so that file loads and string parses fit one table. The
    // lambdas hold the paths by reference, so both strings must outlive the loop.
    std::function<KUtils::ErrorCode(ConfigLoad&)> load;
    int code;
    const char* text;
  };
  const std::string missing = path("missing.pellorn");
  const ErrorCase cases[] = {
      {[&](ConfigLoad& l) { return l.loadFile(missing.c_str()); }, -1, "for reading"},
      {[&](ConfigLoad& l) { return l.loadFile(broken.c_str()); }, -2, "(at 43 bytes)"},
      {[](ConfigLoad& l) { return l.parse(""); }, -3, "empty or null string provided"},
      {[](ConfigLoad& l) { return l.parse(nullptr); }, -3, "empty or null string provided"},
      {[](ConfigLoad& l) { return l.parse("{\"root_filename\": \"a.klscene\", "); }, -4,
       "Failed to parse JSON string (at 31 bytes)"},
  };
  for (const ErrorCase& c : cases) {
    CapturedLog log;
    auto loader = createConfigLoader();
    // A good document first: the failure must drop it.
    ASSERT_FALSE(loader->parse("{\"root_filename\": \"earlier.klscene\", \"version\": 13}"));
    const KUtils::ErrorCode error = c.load(*loader);
    // An ErrorCode is true when it holds an error, which is why successful calls in these tests
    // are checked with ASSERT_FALSE.
    ASSERT_TRUE(error) << c.code;
    EXPECT_EQ(error.getErrorCode(0), c.code);
    const std::string text = error.toString().ptr();
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(log.countContaining(c.text), 1u) << "logged once";
    // The earlier document had version 13, so 0 shows that nothing of it is left after the
    // failure.
    EXPECT_EQ(loader->version(), 0);
    KUtils::CharString root("kept.klscene");
    bool loop = false;
    loader->loadRoot(root, loop);
    EXPECT_STREQ(root.ptr(), "kept.klscene");
  }
}

TEST_F(ConfigFilesTest, SaveToFileWritesIndentedAndLoadsBack) {
  const std::string file = path("scene.pellorn");
  auto saver = createConfigSaver();
  saver->saveRoot(KUtils::CharString("a.klscene"), false);
  ASSERT_FALSE(saver->saveToFile(file.c_str()));
  // Files are indented by four spaces and end without a newline, while saveToString gives the same
  // members in compact form.
  EXPECT_EQ(readAll(file),
            "{\n"
            "    \"root_filename\": \"a.klscene\",\n"
            "    \"root_loop_animation\": false,\n"
            "    \"version\": 12\n"
            "}");
  auto loader = createConfigLoader();
  ASSERT_FALSE(loader->loadFile(file.c_str()));
  EXPECT_EQ(loader->version(), 12);

  auto refused = createConfigSaver();
  // The save does not create missing folders; it fails with -1.
  const KUtils::ErrorCode error = refused->saveToFile(path("no/such/folder/x.pellorn").c_str());
  ASSERT_TRUE(error);
  EXPECT_EQ(error.getErrorCode(0), -1);
}

TEST(SceneConfigDocument, LegacyStateNamesAreSwappedUpToVersionEight) {
  // The two names trade places in files up to version 8, with 0 included, and only in this exact
  // spelling: "Default" stays. Since it is a swap, mapping the same name twice would undo it, so a
  // name must be mapped once.
  const std::tuple<int, const char*, const char*> cases[] = {
      {8, "DEFAULT", "ORIGINAL SCENE"}, {8, "ORIGINAL SCENE", "DEFAULT"}, {8, "Default", "Default"},
      {0, "DEFAULT", "ORIGINAL SCENE"}, {9, "DEFAULT", "DEFAULT"},        {9, "ORIGINAL SCENE", "ORIGINAL SCENE"},
      {8, "Night", "Night"},
  };
  for (const auto& [version, name, expected] : cases) {
    const auto loader = parsed("{\"version\": " + std::to_string(version) + "}");
    KUtils::CharString state(name);
    loader->mapLegacyStateName(state);
    EXPECT_STREQ(state.ptr(), expected) << version << " " << name;
  }
}

}  // namespace
}  // namespace kldx::config_test

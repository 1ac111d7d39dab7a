// Reading ".klfiles" asset file maps from files in a temporary folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset_folder_fixture.h"
#include "assets/klfiles_file.h"
#include "recording_progress.h"

namespace {

using KUtils::AssetFileMap;

// Each test writes JSON text into a scratch folder, has KUtils::readKLFilesFile fill an asset file
// map from it, and checks what comes back. Results are seen through three channels: the map's
// entries, the messages a recording progress callback collects, and the chain of error records.
// The fixture's map and path carry state from a read to the checks after it, so the expected
// messages can quote the very path that was read.
class KLFilesFile : public assets_test::AssetFolderTest {
 protected:
  // Leaves `path` set to the file just written and hands back the reader's error unchecked, so a
  // caller can expect success or failure.
  KUtils::ErrorCode read(const std::string& json, KUtils::ProgressCallback* progress = nullptr) {
    path = write("scene.klfiles", json);
    return KUtils::readKLFilesFile(KUtils::CharString(path.c_str()), map, progress);
  }
  std::string mapped(const char* original) const {
    const auto found = map.find(original);
    return found == map.end() ? "<none>" : found.value().ptr();
  }
  // The records of a chain from the head, "code: message" each.
  static std::vector<std::string> records(const KUtils::ErrorCode& error) {
    std::vector<std::string> out;
    // Follows the inner links, so the outermost record comes first and its cause after it.
    for (const KUtils::ErrorRecord* r = error.head(); r; r = r->inner) {
      out.push_back(std::to_string(r->code) + ": " + r->message);
    }
    return out;
  }

  AssetFileMap map{10, 0.8f, 0.25f};
  std::string path;
};

TEST_F(KLFilesFile, MapsOriginalPathsToActualOnesAndReportsTheCounts) {
  RecordingProgress progress;
  // Six entries: wood and the first stone are mapped, gone and empty count as unresolved, and the
  // two later stones count as duplicates. The unknown members "extra" and "note" do not disturb
  // the load.
  const KUtils::ErrorCode error = read(R"({"version": 1, "extra": true, "assets": [
      {"originalPath": "C:\\maps\\wood.png", "actualPath": "textures/wood.png", "note": 3},
      {"originalPath": "/old/stone.png", "actualPath": "/new/stone.png"},
      {"originalPath": "gone.png"},
      {"originalPath": "empty.png", "actualPath": ""},
      {"originalPath": "/old/stone.png", "actualPath": "/new/stone.png"},
      {"originalPath": "/old/stone.png", "actualPath": "/other/stone.png"}]})",
                                       &progress);
  ASSERT_FALSE(error) << error.toString().ptr();
  EXPECT_EQ(map.count(), 2u);
  EXPECT_EQ(mapped("C:\\maps\\wood.png"), "textures/wood.png");
  // The first entry of a path wins.
  EXPECT_EQ(mapped("/old/stone.png"), "/new/stone.png");
  EXPECT_EQ(mapped("gone.png"), "<none>");
  EXPECT_EQ(mapped("empty.png"), "<none>");
  // A duplicate is reported only when its actual path differs.
  EXPECT_EQ(progress.textsAt(KUtils::kMessageWarning),
            (std::vector<std::string>{"Unresolved .klfiles asset path: \"gone.png\"",
                                      "Unresolved .klfiles asset path: \"empty.png\"",
                                      "Duplicate .klfiles asset path with different actual path: \"/old/stone.png\""}));
  // The duplicate count is 2 although one warning was given: the identical repeat is counted
  // silently.
  EXPECT_EQ(progress.textsAt(KUtils::kMessageInfo),
            std::vector<std::string>{"File \"" + path +
                                     "\" successfully loaded - 2 asset path remappings found, 2 unresolved paths, "
                                     "2 duplicated paths"});
}

TEST_F(KLFilesFile, AnUnresolvedEntryLeavesThePathForALaterOne) {
  // Were the first entry stored with an empty path, the rule that the first entry wins would shut
  // out b.png.
  ASSERT_FALSE(read(R"({"version": 1, "assets": [{"originalPath": "a.png"},
                                                  {"originalPath": "a.png", "actualPath": "b.png"}]})"));
  EXPECT_EQ(mapped("a.png"), "b.png");
}

TEST_F(KLFilesFile, WarnsOfFortyNineUnresolvedPathsThenOnceMoreAndFallsSilent) {
  std::string json = R"({"version": 1, "assets": [)";
  // The comma goes before each entry but the first, as a trailing one would be a parse error.
  for (int i = 0; i < 60; ++i) json += std::string(i ? "," : "") + R"({"originalPath": "m)" + std::to_string(i) + R"("})";
  json += "]}";
  RecordingProgress progress;
  ASSERT_FALSE(read(json, &progress));
  const std::vector<std::string> warnings = progress.textsAt(KUtils::kMessageWarning);
  // m0 to m48 give 49 warnings, the notice takes the place of m49's, and m50 to m59 add nothing.
  ASSERT_EQ(warnings.size(), 50u);
  EXPECT_EQ(warnings[48], "Unresolved .klfiles asset path: \"m48\"");
  EXPECT_EQ(warnings[49], "Too many unresolved .klfiles asset paths, skipping further warnings");
}

TEST_F(KLFilesFile, MalformedFilesFailWithTheFirstProblemInsideTheReadersRecord) {
  struct Case {
    const char* json;
    const char* problem;
    // Entries read before the faulty one stay in the map: "a" is kept when "c" fails, and "d" is
    // never reached.
    size_t entriesKept;
  };
  // A version that is a string is reported as 0, and a root that is an array fails like an object
  // without a version.
  const Case cases[] = {
      {R"({"version": 2, "assets": []})", "Unknown file version (2)", 0},
      {R"({"version": "1", "assets": []})", "Unknown file version (0)", 0},
      {R"({"assets": []})", "\"version\" member missing", 0},
      {R"([1, 2])", "\"version\" member missing", 0},
      {R"({"version": 1})", "\"assets\" member missing", 0},
      {R"({"version": 1, "assets": {}})", "\"assets\" member not an array", 0},
      {R"({"version": 1, "assets": [{"originalPath": "a", "actualPath": "b"}, "c", {"originalPath": "d",
          "actualPath": "e"}]})",
       "Invalid assets array element - not an object", 1},
      {R"({"version": 1, "assets": [{"actualPath": "b"}]})",
       "Invalid assets array element - missing original path member", 0},
      {R"({"version": 1, "assets": [{"originalPath": 5}]})",
       "Invalid assets array element - original path member not a string", 0},
      {R"({"version": 1, "assets": [{"originalPath": ""}]})", "Invalid assets array element - original path is empty",
       0},
      {R"({"version": 1, "assets": [{"originalPath": "a", "actualPath": null}]})",
       "Invalid assets array element - actual path member not a string", 0},
      // RapidJSON's codes: 1 an empty document, 4 a member without a name.
      {"", "Error parsing JSON (1)", 0},
      {R"({"version": 1, "assets": [],})", "Error parsing JSON (4)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // An entry kept from an earlier case would otherwise add to this one's count.
    map = AssetFileMap(10, 0.8f, 0.25f);
    const KUtils::ErrorCode error = read(c.json);
    ASSERT_TRUE(error);
    EXPECT_STREQ(error.head()->where, "KUtils::readKLFilesFile");
    // Comparing the whole chain also proves that no third record follows the problem.
    EXPECT_EQ(records(error), (std::vector<std::string>{"-1: Error loading .klfiles file \"" + path + "\"",
                                                        std::string("-1: ") + c.problem}));
    EXPECT_EQ(map.count(), c.entriesKept);
  }
}

TEST_F(KLFilesFile, AMissingFileAndAnEmptyPathFail) {
  const KUtils::ErrorCode missing =
      KUtils::readKLFilesFile(KUtils::CharString(at("none.klfiles").c_str()), map, nullptr);
  ASSERT_TRUE(missing);
  EXPECT_EQ(records(missing).front(), "-1: Error loading .klfiles file \"" + at("none.klfiles") + "\"");
  // The cause must be present, but its wording is left open.
  EXPECT_NE(missing.head()->inner, nullptr);

  // An empty path is refused with a single record, without the outer one that names a file.
  const KUtils::ErrorCode empty = KUtils::readKLFilesFile(KUtils::CharString(""), map, nullptr);
  EXPECT_EQ(records(empty), std::vector<std::string>{"-1: Empty .klfiles input file path"});
}

TEST_F(KLFilesFile, DeepNestingIsAParseErrorNotACrash) {
  const std::string deep = R"({"version": 1, "assets": [], "x": )" + std::string(200000, '[') + "]}";
  const KUtils::ErrorCode error = read(deep);
  ASSERT_TRUE(error);
  // Only the start of the message is compared, so the parser's code may be any number.
  EXPECT_EQ(std::string(error.head()->inner->message).rfind("Error parsing JSON (", 0), 0u);
}

}  // namespace

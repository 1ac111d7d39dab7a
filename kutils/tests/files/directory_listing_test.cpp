/*
 * Runs FileList::list on a real scratch directory that the fixture fills before each test. The
 * results carry the folder part just as the pattern spelled it, so the expected names are built
 * from the same base text. Names are read through the list's cursor and sorted before comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kutils/files/file_list.h"
#include "scratch_dir.h"

namespace {

using Names = std::vector<std::string>;

// A directory is read in no fixed order, hence the sort. The reset makes the walk start at the
// first name wherever the cursor stood.
Names sortedNames(KUtils::FileList& list) {
  Names names;
  list.reset();
  for (const char* name = list.next(); name != nullptr; name = list.next()) names.emplace_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

class DirectoryListing : public testing::Test {
 protected:
  void SetUp() override {
    // The name "..x" appears in none of the expected results: "*" passes over it, yet lists
    // ".git".
    for (const char* file : {"a.txt", "b.PNG", "c.png", "..x", "noext", "[x].png"}) std::ofstream(dir_ / file) << "x";
    std::filesystem::create_directories(dir_ / ".git");
    std::filesystem::create_directories(dir_ / "sub.png");
  }

  ScratchDir dir_;
};

TEST_F(DirectoryListing, MatchesBehindTheFolderPart) {
  const std::string base = dir_.path();
  // Directories are listed like files, letter case is ignored ("*.png" finds "b.PNG"), and "*.*"
  // also takes "noext", which has no dot.
  const struct {
    std::string pattern;
    Names expected;
  } cases[] = {
      {base + "/*", {base + "/.git", base + "/[x].png", base + "/a.txt", base + "/b.PNG", base + "/c.png",
                     base + "/noext", base + "/sub.png"}},
      {base + "/*.*", {base + "/.git", base + "/[x].png", base + "/a.txt", base + "/b.PNG", base + "/c.png",
                       base + "/noext", base + "/sub.png"}},
      {base + "\\*.png", {base + "\\[x].png", base + "\\b.PNG", base + "\\c.png", base + "\\sub.png"}},
      {base + "/?.txt", {base + "/a.txt"}},
      {base + "/[x].png", {base + "/[x].png"}},  // brackets are plain characters
      {base + "/a.txt", {base + "/a.txt"}},
  };
  for (const auto& c : cases) {
    KUtils::FileList list;
    ASSERT_TRUE(list.list(c.pattern.c_str())) << c.pattern;
    EXPECT_EQ(sortedNames(list), c.expected) << c.pattern;
  }
}

TEST_F(DirectoryListing, FailureLeavesTheListAlone) {
  KUtils::FileList list;
  ASSERT_TRUE(list.list((dir_ / "a.*").c_str()));
  ASSERT_EQ(list.count(), 1);
  // A pattern that matches nothing, a missing folder, a path ending in its separator and an empty
  // text all fail, and the one name listed earlier stays.
  for (const std::string& pattern : {dir_ / "*.none", dir_ / "missing/*", dir_.path() + "/", std::string()}) {
    EXPECT_FALSE(list.list(pattern.c_str())) << pattern;
    EXPECT_EQ(list.count(), 1) << pattern;
    EXPECT_STREQ(list.item(0), (dir_ / "a.txt").c_str());
  }
  EXPECT_FALSE(list.list(nullptr));
}

TEST_F(DirectoryListing, OnlyDotEntriesGiveAnEmptyList) {
  std::filesystem::create_directories(dir_ / "empty");
  KUtils::FileList list;
  // In an empty directory "*" still succeeds with zero names, whereas "*.none" in the test above
  // fails.
  EXPECT_TRUE(list.list((dir_ / "empty/*").c_str()));
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.next(), nullptr);
}

TEST_F(DirectoryListing, ConstructedFromAPattern) {
  KUtils::FileList list((dir_ / "*.txt").c_str());
  ASSERT_EQ(list.count(), 1);
  EXPECT_STREQ(list.item(0), (dir_ / "a.txt").c_str());
}

}  // namespace

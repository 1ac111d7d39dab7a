/*
 * Feeds annotation strings to the default guides object and checks which entries the parser keeps,
 * how guides are looked up by index or kind, and how file-asset guides are read. Guides come from
 * the library's factory and go back through its matching delete function. The two table tests
 * parse row after row on one object, so they also check that a parse replaces the guides of the
 * one before.
 */
#include <gtest/gtest.h>
#include <kelo/ui_guides.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace KUtils;

struct GuidesDeleter {
  void operator()(KeloUIGuides* guides) const { deleteDefaultKeloUIGuides(guides); }
};
using Guides = std::unique_ptr<KeloUIGuides, GuidesDeleter>;

std::vector<std::string> entries(const KeloUIGuides& guides) {
  std::vector<std::string> out;
  for (int i = 0; i < guides.getNumGuides(); ++i) {
    out.push_back(std::string(guides.getGuideKey(i)) + "=" + guides.getGuideValue(i));
  }
  return out;
}

TEST(KeloUIGuides, ParsesWellFormedEntriesAndSkipsTheRest) {
  struct Row {
    const char* text;
    std::vector<std::string> expected;
  };
  // Only key=(value) entries count, and a value runs to the parenthesis that balances its first,
  // so the enable row keeps its inner pair. An entry without parentheses is dropped and reading
  // goes on: minValue=0, maxValue=(5) gives one guide.
  const Row rows[] = {
      {"displayName=(Radius), minValue=(0),softMaxValue = (100)",
       {"displayName=Radius", "minValue=0", "softMaxValue=100"}},
      {"defaultValue=(0.5,0.5,0.5,1.0), enum=(0:Max; 1:Maya)", {"defaultValue=0.5,0.5,0.5,1.0", "enum=0:Max; 1:Maya"}},
      {"enable=((::mode>=2, ::mode<=9);::mode=12)", {"enable=(::mode>=2, ::mode<=9);::mode=12"}},
      {"startRollout=()", {"startRollout="}},
      // Texts that depart from the form keep their well-formed entries.
      {"gpuSupport, displayName=(A)", {"displayName=A"}},
      {"(displayName=(Wrapped))", {"displayName=Wrapped"}},
      {"tier=(basic) hide=(1)", {"tier=basic", "hide=1"}},
      {"units=(meters).", {"units=meters"}},
      {"quantityType=(distance);", {"quantityType=distance"}},
      {"minValue=0, maxValue=(5)", {"maxValue=5"}},
      {"displayName=(Open", {}},
      {"", {}},
  };
  Guides guides(newDefaultKeloUIGuides(nullptr));
  ASSERT_NE(guides, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(guides->parse(row.text), static_cast<int>(row.expected.size()));
    EXPECT_EQ(entries(*guides), row.expected);
  }
  EXPECT_EQ(guides->parse(nullptr), 0);
  EXPECT_EQ(newDefaultKeloUIGuides(reinterpret_cast<void*>(1)), nullptr);
}

TEST(KeloUIGuides, KindsAndLookups) {
  Guides guides(newDefaultKeloUIGuides(nullptr));
  guides->parse("displayName=(Size), fileAsset=(exr;klst), custom=(x), gpuSupport=(full)");
  ASSERT_EQ(guides->getNumGuides(), 4);
  EXPECT_EQ(guides->getGuideKind(0), kGuideDisplayName);
  EXPECT_EQ(guides->getGuideKind(1), kGuideFileAsset);
  // Pins the number itself, so renumbering the enumerators fails here even though the names still
  // match.
  EXPECT_EQ(guides->getGuideKind(1), 7);
  EXPECT_EQ(guides->getGuideKind(2), kGuideUnknown);
  EXPECT_EQ(guides->getGuideKind(3), kGuideGpuSupport);
  // Index 4 is one past the last guide and reads like the unrecognised key at 2, so the kind alone
  // does not tell them apart.
  EXPECT_EQ(guides->getGuideKind(4), kGuideUnknown);
  EXPECT_EQ(guides->getGuideKey(-1), nullptr);
  EXPECT_STREQ(guides->findGuide(kGuideGpuSupport), "full");
  EXPECT_EQ(guides->findGuide(kGuideTier), nullptr);
}

TEST(KeloUIGuides, FileAssets) {
  struct Row {
    const char* text;
    std::vector<std::string> extensions;
    int op;
  };
  // Blank pieces between semicolons are dropped, so vdb; ; abc gives two extensions. The operation
  // may come before the files, and a missing or unrecognised one means load.
  const Row rows[] = {
      {"fileAsset=(klscene), fileAssetNames=(Kelo Scene), fileAssetOp=(load)", {"klscene"}, kFileAssetLoad},
      {"fileAsset=(exr;klst), fileAssetOp=(save)", {"exr", "klst"}, kFileAssetSave},
      {"fileAssetOp=(bothLoadAndSave), fileAsset=(vdb; ; abc)", {"vdb", "abc"}, kFileAssetBothLoadAndSave},
      {"fileAsset=(png)", {"png"}, kFileAssetLoad},
      {"fileAsset=(png), fileAssetOp=(append)", {"png"}, kFileAssetLoad},
      {"displayName=(No file)", {}, kFileAssetLoad},
  };
  Guides guides(newDefaultKeloUIGuides(nullptr));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    guides->parse(row.text);
    // Stops the test on a mismatch, since the loop below indexes the row's extensions by the
    // guides' own count.
    ASSERT_EQ(guides->getFileAssetCount(), static_cast<int>(row.extensions.size()));
    for (int i = 0; i < guides->getFileAssetCount(); ++i) EXPECT_EQ(guides->getFileAssetExtension(i), row.extensions[i]);
    EXPECT_EQ(guides->getFileAssetExtension(guides->getFileAssetCount()), nullptr);
    EXPECT_EQ(guides->getFileAssetOp(), row.op);
  }
}

}  // namespace

// The camera groups a configuration restores, kept for the next save: which
// slots each group takes (by index, or by the legacy runs of ungrouped
// slots), the slots' order as the camera list shows them, the counts a save
// writes, and stale group indices dropped.
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "anim/camera_config.h"
#include "app/navigation/kept_camera_groups.h"
#include "app_fixture.h"

namespace {

kldx::CameraGroupEntry groupEntry(const char* name, int32_t index, int32_t count, int32_t first = 0) {
  kldx::CameraGroupEntry entry;
  entry.name = KUtils::CharString(name);
  entry.visible = index % 2 == 0;
  entry.sceneStateIndex = index + 10;
  entry.groupIndex = index;
  entry.firstIndex = first;
  entry.count = count;
  return entry;
}

// Slots named by letter, carrying the given group indices (a slot's
// thumbnail needs the fixture's application).
class KeptCameraGroupsTest : public AppTest {
 protected:
  void makeSlots(const std::vector<int>& groupIndices) {
    for (const int index : groupIndices) {
      auto& slot = owned.emplace_back(std::make_unique<CameraConfig>());
      slot->setObjectName(QString(QChar('a' + static_cast<char>(owned.size() - 1))));
      slot->cameraGroupIndex = index;
      slots.push_back(slot.get());
    }
  }
  // The slots' names in order, each with its group index.
  std::string order() const {
    std::string text;
    for (const CameraConfig* slot : slots)
      text += slot->objectName().toStdString() + std::to_string(slot->cameraGroupIndex) + " ";
    return text;
  }

  std::vector<std::unique_ptr<CameraConfig>> owned;
  std::vector<CameraConfig*> slots;
  KeptCameraGroups groups{slots};
};

TEST_F(KeptCameraGroupsTest, GroupsTakeTheSlotsOfTheirIndexAndASaveWritesThemBack) {
  makeSlots({-1, 1, 0, -1, 1});
  groups.setGroupEntries({groupEntry("Front", 0, 1), groupEntry("Back", 1, 2), groupEntry("Twice", 1, 5)});
  // Ungrouped first, then group 0's and group 1's, each in their order; the
  // entry naming a kept index again is skipped.
  EXPECT_EQ(order(), "a-1 d-1 c0 b1 e1 ");
  const std::vector<kldx::CameraGroupEntry> saved = groups.entries();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_STREQ(saved[0].name.ptr(), "Front");
  EXPECT_TRUE(saved[0].visible);
  EXPECT_EQ(saved[0].sceneStateIndex, 10);
  EXPECT_EQ(saved[0].groupIndex, 0);
  EXPECT_EQ(saved[0].count, 1);
  EXPECT_EQ(saved[0].firstIndex, -1);
  EXPECT_STREQ(saved[1].name.ptr(), "Back");
  EXPECT_FALSE(saved[1].visible);
  EXPECT_EQ(saved[1].sceneStateIndex, 11);
  EXPECT_EQ(saved[1].count, 2);

  // A slot deleted later leaves its group's count.
  slots.pop_back();
  EXPECT_EQ(groups.entries()[1].count, 1);
  groups.clear();
  EXPECT_TRUE(groups.entries().empty());
}

TEST_F(KeptCameraGroupsTest, TheLegacyFormTakesRunsOfUngroupedSlotsFromTheFirstIndex) {
  makeSlots({-1, -1, -1, -1, -1, -1, -1});
  groups.setGroupEntries({groupEntry("One", -2, 2, 3), groupEntry("Two", -2, 1, 0)});
  EXPECT_EQ(order(), "a-1 b-1 c-1 g-1 d0 e0 f1 ");
  const std::vector<kldx::CameraGroupEntry> saved = groups.entries();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].groupIndex, 0);
  EXPECT_EQ(saved[0].count, 2);
  EXPECT_EQ(saved[1].groupIndex, 1);
  EXPECT_EQ(saved[1].count, 1);
}

TEST_F(KeptCameraGroupsTest, ALegacyRunPastTheUngroupedSlotsTakesWhatThereIs) {
  makeSlots({-1, -1, -1});
  groups.setGroupEntries({groupEntry("One", -2, 5, 1)});
  EXPECT_EQ(order(), "a-1 b0 c0 ");
  EXPECT_EQ(groups.entries()[0].count, 2);
}

// The legacy runs are counted in the slots ungrouped before the restore,
// from a first index that is one of them, into groups numbered by position.
TEST_F(KeptCameraGroupsTest, TheLegacyRunsComeFromTheSlotsUngroupedBeforeTheRestore) {
  struct LegacyCase {
    const char* what;
    std::vector<int> groupIndices;
    std::vector<kldx::CameraGroupEntry> entries;
    const char* order;
    std::vector<int32_t> savedIndices;
  };
  const std::vector<LegacyCase> cases{
      {"a negative first index takes none", {-1, -1, -1}, {groupEntry("One", -2, 2, -1)}, "a-1 b-1 c-1 ", {0}},
      {"a slot carrying a restored index is still ungrouped",
       {-1, -1, 0, -1, -1},
       {groupEntry("One", -2, 2, 1)},
       "a-1 d-1 e-1 b0 c0 ",
       {0}},
      {"a later entry is numbered by its position",
       {-1, -1, -1},
       {groupEntry("One", -2, 1, 0), groupEntry("Two", 5, 1, 0)},
       "c-1 a0 b1 ",
       {0, 1}},
  };
  for (const LegacyCase& c : cases) {
    SCOPED_TRACE(c.what);
    owned.clear();
    slots.clear();
    groups.clear();
    makeSlots(c.groupIndices);
    groups.setGroupEntries(c.entries);
    EXPECT_EQ(order(), c.order);
    std::vector<int32_t> saved;
    for (const kldx::CameraGroupEntry& entry : groups.entries()) saved.push_back(entry.groupIndex);
    EXPECT_EQ(saved, c.savedIndices);
  }
}

// A slot added later goes where the list shows it; its group's scene state
// is the one the group was restored with.
TEST_F(KeptCameraGroupsTest, AnAddedSlotGoesAtTheEndOfItsGroupOrOfTheUngroupedSlots) {
  makeSlots({-1, 0, 1});
  groups.setGroupEntries({groupEntry("Front", 0, 1), groupEntry("Back", 1, 1)});
  ASSERT_EQ(order(), "a-1 b0 c1 ");
  makeSlots({-1, 0, 7});
  const std::vector<CameraConfig*> added(slots.end() - 3, slots.end());
  slots.resize(3);
  for (CameraConfig* slot : added) groups.add(slot);
  EXPECT_EQ(order(), "a-1 d-1 f7 b0 e0 c1 ");
  EXPECT_EQ(groups.sceneStateOf(1), 11);
  EXPECT_EQ(groups.sceneStateOf(7), -1);
  EXPECT_EQ(groups.sceneStateOf(-1), -1);
}

TEST_F(KeptCameraGroupsTest, StaleIndicesAreDroppedAndNoEntriesChangeNothing) {
  makeSlots({2, 0, 5});
  groups.setGroupEntries({});
  EXPECT_EQ(order(), "a2 b0 c5 ");
  groups.setGroupEntries({groupEntry("Only", 0, 1)});
  groups.dropStaleGroupIndices();
  EXPECT_EQ(order(), "a-1 c-1 b0 ");
}

}  // namespace

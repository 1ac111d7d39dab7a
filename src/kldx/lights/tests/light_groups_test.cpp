/*
 * Checks how LightGroupData gathers lights with equal properties into groups of two or more. A
 * rebuild compares the whole table; add and remove then change the groups one light at a time. The
 * slot table, the groups and the list of representatives are tied together by slot ids and
 * property pointers. Note the two ways to name a light: add takes an index into the table, while
 * remove and isGrouped take the slot's id, which is 100 plus the index here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "kldx/lights/light_groups.h"
#include "light_test_host.h"

namespace {

using kldx::LightTableSlot;

// Lights whose intensity sets them apart; 0 marks a free slot.
class LightTable {
 public:
  explicit LightTable(std::vector<float> intensities) {
    for (size_t i = 0; i < intensities.size(); ++i) {
      if (intensities[i] == 0) {
        // A free slot keeps its id but has no properties, and no light is stored for it. An index
        // into light() therefore matches the slot index only if no free slot comes before it.
        slots_.push_back({static_cast<uint32_t>(100 + i), nullptr});
        continue;
      }
      auto light = std::make_unique<kldx::LightPropertyOwner>(kldx_test::lightScene(), -1, host_);
      kldx::Variant v;
      v.setFloat(intensities[i]);
      light->light().intensity->setValue(v);
      // The pointer stays good after the move below, because moving the unique_ptr leaves the
      // light itself where it is.
      slots_.push_back({static_cast<uint32_t>(100 + i), light->properties()});
      lights_.push_back(std::move(light));
    }
  }
  std::span<const LightTableSlot> slots() const { return slots_; }
  kldx::LightPropertyOwner& light(size_t i) { return *lights_[i]; }

 private:
  // Declared before the lights that are built with it, so it is destroyed after them.
  kldx_test::LightHost host_;
  std::vector<std::unique_ptr<kldx::LightPropertyOwner>> lights_;
  std::vector<LightTableSlot> slots_;
};

using Groups = std::vector<std::vector<uint32_t>>;

// The data holds `groups`, each compared against the light of its slot in
// `representativeSlots`, and marks exactly their members grouped.
void expectGroups(const kldx::LightGroupData& data, const LightTable& table, const Groups& groups,
                  const std::vector<int>& representativeSlots) {
  EXPECT_EQ(data.groups(), groups);
  // Ends the helper on a mismatch, since the loop below indexes the representatives by the
  // expected count. The two lists run in parallel: entry g represents group g.
  ASSERT_EQ(data.representatives().size(), representativeSlots.size());
  for (size_t g = 0; g < representativeSlots.size(); ++g)
    EXPECT_EQ(data.representatives()[g], table.slots()[static_cast<size_t>(representativeSlots[g])].properties);
  // Goes through every slot, free ones too, so a light wrongly marked as grouped is found as well
  // as one that was left out.
  for (const LightTableSlot& slot : table.slots()) {
    bool member = false;
    for (const auto& group : groups) member = member || std::find(group.begin(), group.end(), slot.id) != group.end();
    EXPECT_EQ(data.isGrouped(slot.id), member) << slot.id;
  }
}

// The groups hold slot ids, but representativeSlots holds table indices: group {101, 103} goes
// with index 1.
struct RebuildCase {
  const char* name;
  std::vector<float> intensities;
  Groups groups;
  std::vector<int> representativeSlots;
};

class LightGroupsRebuild : public testing::TestWithParam<RebuildCase> {};

TEST_P(LightGroupsRebuild, GroupsEqualLightsUnderTheFirstOfThem) {
  const RebuildCase& c = GetParam();
  LightTable table(c.intensities);
  kldx::LightGroupData data;
  data.rebuild(table.slots());
  expectGroups(data, table, c.groups, c.representativeSlots);
}

// Groups are ordered by their first member, which is also the representative. For 2, 1, 2, 1, 3
// that gives {100, 102} and then {101, 103}, while 104 stays alone. Two free slots don't count as
// equal to each other.
INSTANTIATE_TEST_SUITE_P(
    Tables, LightGroupsRebuild,
    testing::Values(RebuildCase{"ThreeEqual", {1, 1, 1}, {{100, 101, 102}}, {0}},
                    RebuildCase{"EqualAroundADifferentOne", {1, 2, 1}, {{100, 102}}, {0}},
                    RebuildCase{"Single", {1}, {}, {}}, RebuildCase{"AllDifferent", {1, 2, 3}, {}, {}},
                    RebuildCase{"FreeSlotsAreNoPartners", {0, 1, 0, 1}, {{101, 103}}, {1}},
                    RebuildCase{"TwoGroups", {2, 1, 2, 1, 3}, {{100, 102}, {101, 103}}, {0, 1}}),
    [](const testing::TestParamInfo<RebuildCase>& info) { return std::string(info.param.name); });

TEST(LightGroups, AddingAGroupedLightChangesNothing) {
  LightTable table({1, 1, 5});
  kldx::LightGroupData data;
  data.rebuild(table.slots());
  ASSERT_EQ(data.groups(), (Groups{{100, 101}}));
  // Slot 1 now differs from its group, but stays until the next rebuild.
  kldx::Variant v;
  v.setFloat(9);
  table.light(1).light().intensity->setValue(v);
  data.add(table.slots(), 1);
  EXPECT_EQ(data.groups(), (Groups{{100, 101}}));
  // A rebuild forgets the old groups and compares anew: the intensities are now 1, 9 and 5, so no
  // pair is left.
  data.rebuild(table.slots());
  EXPECT_TRUE(data.groups().empty());
}

TEST(LightGroups, AChangedLightJoinsTheGroupItNowEquals) {
  LightTable table({1, 1, 5});
  kldx::LightGroupData data;
  data.rebuild(table.slots());
  kldx::Variant v;
  v.setFloat(1);
  table.light(2).light().intensity->setValue(v);
  data.add(table.slots(), 2);
  EXPECT_EQ(data.groups(), (Groups{{100, 101, 102}}));
  // Indices outside the three slots, above or below, are ignored.
  data.add(table.slots(), 7);
  data.add(table.slots(), -1);
  EXPECT_EQ(data.groups(), (Groups{{100, 101, 102}}));
  data.clear();
  EXPECT_TRUE(data.groups().empty());
  EXPECT_TRUE(data.representatives().empty());
  EXPECT_FALSE(data.isGrouped(100));
}

struct RemoveCase {
  const char* name;
  std::vector<float> intensities;
  uint32_t removed;
  Groups groups;
  std::vector<int> representativeSlots;
};

class LightGroupsRemove : public testing::TestWithParam<RemoveCase> {};

// A light that leaves takes nothing of its group with it but itself; the
// lights it leaves alone can group again.
TEST_P(LightGroupsRemove, TheLightLeavesItsGroup) {
  const RemoveCase& c = GetParam();
  LightTable table(c.intensities);
  kldx::LightGroupData data;
  data.rebuild(table.slots());
  // The table still lists the removed light with its old intensity, so the groups must drop it by
  // id and not pick it up again from the table.
  data.remove(table.slots(), c.removed);
  expectGroups(data, table, c.groups, c.representativeSlots);
}

// When the representative leaves, the next member takes over: without 100 the group is {101, 102},
// represented by slot 1. A group cut down to one light is dissolved, and the groups behind it move
// up with their representatives.
INSTANTIATE_TEST_SUITE_P(
    Tables, LightGroupsRemove,
    testing::Values(RemoveCase{"AMember", {1, 1, 1}, 102, {{100, 101}}, {0}},
                    RemoveCase{"TheRepresentative", {1, 1, 1}, 100, {{101, 102}}, {1}},
                    RemoveCase{"OneOfAPair", {2, 1, 2, 1}, 102, {{101, 103}}, {1}},
                    RemoveCase{"AnUngroupedLight", {1, 2, 1}, 101, {{100, 102}}, {0}}),
    [](const testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.name); });

// The light a released one was grouped with finds a new equal.
TEST(LightGroups, ALightLeftAloneJoinsALaterEqual) {
  LightTable table({1, 1, 2});
  kldx::LightGroupData data;
  data.rebuild(table.slots());
  data.remove(table.slots(), 101);
  kldx::Variant v;
  v.setFloat(1);
  table.light(2).light().intensity->setValue(v);
  // Light 100 was left alone by the removal and now equals light 2, so they pair up. Slot 1 still
  // has intensity 1 in the table but stays out, because it was removed and not added again.
  data.add(table.slots(), 2);
  EXPECT_EQ(data.groups(), (Groups{{100, 102}}));
}

}  // namespace

/*
 * Checks how a region hands out fragments, resolves a pixel's list of them into its channels, and
 * decides whether two shaded surfaces differ. Fragments and their records come from pools the
 * region owns: newFragment takes one, deleteFragment gives it back, and resetFragments or
 * clearRegion takes back all at once. storeFragments walks a linked list, picks a chosen and a
 * background fragment, and calls each channel's callback, whose log the tests then read. The
 * surface tests need no pixels; they work on items that supply their data block on demand.
 */
#include "kutils/pixels/region_fragments.h"

#include <gtest/gtest.h>
#include <kelo/memory.h>

#include <cstring>
#include <set>
#include <vector>

#include "kutils/pixels/region_data.h"
#include "support/region_doubles.h"

namespace {

namespace ChannelFlag = KUtils::ChannelFlag;
namespace ChannelType = KUtils::ChannelType;
using KUtils::Color;
using KUtils::Fragment;
using KUtils::FragmentList;
using KUtils::KLRegionData;
using RegionTest::RecordingChannel;

// A region 4 x 3 at (10, 20) with a colour channel (record offset 0), a
// float channel (offset 12) and a float channel that keeps no storage.
struct FragmentRegion {
  FragmentRegion() {
    // These offsets must match the layout addChannel produces: 12 bytes of colour, then the depth
    // float. Coverage keeps no pixels but still has 4 bytes in the record, which makes its length
    // 20.
    colour.offsetInRecord = 0;
    depth.offsetInRecord = 12;
    region.addChannel(&colour);
    region.addChannel(&depth);
    region.addChannel(&coverage);
    region.setRect(10, 20, 14, 23);
    region.allocateStorage();
  }
  RecordingChannel colour{ChannelType::Color, 1000, "Colour"};
  RecordingChannel depth{ChannelType::Float, 1001, "Z", 0, -1.0f};
  RecordingChannel coverage{ChannelType::Float, 1002, "Coverage", ChannelFlag::NoStorage};
  // Declared after the channels so that it is destroyed before them, since it holds pointers to
  // them as callbacks.
  KLRegionData region;
};

// Takes a fragment from the region's pool and sets its fields directly. The record stays the
// default of kind 0 whatever kind is given, and the region keeps ownership, so callers delete
// nothing.
Fragment* fragment(KLRegionData& region, int32_t kind, float weight, Fragment* next = nullptr) {
  Fragment* f = region.newFragment();
  f->kind = kind;
  f->weight = weight;
  f->next = next;
  return f;
}

TEST(RegionFragments, NewFragmentStartsFromTheDefaultRecord) {
  FragmentRegion r;
  Fragment* f = r.region.newFragment();
  EXPECT_EQ(r.region.fragmentsInUse(), 1);
  EXPECT_EQ(f->region, &r.region);
  EXPECT_EQ(f->flags, 2u);
  EXPECT_EQ(f->next, nullptr);
  EXPECT_EQ(f->renderId, -1);
  EXPECT_EQ(f->weight, 0.0f);
  EXPECT_EQ(f->priority, 0.0f);
  EXPECT_EQ(f->extraColors[1], (Color{0, 0, 0}));
  ASSERT_NE(f->record, nullptr);
  EXPECT_EQ(r.region.recordLength(), 20);
  EXPECT_EQ(std::memcmp(f->record, r.region.defaultRecord(0), 20), 0);
  float depth;
  std::memcpy(&depth, f->record + 12, 4);
  EXPECT_EQ(depth, 100.0f);
}

// The fragment freed last is handed out next, together with its old record. Reading `a` after its
// deletion works because its memory stays in the region's pool; both pointers in it are null until
// it is reused.
TEST(RegionFragments, DeletedFragmentsAndRecordsAreReusedFirst) {
  FragmentRegion r;
  Fragment* a = r.region.newFragment();
  Fragment* b = r.region.newFragment();
  uint8_t* recordA = a->record;
  EXPECT_NE(recordA, b->record);
  r.region.deleteFragment(a);
  EXPECT_EQ(a->region, nullptr);
  EXPECT_EQ(a->record, nullptr);
  EXPECT_EQ(r.region.fragmentsInUse(), 1);
  Fragment* again = r.region.newFragment();
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->record, recordA);
  EXPECT_EQ(std::memcmp(again->record, r.region.defaultRecord(0), 20), 0);
}

// 1500 records need more than one chunk of 1000, so the second round also has to move from one
// kept chunk to the next.
TEST(RegionFragments, ResetReusesBlocksAndChunksWithoutAllocating) {
  FragmentRegion r;
  std::vector<uint8_t*> records;
  std::set<Fragment*> fragments;
  for (int i = 0; i < 1500; ++i) {
    Fragment* f = r.region.newFragment();
    records.push_back(f->record);
    fragments.insert(f);
  }
  r.region.resetFragments();
  EXPECT_EQ(r.region.fragmentsInUse(), 0);
  // Taken after the reset, so the comparison covers the second round alone.
  const kelo::MemStats before = kelo::memGetStats();
  for (int i = 0; i < 1500; ++i) {
    Fragment* f = r.region.newFragment();
    EXPECT_EQ(f->record, records[i]) << i;  // records come back in chunk order
    // Only membership is checked: fragments may come back in another order, whereas records must
    // keep theirs.
    EXPECT_TRUE(fragments.count(f)) << i;
  }
  EXPECT_EQ(kelo::memGetStats().allocations, before.allocations);
  // Chunks of 1000 records: the 1001st record starts the second chunk.
  EXPECT_EQ(records[999], records[0] + 999 * 20);
  EXPECT_NE(records[1000], records[999] + 20);
}

TEST(RegionFragments, OnlyABackgroundFragmentStoresNothingChosen) {
  FragmentRegion r;
  Fragment* bg = fragment(r.region, KUtils::kBackgroundFragment, 1.0f);
  const FragmentList list{nullptr, bg};
  r.region.storeFragments(11, 22, &list);
  // Every channel is called; the one that keeps no storage gets no pixel.
  ASSERT_EQ(r.coverage.stores.size(), 1u);
  EXPECT_EQ(r.coverage.stores[0].pixel, nullptr);
  for (const RecordingChannel* ch : {&r.colour, &r.depth, &r.coverage}) {
    ASSERT_EQ(ch->stores.size(), 1u);
    const RecordingChannel::Store& s = ch->stores[0];
    EXPECT_EQ(s.chosen, nullptr);
    EXPECT_EQ(s.background, bg);
    // No fragment was chosen, so the weight passed is 0 and not the background's own 1.0.
    EXPECT_EQ(s.weight, 0.0f);
    EXPECT_EQ(s.x, 11);
    EXPECT_EQ(s.y, 22);
  }
  EXPECT_EQ(r.depth.stores[0].channel, 1);
  // Element (y - y0) * width + (x - x0).
  EXPECT_EQ(r.depth.stores[0].pixel, r.region.channel(1).storage->element(2 * 4 + 1));
}

struct ResolveCase {
  const char* what;
  int32_t mode;
  // kind, weight, priority per fragment in list order
  std::vector<std::array<float, 3>> fragments;
  int32_t chosen;      // index or -1
  int32_t background;  // index
};

// Mode 0 chooses the largest weight, mode 1 the largest priority divided by weight: 2.0 / 0.5 = 4
// beats 2.0 / 1.0 = 2. Kinds -2 and -3 are never chosen in these cases. The background is the last
// fragment of kind -2, or the first in the list if there is none, even when that one is of kind
// -3.
TEST(RegionFragments, StoreFragmentsResolvesAPixel) {
  const ResolveCase cases[] = {
      {"heaviest wins", 0, {{-1, 0.2f, 0}, {0, 0.7f, 0}, {5, 0.1f, 0}}, 1, 0},
      {"equal weights: the first stays", 0, {{0, 0.5f, 0}, {1, 0.5f, 0}}, 0, 0},
      {"ignored kind", 0, {{0, 0.5f, 0}, {-3, 0.9f, 0}}, 0, 0},
      {"background is never chosen", 0, {{0, 0.5f, 0}, {-2, 0.9f, 0}, {-2, 0.1f, 0}}, 0, 2},
      {"priority per weight", 1, {{0, 1.0f, 2.0f}, {0, 0.5f, 2.0f}, {-2, 1.0f, 9.0f}}, 1, 2},
      {"below kind -1 never chosen", 1, {{-3, 1.0f, 5.0f}, {-1, 1.0f, 1.0f}}, 1, 0},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.what);
    FragmentRegion r;
    r.region.resolveMode = c.mode;
    std::vector<Fragment*> list;
    for (const auto& [kind, weight, priority] : c.fragments) {
      Fragment* f = fragment(r.region, static_cast<int32_t>(kind), weight);
      f->priority = priority;
      // Appending at the tail keeps the list in table order, which the tie and background cases
      // depend on.
      if (!list.empty()) list.back()->next = f;
      list.push_back(f);
    }
    const FragmentList pixel{nullptr, list.front()};
    r.region.storeFragments(10, 20, &pixel);
    ASSERT_EQ(r.colour.stores.size(), 1u);
    EXPECT_EQ(r.colour.stores[0].chosen, c.chosen >= 0 ? list[c.chosen] : nullptr);
    EXPECT_EQ(r.colour.stores[0].background, list[c.background]);
    EXPECT_EQ(r.colour.stores[0].weight, c.chosen >= 0 ? list[c.chosen]->weight : 0.0f);
  }
}

TEST(RegionFragments, ChosenRecordReachesTheStorage) {
  FragmentRegion r;
  Fragment* f = fragment(r.region, 0, 1.0f);
  const Color red{1.0f, 0.0f, 0.0f};
  std::memcpy(f->record, &red, sizeof red);
  const FragmentList list{nullptr, f};
  r.region.storeFragments(13, 21, &list);
  // Colour sits at record offset 0, so the copy above replaced it. Pixel (13, 21) is element (21 -
  // 20) * 4 + (13 - 10) = 7.
  EXPECT_EQ(RegionTest::pixels<Color>(r.region, 0)[1 * 4 + 3], red);
  // A pixel outside the rectangle is not stored.
  r.region.storeFragments(14, 21, &list);
  r.region.storeFragments(9, 21, &list);
  EXPECT_EQ(r.colour.stores.size(), 1u);
}

// Clearing runs the channels' initialisation over all 12 pixels again and returns every fragment
// to the pool, so fragment pointers from before the call must not be used afterwards.
TEST(RegionFragments, ClearRegionRewritesStorageAndEndsThePass) {
  FragmentRegion r;
  RegionTest::pixels<float>(r.region, 1)[5] = 3.0f;
  r.region.newFragment();
  r.region.clearRegion();
  EXPECT_EQ(RegionTest::pixels<float>(r.region, 1)[5], -1.0f);
  EXPECT_EQ(r.region.fragmentsInUse(), 0);
  EXPECT_EQ(r.depth.initCounts, (std::vector<int32_t>{12, 12}));
}

// The fields are reset on each call, while the record is copied only on a change of kind. The
// flags expected for kinds 0, 1 and 4 are 2, 4 and 10, in each case (kind + 1) * 2.
TEST(RegionFragments, ResetToDefaultCopiesOnlyWhenTheKindChanges) {
  FragmentRegion r;
  Fragment* f = r.region.newFragment();
  f->renderId = 5;
  r.region.resetToDefault(f, 1);
  EXPECT_EQ(std::memcmp(f->record, r.region.defaultRecord(1), 20), 0);
  EXPECT_EQ(f->flags, 4u);
  EXPECT_EQ(f->renderId, -1);
  EXPECT_EQ(f->extraColors[0], (Color{1, 1, 1}));
  EXPECT_EQ(f->priority, -1e18f);
  EXPECT_EQ(f->weight, 1.0f);
  // Already of kind 1: the record is left alone, the fields are reset.
  f->record[0] = 0x5A;
  f->weight = 0.25f;
  r.region.resetToDefault(f, 1);
  EXPECT_EQ(f->record[0], 0x5A);
  EXPECT_EQ(f->weight, 1.0f);
  // Kinds above 2 come from the callbacks, from the last channel to the first.
  r.colour.defaultKinds.clear();
  r.depth.defaultKinds.clear();
  r.region.resetToDefault(f, 4);
  EXPECT_EQ(r.colour.defaultKinds, std::vector<int32_t>{4});
  EXPECT_EQ(r.depth.defaultKinds, std::vector<int32_t>{4});
  EXPECT_EQ(f->flags, 10u);
  float depth;
  std::memcpy(&depth, f->record + 12, 4);
  EXPECT_EQ(depth, 104.0f);
  // Back to kind 0.
  r.region.resetToDefault(f, 0);
  EXPECT_EQ(std::memcmp(f->record, r.region.defaultRecord(0), 20), 0);
  EXPECT_EQ(f->weight, 0.0f);
  EXPECT_EQ(f->extraColors[1], (Color{0, 0, 0}));
}

// A shading item whose surface block is made on first lookup.
struct SurfaceItem : KUtils::ItemDataBlockFactory {
  // The item points back at this object as its factory, so a copy would still refer to the
  // original. Keep these where they were built.
  SurfaceItem(int32_t id, KUtils::Vector n, float depth) : data{id, n, depth} { item.factory = this; }
  // Returns a member, not a heap object, so the block lives as long as this item and nobody may
  // free it. The counter shows how often a lookup had to ask for it.
  KUtils::ItemDataBlock* createBlock() override {
    ++created;
    block.data = &data;
    return &block;
  }
  KUtils::SurfaceData data;
  KUtils::ItemDataBlock block;
  KUtils::ShadeItem item;
  int created = 0;
};

struct DifferCase {
  const char* what;
  uint32_t flags;
  int32_t normalTest, depthTest;
  KUtils::Vector na, nb;
  int32_t ida, idb;
  float da, db, weight;
  int32_t expected;
};

// Each test counts only when its switch is on: bit 0 of flags for render ids, normalTest and
// depthTest for the others. Depths 1.0 and 11.5 differ by 10.5, above the default threshold of 10,
// while 9.5 is below. For the tilted normal, 0.04 * 0.2 = 0.008 and 0.04 * 0.3 = 0.012 lie on
// either side of the default 0.1 squared, 0.01.
TEST(RegionFragments, FragmentsDifferBySurface) {
  const KUtils::Vector up{0, 0, 1}, side{1, 0, 0}, zero{0, 0, 0};
  const KUtils::Vector tilted{0, 0.6f, 0.8f};  // dot with up: 0.8, (1 - 0.8)^2 = 0.04
  const DifferCase cases[] = {
      {"all tests off", 0, 0, 0, up, side, 1, 2, 0, 50, 1, 0},
      {"render ids", 1, 0, 0, up, up, 1, 2, 0, 0, 1, 1},
      {"same render id", 1, 0, 0, up, up, 3, 3, 0, 0, 1, 0},
      {"normals apart", 0, 1, 0, up, side, 1, 1, 0, 0, 1, 1},
      {"zero normal never differs", 0, 1, 0, zero, side, 1, 1, 0, 0, 1, 0},
      {"tilt below threshold", 0, 1, 0, up, tilted, 1, 1, 0, 0, 0.2f, 0},
      {"tilt above threshold", 0, 1, 0, up, tilted, 1, 1, 0, 0, 0.3f, 1},
      {"depth apart", 0, 0, 1, up, up, 1, 1, 1.0f, 11.5f, 1, 1},
      {"depth close", 0, 0, 1, up, up, 1, 1, 1.0f, 10.5f, 1, 0},
  };
  for (const DifferCase& c : cases) {
    SCOPED_TRACE(c.what);
    KLRegionData region;
    region.flags = c.flags;
    region.normalTest = c.normalTest;
    region.depthTest = c.depthTest;
    SurfaceItem a(c.ida, c.na, c.da), b(c.idb, c.nb, c.db);
    EXPECT_EQ(region.fragmentsDiffer(&a.item, nullptr, &b.item, nullptr, c.weight), c.expected);
  }
}

// A lookup walks the item's chain first and asks the factory only if the number is missing. The
// new block gets its number and is linked at the end, so the second lookup finds it and `created`
// stays at 1. With neither chain nor factory the result is null.
TEST(RegionFragments, DataBlocksAreFoundOrMadeOnce) {
  SurfaceItem a(1, {0, 0, 1}, 0);
  KUtils::ItemDataBlock other{nullptr, 7, nullptr};
  a.item.blocks = &other;
  EXPECT_EQ(a.item.findDataBlock(KUtils::kSurfaceBlock), &a.block);
  EXPECT_EQ(a.block.number, KUtils::kSurfaceBlock);
  EXPECT_EQ(other.next, &a.block);  // appended
  EXPECT_EQ(a.item.findDataBlock(KUtils::kSurfaceBlock), &a.block);
  EXPECT_EQ(a.item.findDataBlock(7), &other);
  EXPECT_EQ(a.created, 1);
  KUtils::ShadeItem bare;
  EXPECT_EQ(bare.findDataBlock(KUtils::kSurfaceBlock), nullptr);
  // Items without surface data are never told apart.
  KLRegionData region;
  region.depthTest = 1;
  EXPECT_EQ(region.fragmentsDiffer(&bare, nullptr, &a.item, nullptr, 1.0f), 0);
}

}  // namespace

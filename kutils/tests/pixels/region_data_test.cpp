/*
 * Checks how pixel memory is split into pages, how a region's channels are described, looked up
 * and given storage, and what a reset restores. A typical test describes channels with setChannel
 * or with addChannel and a callback, sets a rectangle, allocates storage, then reads pixels or
 * counters back. The callbacks are RecordingChannel doubles that log the calls they receive.
 * Storage belongs to the region unless the channel is flagged as lent, so several tests watch when
 * a storage pointer stays, changes or turns null.
 */
#include "kutils/pixels/region_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kutils/system/environment.h"
#include "support/region_doubles.h"

namespace {

using KUtils::ChannelBuffer;
namespace ChannelFlag = KUtils::ChannelFlag;
namespace ChannelType = KUtils::ChannelType;
using KUtils::KLRegionData;
using RegionTest::RecordingChannel;

// The first row holds the arguments of ChannelBuffer::allocate, the second the layout expected
// from them. bytesPerPage is the usable size of a page, a multiple of elementSize, and
// elementsPerPage is that size divided by elementSize.
struct PagingCase {
  int32_t count, elementSize, width;
  int32_t pages, bytesPerPage, elementsPerPage;
};

// Page size follows from the row size. With width 3000 and 4-byte elements a row takes 12000
// bytes, 32 MiB holds 2796 whole rows, and 2796 * 12000 = 33552000 bytes or 8388000 elements;
// 8400000 elements therefore need a second page. Three 12-byte elements need 36 bytes, which is
// raised to 64 and cut to 60, room for 5.
TEST(ChannelBuffer, PagesHoldWholeRowsOfAtMost32MiB) {
  constexpr int32_t k32MiB = 0x2000000;
  // Pages are allocated but not touched, so the large cases cost address
  // space only.
  const PagingCase cases[] = {
      {10000, 16, 100, 1, 160000, 10000},         // below 32 MiB: one page of exactly the data
      {3, 12, 3, 1, 60, 5},                       // at least 64 bytes, rounded down to whole elements
      {1, 16, 1, 1, 64, 4},                       //
      {0, 4, 10, 0, 64, 16},                      // nothing to hold: no page
      {8400000, 4, 3000, 2, 33552000, 8388000},   // 2796 rows of 12000 bytes per page
      {8396800, 4, 1024, 2, k32MiB, k32MiB / 4},  // 32 MiB is a whole number of rows
      {9000000, 4, 1, 2, k32MiB, k32MiB / 4},     // rows of one element
      {3000000, 16, 3000000, 1, 48000000, 3000000},  // one row above 32 MiB: a page per row
  };
  for (const PagingCase& c : cases) {
    ChannelBuffer buffer;
    buffer.allocate(c.count, c.elementSize, c.width);
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.elementSize) + " bytes, width " +
                 std::to_string(c.width));
    EXPECT_EQ(buffer.pageCount(), c.pages);
    EXPECT_EQ(buffer.bytesPerPage(), c.bytesPerPage);
    EXPECT_EQ(buffer.elementsPerPage(), c.elementsPerPage);
    EXPECT_EQ(buffer.count(), c.count);
    // Capacity counts whole pages, so it can exceed count. For the empty buffer it is 0 even
    // though elementsPerPage is still 16.
    EXPECT_EQ(buffer.capacity(), c.pages * c.elementsPerPage);
    EXPECT_EQ(buffer.elementSize(), c.elementSize);
    // The whole-row rule matters only when there is a second page to spill into. The small case of
    // width 3 has 5 elements per page, which is no multiple of 3, and is harmless with one page.
    if (c.width > 1 && c.pages > 1) {
      EXPECT_EQ(buffer.elementsPerPage() % c.width, 0) << "rows cross pages";
    }
  }
}

// The 20 elements start 10 before the page boundary at 8388000, so read and write both have to
// split the run into two pieces of 10. A copy that ignored the boundary would run past the end of
// page 0.
TEST(ChannelBuffer, RunsCrossPagesIntact) {
  ChannelBuffer buffer;
  buffer.allocate(8400000, 4, 3000);
  ASSERT_EQ(buffer.pageCount(), 2);
  const int32_t boundary = buffer.elementsPerPage();
  std::vector<int32_t> in(20);
  for (int32_t i = 0; i < 20; ++i) in[i] = 7000 + i;
  buffer.write(boundary - 10, 20, in.data());
  // Element i is in page i / elementsPerPage at (i % elementsPerPage) * size.
  EXPECT_EQ(buffer.element(boundary - 1), buffer.page(0) + static_cast<size_t>(boundary - 1) * 4);
  EXPECT_EQ(buffer.element(boundary), buffer.page(1));
  int32_t first = 0;
  // Page 1 begins with the eleventh value written, in[10] = 7010. Looking at the raw page proves
  // the split itself, which a write and read sharing the same mistake could hide.
  std::memcpy(&first, buffer.page(1), 4);
  EXPECT_EQ(first, 7010);
  std::vector<int32_t> out(20);
  buffer.read(boundary - 10, 20, out.data());
  EXPECT_EQ(out, in);
}

// A fresh channel has type 1, alias -1, no flags and no storage. Valid indices run from 0 to count
// - 1; outside them setChannel does nothing, getChannelInfo returns 0 and getChannelFlags gives 0.
TEST(RegionData, ChannelsDescribedBySetChannel) {
  KLRegionData region;
  region.setChannelCount(3);
  for (int32_t i = 0; i < 3; ++i) {
    const KUtils::RegionChannel& ch = region.channel(i);
    EXPECT_EQ(ch.type, 1);
    EXPECT_EQ(ch.alias, -1);
    EXPECT_EQ(ch.storage, nullptr);
    EXPECT_EQ(ch.flags, 0u);
  }
  region.setChannel(0, ChannelType::AColor, 1000, "RGBA", 0x40);
  region.setChannel(1, ChannelType::Color, 1002, "Alpha", 0);
  region.setChannel(2, ChannelType::Float, 1002, "Z", 0x10);
  region.setChannel(3, ChannelType::Float, 5, "outside", 0);  // ignored
  EXPECT_EQ(region.getChannelCount(), 3);

  KUtils::ChannelInfo info{};
  ASSERT_EQ(region.getChannelInfo(1, &info), 1);
  EXPECT_EQ(info.type, ChannelType::Color);
  EXPECT_STREQ(info.name, "Alpha");
  EXPECT_EQ(info.alias, 1002);
  EXPECT_EQ(region.getChannelInfo(3, &info), 0);
  EXPECT_EQ(region.getChannelInfo(-1, &info), 0);

  // Channels 1 and 2 share alias 1002 and the later one is returned, so a search that stopped at
  // the first match would fail here.
  EXPECT_EQ(region.findChannelByAlias(1002), 2);
  EXPECT_EQ(region.findChannelByAlias(1000), 0);
  EXPECT_EQ(region.findChannelByAlias(7), -1);
  // Names match without regard to case but only in full: "alph" does not find "Alpha". A null name
  // gives -1 like a name that is not there.
  EXPECT_EQ(region.findChannelByName("alpha"), 1);
  EXPECT_EQ(region.findChannelByName("rgba"), 0);
  EXPECT_EQ(region.findChannelByName("ALPHA"), 1);
  EXPECT_EQ(region.findChannelByName("alph"), -1);
  EXPECT_EQ(region.findChannelByName(nullptr), -1);
  EXPECT_EQ(region.getChannelFlags(0), 0x40u);
  EXPECT_EQ(region.getChannelFlags(2), 0x10u);
  EXPECT_EQ(region.getChannelFlags(3), 0u);
  EXPECT_EQ(region.getSelectedChannel(), -1);

  // Resetting the count empties names in place and forgets the rest.
  region.setChannelCount(2);
  ASSERT_EQ(region.getChannelInfo(0, &info), 1);
  EXPECT_STREQ(info.name, "");
  EXPECT_EQ(info.alias, -1);
  EXPECT_EQ(region.findChannelByName(""), 1);
  // The 0x10 passed here is not reported back, because a channel of type 0 reads as having no
  // flags.
  region.setChannel(1, 0, 9, "typeless", 0x10);
  EXPECT_EQ(region.getChannelFlags(1), 0u);
}

// The region answers one id with its own PixelBufferInterface base and leaves other ids to the
// interfaces registered with addInterface.
TEST(RegionData, AnswersThePixelBufferExtension) {
  KLRegionData region;
  PluginBase& base = region;
  PluginInterface* pixels = base.getInterface(2005120901);
  ASSERT_NE(pixels, nullptr);
  // The cast matters because a base class subobject may lie at a different address than the region
  // itself; the pointer must be the one for this base, not the start of the object.
  EXPECT_EQ(pixels, static_cast<KUtils::PixelBufferInterface*>(&region));
  EXPECT_EQ(pixels->getInterfaceID(), 2005120901u);
  EXPECT_STREQ(pixels->getInterfaceName(), "EXT_PIXEL_BUFFER_INTERFACE");
  EXPECT_EQ(pixels->getOwner(), &base);

  // Other ids go to the interface list.
  class Other : public PluginInterface {
   public:
    uint64_t getInterfaceID() const override { return 42; }
    PluginBase* getOwner() const override { return nullptr; }
  } other;
  EXPECT_EQ(base.getInterface(42), nullptr);
  base.addInterface(&other, 0);
  EXPECT_EQ(base.getInterface(42), &other);
  // The region hands back the very pointer it was given, and `other` is destroyed before the
  // region because it is declared later. Removing it first keeps the region from holding a pointer
  // to a dead object.
  base.removeInterface(&other);
}

// The region is made with a heap allocation because ordinary heap alignment is usually smaller
// than 128 bytes; a type that lost its alignment requirement could still pass by luck on the
// stack.
TEST(RegionData, IsAllocatedAtA128ByteBoundary) {
  for (int i = 0; i < 4; ++i) {
    const auto region = std::make_unique<KLRegionData>();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region.get()) % 128, 0u);
  }
}

// The region's name is at most 31 characters long and has no upper-case letters A to Z. If the
// computer name cannot be read the name is empty, and the loop at the end then has nothing to
// check.
TEST(RegionData, NameIsTheComputerName) {
  char expected[64] = {};
  uint32_t size = sizeof expected;
  const bool known = KUtils::getComputerName(expected, size) == 0;
  KLRegionData region;
  if (known) {
    EXPECT_EQ(std::string(region.name()), std::string(expected).substr(0, 31));
  } else {
    EXPECT_STREQ(region.name(), "");
  }
  for (const char* p = region.name(); *p; ++p) EXPECT_FALSE(*p >= 'A' && *p <= 'Z');
}

// The answer is true for alias 153 with neither 0x100 nor 0x200 set. The case with 0x40 shows that
// other flags do not get in the way.
TEST(RegionData, Alias153ChannelWithoutExcludingFlags) {
  struct Case {
    int32_t alias;
    uint32_t flags;
    bool expected;
  };
  const Case cases[] = {{153, 0, true}, {153, 0x40, true}, {153, 0x100, false}, {153, 0x200, false}, {152, 0, false}};
  for (const Case& c : cases) {
    KLRegionData region;
    region.setChannelCount(1);
    region.setChannel(0, ChannelType::Color, c.alias, "x", c.flags);
    EXPECT_EQ(KUtils::hasAlias153Channel(region), c.expected) << c.alias << " " << c.flags;
  }
}

// addChannel returns the new index, or -1 for a null callback, and copies type, alias, name and
// flags from the callback. It also lays out the record by giving each channel the next free
// offset, but makes no storage yet.
TEST(RegionData, AddChannelTakesItsDescriptionFromTheCallback) {
  KLRegionData region;
  EXPECT_EQ(region.addChannel(nullptr), -1);
  RecordingChannel rgba(ChannelType::AColor, 1000, "RGBA");
  RecordingChannel noRecord(ChannelType::Float, 1001, "Coverage", ChannelFlag::NoRecord);
  RecordingChannel color(ChannelType::Color, 1002, "Diffuse", 0x40);
  EXPECT_EQ(region.addChannel(&rgba), 0);
  EXPECT_EQ(region.addChannel(&noRecord), 1);
  // Set between two calls on purpose: only the channel added afterwards picks up the half
  // resolution flag, and the two earlier ones stay as they were.
  region.flags |= KUtils::RegionFlag::HalfResolution;
  EXPECT_EQ(region.addChannel(&color), 2);

  struct Expected {
    int32_t type, alias, offset, elementSize;
    uint32_t flags;
    const char* name;
  };
  // Coverage is flagged NoRecord, so its element size is 0 and it moves nothing: Diffuse starts at
  // the same offset 16. The total is 16 + 0 + 12 = 28 bytes.
  const Expected expected[] = {{6, 1000, 0, 16, 0, "RGBA"},
                               {1, 1001, 16, 0, ChannelFlag::NoRecord, "Coverage"},
                               {2, 1002, 16, 12, 0x40 | ChannelFlag::HalfResolution, "Diffuse"}};
  for (int32_t i = 0; i < 3; ++i) {
    const KUtils::RegionChannel& ch = region.channel(i);
    EXPECT_EQ(ch.type, expected[i].type) << i;
    EXPECT_EQ(ch.alias, expected[i].alias) << i;
    EXPECT_EQ(ch.offset, expected[i].offset) << i;
    EXPECT_EQ(ch.elementSize, expected[i].elementSize) << i;
    EXPECT_EQ(ch.flags, expected[i].flags) << i;
    EXPECT_STREQ(ch.name.ptr(), expected[i].name) << i;
    EXPECT_EQ(ch.storage, nullptr) << i;
  }
  EXPECT_EQ(region.channel(1).callback, &noRecord);
  EXPECT_EQ(region.channelBytes(), 28);
}

// The rectangle's right and lower edges are exclusive, so (10, 20, 14, 23) is 4 x 3 = 12 pixels.
// Each callback initialises its page once with that count and fills its part of the default
// records for kinds 0, 1 and 2.
TEST(RegionData, AllocateStorageInitialisesPagesAndDefaultRecords) {
  KLRegionData region;
  RecordingChannel rgba(ChannelType::AColor, 1000, "RGBA", 0, 0.5f);
  RecordingChannel z(ChannelType::Float, 1001, "Z", 0, 7.0f);
  region.addChannel(&rgba);
  region.addChannel(&z);
  region.setRect(10, 20, 14, 23);
  region.allocateStorage();

  EXPECT_EQ(region.allocatedPixels(), 12);
  EXPECT_EQ(rgba.initCounts, std::vector<int32_t>{12});
  EXPECT_EQ(z.initCounts, std::vector<int32_t>{12});
  // RGBA has four floats per pixel, so index 47 is the last float of the twelfth pixel. Checking
  // the last element shows that the whole page was filled.
  EXPECT_EQ(RegionTest::pixels<float>(region, 0)[47], 0.5f);
  EXPECT_EQ(RegionTest::pixels<float>(region, 1)[11], 7.0f);

  // Records: 16 + 4 bytes; each kind's default written from the last
  // channel to the first.
  EXPECT_EQ(region.recordLength(), 20);
  EXPECT_EQ(z.defaultKinds, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(rgba.defaultKinds, (std::vector<int32_t>{0, 1, 2}));
  // Five floats cover the 20-byte record, four from RGBA and one from Z. The doubles write 100 +
  // kind, so a part left unwritten or taken from another kind shows up.
  for (int32_t kind = 0; kind < 3; ++kind) {
    float record[5];
    std::memcpy(record, region.defaultRecord(kind), sizeof record);
    for (const float v : record) EXPECT_EQ(v, 100.0f + kind);
  }

  // Storage sized for at least the rectangle is kept.
  const ChannelBuffer* before = region.channel(0).storage;
  // 3 x 3 = 9 pixels fit into the 12 already there, so the buffer stays and the callbacks are not
  // asked to initialise it again. Old pixel values are therefore not cleared by allocateStorage;
  // clearChannel and clearRegion do that.
  region.setRect(0, 0, 3, 3);
  region.allocateStorage();
  EXPECT_EQ(region.channel(0).storage, before);
  EXPECT_EQ(rgba.initCounts.size(), 1u);
  // A larger rectangle reallocates everything.
  region.setRect(0, 0, 5, 5);
  region.allocateStorage();
  EXPECT_EQ(region.allocatedPixels(), 25);
  EXPECT_EQ(rgba.initCounts, (std::vector<int32_t>{12, 25}));
  EXPECT_EQ(region.channel(0).storage->count(), 25);
}

// With no callback to supply initial values, pages are zero-filled, both on allocation and by
// clearChannel. The 9 written below makes sure the second zeroing is a real change.
TEST(RegionData, ChannelsWithoutCallbackStartAtZero) {
  KLRegionData region;
  RegionTest::makeRegion(region, 5, 4, {ChannelType::Color, ChannelType::Int});
  EXPECT_EQ(region.recordLength(), 8);  // no record room: the minimum
  for (int32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(RegionTest::pixels<KUtils::Color>(region, 0)[i], (KUtils::Color{0, 0, 0}));
    EXPECT_EQ(RegionTest::pixels<int32_t>(region, 1)[i], 0);
  }
  RegionTest::pixels<int32_t>(region, 1)[3] = 9;
  region.clearChannel(1);
  EXPECT_EQ(RegionTest::pixels<int32_t>(region, 1)[3], 0);
}

struct StorageCase {
  int32_t type;
  uint32_t flags;
  int32_t options;
  bool storage;
};

// Storage needs a known type and neither NoStorage nor LentStorage. An Optional channel loses its
// storage only when the region's skip option is set as well, and that option leaves ordinary
// channels alone. Types 0 and 7 get none.
TEST(RegionData, ChannelFlagsDecideWhetherStorageIsMade) {
  const StorageCase cases[] = {
      {ChannelType::Float, 0, 0, true},
      {ChannelType::Float, ChannelFlag::NoStorage, 0, false},
      {ChannelType::Float, ChannelFlag::LentStorage, 0, false},
      {ChannelType::Float, ChannelFlag::Optional, 0, true},
      {ChannelType::Float, ChannelFlag::Optional, KUtils::kRegionOptionSkipOptional, false},
      {ChannelType::Float, 0, KUtils::kRegionOptionSkipOptional, true},
      {0, 0, 0, false},
      {7, 0, 0, false},
  };
  for (const StorageCase& c : cases) {
    KLRegionData region;
    // The option has to be set before makeRegion, which allocates the storage.
    region.options = c.options;
    RegionTest::makeRegion(region, 3, 3, {c.type}, c.flags);
    EXPECT_EQ(region.channel(0).storage != nullptr, c.storage) << c.type << " " << c.flags << " " << c.options;
  }
}

// Setting the flag alone frees nothing; the existing buffer goes when allocateChannel next looks
// at the channel.
TEST(RegionData, NoStorageFlagFreesExistingStorage) {
  KLRegionData region;
  RegionTest::makeRegion(region, 3, 3, {ChannelType::Float});
  ASSERT_NE(region.channel(0).storage, nullptr);
  region.channel(0).flags |= ChannelFlag::NoStorage;
  region.allocateChannel(0, false);
  EXPECT_EQ(region.channel(0).storage, nullptr);
}

// Allocating a channel that has no storage sets or clears its half resolution flag to match the
// region, unless the second argument of allocateChannel is true. That argument is what lets the
// flag set by hand on channel 1 survive.
TEST(RegionData, HalfResolutionFlagFollowsTheRegionAtAllocation) {
  KLRegionData region;
  region.flags |= KUtils::RegionFlag::HalfResolution;
  RegionTest::makeRegion(region, 4, 4, {ChannelType::Float, ChannelType::Color});
  EXPECT_TRUE(region.channel(0).flags & ChannelFlag::HalfResolution);

  region.flags &= ~KUtils::RegionFlag::HalfResolution;
  region.freeStorage();
  EXPECT_FALSE(region.channel(0).flags & ChannelFlag::HalfResolution);
  region.channel(1).flags |= ChannelFlag::HalfResolution;
  region.allocateChannel(1, true);  // keeps its flags
  EXPECT_TRUE(region.channel(1).flags & ChannelFlag::HalfResolution);
  region.allocateChannel(0, false);
  EXPECT_FALSE(region.channel(0).flags & ChannelFlag::HalfResolution);
  // A channel that already has storage keeps its flags.
  region.flags |= KUtils::RegionFlag::HalfResolution;
  region.allocateChannel(0, false);
  EXPECT_FALSE(region.channel(0).flags & ChannelFlag::HalfResolution);
}

// A lent buffer belongs to the caller. Each way of letting go of it, freeStorage, setChannelCount
// and the destructor, may only drop the pointer.
TEST(RegionData, LentStorageIsNeverFreed) {
  ChannelBuffer lent;
  lent.allocate(9, 4, 3);
  auto expectLent = [&](KLRegionData& region) {
    region.setChannelCount(1);
    region.setChannel(0, ChannelType::Float, 1, "lent", ChannelFlag::LentStorage);
    // Assigned last because setChannelCount and setChannel both clear the storage pointer.
    region.channel(0).storage = &lent;
  };
  {
    KLRegionData region;
    expectLent(region);
    region.freeStorage();
    EXPECT_EQ(region.channel(0).storage, nullptr);
    expectLent(region);
    region.setChannelCount(1);
    EXPECT_EQ(region.channel(0).storage, nullptr);
    expectLent(region);
  }  // the destructor drops it too
  // Still ours: writable, and freed once by its owner.
  lent.write(0, 1, "\1\2\3\4");
  EXPECT_EQ(lent.page(0)[3], 4);
}

// Describing a channel anew may change its element size, so its old buffer cannot be kept; the
// neighbouring channel is not affected.
TEST(RegionData, SetChannelDropsStorage) {
  KLRegionData region;
  RegionTest::makeRegion(region, 3, 3, {ChannelType::Float, ChannelType::Float});
  region.setChannel(1, ChannelType::Color, 5, "n", 0);
  EXPECT_NE(region.channel(0).storage, nullptr);
  EXPECT_EQ(region.channel(1).storage, nullptr);
  region.freeAll();
  EXPECT_EQ(region.channel(0).storage, nullptr);
  EXPECT_EQ(region.getChannelCount(), 2);  // descriptions survive
}

// Each setting first gets a value other than its default, so that one missed by the reset is
// noticed.
TEST(RegionData, ResetSettingsRestoresDefaults) {
  KLRegionData region;
  region.flags = 0xFF;
  region.normalTest = 1;
  region.depthTest = 1;
  region.normalThreshold = 3;
  region.depthThreshold = 4;
  region.thirdThreshold = 5;
  region.resolveMode = 2;
  region.colorCorrectionContext = 9;
  region.setRect(1, 2, 3, 4);
  region.resetSettings();
  // Only the three lowest flag bits are cleared: 0xFF without 0x07 is 0xF8. The higher bits
  // outlive a reset.
  EXPECT_EQ(region.flags, 0xF8u);
  EXPECT_EQ(region.normalTest, 0);
  EXPECT_EQ(region.depthTest, 0);
  EXPECT_EQ(region.normalThreshold, 0.1f);
  EXPECT_EQ(region.depthThreshold, 10.0f);
  EXPECT_EQ(region.thirdThreshold, 0.15f);
  EXPECT_EQ(region.resolveMode, 0);
  EXPECT_EQ(region.colorCorrectionContext, 0);
  KUtils::RegionRect r;
  region.getRect(r);
  // The OR is 0 only if all six values are 0, so one check covers the whole rectangle.
  EXPECT_EQ(r.x0 | r.y0 | r.x1 | r.y1 | r.width | r.height, 0);
}

// A row takes 4096 * 16 = 65536 bytes, so 512 rows fill 32 MiB exactly and 4096 rows need 8 pages.
// Only the presence of the variable is tested, so setting it to 0 also enables the run.
TEST(RegionData, LargeAColorRegionPagesBy512Rows) {
  // 256 MiB of storage, written once: run when PELLORN_LARGE_TESTS is set.
  if (!std::getenv("PELLORN_LARGE_TESTS")) GTEST_SKIP() << "set PELLORN_LARGE_TESTS=1 to run";
  KLRegionData region;
  RegionTest::makeRegion(region, 4096, 4096, {ChannelType::AColor});
  const ChannelBuffer& storage = *region.channel(0).storage;
  EXPECT_EQ(storage.pageCount(), 8);
  EXPECT_EQ(storage.bytesPerPage(), 0x2000000);
  EXPECT_EQ(storage.elementsPerPage(), 512 * 4096);
}

// 100 * 100 * 16 = 160000 bytes stay below the page limit, so the page is exactly as large as the
// data.
TEST(RegionData, SmallAColorRegionHasOnePage) {
  KLRegionData region;
  RegionTest::makeRegion(region, 100, 100, {ChannelType::AColor});
  const ChannelBuffer& storage = *region.channel(0).storage;
  EXPECT_EQ(storage.pageCount(), 1);
  EXPECT_EQ(storage.bytesPerPage(), 160000);
}

}  // namespace

/*
 * Checks the byte layout that a region is serialised to, and what reading it back accepts, refuses
 * and changes. Most tests fill a writer region, turn it into bytes with getBuffer and feed these
 * to a reader through setFromBuffer, then compare channels by index. Others patch or shorten the
 * bytes and expect the reader to stay as it was. The final tests replace the name field and check
 * the colour and text painted into a channel with alias 134, which happens after the copy and even
 * where the copy stopped.
 */
#include "kutils/pixels/region_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kutils/pixels/name_stamp.h"
#include "kutils/pixels/region_data.h"
#include "support/region_doubles.h"
#include "win32/debug_output.h"

namespace {

namespace ChannelFlag = KUtils::ChannelFlag;
namespace ChannelType = KUtils::ChannelType;
using KUtils::Color;
using KUtils::KLRegionData;

// Calls getBuffer twice: a null buffer asks for the size, the second call writes. The 0xEE filling
// makes bytes that getBuffer leaves alone differ from written zeros.
std::vector<uint8_t> serialise(KLRegionData& region) {
  const int32_t size = region.getBuffer(nullptr, 0);
  std::vector<uint8_t> buffer(static_cast<size_t>(size), 0xEE);
  EXPECT_EQ(region.getBuffer(buffer.data(), size), 1);
  return buffer;
}

template <class T>
T read(const std::vector<uint8_t>& buffer, size_t offset) {
  // Goes through memcpy because the fields lie at byte offsets in a plain byte vector, where a
  // cast pointer could break alignment and aliasing rules.
  T value;
  std::memcpy(&value, buffer.data() + offset, sizeof value);
  return value;
}

template <class T>
void write(std::vector<uint8_t>& buffer, size_t offset, T value) {
  std::memcpy(buffer.data() + offset, &value, sizeof value);
}

// Fills every float of channel i of a region with i * 1000 + element.
void fill(KLRegionData& region) {
  for (int32_t i = 0; i < region.channelCount(); ++i) {
    const KUtils::ChannelBuffer* storage = region.channel(i).storage;
    if (!storage) continue;
    // Counts four-byte slots whatever the channel type, so Int channels receive float bit
    // patterns. That is enough here because sameChannel compares bytes, not numbers.
    const int32_t floats = storage->count() * storage->elementSize() / 4;
    auto* values = reinterpret_cast<float*>(storage->page(0));
    for (int32_t f = 0; f < floats; ++f) values[f] = static_cast<float>(i * 1000 + f);
  }
}

// The size and element width come from a, so b must hold at least as many bytes; the tests pass
// the writer first. A channel without storage on either side counts as different.
bool sameChannel(const KLRegionData& a, const KLRegionData& b, int32_t i) {
  const KUtils::ChannelBuffer* sa = a.channel(i).storage;
  const KUtils::ChannelBuffer* sb = b.channel(i).storage;
  const int32_t pixels = a.getWidth() * a.getHeight();
  return sa && sb && std::memcmp(sa->page(0), sb->page(0), static_cast<size_t>(pixels) * sa->elementSize()) == 0;
}

TEST(RegionBuffer, NeededSizeCountsEveryChannel) {
  KLRegionData region;
  RegionTest::makeRegion(region, 2, 2, {ChannelType::AColor, ChannelType::Float});
  // 56 bytes of header, two types of 4 bytes, 4 pixels of 16 + 4 bytes and 4 spare bytes: 56 + 8 +
  // 80 + 4 = 148.
  EXPECT_EQ(region.getBuffer(nullptr, 0), 148);
  // A channel without storage counts too.
  region.channel(1).flags |= ChannelFlag::NoStorage;
  region.allocateChannel(1, false);
  EXPECT_EQ(region.getBuffer(nullptr, 0), 148);

  // One byte less than needed. The call must refuse before it writes anything, which the unchanged
  // 0xEE bytes prove, and it reports the reason as debug output.
  std::vector<uint8_t> small(147, 0xEE);
  const win32::testing::ScopedDebuggerPresent debugger;
  testing::internal::CaptureStderr();
  EXPECT_EQ(region.getBuffer(small.data(), 147), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[KLRegionData::getBuffer] buffer not large enough\n");
  EXPECT_EQ(small, std::vector<uint8_t>(147, 0xEE));
}

TEST(RegionBuffer, LayoutOfTheBuffer) {
  KLRegionData region;
  RegionTest::makeRegion(region, 2, 1, {ChannelType::Float, ChannelType::Int});
  region.channel(1).flags |= ChannelFlag::NoStorage;
  region.allocateChannel(1, false);
  region.setRect(5, 7, 7, 8);
  RegionTest::pixels<float>(region, 0)[0] = 1.5f;
  RegionTest::pixels<float>(region, 0)[1] = -2.0f;
  const std::vector<uint8_t> buffer = serialise(region);
  // The size still counts 8 bytes for the pixels of the channel without storage, although they are
  // never written. The data itself ends after its type at offset 72, while the buffer has 84
  // bytes.
  ASSERT_EQ(buffer.size(), 60u + 8 + 2 * 4 + 2 * 4);
  EXPECT_EQ(read<uint32_t>(buffer, 0), 0x0F000002u);
  char name[32];
  std::memcpy(name, buffer.data() + 4, 32);
  EXPECT_STREQ(name, region.name());
  // The rest of the 32-byte name field must be zero; leftover 0xEE bytes would show up here.
  for (size_t i = std::strlen(region.name()); i < 32; ++i) EXPECT_EQ(name[i], 0) << i;
  EXPECT_EQ(read<int32_t>(buffer, 36), 5);
  EXPECT_EQ(read<int32_t>(buffer, 40), 7);
  EXPECT_EQ(read<int32_t>(buffer, 44), 7);
  EXPECT_EQ(read<int32_t>(buffer, 48), 8);
  EXPECT_EQ(read<int32_t>(buffer, 52), 2);
  EXPECT_EQ(read<int32_t>(buffer, 56), ChannelType::Float);
  EXPECT_EQ(read<float>(buffer, 60), 1.5f);
  EXPECT_EQ(read<float>(buffer, 64), -2.0f);
  EXPECT_EQ(read<int32_t>(buffer, 68), ChannelType::Int);  // no storage: the type alone
}

TEST(RegionBuffer, RoundTripGivesIdenticalPixels) {
  KLRegionData writer;
  RegionTest::makeRegion(writer, 7, 5, {ChannelType::AColor, ChannelType::Float, ChannelType::Vector2,
                                        ChannelType::Int, ChannelType::Color});
  writer.setRect(100, 200, 107, 205);
  fill(writer);
  const std::vector<uint8_t> buffer = serialise(writer);

  KLRegionData reader;
  // Starts at one pixel, so reading has to adopt the rectangle and grow every channel to 7 * 5 =
  // 35 pixels.
  RegionTest::makeRegion(reader, 1, 1, {ChannelType::AColor, ChannelType::Float, ChannelType::Vector2,
                                        ChannelType::Int, ChannelType::Color});
  reader.setFromBuffer(buffer.data(), buffer.size());
  KUtils::RegionRect r;
  reader.getRect(r);
  EXPECT_EQ(r.x0, 100);
  EXPECT_EQ(r.y0, 200);
  EXPECT_EQ(r.x1, 107);
  EXPECT_EQ(r.y1, 205);
  EXPECT_EQ(reader.allocatedPixels(), 35);
  for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(sameChannel(writer, reader, i)) << i;
}

TEST(RegionBuffer, TypeMismatchStopsTheCopy) {
  KLRegionData writer;
  RegionTest::makeRegion(writer, 3, 2, {ChannelType::Float, ChannelType::Float, ChannelType::Float});
  fill(writer);
  const std::vector<uint8_t> buffer = serialise(writer);
  KLRegionData reader;
  RegionTest::makeRegion(reader, 3, 2, {ChannelType::Float, ChannelType::Int, ChannelType::Float});
  reader.setFromBuffer(buffer.data(), buffer.size());
  EXPECT_TRUE(sameChannel(writer, reader, 0));
  // Channels 1 and 2 stay zero. Channel 2 has the right type, but the copy ends at the first
  // mismatch and doesn't resume behind it.
  EXPECT_EQ(RegionTest::pixels<int32_t>(reader, 1)[3], 0);
  EXPECT_EQ(RegionTest::pixels<float>(reader, 2)[3], 0.0f);
}

TEST(RegionBuffer, FewerChannelsOnEitherSide) {
  KLRegionData writer;
  RegionTest::makeRegion(writer, 2, 2, {ChannelType::Float, ChannelType::Color});
  fill(writer);
  const std::vector<uint8_t> buffer = serialise(writer);
  KLRegionData one;
  RegionTest::makeRegion(one, 2, 2, {ChannelType::Float});
  one.setFromBuffer(buffer.data(), buffer.size());
  EXPECT_TRUE(sameChannel(writer, one, 0));

  KLRegionData three;
  RegionTest::makeRegion(three, 2, 2, {ChannelType::Float, ChannelType::Color, ChannelType::Float});
  three.setFromBuffer(buffer.data(), buffer.size());
  EXPECT_TRUE(sameChannel(writer, three, 1));
  // Channels beyond those in the buffer keep their zeros, just as surplus channels in the buffer
  // are ignored above.
  EXPECT_EQ(RegionTest::pixels<float>(three, 2)[0], 0.0f);
}

TEST(RegionBuffer, ChannelsWithoutStorageCarryOnlyTheirType) {
  auto make = [](KLRegionData& region) {
    RegionTest::makeRegion(region, 3, 3, {ChannelType::Color, ChannelType::Float});
    region.channel(0).flags |= ChannelFlag::NoStorage;
    region.allocateChannel(0, false);
  };
  KLRegionData writer, reader;
  make(writer);
  make(reader);
  fill(writer);
  const std::vector<uint8_t> buffer = serialise(writer);
  EXPECT_EQ(buffer.size(), 60u + 8 + 9 * 12 + 9 * 4);
  reader.setFromBuffer(buffer.data(), buffer.size() - 9 * 12);  // what getBuffer wrote
  EXPECT_TRUE(sameChannel(writer, reader, 1));
}

// A region whose channels hold no pixels serialises to its header and the
// channel types only, whatever its size: such a buffer is still valid.
TEST(RegionBuffer, RegionWithoutStorageIsTakenWhateverItsSize) {
  auto make = [](KLRegionData& region) {
    RegionTest::makeRegion(region, 2, 2, {ChannelType::Color, ChannelType::Float}, ChannelFlag::NoStorage);
  };
  KLRegionData writer, reader;
  make(writer);
  make(reader);
  // The rectangle is 100 x 200, yet the valid data is just 64 bytes. A size check that multiplied
  // pixels by element size without asking for storage would refuse it.
  writer.setRect(10, 20, 110, 220);
  const std::vector<uint8_t> buffer = serialise(writer);
  reader.setFromBuffer(buffer.data(), 56 + 2 * 4);  // what getBuffer wrote
  KUtils::RegionRect r;
  reader.getRect(r);
  EXPECT_EQ(r.x0, 10);
  EXPECT_EQ(r.y1, 220);
  EXPECT_EQ(reader.channel(0).storage, nullptr);
}

TEST(RegionBuffer, ForeignOrShortBuffersAreIgnored) {
  KLRegionData writer;
  RegionTest::makeRegion(writer, 4, 4, {ChannelType::Float, ChannelType::Color});
  writer.setRect(1, 1, 5, 5);
  fill(writer);
  const std::vector<uint8_t> good = serialise(writer);
  const size_t used = good.size() - 4;  // getBuffer asks 4 bytes more than it writes

  struct Case {
    const char* what;
    std::vector<uint8_t> buffer;
    size_t size;
  };
  std::vector<Case> cases;
  // The full data is 56 + 8 + 16 * 4 + 16 * 12 = 320 bytes, so the first case passes 319 and has
  // to be refused as a whole, not copied in part.
  cases.push_back({"short by one byte", good, used - 1});
  cases.push_back({"header only", good, 56});
  cases.push_back({"less than a header", good, 55});
  auto patched = [&](const char* what, size_t offset, int32_t value) {
    Case c{what, good, used};
    write(c.buffer, offset, value);
    cases.push_back(c);
  };
  patched("wrong magic", 0, 0x0F000003);
  // Offset 48 is the bottom edge: 21 instead of 5 makes 20 rows of 4 pixels where the buffer has
  // data for 4 rows.
  patched("rectangle larger than its data", 48, 21);
  // Offset 44 is the right edge; with the left edge at 1, a value of 0 gives a width of -1.
  patched("negative width", 44, 0);
  patched("more pixels than bytes", 48, 1 << 20);
  patched("more channels than bytes", 52, 3);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KLRegionData reader;
    // The third channel is there for the case with a patched count of 3: a reader with two
    // channels might never look at the third type.
    RegionTest::makeRegion(reader, 2, 2, {ChannelType::Float, ChannelType::Color, ChannelType::Float});
    const KUtils::ChannelBuffer* before = reader.channel(0).storage;
    reader.setFromBuffer(c.buffer.data(), c.size);
    KUtils::RegionRect r;
    reader.getRect(r);
    EXPECT_EQ(r.x1, 2);
    EXPECT_EQ(r.y1, 2);
    // The same storage pointer shows that refusal comes before any reallocation, so a bad buffer
    // costs the reader neither its size nor its pixels.
    EXPECT_EQ(reader.channel(0).storage, before);
    EXPECT_EQ(RegionTest::pixels<float>(reader, 0)[0], 0.0f);
  }
  // The exact size is enough.
  KLRegionData reader;
  RegionTest::makeRegion(reader, 2, 2, {ChannelType::Float, ChannelType::Color});
  reader.setFromBuffer(good.data(), used);
  EXPECT_TRUE(sameChannel(writer, reader, 1));
  // Passes by returning: the null pointer must be noticed although the size claims 100 bytes.
  reader.setFromBuffer(nullptr, 100);
}

// A stamp channel callback with an optional placement extension.
class StampChannel : public RegionTest::RecordingChannel {
 public:
  explicit StampChannel(int32_t placement) : RecordingChannel(ChannelType::Color, 134, "Stamp"), placement_(this) {
    placement_.mode = placement;
    // A negative placement registers no extension, so the tests can reach the default placement.
    // The registered object is a member and lives as long as the channel.
    if (placement >= 0) addInterface(&placement_, 0);
  }

 private:
  struct Placement : KUtils::NameStampPlacement {
    explicit Placement(PluginBase* owner) : owner(owner) {}
    PluginBase* getOwner() const override { return owner; }
    int32_t getPlacementMode() override { return mode; }
    PluginBase* owner;
    int32_t mode = 0;
  } placement_;
};

// The writer's buffer with its name field replaced.
std::vector<uint8_t> bufferNamed(KLRegionData& writer, const char* name) {
  std::vector<uint8_t> buffer = serialise(writer);
  // Clearing the whole field first keeps the tail of a longer old name from surviving behind a
  // shorter one. The new name must stay under 32 characters to keep its terminating zero and not
  // run into the rectangle.
  std::memset(buffer.data() + 4, 0, 32);
  std::memcpy(buffer.data() + 4, name, std::strlen(name));
  return buffer;
}

TEST(RegionBuffer, NameStampPaintsTheAlias134Channel) {
  struct Case {
    int32_t placement;  // -1: no extension
    int32_t width;
    int32_t maxLine;
    bool right;
  };
  const Case cases[] = {{-1, 100, 0xFFFFFF, true}, {1, 100, 0xFFFFFF, true}, {0, 100, 0xFFFFFF, false},
                        {3, 30, 26, false}};
  const char* name = "render-07 node";
  const Color background = KUtils::nameColour(name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement);
    KLRegionData writer;
    RegionTest::makeRegion(writer, c.width, 30, {ChannelType::Float, ChannelType::Color});
    const std::vector<uint8_t> buffer = bufferNamed(writer, name);

    StampChannel stamp(c.placement);
    RegionTest::RecordingChannel depth(ChannelType::Float, 1000, "Z");
    KLRegionData reader;
    // Channels are matched by index, so the Float channel goes first, as in the writer. With the
    // order reversed the types would not match.
    reader.addChannel(&depth);
    reader.addChannel(&stamp);
    reader.setFromBuffer(buffer.data(), buffer.size());

    const KUtils::TextMask mask = KUtils::rasteriseText(name, c.maxLine);
    // Text on the right ends one column before the edge, text on the left starts at column 2; both
    // start at row 2. In the last case the line limit of 26 is the width of 30 less 4.
    const int32_t left = c.right ? c.width - mask.width - 1 : 2;
    const Color* pixels = RegionTest::pixels<Color>(reader, 1);
    int32_t white = 0;
    for (int32_t j = 0; j < 30; ++j) {
      for (int32_t k = 0; k < c.width; ++k) {
        const int32_t mc = k - left, mr = j - 2;
        // The range tests come first so that mask.at is never asked for a position outside the
        // mask.
        const bool text = mc >= 0 && mc < mask.width && mr >= 0 && mr < mask.height && mask.at(mc, mr);
        white += text;
        const Color expected = text ? Color{1, 1, 1} : background;
        ASSERT_EQ(pixels[j * c.width + k], expected) << k << "," << j;
      }
    }
    // Guards against an empty mask, with which the loop above would accept a plain background.
    EXPECT_GT(white, 20);
  }
}

TEST(RegionBuffer, NameStampAlsoOnTheChannelThatStoppedTheCopy) {
  KLRegionData writer;
  RegionTest::makeRegion(writer, 40, 12, {ChannelType::Float, ChannelType::Float});
  const std::vector<uint8_t> buffer = bufferNamed(writer, "a");
  KLRegionData reader;
  RegionTest::makeRegion(reader, 1, 1, {ChannelType::Float, ChannelType::Color});
  reader.channel(1).alias = 134;
  reader.setFromBuffer(buffer.data(), buffer.size());
  // Pixel 0 lies above the text, which starts at row 2, so it shows the background. The type
  // mismatch stopped the copy at this channel, yet the stamp was painted.
  EXPECT_EQ(RegionTest::pixels<Color>(reader, 1)[0], KUtils::nameColour("a"));
  // A stamp channel without 12-byte elements is left alone.
  KLRegionData floats;
  RegionTest::makeRegion(floats, 1, 1, {ChannelType::Float, ChannelType::Float});
  floats.channel(1).alias = 134;
  floats.setFromBuffer(buffer.data(), buffer.size());
  // The writer was never filled, so the copied pixel is 0 and another value would mean that the
  // stamp wrote 12-byte colours into 4-byte floats.
  EXPECT_EQ(RegionTest::pixels<float>(floats, 1)[0], 0.0f);
}

}  // namespace

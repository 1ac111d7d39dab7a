// The per-device passes' programs on the software GPU against small cases
// worked out by hand, and their arithmetic on the CPU.
#include "gpu/device_pass_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/lights/light_sampling.h"
#include "gpu/path/light_cache.h"
#include "pass_kernel_fixture.h"

namespace {

using namespace gpu::shaders;
using kldx_test::PassView;

constexpr auto kCbvRange = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
constexpr auto kSrvRange = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
constexpr auto kUavRange = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
// D3D12 takes constant buffer views only in multiples of 256 bytes, so this is the smallest block
// a view can cover.
constexpr UINT kConstantBytes = 256;

// A 256-byte constant block with 32-bit values at byte positions.
class Constants {
 public:
  // The type T decides how many bytes are copied, which is why callers spell out set<UINT> or pass
  // a float literal. Returning the block lets calls be chained. The caller keeps offset + sizeof
  // value within the 256 bytes.
  template <class T>
  Constants& set(size_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kConstantBytes, 0);
};

// The same word fills all three colour channels, so after a merge the colour tells which of two
// cells it came from. A hash of 0 stands for a free cell.
LightHashCell cell(UINT hash, UINT count, UINT lastAccess, UINT colour = 1) {
  return LightHashCell{{colour, colour, colour}, hash, count, lastAccess};
}

// Compares bits, not values, so sums stored as float patterns must match exactly. The six 32-bit
// words of a cell, 24 bytes, leave no padding that could differ.
bool sameCell(const LightHashCell& a, const LightHashCell& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Adds the registered programs to the base fixture. Tests create their buffers, hand the views to
// prepare under the program's name, call run with the group counts and then read the buffers back.
class DevicePassKernels : public kldx_test::PassKernelTest {
 protected:
  void SetUp() override {
    PassKernelTest::SetUp();
    // The tests refer to programs by name, so registration has to be complete before a test body
    // runs.
    registerDevicePassKernels();
  }
  ID3D12Resource* constants(const Constants& c) { return buffer(c.bytes()); }
};

// ---- CPU arithmetic -------------------------------------------------------

TEST(DevicePassMaths, CellsAreKeptWithinTheirAge) {
  // At frame 100 a cell last used exactly kLightCacheMaxAge frames ago is still kept and one a
  // frame older is not, so the limit is inclusive. An access later than the current frame, 7
  // against 3, has to count as fresh: the unsigned difference 3 − 7 would wrap to a huge age.
  const struct {
    LightHashCell cell;
    UINT frame;
    bool kept;
  } cases[] = {
      {cell(5, 1, 100), 100, true},
      {cell(5, 1, 100 - kLightCacheMaxAge), 100, true},
      {cell(5, 1, 99 - kLightCacheMaxAge), 100, false},
      {cell(0, 3, 100), 100, false},  // a free cell
      {cell(5, 1, 7), 3, true},       // the frame counter started again
  };
  for (const auto& c : cases) EXPECT_EQ(lightCacheCellKept(c.cell, c.frame), c.kept) << c.cell.lastAccess;
}

TEST(DevicePassMaths, MergingKeepsTheCellWithMoreSamplesAndTheLaterAccess) {
  // The colour, 1 for local and 2 for remote, shows whose samples survived. The access time is
  // chosen separately: in the first case the remote cell wins with 6 samples, yet the local access
  // 10 stays because it is later than 8. Different hashes return false and leave the local cell as
  // it was.
  const struct {
    LightHashCell local, remote;
    bool merged;
    LightHashCell expected;
  } cases[] = {
      {cell(9, 4, 10, 1), cell(9, 6, 8, 2), true, cell(9, 6, 10, 2)},
      {cell(9, 6, 10, 1), cell(9, 4, 12, 2), true, cell(9, 6, 12, 1)},
      {cell(9, 5, 10, 1), cell(9, 5, 10, 2), true, cell(9, 5, 10, 1)},  // a tie keeps the local cell
      {cell(9, 1, 10, 1), cell(8, 7, 10, 2), false, cell(9, 1, 10, 1)},
  };
  for (const auto& c : cases) {
    LightHashCell local = c.local;
    EXPECT_EQ(mergeLightCacheCell(local, c.remote), c.merged);
    EXPECT_TRUE(sameCell(local, c.expected)) << local.count << " " << local.lastAccess << " " << local.color[0];
  }
}

TEST(DevicePassMaths, CellsPastTheSampleLimitKeepTheirMeanAtTheLimit) {
  // The colour words of a cell are unsigned integers that carry the bit patterns of float sums,
  // hence the cast instead of a conversion.
  const auto sums = [](float sum, UINT count) {
    const UINT bits = std::bit_cast<UINT>(sum);
    return LightHashCell{{bits, bits, bits}, 9, count, 4};
  };
  // The colour is a sum over samples, so it is scaled by limit / count to keep the mean: 16 × 4 /
  // 8 = 8 over 4 samples is still a mean of 2, and 3 × 256 / 1024 = 0.75. These ratios are powers
  // of two, so the results are exact in float, as the bitwise comparison needs.
  const struct {
    LightHashCell cell;
    UINT limit;
    bool limited;
    LightHashCell expected;
  } cases[] = {
      {sums(16.0f, 8), 4, true, sums(8.0f, 4)},
      {sums(3.0f, 1024), 256, true, sums(0.75f, 256)},
      {sums(8.0f, 4), 4, false, sums(8.0f, 4)},  // at the limit
      {sums(2.0f, 1), 4, false, sums(2.0f, 1)},
  };
  for (const auto& c : cases) {
    LightHashCell limited = c.cell;
    EXPECT_EQ(limitLightCacheCell(limited, c.limit), c.limited) << c.cell.count;
    EXPECT_TRUE(sameCell(limited, c.expected)) << c.cell.count << ": " << limited.count << " "
                                               << std::bit_cast<float>(limited.color[0]);
  }
}

TEST(DevicePassMaths, SlotsStayInsideTheMapAndProbeOnward) {
  // With capacity 1 the next probe has to wrap back to slot 0. The capacities 7 and 1000 are not
  // powers of two, so the wrap cannot rest on a bit mask. Probing is linear: each step goes one
  // slot on, modulo the capacity.
  for (const UINT capacity : {1u, 7u, 1000u}) {
    const UINT first = lightCacheSlot(0xBEEF, 0, capacity);
    EXPECT_LT(first, capacity);
    EXPECT_EQ(lightCacheSlot(0xBEEF, 1, capacity), (first + 1) % capacity);
  }
  // Holds for this pair only. There are more hashes than slots, so other pairs must share a first
  // slot, and the unpack test below therefore searches for hashes that do not.
  EXPECT_NE(lightCacheSlot(1, 0, 1000), lightCacheSlot(2, 0, 1000));
}

TEST(DevicePassMaths, NoiseLevelIsTheRelativeErrorOfThePixelsMean) {
  // An entry holds the channel sums, the sums of squares and the sample count. For 0, 2, 0, 2
  // these are 4, 8 and 4: (8 − 4² / 4) / 3 = 4/3 is the variance of a sample, a quarter of it that
  // of the mean, and its root is divided by the mean. The floor under the mean shrinks with
  // exposure: 1/256 exceeds 0.002, while 1/1024 at exposure 4 does not.
  const struct {
    PixelSamples samples;
    float exposure;
    float noise;
  } cases[] = {
      // Four samples of 1: no spread.
      {{{4, 4, 4}, {4, 4, 4}, 4}, 1.0f, 0.0f},
      // Samples 0, 2, 0, 2: variance 4/3, of the mean 1/3, mean 1.
      {{{4, 4, 4}, {8, 8, 8}, 4}, 1.0f, std::sqrt(1.0f / 3.0f)},
      // One channel spread only: a third of the variance.
      {{{4, 4, 4}, {8, 4, 4}, 4}, 1.0f, std::sqrt(1.0f / 9.0f)},
      // Samples 0.001 and 0.003: sigma of the mean 0.001, mean 0.002 below
      // the floor 1/256 at exposure 1, above it at exposure 4.
      {{{0.004f, 0.004f, 0.004f}, {1e-5f, 1e-5f, 1e-5f}, 2}, 1.0f, 0.001f * 256.0f},
      {{{0.004f, 0.004f, 0.004f}, {1e-5f, 1e-5f, 1e-5f}, 2}, 4.0f, 0.5f},
      // Fewer than two samples: unknown, counted as noisy.
      {{{1, 1, 1}, {1, 1, 1}, 1}, 1.0f, 1.0f},
      {{{0, 0, 0}, {0, 0, 0}, 0}, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(pixelNoiseLevel(c.samples, c.exposure), c.noise, 1e-3f * std::max(1.0f, c.noise)) << c.noise;
  }
}

TEST(DevicePassMaths, ExposureFollowsAutoExposureThenTheBias) {
  // Automatic exposure comes first, and the bias of 3 then has no effect. Without it the bias is a
  // power of two, 2² = 4, and with correction switched off as well the result is 1 whatever the
  // bias.
  EXPECT_FLOAT_EQ(imageExposure(true, 0.25f, true, 3.0f), 0.25f);
  EXPECT_FLOAT_EQ(imageExposure(false, 0.25f, true, 2.0f), 4.0f);
  EXPECT_FLOAT_EQ(imageExposure(false, 0.25f, false, 2.0f), 1.0f);
}

TEST(DevicePassMaths, MipFeedbackResetsToNothingSampled) {
  // A texture's record is five words long, the first reset to 256 and the other four to 0, so the
  // pattern starts again at index 5.
  const std::vector<INT> expected = {256, 0, 0, 0, 0, 256, 0, 0, 0, 0};
  for (UINT64 i = 0; i < expected.size(); ++i) EXPECT_EQ(mipFeedbackResetValue(i), expected[i]) << i;
}

TEST(DevicePassMaths, SearchFindsTheGeometryHoldingATriangle) {
  // The first number of an entry is its first triangle, and the list ascends by it. A triangle
  // belongs to the last entry starting at or before it: 9 still falls to the entry from 3, and 10
  // opens the next. The last entry has no upper end, which is why 500 lands there.
  const std::vector<MeshLightGeometry> list = {{0, 4, 1}, {3, 5, 1}, {10, 2, 3}};
  const struct {
    UINT triangle;
    size_t entry;
  } cases[] = {{0, 0}, {2, 0}, {3, 1}, {9, 1}, {10, 2}, {500, 2}};
  for (const auto& c : cases) EXPECT_EQ(meshLightGeometryOf(list, c.triangle), c.entry) << c.triangle;
  // A triangle before the first entry belongs to none, and the list's size is the answer for that.
  const std::vector<MeshLightGeometry> late = {{2, 0, 0}};
  EXPECT_EQ(meshLightGeometryOf(late, 1), late.size());
}

TEST(DevicePassMaths, LightsAreDrawnInProportionToTheirPower) {
  // The total is 4, so the running shares end at 0.25, 0.25 and 1. An interval includes its lower
  // end: u = 0.25 already leaves entry 0, and it goes to entry 2 because entry 1 has no width.
  const std::vector<float> powers = {1.0f, 0.0f, 3.0f};
  const struct {
    float u;
    UINT index;
  } cases[] = {{0.0f, 0}, {0.2499f, 0}, {0.25f, 2}, {0.9999f, 2}};
  for (const auto& c : cases) {
    const DrawnLight d = drawLightFromPowers(powers, c.u);
    EXPECT_EQ(d.index, c.index) << c.u;
    EXPECT_FLOAT_EQ(d.probability, c.index == 0 ? 0.25f : 0.75f);
  }
  // Neither a list without power nor an empty one has a share to draw by, so both must give
  // kNoLight.
  EXPECT_EQ(drawLightFromPowers(std::vector<float>{0.0f, 0.0f}, 0.5f).index, kNoLight);
  EXPECT_EQ(drawLightFromPowers({}, 0.5f).index, kNoLight);
}

// A 4 x 2 map of eight entries (total 16) under its two levels of means:
// every entry comes about as often as its share of the power, with exactly
// that probability, and an entry without power never.
TEST(DevicePassMaths, DescendingTheMipChainDrawsEachEntryByItsShareOfThePower) {
  // Each mean covers a 2 x 2 block of the level before: (1 + 0 + 0 + 4) / 4 = 1.25 and (2 + 3 + 0
  // + 6) / 4 = 2.75, whose own mean is 2.
  const std::vector<std::vector<float>> chain = {
      {1, 0, 2, 3, 0, 4, 0, 6}, {1.25f, 2.75f}, {2.0f}};
  const std::array<std::array<UINT, 2>, 3> sizes = {{{4, 2}, {2, 1}, {1, 1}}};
  const auto size = [&](UINT level) { return sizes[level]; };
  const auto texel = [&](UINT level, UINT x, UINT y) { return chain[level][y * sizes[level][0] + x]; };
  constexpr int kDraws = 40000;
  std::array<int, 8> counts{};
  for (int k = 0; k < kDraws; ++k) {
    // Each draw k gets its own number for each level, so the choice made on one level does not fix
    // the choice on the next.
    const auto random = [&](UINT level) { return presampleRandom(static_cast<UINT>(k), 7, level); };
    const DrawnLight d = drawLightFromPowerChain(3, size, texel, random);
    ASSERT_LT(d.index, 8u);
    // The probabilities of the steps multiply to the entry's share. Entry 7 is reached through the
    // right block with 2.75 / 4 and chosen there with 6 / 11, together 6 / 16 = 0.375.
    EXPECT_FLOAT_EQ(d.probability, chain[0][d.index] / 16.0f) << d.index;
    ++counts[d.index];
  }
  // For independent draws the standard deviation of a share is at most sqrt(0.25 / 40000) =
  // 0.0025, so the tolerance is at least four of them.
  for (size_t i = 0; i < counts.size(); ++i) EXPECT_NEAR(counts[i] / double{kDraws}, chain[0][i] / 16.0, 0.01) << i;

  // A chain that is dark on all levels and a chain without levels both have to end in kNoLight.
  const std::vector<float> none(8, 0.0f);
  const auto dark = [&](UINT level, UINT x, UINT y) { return level == 0 ? none[y * 4 + x] : 0.0f; };
  EXPECT_EQ(drawLightFromPowerChain(3, size, dark, [](UINT) { return 0.5f; }).index, kNoLight);
  EXPECT_EQ(drawLightFromPowerChain(0, size, texel, [](UINT) { return 0.5f; }).index, kNoLight);
}

// ---- Programs on the software GPU ------------------------------------------

TEST_F(DevicePassKernels, ClearCountersZeroesTheFiveWords) {
  const std::vector<UINT> words = {7, 8, 9, 10, 11, 12};
  ID3D12Resource* counters = buffer(words);
  // A view names the range type, the register, its space, the resource, the element count and the
  // stride. This one spans a single record of 20 bytes, so the sixth word lies outside it and has
  // to keep its 12.
  prepare("Clear Counters", {{kUavRange, 65, 0, counters, 1, 20}});
  run(1);
  EXPECT_EQ(read<UINT>(counters, 6), (std::vector<UINT>{0, 0, 0, 0, 0, 12}));
}

TEST_F(DevicePassKernels, ResetMinMipMarksEveryTextureUnsampledInsideTheView) {
  // Two textures' records in a view of ten words over twelve; one group of 32.
  ID3D12Resource* feedback = buffer(std::vector<INT>(12, 3));
  // The group's threads reach past the ten words of the view, and the two trailing 3s show that
  // nothing written there arrives in the buffer.
  prepare("Reset Min MIP", {{kUavRange, 99, 0, feedback, 10, 4}});
  run(1);
  EXPECT_EQ(read<INT>(feedback, 12), (std::vector<INT>{256, 0, 0, 0, 0, 256, 0, 0, 0, 0, 3, 3}));
}

TEST_F(DevicePassKernels, UpdateNoiseLevelWritesNoiseAndSplitsThePixels) {
  // 3 x 2 pixels: sums (r, g, b, samples) and square sums per pixel.
  const std::vector<std::array<float, 4>> sums = {
      {4, 4, 4, 4}, {4, 4, 4, 4}, {1, 1, 1, 1}, {0.004f, 0.004f, 0.004f, 2}, {4, 4, 4, 4}, {8, 8, 8, 4},
  };
  const std::vector<std::array<float, 4>> squares = {
      {4, 4, 4, 0}, {8, 8, 8, 0}, {1, 1, 1, 0}, {1e-5f, 1e-5f, 1e-5f, 0}, {4, 8, 4, 0}, {32, 32, 32, 0},
  };
  // Exposure bias 2 (x 4) with correction on; threshold 0.2.
  Constants image;
  // The bias shows in pixel 3: with an exposure of 4 the floor of 1/1024 lies below its mean and
  // its noise is 0.5, whereas an exposure of 1 would give 0.256.
  image.set<UINT>(kExposureOnOffset, 1).set(kExposureBiasOffset, 2.0f).set(kNoiseThresholdOffset, 0.2f);
  std::vector<uint8_t> frame(768, 0);
  const UINT size[2] = {3, 2};
  // One copy fills both sizes, which relies on the height lying directly behind the width in the
  // frame constants.
  std::memcpy(frame.data() + kFrameRenderWidthOffset, size, sizeof size);
  ID3D12Resource* sumBuffer = buffer(sums);
  ID3D12Resource* squareBuffer = buffer(squares);
  // The fill values −1 and 99 cannot come out of the program for six pixels, so an entry that was
  // never written stands out.
  ID3D12Resource* noise = buffer(std::vector<float>(6, -1.0f));
  ID3D12Resource* active = buffer(std::vector<UINT>(6, 99));
  ID3D12Resource* inactive = buffer(std::vector<UINT>(6, 99));
  ID3D12Resource* counters = buffer(std::vector<UINT>(5, 0));
  // Views without a resource are null descriptors, which D3D12 defines: reads give 0 and writes
  // are dropped. They still carry a format or stride because a null view needs its full
  // description.
  prepare("Update Noise Level", {{kCbvRange, 4, 0, constants(image), kConstantBytes},
                                 {kCbvRange, 6, 0, buffer(frame), 768},
                                 {kCbvRange, 7, 0, constants(Constants{}), kConstantBytes},
                                 {kSrvRange, 111, 0, nullptr, 1, 0, DXGI_FORMAT_R32_FLOAT},
                                 {kSrvRange, 39, 0, nullptr, 1, 12},
                                 {kUavRange, 3, 0, sumBuffer, 6, 16},
                                 {kUavRange, 66, 0, squareBuffer, 6, 16},
                                 {kUavRange, 69, 0, nullptr, 6, 0, DXGI_FORMAT_R32_FLOAT},
                                 {kUavRange, 33, 0, noise, 6, 0, DXGI_FORMAT_R32_FLOAT},
                                 {kUavRange, 67, 0, active, 6, 0, DXGI_FORMAT_R32_UINT},
                                 {kUavRange, 68, 0, inactive, 6, 0, DXGI_FORMAT_R32_UINT},
                                 {kUavRange, 65, 0, counters, 1, 20}});
  run(1, 1);

  // By hand: 0; sqrt(1/3); one sample; 0.001 / 0.002; a third of 1/3; the
  // last pixel's samples 0, 4, 0, 4 (variance 16/3, of the mean 4/3, mean 2).
  const std::vector<float> expected = {0.0f, 0.57735f, 1.0f, 0.5f, 0.33333f, 0.57735f};
  const std::vector<float> levels = read<float>(noise, 6);
  for (size_t p = 0; p < 6; ++p) EXPECT_NEAR(levels[p], expected[p], 1e-4f) << p;
  const std::vector<UINT> words = read<UINT>(counters, 5);
  // Only pixel 0, with noise 0, is below the threshold of 0.2. Pixel 2 has a single sample, so its
  // noise counts as 1 and it stays active.
  EXPECT_EQ(words[kActivePixelsWord], 5u);
  EXPECT_EQ(words[kInactivePixelsWord], 1u);
  std::vector<UINT> activeList = read<UINT>(active, 6);
  // The order in which threads append is not fixed, so the five entries are sorted before
  // comparing. The sixth is left out of the sort and must still be 99.
  std::sort(activeList.begin(), activeList.begin() + 5);
  EXPECT_EQ(activeList, (std::vector<UINT>{1, 2, 3, 4, 5, 99}));
  EXPECT_EQ(read<UINT>(inactive, 2), (std::vector<UINT>{0, 99}));
}

TEST_F(DevicePassKernels, MovingInstancesCarryTheirRecordsToThePreviousTable) {
  using Record = std::array<UINT, 53>;
  // A record of 53 words is 212 bytes, the stride of both table views below; the two have to
  // change together.
  std::vector<Record> current(3), previous(3);
  for (UINT i = 0; i < 3; ++i) {
    // Current records hold 100 and up, previous ones their own index, so the content of a record
    // tells which table and place it came from.
    current[i].fill(100 + i);
    previous[i].fill(i);
  }
  // Record i of the previous table follows the i-th moving id; ids outside
  // the instance table leave their record as it was.
  const std::vector<INT> moving = {2, -1, 7, 0};
  // The previous table has one record for each moving id, not for each instance, so four ids need
  // a fourth record. Ids 2 and 0 fill records 0 and 3, while −1 and 7 lie outside the three
  // instances.
  previous.resize(4);
  previous[3].fill(3);
  ID3D12Resource* previousBuffer = buffer(previous);
  prepare("Update Moving Instances", {{kSrvRange, 18, 0, buffer(current), 3, 212},
                                      {kSrvRange, 20, 0, buffer(moving), 4, 4},
                                      {kUavRange, 19, 0, previousBuffer, 4, 212}});
  run(1);
  const std::vector<Record> after = read<Record>(previousBuffer, 4);
  EXPECT_EQ(after[0], current[2]);
  EXPECT_EQ(after[1], previous[1]);
  EXPECT_EQ(after[2], previous[2]);
  EXPECT_EQ(after[3], current[0]);
}

// The render constants (b5) the ageing pass reads the cache's options from:
// their 736 bytes in the 256-byte multiple a constant view takes.
constexpr size_t kRenderConstantBytes = 768;

// A test sets the three buffers first and then calls mapViews, which takes the pointers as they
// are at that moment. Buffers replaced later need a new call.
class LightCacheKernels : public DevicePassKernels {
 protected:
  // The maps and the per-frame record, with the render constants `render`
  // (all zero: the cache's options unset).
  std::vector<PassView> mapViews(ID3D12Resource* frame, UINT cells,
                                 const std::vector<uint8_t>& render = std::vector<uint8_t>(kRenderConstantBytes)) {
    // The order and registers match what the clear and advance programs share. The maps are views
    // of 24-byte cells, with `cells` as the capacity the program sees, and the counter is a typed
    // view of 16 words.
    return {{kCbvRange, 6, 0, frame, kConstantBytes},
            {kCbvRange, 5, 0, buffer(render), static_cast<UINT>(render.size())},
            {kUavRange, 36, 0, previous, cells, 24},
            {kUavRange, 37, 0, current, cells, 24},
            {kUavRange, 38, 0, counter, 16, 0, DXGI_FORMAT_R32_UINT}};
  }
  ID3D12Resource* previous = nullptr;
  ID3D12Resource* current = nullptr;
  ID3D12Resource* counter = nullptr;
};

TEST_F(LightCacheKernels, ClearEmptiesBothMapsAndTheCounters) {
  // 70 cells: two groups, the second partly outside.
  std::vector<LightHashCell> cells(70, cell(3, 4, 5));
  previous = buffer(cells);
  current = buffer(cells);
  counter = buffer(std::vector<UINT>(16, 9));
  prepare("Path Space Clear", mapViews(constants(Constants{}), 70));
  run(2);
  for (ID3D12Resource* map : {previous, current}) {
    for (const LightHashCell& c : read<LightHashCell>(map, 70)) ASSERT_TRUE(sameCell(c, LightHashCell{}));
  }
  // The view covers 16 words but only five are cleared: the sixth keeps its 9 because the program
  // stops there, not because the view ends.
  EXPECT_EQ(read<UINT>(counter, 6), (std::vector<UINT>{0, 0, 0, 0, 0, 9}));
}

TEST_F(LightCacheKernels, AdvanceDropsStaleCellsAndCopiesTheRestToThePreviousMap) {
  const UINT frame = 100;
  const std::vector<LightHashCell> cells = {cell(11, 3, 100), cell(12, 3, 100 - kLightCacheMaxAge),
                                            cell(13, 3, 99 - kLightCacheMaxAge), LightHashCell{}, cell(14, 1, 2)};
  // The previous map starts with unrelated cells, so a slot the pass skipped would still show hash
  // 77. Dropped and empty cells therefore have to be written to it as well.
  previous = buffer(std::vector<LightHashCell>(5, cell(77, 7, 7)));
  current = buffer(cells);
  counter = buffer(std::vector<UINT>(16, 0));
  Constants perFrame;
  perFrame.set<INT>(kFrameIndexOffset, static_cast<INT>(frame));
  prepare("Path Space Advance", mapViews(constants(perFrame), 5));
  run(1);
  const std::vector<LightHashCell> expected = {cells[0], cells[1], LightHashCell{}, LightHashCell{}, LightHashCell{}};
  const std::vector<LightHashCell> now = read<LightHashCell>(current, 5);
  const std::vector<LightHashCell> before = read<LightHashCell>(previous, 5);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(sameCell(now[i], expected[i])) << i;
    EXPECT_TRUE(sameCell(before[i], expected[i])) << i;
  }
  // The two stale cells are counted. The slot that was empty from the start is not a drop.
  EXPECT_EQ(read<UINT>(counter, 5)[kDroppedCellsWord], 2u);
}

TEST_F(LightCacheKernels, AdvanceHoldsCellsToTheSampleLimitWhileTheCacheIsOn) {
  const UINT frame = 40;
  // The last access equals the current frame, so ageing keeps both cells and only the sample limit
  // can change them.
  const auto sums = [&](float sum, UINT count) {
    const UINT bits = std::bit_cast<UINT>(sum);
    return LightHashCell{{bits, bits, bits}, 31, count, frame};
  };
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    const std::vector<LightHashCell> cells = {sums(40.0f, 10), sums(6.0f, 3)};
    previous = buffer(std::vector<LightHashCell>(2));
    current = buffer(cells);
    counter = buffer(std::vector<UINT>(16, 0));
    Constants perFrame;
    perFrame.set<INT>(kFrameIndexOffset, static_cast<INT>(frame));
    std::vector<uint8_t> render(kRenderConstantBytes, 0);
    // One word carries both the limit and the switch. The limit of 5 is present in both runs, so
    // the on bit alone makes the difference.
    const UINT limit = 5 | (on ? LightCacheWord::kOnBit : 0);
    // kSampleLimit counts 32-bit words, hence the factor of 4 to reach its byte position.
    std::memcpy(render.data() + LightCacheWord::kSampleLimit * 4, &limit, 4);
    prepare("Path Space Advance", mapViews(constants(perFrame), 2, render));
    run(1);
    // While on, a sum of 40 over 10 samples becomes 20 over 5 and the mean stays 4. The second
    // cell has 3 samples, below the limit, and is the same in both runs. The previous map must
    // receive the limited cell, not the one read.
    const std::vector<LightHashCell> expected = {on ? sums(20.0f, 5) : cells[0], cells[1]};
    const std::vector<LightHashCell> now = read<LightHashCell>(current, 2);
    const std::vector<LightHashCell> before = read<LightHashCell>(previous, 2);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_TRUE(sameCell(now[i], expected[i])) << i << ": " << now[i].count;
      EXPECT_TRUE(sameCell(before[i], expected[i])) << i;
    }
  }
}

TEST_F(LightCacheKernels, PackListsOccupiedCellsAfterTheHeaderAndCountsThoseThatDoNotFit) {
  const std::vector<LightHashCell> cells = {cell(21, 1, 1), LightHashCell{}, cell(22, 2, 1), cell(23, 3, 1),
                                            LightHashCell{}};
  // The header takes element 0, so a list of 6 has five places for the three occupied cells, and a
  // list of 2 has one.
  const struct {
    UINT room;   // elements of the list, header included
    UINT written;
  } cases[] = {{6, 3}, {2, 1}};
  for (const auto& c : cases) {
    current = buffer(cells);
    counter = buffer(std::vector<UINT>(16, 0));
    // The buffer keeps six elements in both cases while the view has only c.room, so the elements
    // beyond the room are there to be checked for an unchanged hash of 99.
    ID3D12Resource* list = buffer(std::vector<LightHashCell>(6, cell(99, 9, 9)));
    prepare("Path Space Pack", {{kCbvRange, 5, 0, constants(Constants{}), kConstantBytes},
                                {kUavRange, 37, 0, current, 5, 24},
                                {kUavRange, 150, 0, list, c.room, 24},
                                {kUavRange, 38, 0, counter, 16, 0, DXGI_FORMAT_R32_UINT}});
    run(1);
    // The counter includes cells that found no place: it says 3 even when one was written, and
    // comparing it with the room tells how many are missing.
    EXPECT_EQ(read<UINT>(counter, 5)[kPackedCellsWord], 3u) << c.room;
    const std::vector<LightHashCell> packed = read<LightHashCell>(list, 6);
    EXPECT_TRUE(sameCell(packed[0], cell(99, 9, 9))) << "the header is the caller's";
    std::vector<UINT> hashes;
    for (UINT i = 1; i < 6; ++i) hashes.push_back(packed[i].verificationHash);
    std::vector<UINT> listed(hashes.begin(), hashes.begin() + c.written);
    // Which cells win a place depends on the order of the threads, so the test accepts any of the
    // three hashes but, through the sort and unique below, none of them twice.
    for (const UINT h : listed) EXPECT_TRUE(h == 21 || h == 22 || h == 23) << h;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(std::unique(listed.begin(), listed.end()), listed.end());
    for (size_t i = c.written; i < hashes.size(); ++i) EXPECT_EQ(hashes[i], 99u) << i;
  }
}

TEST_F(LightCacheKernels, UnpackMergesThePeersCellsAtTheirPlaces) {
  constexpr UINT kCells = 16;
  // Five hashes whose first places differ.
  std::vector<UINT> hashes;
  // Searches upward from 31 and takes a hash only if its first slot is still free among those
  // chosen. The test then holds without knowing how lightCacheSlot spreads hashes, and each
  // collision in the map is one it sets up itself.
  for (UINT h = 31; hashes.size() < 5; ++h) {
    const auto taken = [&](UINT other) { return lightCacheSlot(other, 0, kCells) == lightCacheSlot(h, 0, kCells); };
    if (std::none_of(hashes.begin(), hashes.end(), taken)) hashes.push_back(h);
  }
  const UINT h1 = hashes[0], h2 = hashes[1], h3 = hashes[2], h4 = hashes[3], foreign = hashes[4];
  // The local map holds h1 with 5 samples and h2 with 9, each at its first
  // place, and a foreign hash at h3's first place.
  std::vector<LightHashCell> map(kCells);
  const UINT at1 = lightCacheSlot(h1, 0, kCells), at2 = lightCacheSlot(h2, 0, kCells);
  const UINT at3 = lightCacheSlot(h3, 0, kCells);
  map[at1] = cell(h1, 5, 4, 1);
  map[at2] = cell(h2, 9, 4, 1);
  // The foreign cell sits in a slot that is not its own first place, just to block h3 and force it
  // to probe onward.
  map[at3] = cell(foreign, 1, 4, 1);
  // The peer sends h1 with more samples, h2 with fewer, new h3 and h4; the
  // header counts three, so h4 stays out.
  std::vector<LightHashCell> list = {LightHashCell{{3, 0, 0}, 0, 0, 0}, cell(h1, 8, 6, 2), cell(h2, 2, 7, 2),
                                     cell(h3, 1, 6, 2), cell(h4, 1, 6, 2)};
  current = buffer(map);
  // The view covers all five elements of the list, h4 included, so only the count in the header
  // can keep h4 out.
  prepare("Path Space Unpack", {{kCbvRange, 6, 0, constants(Constants{}), kConstantBytes},
                                {kSrvRange, 151, 0, buffer(list), 5, 24},
                                {kUavRange, 37, 0, current, kCells, 24}});
  run(1);
  const std::vector<LightHashCell> after = read<LightHashCell>(current, kCells);
  EXPECT_TRUE(sameCell(after[at1], cell(h1, 8, 6, 2)));
  // The local cell keeps its 9 samples and its colour but takes the access 7 from the peer, as
  // mergeLightCacheCell does on the CPU.
  EXPECT_TRUE(sameCell(after[at2], cell(h2, 9, 7, 1)));
  EXPECT_TRUE(sameCell(after[at3], cell(foreign, 1, 4, 1)));
  // h3 takes its first free place.
  UINT place = at3;
  // Follows the same probe sequence over the map as it was before the pass, passing the foreign
  // cell and other occupied slots. The result is exact because h3 is the only hash the pass adds,
  // so no other new cell competes for the slot.
  for (UINT probe = 1; map[place].verificationHash != 0; ++probe) place = lightCacheSlot(h3, probe, kCells);
  EXPECT_TRUE(sameCell(after[place], cell(h3, 1, 6, 2)));
  size_t occupied = 0;
  for (const LightHashCell& c : after) occupied += c.verificationHash != 0;
  // These are h1, h2, the foreign cell and h3. A fifth would mean that h4 was inserted or that a
  // known hash was stored a second time.
  EXPECT_EQ(occupied, 4u);
}

// A light record with an emission, moved by `offset` and scaled by `scale`.
LightRecord meshLight(const std::array<float, 3>& emission, const std::array<float, 3>& offset, float scale) {
  LightRecord light{};
  std::memcpy(light.emission, emission.data(), sizeof light.emission);
  // Elements 0, 4 and 8 are the diagonal of the 3 x 3 part, and the rest stays zero. Such a
  // uniform scale reads the same by rows and by columns, so the tests using it do not depend on
  // the matrix order.
  light.lightToWorld[0] = light.lightToWorld[4] = light.lightToWorld[8] = scale;
  std::memcpy(light.position, offset.data(), sizeof light.position);
  return light;
}

TEST_F(DevicePassKernels, PrepareTriangleLightsWritesWorldTrianglesOfTheMeshLights) {
  // Geometry 0: four vertices of four floats (position and one more), two
  // triangles; its mesh light (index 1) scales by 2 and moves by (1, 0, 0).
  const std::vector<float> vertices = {0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9, 1, 1, 0, 9};
  const std::vector<INT> triangles = {0, 1, 2, 1, 3, 2};
  Constants geometry;
  // A vertex is four floats long here. The 9 behind each position would turn up in the corners and
  // edges if the vertices were read three floats apart.
  geometry.set<UINT>(36, 4);
  const std::vector<LightRecord> lights = {meshLight({0, 0, 0}, {0, 0, 0}, 1), meshLight({2, 3, 4}, {1, 0, 0}, 2)};
  // The single entry assigns all triangles from 0 on to geometry 0 and light 1. Light 0 has no
  // emission and sits in front so that the index written to the records is not simply zero.
  const std::vector<MeshLightGeometry> search = {{0, 0, 1}};
  ID3D12Resource* output = buffer(std::vector<TriangleLightRecord>(3));
  prepare("Prepare Triangle Lights",
          {{kCbvRange, 6, 0, constants(Constants{}), kConstantBytes},
           {kCbvRange, 0, 20, constants(geometry), kConstantBytes},
           {kSrvRange, 16, 0, buffer(lights), 2, sizeof(LightRecord)},
           {kSrvRange, 25, 0, nullptr, 1, 16},
           {kSrvRange, 45, 0, buffer(search), 1, sizeof(MeshLightGeometry)},
           {kSrvRange, 170, 0, nullptr, 1, 0, DXGI_FORMAT_R8G8B8A8_UNORM, true},
           {kSrvRange, 0, 21, buffer(vertices), 16, 4},
           {kSrvRange, 0, 22, buffer(triangles), 6, 4},
           {kUavRange, 44, 0, output, 3, sizeof(TriangleLightRecord)}},
          {{0, 2}, {6, 2}});
  run(2);
  const std::vector<TriangleLightRecord> records = read<TriangleLightRecord>(output, 3);
  // Triangle 1 has the vertices (1, 0, 0), (1, 1, 0) and (0, 1, 0), which scale and move to (3, 0,
  // 0), (3, 2, 0) and (1, 2, 0). Both edges start at the first corner: (0, 2, 0) and (−2, 2, 0).
  // Their cross product has length 4, hence the area of 2.
  const struct {
    std::array<float, 9> corners;  // corner, edge 1, edge 2
  } expected[] = {{{1, 0, 0, 2, 0, 0, 0, 2, 0}}, {{3, 0, 0, 0, 2, 0, -2, 2, 0}}};
  for (size_t t = 0; t < 2; ++t) {
    const TriangleLightRecord& r = records[t];
    const float got[9] = {r.corner[0], r.corner[1], r.corner[2], r.edge1[0], r.edge1[1],
                          r.edge1[2],  r.edge2[0],  r.edge2[1], r.edge2[2]};
    for (size_t k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(got[k], expected[t].corners[k]) << t << " " << k;
    EXPECT_FLOAT_EQ(r.area, 2.0f) << t;
    EXPECT_EQ(r.light, 1u);
    EXPECT_EQ(r.geometry, 0u);
    // The green value of the light's emission arrives unscaled by the light's transform.
    EXPECT_FLOAT_EQ(r.emission[1], 3.0f);
  }
  EXPECT_EQ(records[2].light, 0u) << "no triangle past the dispatch";
}

// Holds one set of lights with the probabilities worked out by hand, so that both presampling
// programs are measured against the same numbers. Entries count the local lights first and the
// triangles after them; the infinite light has no entry.
class RtxdiKernels : public DevicePassKernels {
 protected:
  void SetUp() override {
    DevicePassKernels::SetUp();
    // One infinite light, then local lights of luminance 1 and 2, and one
    // red triangle of area 0.5.
    lights = {meshLight({5, 5, 5}, {}, 1), meshLight({1, 1, 1}, {}, 1), meshLight({2, 2, 2}, {}, 1)};
    TriangleLightRecord triangle{};
    triangle.emission[0] = 1.0f;
    triangle.area = 0.5f;
    triangles = {triangle};
    // The triangle counts with its luminance times its area, 0.2126 × 0.5 = 0.1063. The total of
    // 3.1063 gives probabilities of about 0.322, 0.644 and 0.034.
    const float total = 1.0f + 2.0f + 0.2126f * 0.5f;
    probabilities = {1.0f / total, 2.0f / total, 0.2126f * 0.5f / total};
  }
  std::vector<LightRecord> lights;
  std::vector<TriangleLightRecord> triangles;
  std::vector<float> probabilities;
};

// Each slot names an entry and carries its probability; the entries come
// about as often as their probabilities say.
void expectDrawn(const std::vector<std::array<UINT, 2>>& slots, const std::vector<float>& probabilities) {
  std::vector<size_t> counts(probabilities.size(), 0);
  for (const auto& s : slots) {
    // The index is used on the next lines, so a slot naming no entry has to end the check here.
    ASSERT_LT(s[0], probabilities.size());
    // The second word of a slot is the bit pattern of a float, and it must be the entry's full
    // probability whatever was drawn.
    EXPECT_FLOAT_EQ(std::bit_cast<float>(s[1]), probabilities[s[0]]);
    ++counts[s[0]];
  }
  for (size_t i = 0; i < counts.size(); ++i) {
    const double share = static_cast<double>(counts[i]) / static_cast<double>(slots.size());
    // With 1024 slots the widest spread is that of the 0.644 entry, a standard deviation of about
    // 0.015 for independent draws, so the tolerance leaves more than twice that.
    EXPECT_NEAR(share, probabilities[i], 0.04) << i;
  }
}

TEST_F(RtxdiKernels, PrepareWritesPowersThatPresamplingDrawsFrom) {
  Constants perFrame;
  // Three lights of which the first is infinite leave two local ones, the two that own entries in
  // the powers.
  perFrame.set<UINT>(kFrameLightCountOffset, 3).set<UINT>(kFrameInfiniteLightsOffset, 1);
  ID3D12Resource* powers = texture(4, 1, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  prepare("RTXDI Prepare Lights", {{kCbvRange, 6, 0, constants(perFrame), kConstantBytes},
                                   {kSrvRange, 16, 0, buffer(lights), 3, sizeof(LightRecord)},
                                   {kSrvRange, 43, 0, buffer(triangles), 1, sizeof(TriangleLightRecord)},
                                   {kUavRange, 77, 0, powers, 0, 0, DXGI_FORMAT_R32_FLOAT, true}});
  run(1);
  // The first program writes the powers through an unordered access view and the next reads them
  // as a shader resource. D3D12 requires the state change in between, and it is submitted before
  // the second program is prepared and run.
  device().directWrapper->transition(powers, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                     D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  device().directWrapper->execute();

  // Two tiles of 1024 slots; the slot after them stays.
  constexpr UINT kSlots = 2 * kPresampleTileSize;
  // The extra slot lies inside the view given to the program, so it keeps its 7s only if the
  // program itself stops after the last tile.
  ID3D12Resource* presampled = buffer(std::vector<std::array<UINT, 2>>(kSlots + 1, {7, 7}));
  Constants runtime;
  runtime.set<UINT>(0, 5);
  prepare("RTXDI Presample Lights", {{kCbvRange, 73, 0, constants(runtime), kConstantBytes},
                                     {kSrvRange, 78, 0, powers, 0, 0, DXGI_FORMAT_R32_FLOAT, true},
                                     {kUavRange, 76, 0, presampled, kSlots + 1, 8}});
  // Each group fills 64 slots, so 1024 / 64 = 16 groups along x make a tile, and the two rows
  // along y make the two tiles.
  run(kPresampleTileSize / 64, 2);
  std::vector<std::array<UINT, 2>> slots = read<std::array<UINT, 2>>(presampled, kSlots + 1);
  EXPECT_EQ(slots.back(), (std::array<UINT, 2>{7, 7}));
  // The guard slot has to go before the statistics: index 7 names no entry and would end
  // expectDrawn at once.
  slots.pop_back();
  expectDrawn(slots, probabilities);
}

TEST_F(RtxdiKernels, RegirSlotsFollowTheTilesAndDrawLocalAndTriangleLights) {
  constexpr UINT kRegirSlots = 1024;
  std::vector<std::array<UINT, 2>> initial(kRegirFirstSlot + kRegirSlots, {7, 7});
  ID3D12Resource* presampled = buffer(initial);
  Constants runtime;
  runtime.set<UINT>(0, 3).set<UINT>(4, 1).set<UINT>(8, 2);
  // This program is given the light and triangle buffers, not the powers texture, and still has to
  // reach the same probabilities as the tiles.
  prepare("RTXDI Presample ReGIR", {{kCbvRange, 6, 0, constants(Constants{}), kConstantBytes},
                                    {kCbvRange, 73, 0, constants(runtime), kConstantBytes},
                                    {kSrvRange, 16, 0, buffer(lights), 3, sizeof(LightRecord)},
                                    {kSrvRange, 43, 0, buffer(triangles), 1, sizeof(TriangleLightRecord)},
                                    {kUavRange, 76, 0, presampled, kRegirFirstSlot + kRegirSlots, 8}});
  // 1024 slots at 64 a group take 16 groups.
  run(kRegirSlots / 64);
  const std::vector<std::array<UINT, 2>> slots =
      read<std::array<UINT, 2>>(presampled, kRegirFirstSlot + kRegirSlots);
  // The slot just before the first ReGIR slot belongs to the range in front of it and must be
  // untouched, which catches a start one slot too early.
  EXPECT_EQ(slots[kRegirFirstSlot - 1], (std::array<UINT, 2>{7, 7}));
  expectDrawn({slots.begin() + kRegirFirstSlot, slots.end()}, probabilities);
}

}  // namespace

/*
 * Checks the mip chain generator from its size plan to the texels it writes. A plan picks between
 * one dispatch that makes the whole chain, for power-of-two sides up to 4096, and one dispatch per
 * level for other sizes. The GPU tests upload a ramp whose means are known in closed form,
 * generate into a half-size destination or in place, and compare texels read back, journalled
 * dispatches and descriptor counts. The pass holds the pipeline, while the instance built on it
 * holds the counter and the descriptor position that carry over from one generation to the next.
 * Textures must be in the right state before a generation and moved to COPY_SOURCE before they are
 * read.
 */
#include "kldx/d3d/generate_mips_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "kldx/d3d/command_wrapper.h"
#include "render_device_fixture.h"

namespace {

using kldx::D3D12Texture;
using kldx::GenerateMipsPass;
using kldx::GenerateMipsPassInstance;

constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;
// Four 32-bit floats per texel, so this has to change together with kFormat; the upload and the
// readback both step by it.
constexpr UINT kTexelBytes = 16;

// A source size and the plan expected for it. The field levels counts the levels below the source,
// not the source itself.
struct PlanCase {
  int32_t width, height;
  int32_t levels, tilesX, tilesY;
  bool single;
};

TEST(MipPlan, LevelsTilesAndDispatchForm) {
  // 100 × 60 gives 6 levels, as 100 halves to 50, 25, 12, 6, 3 and 1, and 2 × 1 tiles, as 100 / 64
  // rounds up to 2. It is not a single dispatch because its sides are not powers of two. 8192 ×
  // 8192 would halve 13 times, but the plan stops at 12.
  const PlanCase cases[] = {
      {4096, 4096, 12, 64, 64, true},  {8192, 8192, 12, 128, 128, false}, {100, 60, 6, 2, 1, false},
      {32, 32, 5, 1, 1, true},         {1, 4096, 12, 1, 64, true},        {48, 64, 6, 1, 1, false},
      {4096, 8192, 12, 64, 128, false}, {2, 1, 1, 1, 1, true},           {65, 2, 6, 2, 1, false},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const kldx::MipPlan plan = kldx::planMips(c.width, c.height);
    EXPECT_EQ(plan.levels, c.levels);
    EXPECT_EQ(plan.tilesX, c.tilesX);
    EXPECT_EQ(plan.tilesY, c.tilesY);
    EXPECT_EQ(plan.singleDispatch, c.single);
    // The static test and the plan must agree, or a caller asking one would prepare for the wrong
    // dispatch form.
    EXPECT_EQ(GenerateMipsPass::isSinglePassSize(c.width, c.height), c.single);
  }
  // A side of 0 passes as a single-pass size, while 8192 is a power of two that fails for being
  // above 4096.
  EXPECT_TRUE(GenerateMipsPass::isSinglePassSize(0, 1));
  EXPECT_FALSE(GenerateMipsPass::isSinglePassSize(8192, 1));
}

class GenerateMipsTest : public kldx_test::RenderDeviceTest {
 protected:
  // The base set-up comes first because device() is needed to initialise the pass. The instance
  // takes the pass by address, so it is made only after the pass has its pipeline.
  void SetUp() override {
    RenderDeviceTest::SetUp();
    pass.init(&device());
    ASSERT_TRUE(pass.pipelineState());
    instance.emplace(&pass);
  }
  // The instance goes before the pass it points to. Assigning an empty pass then releases the
  // pipeline objects.
  void releaseAll() override {
    textures.clear();
    instance.reset();
    pass = GenerateMipsPass{};
  }

  // Creates a texture in the given state and fills in the wrapper's own fields to match. The
  // wrapper does not learn them from the resource here, so a wrong size or state would mislead the
  // code that reads the wrapper. The reference stays valid until releaseAll clears the deque.
  D3D12Texture& texture(int32_t width, int32_t height, UINT16 mips, D3D12_RESOURCE_STATES state) {
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = static_cast<UINT64>(width);
    desc.Height = static_cast<UINT>(height);
    desc.DepthOrArraySize = 1;
    desc.MipLevels = mips;
    desc.Format = kFormat;
    desc.SampleDesc.Count = 1;
    desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    const D3D12_HEAP_PROPERTIES heap = kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT);
    D3D12Texture& t = textures.emplace_back();
    EXPECT_EQ(d3dDevice->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                                 IID_PPV_ARGS(t.resource.put())),
              S_OK);
    t.kind = D3D12Texture::kTexture2D;
    t.format = kFormat;
    t.state = state;
    t.width = width;
    t.height = height;
    t.channels = 4;
    return t;
  }

  // A source whose texel (x, y) of level 0 holds x + width × y in red and 1
  // elsewhere.
  D3D12Texture& rampSource(int32_t width, int32_t height, UINT16 mips = 1) {
    D3D12Texture& t = texture(width, height, mips, D3D12_RESOURCE_STATE_COPY_DEST);
    // Rows are padded to a multiple of 256 bytes, the row pitch D3D12 requires for texture copies.
    // At width 100 a row holds 1600 bytes and takes 1792.
    const size_t pitch = (static_cast<size_t>(width) * kTexelBytes + 255) & ~size_t{255};
    // Holds level 0 only. When the texture is made with more mips, the lower levels get no data
    // from here.
    std::vector<uint8_t> bytes(pitch * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // The largest value in these tests is 16383 (128 × 128 and 256 × 64), which a float holds
        // exactly, so the source adds no rounding error.
        const float texel[4] = {static_cast<float>(x + width * y), 1, 1, 1};
        std::memcpy(bytes.data() + pitch * static_cast<size_t>(y) + static_cast<size_t>(x) * kTexelBytes, texel,
                    kTexelBytes);
      }
    }
    // The in-place test moves levels out of GENERIC_READ right after this, so the upload must
    // leave the texture in that state.
    device().uploadTexture(t, bytes.data(), bytes.size());
    return t;
  }

  // The red channel of one mip of a texture in COPY_SOURCE, row by row.
  std::vector<float> readMip(const D3D12Texture& t, UINT mip) {
    const D3D12_RESOURCE_DESC desc = t.resource->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT rows = 0;
    UINT64 rowBytes = 0, total = 0;
    // Asks the device for the layout of this one mip at offset 0, so total is the size the buffer
    // needs and RowPitch includes the row padding.
    d3dDevice->GetCopyableFootprints(&desc, mip, 1, 0, &footprint, &rows, &rowBytes, &total);
    kldx::GPUResourceRef readback;
    device().readbackMemory.newBufferResource(readback, kldx::MemoryTier::Temp0, total, nullptr,
                                              D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, "Mip",
                                              nullptr);
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = readback.getResource().get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = t.resource.get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    from.SubresourceIndex = mip;
    kldx::CommandWrapper& w = *device().directWrapper;
    // Goes into the same command list as the caller's earlier transition to COPY_SOURCE, so the
    // copy comes after it without a submission in between.
    w.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    w.execute();
    // The bytes are valid only once the GPU has finished the copy, so the wait must come before
    // readBuffer.
    w.waitIdle();
    std::vector<uint8_t> bytes(total);
    kldx::readBuffer(bytes.data(), readback.getResource(), total);
    std::vector<float> red;
    for (UINT y = 0; y < footprint.Footprint.Height; ++y) {
      for (UINT x = 0; x < footprint.Footprint.Width; ++x) {
        float value = 0;
        // Steps rows by the padded pitch and texels by 16 bytes. Copying the first four bytes of a
        // texel takes red alone.
        std::memcpy(&value, bytes.data() + footprint.Footprint.RowPitch * y + x * kTexelBytes, sizeof value);
        red.push_back(value);
      }
    }
    return red;
  }

  // The journal lines that start with "Dispatch(", in journal order. The tests switch the journal
  // on themselves, so work recorded before that is not found.
  std::vector<std::string> dispatches() {
    std::vector<std::string> found;
    for (const std::string& line : gpu::testing::journal(d3dDevice.get())) {
      if (line.rfind("Dispatch(", 0) == 0) found.push_back(line);
    }
    return found;
  }

  // Declared before the instance that points to it, so member destruction also ends the instance
  // first.
  GenerateMipsPass pass;
  std::optional<GenerateMipsPassInstance> instance;
  std::deque<D3D12Texture> textures;  // stable references
};

// The mean of the source texels level `level`'s texel (x, y) covers, for a
// power-of-two source whose texel holds x + width × y.
float expectedMean(int32_t width, int32_t height, int32_t level, int32_t x, int32_t y) {
  // Mean coordinate of a block along one axis. At level 3 with side 128, texel 2 covers 16 to 23
  // and gives 2 × 8 + 3.5 = 19.5. The block is capped at the side: for 256 × 64 at level 8 it is
  // 64 high, not 256, because the height has already shrunk to 1.
  const auto meanOf = [&](int32_t side, int32_t at) {
    const int32_t block = std::min(1 << level, side);
    return static_cast<float>(at * block) + static_cast<float>(block - 1) / 2;
  };
  // The ramp is linear in x and y, so the two axis means can be taken apart and added.
  return meanOf(width, x) + static_cast<float>(width) * meanOf(height, y);
}

TEST_F(GenerateMipsTest, SingleDispatchChainsReadBackAsBlockMeans) {
  // 128 × 128 has a seventh level, made by the group that finishes last.
  const std::pair<int32_t, int32_t> sizes[] = {{64, 64}, {128, 128}, {256, 64}};
  gpu::testing::recordJournal(d3dDevice.get(), true);
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const kldx::MipPlan plan = kldx::planMips(width, height);
    D3D12Texture& source = rampSource(width, height);
    // Starts at half the source size, so mip 0 of this texture is level 1 of the chain. The
    // readback below therefore asks for level - 1.
    D3D12Texture& destination = texture(width / 2, std::max(1, height / 2), static_cast<UINT16>(plan.levels),
                                        D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    // Drops what the previous size recorded, so the list compared below belongs to this generation
    // alone.
    gpu::testing::clearJournal(d3dDevice.get());
    instance->generate(*device().directWrapper, source, &destination, 0, 2.2f, 0, nullptr);
    device().directWrapper->waitIdle();
    // A single line for the whole chain, counted in tiles of 64: 1 × 1 for 64 × 64, 2 × 2 for 128
    // × 128 and 4 × 1 for 256 × 64.
    EXPECT_EQ(dispatches(), std::vector<std::string>{"Dispatch('Generate Mips', " + std::to_string(plan.tilesX) +
                                                     ", " + std::to_string(plan.tilesY) + ", 1)"});
    device().directWrapper->transition(destination.resource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                       D3D12_RESOURCE_STATE_COPY_SOURCE);
    for (int32_t level = 1; level <= plan.levels; ++level) {
      const std::vector<float> mip = readMip(destination, static_cast<UINT>(level - 1));
      // Each side stops at 1 on its own. 256 × 64 is 2 × 1 at level 7 and 1 × 1 at level 8.
      const int32_t levelWidth = std::max(1, width >> level);
      ASSERT_EQ(mip.size(), static_cast<size_t>(levelWidth * std::max(1, height >> level))) << "level " << level;
      for (size_t i = 0; i < mip.size(); ++i) {
        const auto x = static_cast<int32_t>(i) % levelWidth;
        const auto y = static_cast<int32_t>(i) / levelWidth;
        // Near 16383 neighbouring floats are about 0.001 apart, so averages taken in several steps
        // cannot be held to a much tighter bound.
        ASSERT_NEAR(mip[i], expectedMean(width, height, level, x, y), 1e-2) << "level " << level << " texel " << i;
      }
    }
    // The last group sets the counter back for the next generation.
    device().directWrapper->transition(instance->counter(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                       D3D12_RESOURCE_STATE_COPY_SOURCE);
    const std::vector<uint8_t> counter = readBack(device(), instance->counter().get(), 4);
    // Four zero bytes, the 32-bit counter back at 0. A value left over would throw off the choice
    // of the last group in the next generation.
    EXPECT_EQ(counter, std::vector<uint8_t>(4, 0));
    // The counter goes back to unordered access, since the next size in the loop uses the same
    // instance again.
    device().directWrapper->transition(instance->counter(), D3D12_RESOURCE_STATE_COPY_SOURCE,
                                       D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
}

TEST_F(GenerateMipsTest, OtherSizesDispatchOnceForEveryTexelOfEachLevel) {
  D3D12Texture& source = rampSource(100, 60);
  D3D12Texture& destination = texture(50, 30, 6, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  gpu::testing::recordJournal(d3dDevice.get(), true);
  instance->generate(*device().directWrapper, source, &destination, 1, 1.0f, 0, nullptr);
  device().directWrapper->waitIdle();
  // Here the counts are texels, not tiles. Each level is half the one before, rounded down and
  // never below 1: 15 rows become 7, then 3, then 1.
  const std::vector<std::string> expected = {
      "Dispatch('Generate Mips', 50, 30, 1)", "Dispatch('Generate Mips', 25, 15, 1)",
      "Dispatch('Generate Mips', 12, 7, 1)",  "Dispatch('Generate Mips', 6, 3, 1)",
      "Dispatch('Generate Mips', 3, 1, 1)",   "Dispatch('Generate Mips', 1, 1, 1)"};
  EXPECT_EQ(dispatches(), expected);
  device().directWrapper->transition(destination.resource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                     D3D12_RESOURCE_STATE_COPY_SOURCE);
  // Level 1 is the exact 2 × 2 mean; level 2 the mean of level 1's.
  const std::vector<float> first = readMip(destination, 0);
  ASSERT_EQ(first.size(), 50u * 30u);
  const std::vector<float> second = readMip(destination, 1);
  ASSERT_EQ(second.size(), 25u * 15u);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 50; ++x) {
      // Texel (x, y) covers columns 2x and 2x + 1 and the same pair of rows. Texel (3, 1) gives
      // 6.5 + 100 × 2.5 = 256.5.
      const float expected = static_cast<float>(2 * x) + 0.5f + 100.0f * (static_cast<float>(2 * y) + 0.5f);
      ASSERT_FLOAT_EQ(first[static_cast<size_t>(y * 50 + x)], expected);
    }
  }
  // Level 1 is 50 wide, so index 50 is the texel below index 0.
  EXPECT_FLOAT_EQ(second[0], (first[0] + first[1] + first[50] + first[51]) / 4);
  // The last texel of the first row covers columns 48 and 49 of rows 0 and 1, which checks the
  // right-hand edge of the level.
  EXPECT_FLOAT_EQ(second[24], (first[48] + first[49] + first[98] + first[99]) / 4);
}

TEST_F(GenerateMipsTest, AFloatTargetHoldsEveryLevelOfThePerLevelChain) {
  D3D12Texture& source = rampSource(100, 60);
  D3D12Texture& destination = texture(50, 30, 6, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  D3D12Texture& floats = texture(50, 30, 6, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  instance->generate(*device().directWrapper, source, &destination, 0, 1.0f, 0, &floats);
  // Slots 0-14, the second target's level 6 and its twelve levels.
  EXPECT_EQ(instance->nextDescriptor, 28);
  for (D3D12Texture* t : {&destination, &floats}) {
    device().directWrapper->transition(t->resource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                       D3D12_RESOURCE_STATE_COPY_SOURCE);
  }
  for (UINT mip = 0; mip < 6; ++mip) {
    SCOPED_TRACE(mip);
    const std::vector<float> kept = readMip(floats, mip);
    EXPECT_EQ(kept, readMip(destination, mip));
    // Equality alone would also hold if neither texture had been written, so the levels must not
    // be all zero.
    EXPECT_NE(kept, std::vector<float>(kept.size(), 0.0f));
  }
}

TEST_F(GenerateMipsTest, DescriptorsSpannedBySizeAndSecondTarget) {
  // Every generation writes its whole table, the slots it does not use as
  // null views.
  const struct {
    int32_t side;
    bool floatTarget;
    int32_t spanned;
  } cases[] = {{32, false, 28}, {32, true, 28}, {48, true, 28}, {48, false, 28}};
  // 32 takes the single dispatch and 48 the per-level form, both with 5 levels. The count stays at
  // 28 with and without a float target.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + (c.floatTarget ? " with float target" : ""));
    const auto levels = static_cast<UINT16>(kldx::planMips(c.side, c.side).levels);
    D3D12Texture& source = rampSource(c.side, c.side);
    D3D12Texture& destination = texture(c.side / 2, c.side / 2, levels, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    // Made in both cases to keep the set-up the same, but passed on only when the case asks for a
    // float target.
    D3D12Texture& floats = texture(c.side / 2, c.side / 2, levels, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    instance->generate(*device().directWrapper, source, &destination, 0, 1.0f, 0, c.floatTarget ? &floats : nullptr);
    EXPECT_EQ(instance->nextDescriptor, c.spanned);
  }
  // The textures are released after the test, so the GPU must be done with them first.
  device().directWrapper->waitIdle();
}

// A generation after one whose float target is released binds nothing of
// it: the slots it leaves unused (every float slot without a float target,
// the level-6 slot of a chain of fewer levels) no longer name the released
// texture, which the device would report at each dispatch.
TEST_F(GenerateMipsTest, ALaterGenerationBindsNothingOfAnEarlierOnesReleasedTarget) {
  // The first and last cases drop the float target altogether. In the middle one both have a
  // target, but the chain shrinks from 7 levels to 5, so the level-6 slot is the one that could go
  // stale.
  const struct {
    int32_t firstSide, laterSide;
    bool laterFloats;
  } cases[] = {{48, 48, false}, {128, 32, true}, {128, 64, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstSide) + " then " + std::to_string(c.laterSide));
    kldx::CommandWrapper& w = *device().directWrapper;
    // Runs one generation to its end and returns its float target, or null when it had none.
    const auto generation = [&](int32_t side, bool floats) {
      const auto levels = static_cast<UINT16>(kldx::planMips(side, side).levels);
      D3D12Texture& source = rampSource(side, side);
      D3D12Texture& destination = texture(side / 2, side / 2, levels, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
      D3D12Texture* target = floats ? &texture(side / 2, side / 2, levels, D3D12_RESOURCE_STATE_UNORDERED_ACCESS)
                                    : nullptr;
      instance->generate(w, source, &destination, 0, 1.0f, 0, target);
      w.waitIdle();
      return target;
    };
    D3D12Texture* released = generation(c.firstSide, true);
    ASSERT_TRUE(released);
    // Empties the wrapper but leaves it in the deque, so the other references stay good. The wait
    // inside generation means the GPU no longer uses the texture.
    released->resource = {};
    generation(c.laterSide, c.laterFloats);
    for (const auto& m : gpu::testing::takeMessages(d3dDevice.get())) ADD_FAILURE() << m.text;
  }
}

// In place the chain reads level 0 as a shader resource while it writes the
// levels below in unordered access; the device sees no use in a wrong state.
TEST_F(GenerateMipsTest, AChainInPlaceReadsItsTopLevelWhileItWritesTheOthers) {
  // One size for each dispatch form: 8 × 8 is done in one dispatch, 100 × 60 level by level.
  const std::pair<int32_t, int32_t> sizes[] = {{8, 8}, {100, 60}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const kldx::MipPlan plan = kldx::planMips(width, height);
    // The plan counts only the levels below the source. In place the source is level 0 of the same
    // texture, so one more is needed: 8 × 8 has 3 + 1 = 4.
    const auto levels = static_cast<UINT>(plan.levels) + 1;
    D3D12Texture& map = rampSource(width, height, static_cast<UINT16>(levels));
    kldx::CommandWrapper& w = *device().directWrapper;
    for (UINT level = 1; level < levels; ++level) {
      // Level 0 is skipped and stays readable. Each lower level has to be in unordered access
      // before the chain writes it.
      w.transition(map.resource, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, level);
    }
    // A null destination with a source that has more than one level means the chain is written
    // into the source itself.
    instance->generate(w, map, nullptr, 0, 1.0f, 0, nullptr);
    // Level 0 and the others are in different states by now, so they need separate transitions to
    // COPY_SOURCE.
    w.transition(map.resource, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_SOURCE, 0);
    for (UINT level = 1; level < levels; ++level) {
      w.transition(map.resource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE, level);
    }
    const std::vector<float> one = readMip(map, 1);
    ASSERT_EQ(one.size(), static_cast<size_t>((width / 2) * (height / 2)));
    // Texel (1, 1) of level 1 covers texels (2..3, 2..3) of level 0.
    const float covered = static_cast<float>(2 + 3 + 2 + 3) / 4 + static_cast<float>(width) * (2 + 3 + 2 + 3) / 4;
    // Index width / 2 + 1 is column 1 of row 1. The value is 2.5 + 8 × 2.5 = 22.5 for 8 × 8, and
    // 2.5 + 100 × 2.5 = 252.5 for 100 × 60.
    EXPECT_NEAR(one[static_cast<size_t>(width / 2) + 1], covered, 1e-3);
    const std::vector<float> last = readMip(map, levels - 1);
    ASSERT_FALSE(last.empty());
    // expectedMean holds only for power-of-two sides, so the last level of 100 × 60 is merely
    // read. For 8 × 8 it is 3.5 + 8 × 3.5 = 31.5.
    if (width == 8) {
      EXPECT_NEAR(last[0], expectedMean(8, 8, 3, 0, 0), 1e-3);
    }
  }
  for (const auto& m : gpu::testing::takeMessages(d3dDevice.get())) ADD_FAILURE() << m.text;
}

TEST_F(GenerateMipsTest, OneTexelRecordsNothingAndEveryLaterUseFlushesFirst) {
  D3D12Texture& tiny = rampSource(1, 1);
  gpu::testing::recordJournal(d3dDevice.get(), true);
  // The fence value goes up with each submission, so an unchanged value shows that nothing was
  // submitted.
  const uint64_t before = device().directWrapper->lastFenceValue();
  instance->generate(*device().directWrapper, tiny, nullptr, 0, 1.0f, 0, nullptr);
  EXPECT_EQ(instance->usedCount, 0);
  EXPECT_EQ(device().directWrapper->lastFenceValue(), before);

  D3D12Texture& source = rampSource(64, 64);
  D3D12Texture& destination = texture(32, 32, 6, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  instance->generate(*device().directWrapper, source, &destination, 0, 1.0f, 0, nullptr);
  EXPECT_EQ(instance->usedCount, 1);
  EXPECT_EQ(instance->nextDescriptor, 28);
  const uint64_t afterFirst = device().directWrapper->lastFenceValue();
  instance->generate(*device().directWrapper, source, &destination, 0, 1.0f, 0, nullptr);
  // The flush and the generation are two submissions; the heap starts over.
  EXPECT_EQ(device().directWrapper->lastFenceValue(), afterFirst + 2);
  // Still 1 and 28 rather than 2 and 56: the flush resets both before the second generation takes
  // its slots.
  EXPECT_EQ(instance->usedCount, 1);
  EXPECT_EQ(instance->nextDescriptor, 28);
  device().directWrapper->waitIdle();
  // One for each of the two 64 × 64 generations and none for the single texel, which has no level
  // below it.
  EXPECT_EQ(dispatches().size(), 2u);
}

}  // namespace

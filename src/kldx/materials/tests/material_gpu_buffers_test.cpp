// The material tables on the software GPU: extra-data tables, the buffers
// read back against the CPU tables, and failures.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kldx/materials/material_extra_data.h"
#include "material_test_support.h"
#include "render_device_fixture.h"

namespace {

using kldx::HLSLBRDFData;
using kldx::HLSLMaterialData;
namespace MaterialKind = kldx::MaterialKind;
using kldx::MaterialManager;
using kldx_test::kNone;

// A table is keyed by int32 and comes in three forms. Dense is the key span, the lowest key, then
// one value per key with gaps filled by the default, here -9. Sparse is the negated entry count,
// the sorted keys, then their values. An empty table is a single 0.
TEST(MaterialExtraData, TablesAreEmptyDenseOrSparse) {
  using Entries = std::vector<std::pair<int32_t, int32_t>>;
  // Keys 2 and 4 span three values, giving 3, 2, 20, -9, 40 whatever the input order. Keys 0 and
  // 100 turn sparse, as does the INT32_MIN to INT32_MAX pair, whose span does not fit in 32 bits.
  // Of two entries with key 7 the first wins.
  const struct {
    Entries entries;
    std::vector<int32_t> words;
  } cases[] = {
      {{{2, 20}, {4, 40}}, {3, 2, 20, -9, 40}},
      {{{4, 40}, {2, 20}}, {3, 2, 20, -9, 40}},
      {{{0, 10}, {100, 11}}, {-2, 0, 100, 10, 11}},
      {{}, {0}},
      {{{7, 1}, {7, 2}}, {1, 7, 1}},
      {{{-3, 5}, {-1, 6}}, {3, -3, 5, -9, 6}},
      {{{INT32_MIN, 1}, {INT32_MAX, 2}}, {-2, INT32_MIN, INT32_MAX, 1, 2}},
  };
  for (const auto& c : cases) {
    // One word is already there, so the returned offset must be 1 and the table must be appended
    // behind it.
    std::vector<int32_t> words{123};
    EXPECT_EQ(kldx::appendKeyTable(words, c.entries, -9), 1);
    words.erase(words.begin());
    EXPECT_EQ(words, c.words);
  }
}

// Graph starts of UVW generators 0-2, which=0 and which=1.
class FakeGenerators final : public kldx::UVWGeneratorGraphs {
 public:
  // Generator 2 answers 200 and 201. Generators outside 0-2 answer -1, which the UVW tables below
  // carry as "no graph".
  int32_t graphStart(int32_t generator, int which) const override {
    return generator >= 0 && generator < 3 ? 100 * generator + which : -1;
  }
};

class MaterialBuffersTest : public kldx_test::RenderDeviceTest {
 protected:
  // The base class goes first, because the manager is built from devicePointers, which this class
  // does not set up itself.
  void SetUp() override {
    RenderDeviceTest::SetUp();
    manager = std::make_unique<MaterialManager>(devicePointers, strings, nullptr, &graphs);
    make = std::make_unique<kldx_test::MaterialSlots>(*manager);
  }
  // The slot helper is built on *manager, so it is dropped before the manager.
  void releaseAll() override {
    make.reset();
    manager.reset();
  }

  template <class T>
  std::vector<T> gpu(const kldx::GpuTable& table) {
    return readTable<T>(device(), table);
  }

  // The manager is given strings and graphs at construction. Declared before it, they are
  // destroyed after it.
  KUtils::StringPool strings;
  kldx::ShadingGraphManager graphs;
  std::unique_ptr<MaterialManager> manager;
  std::unique_ptr<kldx_test::MaterialSlots> make;
};

TEST_F(MaterialBuffersTest, NothingToUploadReleasesEveryBuffer) {
  EXPECT_TRUE(manager->updateGPUBuffers(false));
  const MaterialManager::DeviceBuffers& buffers = manager->deviceBuffers(0);
  EXPECT_FALSE(buffers.materialCpu || buffers.materialGpu.buffer || buffers.extraCpu || buffers.extraGpu.buffer ||
               buffers.brdfCpu || buffers.brdfGpu.buffer);
  // An update that had nothing to upload still succeeds and still counts.
  EXPECT_EQ(manager->updateCount(), 1u);
}

TEST_F(MaterialBuffersTest, TheDevicesReadWhatTheCpuTablesHold) {
  // BRDF ids are the complement of their record index: b0 is -1 for record 0 and b1 is -2 for
  // record 1, hence the ~b1 further down.
  const int32_t b0 = make->brdf();
  const int32_t b1 = make->brdf();
  manager->getMaterial(b1)->graph = graphs.createGraph();
  // The stream positions are set by hand; the upload has to copy them into the record's graphId
  // and bumpGraphId.
  manager->getMaterial(b1)->graph->streamStart = 12;
  manager->getMaterial(b1)->bumpGraph = graphs.createGraph();
  manager->getMaterial(b1)->bumpGraph->streamStart = 40;
  manager->brdfData(~b1).valueSlots[0].value[1] = 0.25f;
  const int32_t dense = make->multi({{2, b0}, {4, b1}});
  const int32_t sparse = make->multi({{0, b1}, {100, b0}});
  const int32_t empty = make->multi({});
  const int32_t plain = make->material(MaterialKind::RenderStats, b0);
  const int32_t uvw = make->material(MaterialKind::UVWSelect, b0);
  // Each entry starts with a key and a generator. Generator 7 is unknown to the fake, so key 9
  // must end up with -1. Keys are given as 5, 3, 9 and expected sorted.
  manager->getMaterial(uvw)->uvwSelect = {{5, 1, {}}, {3, 2, {}}, {9, 7, {}}};
  const int32_t byName = make->multi({{1, b0}});
  // The upper 32 bits hold the sub-material id and the lower 32 bits the object index, so objects
  // 3 and 12 both take b1.
  manager->getMaterial(byName)->objectMaterials = {uint64_t(uint32_t(b1)) << 32 | 3, uint64_t(uint32_t(b1)) << 32 | 12};
  manager->materialData(byName).flags |= 0x20;
  // 33 bits need two 32-bit words. The table holds the bit count first, then the words.
  manager->getMaterial(byName)->idMaskBits = 33;
  manager->getMaterial(byName)->idMaskWords = {7, 8};
  FakeGenerators generators;
  manager->setUVWGeneratorGraphs(&generators);

  manager->gpuDirty = true;
  ASSERT_TRUE(manager->updateGPUBuffers(true));
  EXPECT_FALSE(manager->gpuDirty);
  EXPECT_FALSE(manager->getMaterial(b0)->dirty);

  const std::vector<int32_t> extra = gpu<int32_t>(manager->deviceBuffers(0).extraGpu);
  const std::vector<int32_t> expected = {
      3, 2, b0, b0, b1,                 // dense, default = the first entry's id
      -2, 0, 100, b1, b0,               // sparse
      0,                                // empty
      -3, 3, 5, 9, 200 + 0, 100, -1,    // UVW generators' first graphs
      -3, 3, 5, 9, 200 + 1, 101, -1,    // and their second
      -2, 3, 12, b1, b1,                // by object name
      33, 7, 8,                         // the id list
  };
  EXPECT_EQ(extra, expected);

  const std::vector<HLSLMaterialData> records = gpu<HLSLMaterialData>(manager->deviceBuffers(0).materialGpu);
  ASSERT_EQ(records.size(), size_t(manager->materialCount()));
  // Offsets are running word counts: dense takes words 0-4, sparse 5-9, empty word 10, the UVW
  // tables 7 words each from 11 and 18, the name table 5 from 25, and the id list starts at 30. A
  // record without a table keeps -1.
  const struct {
    int32_t slot;
    int32_t offset;
    int32_t offset2;
  } offsets[] = {{dense, 0, -1}, {sparse, 5, -1}, {empty, 10, -1}, {plain, -1, -1}, {uvw, 11, 18}, {byName, 25, 30}};
  for (const auto& o : offsets) {
    EXPECT_EQ(records[size_t(o.slot)].extraOffset, o.offset) << o.slot;
    EXPECT_EQ(records[size_t(o.slot)].extraOffset2, o.offset2) << o.slot;
    // The offsets are written back to the CPU records too, which the byte comparison below relies
    // on.
    EXPECT_EQ(manager->materialData(o.slot).extraOffset, o.offset) << o.slot;
  }
  for (const int32_t slot : {dense, sparse, empty, plain, uvw}) {
    EXPECT_EQ(std::memcmp(&records[size_t(slot)], &manager->materialData(slot), sizeof(HLSLMaterialData)), 0) << slot;
  }
  // Objects 0-9 chosen by name are answered from the record.
  EXPECT_EQ(records[size_t(byName)].subIds[3], b1);
  // Objects without a pair fall back to b0, the multi's own entry. Object 12 is past the ten
  // inline ids and is found through the table alone.
  EXPECT_EQ(records[size_t(byName)].subIds[0], b0);
  EXPECT_EQ(records[size_t(byName)].subIds[9], b0);

  const std::vector<HLSLBRDFData> brdfs = gpu<HLSLBRDFData>(manager->deviceBuffers(0).brdfGpu);
  ASSERT_EQ(brdfs.size(), 2u);
  // Two records are compared in one go, so the CPU records must lie next to each other in memory.
  EXPECT_EQ(std::memcmp(brdfs.data(), &manager->brdfData(0), 2 * sizeof(HLSLBRDFData)), 0);
  EXPECT_EQ(brdfs[1].graphId, 12);
  EXPECT_EQ(brdfs[1].bumpGraphId, 40);
  EXPECT_EQ(brdfs[1].graph2Id, -1);
  EXPECT_FLOAT_EQ(brdfs[1].valueSlots[0].value[1], 0.25f);
}

TEST_F(MaterialBuffersTest, AFreedHighestSlotIsUploadedInItsResetState) {
  make->brdf();
  const int32_t low = make->material(MaterialKind::RenderStats, -1);
  const int32_t high = make->material(MaterialKind::TwoSided, kNone, -1, {-1, -1});
  // Freeing does not lower the slot count, so the upload still covers this slot and must not send
  // its old contents.
  manager->freeSlot(high);
  ASSERT_TRUE(manager->updateGPUBuffers(false));
  const std::vector<HLSLMaterialData> records = gpu<HLSLMaterialData>(manager->deviceBuffers(0).materialGpu);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[size_t(low)].baseId, -1);
  const HLSLMaterialData reset = kldx::resetMaterialData();
  EXPECT_EQ(std::memcmp(&records[size_t(high)], &reset, sizeof reset), 0);
  EXPECT_FALSE(manager->deviceBuffers(0).extraGpu.buffer);
}

TEST_F(MaterialBuffersTest, ABufferThatCannotBeMadeFailsTheUpdate) {
  const int32_t b = make->brdf();
  make->material(MaterialKind::RenderStats, b);
  manager->brdfData(~b).flags = 0x5;
  manager->gpuDirty = true;
  // The first resource creation fails, and only that one, so the second update below can succeed.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 1, E_OUTOFMEMORY);
  EXPECT_FALSE(manager->updateGPUBuffers(true));
  // The dirty flag is cleared even though the update failed; the retry succeeds without it being
  // set again.
  EXPECT_FALSE(manager->gpuDirty);
  EXPECT_EQ(manager->brdfData(~b).flags, 0x5u);
  EXPECT_FALSE(manager->deviceBuffers(0).brdfGpu.buffer);

  // The next update makes them.
  ASSERT_TRUE(manager->updateGPUBuffers(true));
  EXPECT_EQ(gpu<HLSLBRDFData>(manager->deviceBuffers(0).brdfGpu)[0].flags, 0x5u);
}

}  // namespace

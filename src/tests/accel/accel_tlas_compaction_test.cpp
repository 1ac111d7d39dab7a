// The build-and-compact pass on the software GPU: batches, the structures it
// compacts and those it leaves, the tier each one ends in, the report, a
// failed read-back and two devices.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "accel_build_fixture.h"
#include "accel_tlas_fixture.h"
#include "kldx/accel/dirty_blas_set.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/memory_manager.h"

namespace kldx_test {
namespace {

// Two blocks as built, one once compacted.
kldx::MeshGeometryDesc twoBlockGrid() { return gridMesh(24); }

class TlasCompactionTest : public TlasTest {
 protected:
  // `count` registered structures of one mesh each, packed but not built.
  std::vector<kldx::BLASWrapper*> cubes(int count, const kldx::MeshGeometryDesc& mesh = cubeMesh()) {
    std::vector<kldx::BLASWrapper*> out;
    for (int i = 0; i < count; ++i) {
      kldx::BLASWrapper* blas = tlas->createBLAS("Cube", nullptr);
      EXPECT_GE(blas->addMeshGeometry(mesh, true, nullptr, nullptr), 0);
      pack(*blas);
      out.push_back(blas);
    }
    run();
    return out;
  }

  uint64_t structureBytes(const kldx::BLASWrapper& blas, size_t deviceIndex = 0) {
    const kldx::GpuBufferRef& s = blas.deviceData(deviceIndex).triangleStructure;
    if (!s) return 0;
    kldx::ResourceSizeInfo info;
    kldx::getResourceSizeInfo(info, device(deviceIndex).device, s->resource);
    return info.dedicatedAllocated;
  }

  bool compacted(const kldx::BLASWrapper& blas, size_t deviceIndex = 0) {
    const kldx::GpuBufferRef& s = blas.deviceData(deviceIndex).triangleStructure;
    return s && gpu::testing::debugName(s->resource.get()).ends_with(" - BLAS Compacted");
  }

  // A ray down from (x, y, 10) onto the only instance of `blas` meets it
  // `distance` away (9 for the cube, 10 for a grid). The distance is compared
  // within a few units in the last place: the ray tracer picks its
  // instruction set by processor, and the last bit differs between them.
  bool tracedThrough(kldx::BLASWrapper* blas, size_t deviceIndex = 0, float x = 0, float y = 0,
                     float distance = 9.0f) {
    const int32_t index = tlas->addInstance(blas, nullptr, 0, nullptr, nullptr);
    const bool hit = rebuild() && std::fabs(trace({x, y, 10}, {0, 0, -1}, 0xff, deviceIndex).t - distance) <= 4e-6f;
    tlas->removeInstance(index);
    return hit;
  }
  bool gridTracedThrough(kldx::BLASWrapper* blas, size_t deviceIndex = 0) {
    return tracedThrough(blas, deviceIndex, 10.5f, 20.25f, 10.0f);
  }

  // Heaps the temporary tier of the device's default memory holds: none once
  // a pass is over, unless a structure was left there.
  int temporaryHeaps(size_t deviceIndex = 0) {
    LogCapture log;
    device(deviceIndex).defaultMemory.dumpState();
    for (const std::string& line : log.texts()) {
      int heaps = -1;
      if (std::sscanf(line.c_str(), "Tier '     Temp0' | heaps : %d", &heaps) == 1) return heaps;
    }
    ADD_FAILURE() << "no line for the temporary tier";
    return -1;
  }
};

TEST_F(TlasCompactionTest, BuildsInBatchesOfAHundredAndCompactsWhatNeverChanges) {
  std::vector<kldx::BLASWrapper*> all = cubes(250, twoBlockGrid());
  // Refitted every frame: kept as built.
  all[3]->setUpdateMode(1);
  kldx::DirtyBLASSet excluded;
  excluded.mark(all[7], 0);
  const KUtils::ErrorCode error = tlas->buildAndCompactBLASes(all, &excluded);
  ASSERT_FALSE(error) << error.toString().ptr();

  const kldx::BuildAndCompactSummary& summary = tlas->lastBuildAndCompact();
  EXPECT_EQ(summary.batches, (std::vector<int32_t>{100, 100, 49}));
  EXPECT_FALSE(summary.report.someNotCompacted);
  EXPECT_FALSE(all[7]->deviceData(0).triangleStructure);
  EXPECT_TRUE(compacted(*all[0]));
  EXPECT_TRUE(compacted(*all[249]));
  EXPECT_FALSE(compacted(*all[3]));
  // 248 compacted copies, each from two blocks into one.
  const uint64_t block = kldx::kGpuRequestGranularity;
  EXPECT_EQ(structureBytes(*all[0]), block);
  EXPECT_EQ(structureBytes(*all[3]), 2 * block);
  EXPECT_EQ(summary.report.before.dedicatedAllocated, 248 * 2 * block);
  EXPECT_EQ(summary.report.after.dedicatedAllocated, 248 * block);
  EXPECT_GE(summary.report.peakAdditionalBytes, static_cast<int64_t>(block));
  EXPECT_EQ(temporaryHeaps(), 0);
  EXPECT_TRUE(gridTracedThrough(all[0]));
  EXPECT_TRUE(gridTracedThrough(all[3]));

  // With dynamic structures rebuilt every frame, they are compacted too.
  tlas->setRebuildDynamicBLASes(true);
  ASSERT_FALSE(tlas->buildAndCompactBLASes({all[3]}, nullptr));
  EXPECT_TRUE(compacted(*all[3]));
  EXPECT_EQ(tlas->lastBuildAndCompact().batches, std::vector<int32_t>{1});
}

TEST_F(TlasCompactionTest, LargeStructuresShrinkAndTheReportSaysByHowMuch) {
  std::vector<kldx::BLASWrapper*> grids = cubes(2, gridMesh(60));
  ASSERT_FALSE(tlas->buildAndCompactBLASes(grids, nullptr));
  const kldx::CompactionReport& report = tlas->lastBuildAndCompact().report;
  EXPECT_GT(report.before.dedicatedAllocated, report.after.dedicatedAllocated);
  EXPECT_EQ(report.after.dedicatedAllocated, structureBytes(*grids[0]) + structureBytes(*grids[1]));
  const int32_t index = tlas->addInstance(grids[1], nullptr, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  EXPECT_FLOAT_EQ(trace({10.5f, 20.25f, 5}, {0, 0, -1}).t, 5.0f);
  tlas->removeInstance(index);
}

// A compacted copy takes at least one block: a structure whose largest size
// fits in one is built where it stays and never copied, and any copy is made
// when the structure was built in the temporary tier, even one that takes
// as many blocks. Every structure ends outside that tier and traces.
TEST_F(TlasCompactionTest, OnlyStructuresOfMoreThanOneBlockAreCopiedAndNoneStaysInTheTemporaryTier) {
  struct Case {
    const char* name;
    kldx::MeshGeometryDesc mesh;
    bool copied;
    uint64_t blocksReportedBefore;
    uint64_t blocksAfter;
  };
  const Case cases[] = {
      {"cube", cubeMesh(), false, 0, 1},
      {"grid of 1,800 triangles", gridMesh(30), true, 2, 2},
      {"grid of 1,152 triangles", twoBlockGrid(), true, 2, 1},
  };
  const uint64_t block = kldx::kGpuRequestGranularity;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<kldx::BLASWrapper*> three = cubes(3, c.mesh);
    ASSERT_FALSE(tlas->buildAndCompactBLASes(three, nullptr));
    const kldx::CompactionReport& report = tlas->lastBuildAndCompact().report;
    EXPECT_EQ(report.before.dedicatedAllocated, 3 * c.blocksReportedBefore * block);
    EXPECT_EQ(report.after.dedicatedAllocated, c.copied ? 3 * c.blocksAfter * block : 0);
    EXPECT_EQ(report.peakAdditionalBytes > 0, c.copied);
    EXPECT_EQ(temporaryHeaps(), 0);
    for (kldx::BLASWrapper* blas : three) {
      EXPECT_EQ(compacted(*blas), c.copied);
      EXPECT_EQ(structureBytes(*blas), c.blocksAfter * block);
    }
    EXPECT_TRUE(c.copied ? gridTracedThrough(three[2]) : tracedThrough(three[2]));
  }
}

TEST_F(TlasCompactionTest, AFailedReadBackLeavesTheStructuresAsBuilt) {
  std::vector<kldx::BLASWrapper*> two = cubes(2, twoBlockGrid());
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::Map, 1, E_OUTOFMEMORY);
  ASSERT_FALSE(tlas->buildAndCompactBLASes(two, nullptr));
  expectOneFailedMap();
  EXPECT_EQ(tlas->lastBuildAndCompact().report.after.dedicatedAllocated, 0u);
  EXPECT_FALSE(compacted(*two[0]));
  EXPECT_FALSE(compacted(*two[1]));
  EXPECT_TRUE(gridTracedThrough(two[0]));
}

TEST_F(TlasCompactionTest, AnEmptyStructureBuildsEmptyAndThePassGoesOn) {
  std::vector<kldx::BLASWrapper*> list = cubes(1, twoBlockGrid());
  list.push_back(tlas->createBLAS("Empty", nullptr));
  EXPECT_FALSE(tlas->buildAndCompactBLASes(list, nullptr));
  EXPECT_EQ(tlas->lastBuildAndCompact().batches, std::vector<int32_t>{2});
  EXPECT_TRUE(compacted(*list[0]));
  EXPECT_TRUE(gridTracedThrough(list[0]));
}

TEST_F(TlasCompactionTest, StructuresBuiltAsBoxesAloneAreKeptAsBuilt) {
  std::vector<kldx::BLASWrapper*> list = cubes(1, twoBlockGrid());
  list.push_back(cubes(1)[0]);
  list[1]->setProcedural(true);
  ASSERT_FALSE(tlas->buildAndCompactBLASes(list, nullptr));
  EXPECT_TRUE(compacted(*list[0]));
  // Boxes are never copied, so they are built where they stay.
  EXPECT_EQ(temporaryHeaps(), 0);
  const kldx::BLASDeviceData& boxes = list[1]->deviceData(0);
  EXPECT_FALSE(boxes.triangleStructure);
  ASSERT_TRUE(boxes.proceduralStructure);
  EXPECT_FALSE(gpu::testing::debugName(boxes.proceduralStructure->resource.get()).ends_with("Compacted"));
  EXPECT_EQ(tlas->lastBuildAndCompact().report.before.dedicatedAllocated, 2 * structureBytes(*list[0]));
}

class TlasCompactionTwoDeviceTest : public TlasCompactionTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig config;
    config.nodes = {gpu::NodeConfig{}, gpu::NodeConfig{}};
    return config;
  }
};

TEST_F(TlasCompactionTwoDeviceTest, EveryDeviceGetsItsCompactedCopies) {
  kldx::BLASWrapper* blas = cubes(1, twoBlockGrid())[0];
  ASSERT_FALSE(tlas->buildAndCompactBLASes({blas}, nullptr));
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_TRUE(compacted(*blas, d)) << d;
    EXPECT_EQ(temporaryHeaps(d), 0) << d;
    EXPECT_TRUE(gridTracedThrough(blas, d)) << d;
  }
}

}  // namespace
}  // namespace kldx_test

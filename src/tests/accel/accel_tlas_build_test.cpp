// Top levels rebuilt and updated on the software GPU and traced: instances
// at their places, moved, masked and removed, child parts, the instance
// records, failed maps and two devices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "accel_tlas_fixture.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kutils/threads/thread_manager.h"

namespace kldx_test {
namespace {

using kldx::InstanceDirty::Transform;

TEST_F(TlasTest, TwoInstancesOfACubeAreHitWhereTheyStand) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  const KUtils::Transform left = translation(0, 0, 0), right = translation(5, 0, 0);
  ASSERT_EQ(tlas->addInstance(cube, &left, 0, nullptr, nullptr), 0);
  ASSERT_EQ(tlas->addInstance(cube, &right, 0, nullptr, nullptr), 1);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(tlas->descriptorCount(0), 2);
  EXPECT_EQ(tlas->descriptorCount(1), 0);
  EXPECT_EQ(tlas->instanceDataCount(), 2);
  // Only ordinary instances: nothing of the procedural kind is kept.
  EXPECT_FALSE(tlas->deviceBuffers(0).kinds[1].structure);
  EXPECT_FALSE(tlas->deviceBuffers(0).kinds[1].descriptorsCpu);

  const auto hit = trace({5, 0, 10}, {0, 0, -1});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.instanceId, 1u);
  EXPECT_FLOAT_EQ(hit.t, 9.0f);
  EXPECT_EQ(trace({0, 0, 10}, {0, 0, -1}).instanceId, 0u);
  EXPECT_FALSE(trace({2.5f, 0, 10}, {0, 0, -1}).hit);
  // The default mask is 0x3f: a ray looking for bit 6 only sees nothing.
  EXPECT_FALSE(trace({5, 0, 10}, {0, 0, -1}, 0x40).hit);
}

TEST_F(TlasTest, MovedInstanceIsHitAtItsNewPlaceAfterAnUpdate) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
  const KUtils::Transform far = translation(20, 0, 0);
  tlas->addInstance(cube, &far, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  for (const bool allowRefit : {true, false}) {
    SCOPED_TRACE(allowRefit ? "refit" : "rebuilt in place");
    const float x = allowRefit ? 5.0f : -5.0f;
    const KUtils::Transform moved = translation(x, 0, 0);
    tlas->setInstanceTransform(1, moved);
    EXPECT_EQ(tlas->dirtyInstances(), std::vector<int32_t>{1});
    EXPECT_EQ(tlas->getInstance(1)->dirty, Transform);
    ASSERT_TRUE(update(allowRefit));
    EXPECT_TRUE(tlas->dirtyInstances().empty());
    EXPECT_EQ(tlas->getInstance(1)->dirty, 0u);
    const auto hit = trace({x, 0, 10}, {0, 0, -1});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.instanceId, 1u);
    EXPECT_FALSE(trace({20, 0, 10}, {0, 0, -1}).hit);
    // The record follows the transform too.
    EXPECT_FLOAT_EQ(record(1).transform[9], x);
    EXPECT_EQ(record(1).movingSlot, tlas->getInstance(1)->movingSlot);
  }
  EXPECT_EQ(moving.next, 2);
  // Nothing left to do.
  EXPECT_FALSE(update(true));
}

TEST_F(TlasTest, ClearedMaskBitsHideAnInstanceAfterAnUpdate) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  ASSERT_TRUE(trace({0, 0, 10}, {0, 0, -1}, 0x01).hit);
  tlas->changeInstanceMask(0, 0x01, kldx::TopLevelInstances::kClearBits);
  ASSERT_TRUE(update(false));
  EXPECT_EQ(tlas->getInstance(0)->effectiveMask, 0x3eu);
  EXPECT_FALSE(trace({0, 0, 10}, {0, 0, -1}, 0x01).hit);
  EXPECT_TRUE(trace({0, 0, 10}, {0, 0, -1}, 0x02).hit);
}

TEST_F(TlasTest, RemovedInstanceGivesItsIndexBackAndForcesARebuild) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  const KUtils::Transform right = translation(5, 0, 0);
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
  tlas->addInstance(cube, &right, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(tlas->removeInstance(1), cube);
  EXPECT_EQ(tlas->removeInstance(1), nullptr);
  EXPECT_TRUE(tlas->needsRebuild());
  // A pending rebuild keeps the update from doing anything.
  tlas->setInstanceTransform(0, right);
  EXPECT_TRUE(tlas->dirtyInstances().empty());
  EXPECT_FALSE(update(true));
  const KUtils::Transform back = translation(10, 0, 0);
  EXPECT_EQ(tlas->addInstance(cube, &back, 0, nullptr, nullptr), 1);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(trace({10, 0, 10}, {0, 0, -1}).instanceId, 1u);
  EXPECT_EQ(trace({5, 0, 10}, {0, 0, -1}).instanceId, 0u);
}

// A scatter's copies: added in a run and removed together, they are hit
// and counted as copies added and removed one at a time are.
TEST_F(TlasTest, CopiesAddedInARunAndRemovedTogetherAreHitAndCountedLikeSingleOnes) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  kldx::InstanceAttributes attributes;
  attributes.flags = kldx::InstanceAttributes::HasInstancerId;
  const std::vector<kldx::TLASWrapper::InstanceCopy> copies{
      {translation(0, 0, 0), 7}, {translation(3, 0, 0), 8}, {translation(6, 0, 0), 9}};
  std::vector<int32_t> placed;
  tlas->addInstances(cube, kldx::packMaterialId(4), attributes, copies, placed);
  ASSERT_EQ(placed, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(materials.counts[4], 3);
  EXPECT_EQ(tlas->getBLASInstanceCount(cube), 3);
  EXPECT_EQ(tlas->getEntry(cube)->instances.runCount(), 1u) << "the copies take one run of slots";
  EXPECT_EQ(tlas->getInstance(1)->instancerId, 8);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(trace({3, 0, 10}, {0, 0, -1}).instanceId, 1u);

  // Free slots and repeats are passed over; the structure comes back once.
  EXPECT_EQ(tlas->removeInstances(std::vector<int32_t>{2, 0, 2, 5, -1}), (std::vector<kldx::BLASWrapper*>{cube}));
  EXPECT_EQ(materials.counts[4], 1);
  EXPECT_EQ(tlas->getBLASInstanceCount(cube), 1);
  EXPECT_EQ(tlas->getInstance(0), nullptr);
  ASSERT_TRUE(rebuild());
  EXPECT_FALSE(trace({0, 0, 10}, {0, 0, -1}).hit);
  EXPECT_EQ(trace({3, 0, 10}, {0, 0, -1}).instanceId, 1u);
  EXPECT_EQ(tlas->removeInstances(std::vector<int32_t>{1}), (std::vector<kldx::BLASWrapper*>{cube}));
  EXPECT_EQ(materials.counts[4], 0);

  // A structure the top level does not hold refuses every copy.
  placed.clear();
  kldx::BLASWrapper* child = tlas->createBLAS("Child", cube);
  tlas->addInstances(child, kldx::packMaterialId(4), attributes, copies, placed);
  EXPECT_EQ(placed, (std::vector<int32_t>(3, -1)));
  EXPECT_EQ(materials.counts[4], 0);
}

TEST_F(TlasTest, ChildPartsGoWithEveryInstanceOfTheirParent) {
  kldx::BLASWrapper* parent = builtBLAS(cubeMesh());
  kldx::BLASWrapper* child = builtBLAS(meshOf("Far", {{0, 0, -20}, {8, 0, -20}, {0, 8, -20}}, {0, 1, 2}), parent);
  // A child not built anywhere is left out of the parts.
  tlas->createBLAS("Unbuilt", parent);
  EXPECT_EQ(tlas->addInstance(child, nullptr, 0, nullptr, nullptr), -1);
  const KUtils::Transform right = translation(30, 0, 0);
  tlas->addInstance(parent, nullptr, 0, nullptr, nullptr);
  tlas->addInstance(parent, &right, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(tlas->descriptorCount(0), 4);
  EXPECT_EQ(tlas->getInstance(1)->descriptorCount, 2);
  // Past the cube, the child's triangle below it belongs to the same instance.
  const auto hit = trace({31, 1, -10}, {0, 0, -1});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.instanceId, 1u);
  EXPECT_FLOAT_EQ(hit.t, 10.0f);
  // Each part's geometries start their own run of 12 hit-group records.
  std::vector<kldx::BLASWrapper*> children;
  tlas->getChildBLASes(parent, children);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0], child);
  EXPECT_EQ(tlas->statistics().geometry.parts, 2);
  EXPECT_EQ(tlas->statistics().instanced.triangles, 2 * (12 + 1));
}

TEST_F(TlasTest, InstanceRecordOfAMirroredScaledInstance) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  const KUtils::Transform mirrored{{{-2, 0, 0}, {0, 4, 0}, {0, 0, 1}}, {1, 2, 3}};
  kldx::InstanceAttributes a;
  a.flags = kldx::InstanceAttributes::HasHandle | kldx::InstanceAttributes::HasColour |
            kldx::InstanceAttributes::HasUVOffset | kldx::InstanceAttributes::HasUVWScale |
            kldx::InstanceAttributes::HasUVWScale0 | kldx::InstanceAttributes::HasObjectId;
  a.handle = 77;
  a.objectId = 5;
  a.colour[0] = 0.5f;
  a.uvOffset[1] = 0.25f;
  a.uvwScale[0] = 2;
  a.uvwScale0[1] = 3;
  const uint32_t flags = kldx::packMaterialId(4) | kldx::kCullingAllowedBit;
  ASSERT_EQ(tlas->addInstance(cube, &mirrored, flags, &a, nullptr), 0);
  ASSERT_TRUE(rebuild());
  EXPECT_TRUE(tlas->anyInstanceScaled());
  const kldx::HLSLInstanceData r = record(0);
  const float transform[12] = {-2, 0, 0, 0, 4, 0, 0, 0, 1, 1, 2, 3};
  const float inverse[12] = {-0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 1, 0.5f, -0.5f, -3};
  for (int i = 0; i < 12; ++i) {
    EXPECT_FLOAT_EQ(r.transform[i], transform[i]) << i;
    EXPECT_FLOAT_EQ(r.inverse[i], inverse[i]) << i;
  }
  // Column cross products (4, 0, 0), (0, -2, 0), (0, 0, -8), negated for the mirror.
  float normal[9];
  std::memcpy(normal, r.normal, sizeof normal);
  const float expectedNormal[9] = {-4, 0, 0, 0, 2, 0, 0, 0, 8};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(normal[i], expectedNormal[i]) << i;
  EXPECT_FLOAT_EQ(r.minimumInverseScale, 0.25f);
  EXPECT_EQ(r.flags, flags | kldx::kMirroredBit);
  EXPECT_EQ(r.movingSlot, -1);
  EXPECT_EQ(r.handle, 77);
  EXPECT_EQ(r.objectId, 5);
  EXPECT_EQ(r.nameId, 0);
  float colourAndOffset[5];
  std::memcpy(colourAndOffset, r.colourAndOffset, sizeof colourAndOffset);
  EXPECT_FLOAT_EQ(colourAndOffset[0], 0.5f);
  EXPECT_FLOAT_EQ(colourAndOffset[4], 0.25f);
  const float uv[4] = {2, 3, 2, 1};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.uvFactors[i], uv[i]) << i;
  // Scene material 4 counted once; culling allowed keeps the back faces culled.
  EXPECT_EQ(materials.counts[4], 1);
  EXPECT_EQ(tlas->getInstance(0)->hitFlags, kldx::kHitForceOpaque);
}

TEST_F(TlasTest, InstanceWithoutBuiltStructureHasNoDescriptorsNorRecord) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  kldx::BLASWrapper* unbuilt = tlas->createBLAS("Unbuilt", nullptr);
  tlas->addInstance(unbuilt, nullptr, 0, nullptr, nullptr);
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
  tlas->addInstance(unbuilt, nullptr, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(tlas->descriptorCount(0), 1);
  EXPECT_EQ(tlas->instanceDataCount(), 2);
  EXPECT_EQ(tlas->getInstance(0)->descriptorCount, 0);
  EXPECT_EQ(trace({0, 0, 10}, {0, 0, -1}).instanceId, 1u);
  // Changing the instance above the records writes nothing and updates nothing.
  tlas->setInstanceTransform(2, translation(1, 0, 0));
  EXPECT_FALSE(update(false));
}

// The box kind holds the structures built from their bounds (the unit
// decal box) and nothing else: hair, whose geometry has box primitives too,
// is traced with the scene's triangles.
TEST_F(TlasTest, HairIsTracedWithTheSceneAndBoundsBuiltBoxesMakeTheBoxKind) {
  kldx::BLASWrapper* hair = builtHair();
  kldx::BLASWrapper* box = tlas->createBLAS("Box", nullptr);
  ASSERT_EQ(box->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
  box->setProcedural(true);
  build(*box);
  const KUtils::Transform aside = translation(5, 0, 0);
  ASSERT_EQ(tlas->addInstance(hair, nullptr, 0, nullptr, nullptr), 0);
  kldx::TLASBoxRecord record;
  record.minimum = {-1, -1, -1};
  record.maximum = {1, 1, 1};
  ASSERT_EQ(tlas->addInstance(box, &aside, 0, nullptr, &record), 1);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(tlas->descriptorCount(0), 1);
  EXPECT_EQ(tlas->descriptorCount(1), 1);

  const auto strand = trace({0, -5, 1}, {0, 1, 0});
  ASSERT_TRUE(strand.hit);
  EXPECT_EQ(strand.instanceId, 0u);
  EXPECT_FALSE(trace({0, -5, 1}, {0, 1, 0}, 0xff, 0, 1).hit);
  const auto boxed = trace({5, 0, 10}, {0, 0, -1}, 0xff, 0, 1);
  ASSERT_TRUE(boxed.hit);
  EXPECT_EQ(boxed.instanceId, 1u);
  EXPECT_FALSE(trace({5, 0, 10}, {0, 0, -1}).hit);
}

TEST_F(TlasTest, SceneWithoutInstancesKeepsNoBuffers) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  ASSERT_TRUE(tlas->deviceBuffers(0).instanceData.buffer);
  tlas->releaseBLAS(cube);
  EXPECT_EQ(tlas->liveInstanceCount(), 0);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(tlas->instanceDataCount(), 0);
  const auto& b = tlas->deviceBuffers(0);
  EXPECT_FALSE(b.instanceDataCpu || b.instanceData.buffer || b.kinds[0].structure || b.kinds[0].scratch);
}

struct MapFailure {
  const char* name;
  UINT nth;  // which Map of the pass fails
  bool rebuildFails;
  const char* site;
};

class TlasMapFailureTest : public TlasTest, public ::testing::WithParamInterface<MapFailure> {};

// The rebuild maps the descriptors, then the records; a failed map writes
// nothing through it and fails the rebuild.
TEST_P(TlasMapFailureTest, FailedMapFailsTheRebuildAndWritesNothing) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::Map, GetParam().nth, E_OUTOFMEMORY);
  {
    LogCapture log;
    EXPECT_EQ(rebuild(), !GetParam().rebuildFails);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(GetParam().site), std::string::npos) << log.lines()[0].text;
  }
  expectOneFailedMap();
  // The next rebuild, with maps working again, is whole.
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(trace({0, 0, 10}, {0, 0, -1}).instanceId, 0u);
  EXPECT_EQ(record(0).handle, 0);
}

INSTANTIATE_TEST_SUITE_P(Sites, TlasMapFailureTest,
                         ::testing::Values(MapFailure{"descriptors", 1, true, "ScheduleTLAS_MT"},
                                           MapFailure{"records", 2, true, "ScheduleCopy_MT"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlasTest, FailedMapDuringAnUpdateLeavesItToTheNextRebuild) {
  kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
  tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  tlas->setInstanceTransform(0, translation(5, 0, 0));
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::Map, 1, E_OUTOFMEMORY);
  {
    LogCapture log;
    EXPECT_FALSE(update(true));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find("scheduleUpdateTLASAndInstanceData"), std::string::npos);
  }
  expectOneFailedMap();
  EXPECT_TRUE(tlas->needsRebuild());
  ASSERT_TRUE(rebuild());
  EXPECT_TRUE(trace({5, 0, 10}, {0, 0, -1}).hit);
  EXPECT_FALSE(trace({0, 0, 10}, {0, 0, -1}).hit);
}

// What a rebuild numbers and writes, gathered from one run: the registry's
// numbering, the statistics, the descriptors (their structure addresses
// checked against the parts') and the instance records.
struct RebuiltTopLevel {
  std::vector<int32_t> numbers;
  std::vector<int64_t> statistics;
  std::vector<uint8_t> descriptors;
  std::vector<uint8_t> records;
  bool operator==(const RebuiltTopLevel&) const = default;
};

// Rebuilds over more structures and instances than fill several runs of the
// pool's workers number and write the same with a pool as on one thread:
// structures of one to three geometries, some with a child part, some
// unbuilt, some procedural with box-scaled instances, zero to four
// instances each.
TEST_F(TlasTest, ARebuildOnThePoolNumbersAndWritesWhatOneThreadDoes) {
  constexpr int kStructures = 150;
  KUtils::WinThreadManager pool(nullptr);
  std::vector<RebuiltTopLevel> runs;
  for (KUtils::ThreadManager* manager :
       {static_cast<KUtils::ThreadManager*>(&pool), static_cast<KUtils::ThreadManager*>(nullptr)}) {
    SCOPED_TRACE(manager ? "pool" : "caller");
    tlas = std::make_unique<kldx::TLASWrapper>(devicePointers, "Main TLAS", manager, &materials, &moving);
    std::vector<kldx::BLASWrapper*> structures;
    kldx::TableOfTmpResources pending;
    int64_t totals[2] = {0, 0};
    const auto make = [&](kldx::BLASWrapper* parent, int geometries, bool procedural, bool built) {
      kldx::BLASWrapper* blas = tlas->createBLAS("Object", parent);
      for (int g = 0; g < geometries; ++g) EXPECT_GE(blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
      blas->setProcedural(procedural);
      pack(*blas);
      if (built) {
        EXPECT_TRUE(blas->scheduleBuildBLAS(kldx::BuildFull, nullptr, &pending, totals, false));
      }
      return blas;
    };
    for (int i = 0; i < kStructures; ++i) {
      structures.push_back(make(nullptr, 1 + i % 3, i % 11 == 4, i % 13 != 7));
      if (i % 9 == 2) make(structures.back(), 1 + i % 2, false, i % 27 != 2);
    }
    run();
    kldx::TLASBoxRecord box;
    box.minimum = {-1, -2, -1};
    box.maximum = {1, 3, 1};
    for (int i = 0; i < kStructures; ++i) {
      for (int n = 0; n < i % 5; ++n) {
        const KUtils::Transform at = translation(3.0f * static_cast<float>(i), 2.0f * static_cast<float>(n), 0);
        const bool boxed = i % 11 == 4;
        ASSERT_GE(tlas->addInstance(structures[static_cast<size_t>(i)], &at, static_cast<uint32_t>(n), nullptr,
                                    boxed ? &box : nullptr),
                  0);
      }
    }
    ASSERT_TRUE(rebuild());
    ASSERT_GT(tlas->descriptorCount(0), 256);
    ASSERT_GT(tlas->descriptorCount(1), 0);

    // Built parts own descriptors per instance and hit groups in the
    // registry's order; the records reach the last instance of a built part.
    int32_t descriptors = 0, hitGroups = 0, highest = -1;
    for (const kldx::BLASWrapper* blas : structures) {
      const kldx::TLASBLASEntry& e = *tlas->getEntry(blas);
      descriptors += static_cast<int32_t>(e.builtParts.size() * e.instances.size());
      for (const kldx::TLASBLASEntry* part : e.builtParts) {
        EXPECT_EQ(part->hitGroupBase, hitGroups);
        hitGroups += 12 * static_cast<int32_t>(part->blas->geometryCount());
      }
      if (!e.builtParts.empty() && !e.instances.empty()) highest = std::max(highest, e.instances.last());
    }
    EXPECT_EQ(tlas->descriptorCount(0) + tlas->descriptorCount(1), descriptors);
    EXPECT_EQ(tlas->instanceDataCount(), highest + 1);

    RebuiltTopLevel& r = runs.emplace_back();
    r.numbers = {tlas->descriptorCount(0), tlas->descriptorCount(1), tlas->instanceDataCount(), tlas->hasHair(),
                 tlas->anyInstanceScaled()};
    for (const kldx::BLASWrapper* blas : structures) {
      const kldx::TLASBLASEntry& e = *tlas->getEntry(blas);
      r.numbers.insert(r.numbers.end(), {e.firstDescriptor, e.hitGroupBase, static_cast<int32_t>(e.builtParts.size())});
      for (const kldx::TLASBLASEntry* part : e.builtParts) {
        r.numbers.insert(r.numbers.end(), {part->blas->id(), part->hitGroupBase});
      }
      for (const int32_t index : e.instances) {
        r.numbers.insert(r.numbers.end(), {tlas->getInstance(index)->firstDescriptor,
                                           tlas->getInstance(index)->descriptorCount});
      }
    }
    const kldx::TLASStatistics& st = tlas->statistics();
    for (const auto* c : {&st.geometry, &st.instanced, &st.failedOrEmpty}) {
      r.statistics.insert(r.statistics.end(), {c->parts, c->vertices, c->triangles});
    }
    for (const auto* c : {&st.hair, &st.instancedHair, &st.failedOrEmptyHair}) {
      r.statistics.insert(r.statistics.end(), {c->withHair, c->strands, c->segments});
    }
    for (int kind = 0; kind < 2; ++kind) {
      const kldx::GpuBufferRef& cpu = tlas->deviceBuffers(0).kinds[static_cast<size_t>(kind)].descriptorsCpu;
      const auto bytes = static_cast<size_t>(tlas->descriptorCount(kind)) * sizeof(D3D12_RAYTRACING_INSTANCE_DESC);
      const std::vector<uint8_t> raw = readBack(device(0), cpu->resource.get(), bytes);
      // Addresses differ from run to run: each must be its part's, then
      // the rest of the descriptor is compared.
      for (const kldx::BLASWrapper* blas : structures) {
        const kldx::TLASBLASEntry& e = *tlas->getEntry(blas);
        if (e.builtParts.empty() || blas->hasProceduralFlag() != (kind == 1)) continue;
        for (const int32_t index : e.instances) {
          const int32_t first = tlas->getInstance(index)->firstDescriptor;
          for (size_t j = 0; j < e.builtParts.size(); ++j) {
            D3D12_RAYTRACING_INSTANCE_DESC d;
            const size_t at = (static_cast<size_t>(first) + j) * sizeof d;
            std::memcpy(&d, raw.data() + at, sizeof d);
            const kldx::BLASDeviceData& part = e.builtParts[j]->blas->deviceData(0);
            const kldx::GpuBufferRef& structure = part.built ? part.triangleStructure : part.proceduralStructure;
            EXPECT_EQ(d.AccelerationStructure, structure->address());
            d.AccelerationStructure = 0;
            r.descriptors.insert(r.descriptors.end(), reinterpret_cast<const uint8_t*>(&d),
                                 reinterpret_cast<const uint8_t*>(&d) + sizeof d);
          }
        }
      }
    }
    const kldx::GpuBufferRef& data = tlas->deviceBuffers(0).instanceData.buffer;
    r.records = readBack(device(0), data->resource.get(),
                         sizeof(kldx::HLSLInstanceData) * static_cast<size_t>(tlas->instanceDataCount()));
    // Structure 3's third instance (index 1 + 2 + 2) is traced where it stands.
    const auto hit = trace({3.0f * 3, 2.0f * 2, 10}, {0, 0, -1});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.instanceId, 5u);
  }
  EXPECT_TRUE(runs[0] == runs[1]);
  tlas.reset();
  pool.terminateThreads(false);
}

TEST_F(TlasTwoDeviceTest, EveryDeviceTracesItsOwnTopLevelInParallelOrInTurn) {
  ASSERT_EQ(devices.size(), 2u);
  KUtils::WinThreadManager pool(nullptr);
  for (KUtils::ThreadManager* manager :
       {static_cast<KUtils::ThreadManager*>(&pool), static_cast<KUtils::ThreadManager*>(nullptr)}) {
    SCOPED_TRACE(manager ? "parallel" : "in turn");
    tlas = std::make_unique<kldx::TLASWrapper>(devicePointers, "Main TLAS", manager, &materials, &moving);
    kldx::BLASWrapper* cube = builtBLAS(cubeMesh());
    const KUtils::Transform right = translation(5, 0, 0);
    tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
    tlas->addInstance(cube, &right, 0, nullptr, nullptr);
    ASSERT_TRUE(rebuild());
    tlas->setInstanceTransform(0, translation(-5, 0, 0));
    ASSERT_TRUE(update(true));
    for (size_t g = 0; g < 2; ++g) {
      EXPECT_EQ(trace({5, 0, 10}, {0, 0, -1}, 0xff, g).instanceId, 1u) << g;
      EXPECT_EQ(trace({-5, 0, 10}, {0, 0, -1}, 0xff, g).instanceId, 0u) << g;
      EXPECT_EQ(record(1, g).handle, 1) << g;
    }
    EXPECT_NE(tlas->deviceBuffers(0).kinds[0].structure.get(), tlas->deviceBuffers(1).kinds[0].structure.get());
  }
  tlas.reset();
  pool.terminateThreads(false);
}

TEST_F(TlasTwoDeviceTest, EveryDeviceTracesTheChildPartsOfItsOwnStructures) {
  kldx::BLASWrapper* parent = builtBLAS(cubeMesh());
  kldx::BLASWrapper* far = builtBLAS(meshOf("Far", {{0, 0, -20}, {8, 0, -20}, {0, 8, -20}}, {0, 1, 2}), parent);
  tlas->createBLAS("Unbuilt", parent);
  // Built on the first device only: a part counts when every device has it.
  kldx::BLASWrapper* firstOnly =
      builtBLAS(meshOf("FirstOnly", {{0, 0, -30}, {8, 0, -30}, {0, 8, -30}}, {0, 1, 2}), parent);
  firstOnly->deviceData(1).triangleStructure.reset();
  kldx::BLASWrapper* farther =
      builtBLAS(meshOf("Farther", {{0, 0, -40}, {8, 0, -40}, {0, 8, -40}}, {0, 1, 2}), parent);
  const KUtils::Transform right = translation(30, 0, 0);
  tlas->addInstance(parent, nullptr, 0, nullptr, nullptr);
  tlas->addInstance(parent, &right, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(tlas->descriptorCount(0), 6);
  // The parent's table names each built part's own structure on each device.
  const kldx::BLASWrapper* built[] = {parent, far, farther};
  const kldx::TLASBLASEntry* entry = tlas->getEntry(parent);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->partAddresses.size(), 6u);
  for (size_t g = 0; g < 2; ++g) {
    for (size_t j = 0; j < 3; ++j) {
      EXPECT_EQ(entry->partAddresses[j + g * 3],
                built[j]->deviceData(g).triangleStructure->address())
          << "part " << j << " on device " << g;
    }
  }
  // Each built part's geometries start their own run of 12 hit-group
  // records; a part left out has none.
  EXPECT_EQ(entry->hitGroupBase, 0);
  EXPECT_EQ(tlas->getEntry(far)->hitGroupBase, 12);
  EXPECT_EQ(tlas->getEntry(farther)->hitGroupBase, 24);
  EXPECT_EQ(tlas->getEntry(firstOnly)->hitGroupBase, -1);
  // The cube, then past it each built child's triangle below it, on either
  // device: each device's records name that device's structures.
  for (size_t g = 0; g < 2; ++g) {
    const auto near = trace({30.5f, 0.5f, 10}, {0, 0, -1}, 0xff, g);
    EXPECT_EQ(near.instanceId, 1u) << g;
    EXPECT_FLOAT_EQ(near.t, 9.0f) << g;
    const auto far = trace({31, 1, -10}, {0, 0, -1}, 0xff, g);
    EXPECT_EQ(far.instanceId, 1u) << g;
    EXPECT_FLOAT_EQ(far.t, 10.0f) << g;
    const auto farther = trace({31, 1, -30}, {0, 0, -1}, 0xff, g);
    EXPECT_EQ(farther.instanceId, 1u) << g;
    EXPECT_FLOAT_EQ(farther.t, 10.0f) << g;
  }
}

}  // namespace
}  // namespace kldx_test

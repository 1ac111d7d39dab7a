// The top level as the scene reads it through its role: counts, addresses
// and tables per device, pending work, memory use by kind, the object
// layer's members, the content flags, and fast-morph instances.
#include <array>
#include <iterator>
#include <tuple>
#include <vector>

#include "accel_build_fixture.h"
#include "accel_tlas_fixture.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kutils/threads/thread_manager.h"

namespace kldx_test {
namespace {

class RecordingObjectLayer final : public kldx::InstanceObjectLayer {
 public:
  void collectOrphanGeometry(kldx::BLASWrapper* geometry, kldx::OrphanGeometry& names) override {
    names.insert(geometry->name().ptr());
  }
  void dropOrphanGeometry(const kldx::OrphanGeometry& names) override { dropped += names.size(); }
  void copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) override {
    copies.emplace_back(newInstance, sourceInstance);
  }
  bool offlineAnimation() const override { return true; }

  size_t dropped = 0;
  std::vector<std::pair<int32_t, int32_t>> copies;
};

std::array<uint64_t, 4> counters(const kldx::ResourceSizeInfo& info) {
  return {info.dedicatedAccounted, info.dedicatedAllocated, info.sharedAccounted, info.sharedAllocated};
}

class TlasSceneRoleTest : public TlasTest {
 protected:
  kldx::ResourceSizeInfo sizeOf(std::initializer_list<const kldx::GpuBufferRef*> buffers) {
    kldx::ResourceSizeInfo total;
    for (const kldx::GpuBufferRef* b : buffers) kldx::addBufferSize(total, d3dDevice, *b);
    return total;
  }
  // One cube structure and one of two cubes, three instances.
  void buildScene() {
    one = builtBLAS(cubeMesh());
    two = tlas->createBLAS("Two", nullptr);
    for (int i = 0; i < 2; ++i) ASSERT_GE(two->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
    build(*two);
    const KUtils::Transform a = translation(0, 0, 0), b = translation(5, 0, 0), c = translation(10, 0, 0);
    ASSERT_EQ(tlas->addInstance(one, &a, 0, nullptr, nullptr), 0);
    ASSERT_EQ(tlas->addInstance(one, &b, 0, nullptr, nullptr), 1);
    ASSERT_EQ(tlas->addInstance(two, &c, 0, nullptr, nullptr), 2);
  }
  kldx::BLASWrapper* one = nullptr;
  kldx::BLASWrapper* two = nullptr;
};

TEST_F(TlasSceneRoleTest, SceneReadsCountsAddressesAndTables) {
  buildScene();
  kldx::SceneTopLevel& role = *tlas;
  EXPECT_EQ(role.geometryCount(), 3);
  EXPECT_EQ(role.structureAddress(0), 0u);
  ASSERT_TRUE(rebuild());
  const kldx::TLASWrapper::DeviceBuffers& b = tlas->deviceBuffers(0);
  EXPECT_EQ(role.structureAddress(0), b.kinds[0].structure->resource->GetGPUVirtualAddress());
  EXPECT_EQ(role.decalStructureAddress(0), 0u);  // no procedural structure
  EXPECT_EQ(role.structureAddress(1), 0u);       // no such device
  const kldx::GpuTable& records = role.instanceData(0);
  EXPECT_EQ(records.count, 3);
  EXPECT_EQ(records.stride, 212);
  ASSERT_TRUE(records.buffer);
  EXPECT_GE(records.buffer->size, 3u * 212u);
  EXPECT_EQ(&role.faceVisibilityLists(0), &b.faceVisibility);

  tlas->addMeshLightBLAS(two);
  tlas->updateMeshLightOffsets();
  EXPECT_EQ(role.meshLightGeometryCount(), 2);

  role.removeAll();
  EXPECT_EQ(role.geometryCount(), 0);
  EXPECT_EQ(tlas->liveInstanceCount(), 0);
}

TEST_F(TlasSceneRoleTest, PendingWorkFollowsTheChanges) {
  buildScene();
  kldx::SceneTopLevel& role = *tlas;
  using Pending = kldx::SceneTopLevel::PendingBuilds;
  const auto same = [](const Pending& a, const Pending& b) {
    return a.rebuildWithNewHeap == b.rebuildWithNewHeap && a.rebuild == b.rebuild && a.update == b.update &&
           a.dirtyInstances == b.dirtyInstances;
  };
  // Structures were made and instances added.
  EXPECT_TRUE(same(role.pendingBuilds(), {true, true, false, 0}));
  ASSERT_TRUE(role.rebuild());
  run();
  EXPECT_TRUE(same(role.pendingBuilds(), {false, false, false, 0}));
  tlas->setInstanceTransform(1, translation(6, 0, 0));
  tlas->markInstanceDirty(2, 0x04);
  EXPECT_TRUE(same(role.pendingBuilds(), {false, false, false, 2}));
  tlas->requestRefit();
  EXPECT_TRUE(same(role.pendingBuilds(), {false, false, true, 2}));
  EXPECT_TRUE(role.scheduleUpdateTLASAndInstanceData(false));
  run();
  EXPECT_TRUE(same(role.pendingBuilds(), {false, false, false, 0}));
  role.requestRebuild();
  EXPECT_TRUE(same(role.pendingBuilds(), {true, false, false, 0}));
  EXPECT_EQ(role.removeInstance(0), one);
  EXPECT_TRUE(same(role.pendingBuilds(), {true, true, false, 0}));
}

TEST_F(TlasSceneRoleTest, MemoryUsageSumsEachKindOnTheFirstDevice) {
  buildScene();
  ASSERT_TRUE(rebuild());
  const kldx::TLASWrapper::DeviceBuffers& b = tlas->deviceBuffers(0);
  kldx::ResourceSizeInfo geometry = one->getMemoryUsage(1), structures = one->getMemoryUsage(4);
  kldx::addResourceSizes(geometry, two->getMemoryUsage(1));
  kldx::addResourceSizes(structures, two->getMemoryUsage(4));
  const kldx::ResourceSizeInfo instances = sizeOf({&b.instanceDataCpu, &b.instanceData.buffer});
  const kldx::ResourceSizeInfo top =
      sizeOf({&b.kinds[0].structure, &b.kinds[0].scratch, &b.kinds[0].descriptorsCpu, &b.kinds[0].descriptorsGpu,
              &b.kinds[1].structure, &b.kinds[1].scratch, &b.kinds[1].descriptorsCpu, &b.kinds[1].descriptorsGpu});
  kldx::ResourceSizeInfo all = geometry;
  for (const kldx::ResourceSizeInfo& part : {instances, structures, top}) kldx::addResourceSizes(all, part);
  const struct {
    int kinds;
    const kldx::ResourceSizeInfo& expected;
  } cases[] = {{1, geometry}, {2, instances}, {4, structures}, {8, top}, {15, all}};
  // Each kind alone, and all of them measured in one go.
  int kinds[std::size(cases)];
  kldx::ResourceSizeInfo each[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) kinds[i] = cases[i].kinds;
  tlas->getMemoryUsageOfEach(kinds, each);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.kinds);
    EXPECT_GT(counters(c.expected)[0] + counters(c.expected)[2], 0u);
    EXPECT_EQ(counters(tlas->getMemoryUsage(c.kinds)), counters(c.expected));
    EXPECT_EQ(counters(each[i]), counters(c.expected));
  }
  // Instance records take 212 bytes each, in an upload and a device copy.
  EXPECT_GE(counters(instances)[0] + counters(instances)[2], 2u * 3u * 212u);
}

// Structures are summed in runs on the pool's workers: with a pool or
// without, over more structures than fill two runs and a part of a third,
// every structure counts once. (Built structures' sums take the same walk;
// the structures here stay unbuilt, as the builds run on a task library
// the thread checker cannot follow.)
class TlasSceneRoleConcurrency : public TlasSceneRoleTest {};

TEST_F(TlasSceneRoleConcurrency, MemoryUsageOfManyStructuresIsTheSumOfEachWithOrWithoutAPool) {
  KUtils::WinThreadManager pool(nullptr);
  for (KUtils::ThreadManager* manager :
       {static_cast<KUtils::ThreadManager*>(&pool), static_cast<KUtils::ThreadManager*>(nullptr)}) {
    SCOPED_TRACE(manager ? "pool" : "caller");
    tlas = std::make_unique<kldx::TLASWrapper>(devicePointers, "Main TLAS", manager, &materials, &moving);
    kldx::ResourceSizeInfo geometry;
    for (int i = 0; i < 150; ++i) {
      kldx::BLASWrapper* blas = tlas->createBLAS("Object", nullptr);
      // One to three cubes: structures differ, so a structure counted twice
      // or left out shows.
      for (int g = 0; g <= i % 3; ++g) ASSERT_GE(blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
      pack(*blas);
      kldx::addResourceSizes(geometry, blas->getMemoryUsage(1));
    }
    run();
    EXPECT_GT(counters(geometry)[0], 0u);
    EXPECT_EQ(counters(tlas->getMemoryUsage(1)), counters(geometry));
    EXPECT_EQ(counters(tlas->getMemoryUsage(5)), counters(geometry));
    // Unbuilt structures take no bottom-level memory, measured alone or
    // beside their geometry.
    constexpr int kinds[] = {4, 1, 5};
    kldx::ResourceSizeInfo each[std::size(kinds)];
    tlas->getMemoryUsageOfEach(kinds, each);
    EXPECT_EQ(counters(each[0]), counters(kldx::ResourceSizeInfo{}));
    EXPECT_EQ(counters(each[1]), counters(geometry));
    EXPECT_EQ(counters(each[2]), counters(geometry));
  }
  tlas.reset();
  pool.terminateThreads(false);
}

TEST_F(TlasSceneRoleTest, ObjectLayerMembersGoToTheLayer) {
  buildScene();
  kldx::SceneTopLevel& role = *tlas;
  kldx::OrphanGeometry names;
  role.collectOrphanGeometry(one, names);
  role.copyInstanceAnimation(3, 1);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(role.offlineAnimation());

  RecordingObjectLayer layer;
  tlas->setObjectLayer(&layer);
  role.collectOrphanGeometry(one, names);
  EXPECT_EQ(names, (kldx::OrphanGeometry{"Object"}));
  role.dropOrphanGeometry(names);
  role.copyInstanceAnimation(3, 1);
  EXPECT_EQ(layer.dropped, 1u);
  EXPECT_EQ(layer.copies, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}}));
  EXPECT_TRUE(role.offlineAnimation());
}

// The content flags say what the structures the kernels trace hold: the
// last build's, not instances added since.
TEST_F(TlasSceneRoleTest, ContentFlagsSayWhetherEachBuiltStructureHoldsAnInstance) {
  const kldx::SceneTopLevel& role = *tlas;
  const auto flags = [&] { return std::array<uint32_t, 2>{role.contentFlag(0), role.contentFlag(1)}; };
  EXPECT_EQ(flags(), (std::array<uint32_t, 2>{0, 0}));
  buildScene();
  EXPECT_EQ(flags(), (std::array<uint32_t, 2>{0, 0}));
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(flags(), (std::array<uint32_t, 2>{1, 0}));

  kldx::BLASWrapper* box = tlas->createBLAS("Box", nullptr);
  ASSERT_EQ(box->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
  box->setProcedural(true);
  build(*box);
  kldx::TLASBoxRecord record;
  record.minimum = {-1, -1, -1};
  record.maximum = {1, 1, 1};
  const KUtils::Transform aside = translation(20, 0, 0);
  const int32_t boxed = tlas->addInstance(box, &aside, 0, nullptr, &record);
  ASSERT_GE(boxed, 0);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(flags(), (std::array<uint32_t, 2>{1, 1}));

  // A hidden instance is still in the structure.
  tlas->changeInstanceMask(0, 0x3f, kldx::TopLevelInstances::kClearBits);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(flags(), (std::array<uint32_t, 2>{1, 1}));

  for (int32_t i : {0, 1, 2}) tlas->removeInstance(i);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(flags(), (std::array<uint32_t, 2>{0, 1}));
  tlas->removeInstance(boxed);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(flags(), (std::array<uint32_t, 2>{0, 0}));
  EXPECT_EQ(role.contentFlag(2), 0u);
}

TEST_F(TlasSceneRoleTest, GeometryTablesRecordTheShaderVisibleHandles) {
  buildScene();
  ASSERT_TRUE(rebuild());
  ComPtr<ID3D12DescriptorHeap> heap;
  const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 128,
                                        D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  ASSERT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
  const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  const D3D12_CPU_DESCRIPTOR_HANDLE cpu{heap->GetCPUDescriptorHandleForHeapStart().ptr + 4u * increment};
  const D3D12_GPU_DESCRIPTOR_HANDLE gpu{heap->GetGPUDescriptorHandleForHeapStart().ptr + 4u * increment};
  kldx::SceneTopLevel& role = *tlas;
  role.writeGeometryTables(0, d3dDevice.get(), cpu, gpu);
  const kldx::TLASBLASEntry* first = tlas->getEntry(one);
  const kldx::TLASBLASEntry* second = tlas->getEntry(two);
  ASSERT_EQ(first->descriptorHandles.size(), 1u);
  EXPECT_EQ(first->descriptorHandles[0].first.ptr, gpu.ptr);
  EXPECT_EQ(first->descriptorHandles[0].second.ptr, cpu.ptr);
  // The second structure's tables follow the first one's geometry: 20
  // descriptors of a mesh.
  const uint64_t run = 20u * increment;
  EXPECT_EQ(second->descriptorHandles[0].first.ptr, gpu.ptr + run);
}

// Geometry tables are written in runs of structures on the pool's workers:
// over more structures than fill several runs, with a pool or without, each
// structure's run starts where the runs before it in the registry end and
// the heap holds what one writer leaves.
TEST_F(TlasSceneRoleTest, GeometryTablesOfManyStructuresAreTheSameWithOrWithoutAPool) {
  using View = std::tuple<gpu::testing::DescriptorKind, bool, DXGI_FORMAT, UINT64, UINT, UINT64, UINT64>;
  constexpr int kStructures = 70;
  constexpr UINT kSlots = kStructures * 3 * 20;
  KUtils::WinThreadManager pool(nullptr);
  std::vector<std::vector<View>> heaps;
  for (KUtils::ThreadManager* manager :
       {static_cast<KUtils::ThreadManager*>(&pool), static_cast<KUtils::ThreadManager*>(nullptr)}) {
    SCOPED_TRACE(manager ? "pool" : "caller");
    tlas = std::make_unique<kldx::TLASWrapper>(devicePointers, "Main TLAS", manager, &materials, &moving);
    std::vector<kldx::BLASWrapper*> structures;
    for (int i = 0; i < kStructures; ++i) {
      kldx::BLASWrapper* blas = tlas->createBLAS("Object", nullptr);
      // One to three grids of differing sizes: a run written in another
      // structure's place shows in its element counts.
      for (int g = 0; g <= i % 3; ++g) {
        ASSERT_GE(blas->addMeshGeometry(gridMesh(1 + (i + g) % 5), true, nullptr, nullptr), 0);
      }
      build(*blas);
      structures.push_back(blas);
    }
    ComPtr<ID3D12DescriptorHeap> heap;
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kSlots,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
    const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const D3D12_CPU_DESCRIPTOR_HANDLE cpu = heap->GetCPUDescriptorHandleForHeapStart();
    const D3D12_GPU_DESCRIPTOR_HANDLE gpu = heap->GetGPUDescriptorHandleForHeapStart();
    tlas->writeGeometryTables(0, d3dDevice.get(), cpu, gpu);

    UINT64 first = 0;
    for (const kldx::BLASWrapper* blas : structures) {
      const kldx::TLASBLASEntry* entry = tlas->getEntry(blas);
      ASSERT_EQ(entry->descriptorHandles.size(), 1u);
      EXPECT_EQ(entry->descriptorHandles[0].second.ptr, cpu.ptr + first * increment);
      EXPECT_EQ(entry->descriptorHandles[0].first.ptr, gpu.ptr + first * increment);
      first += 20 * blas->geometryCount();
    }
    std::vector<View>& views = heaps.emplace_back();
    for (UINT i = 0; i < kSlots; ++i) {
      const auto d = gpu::testing::readDescriptor(d3dDevice.get(), {cpu.ptr + SIZE_T{i} * increment},
                                                  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
      views.emplace_back(d.kind, d.nullView, d.format, d.elements, d.stride, d.size,
                         d.shaderResource.Buffer.FirstElement);
    }
    // Past the last run nothing is written.
    EXPECT_EQ(std::get<0>(views[first]), gpu::testing::DescriptorKind::Empty);
    EXPECT_EQ(std::get<0>(views[first - 20]), gpu::testing::DescriptorKind::ConstantBuffer);
  }
  EXPECT_EQ(heaps[0], heaps[1]);
  tlas.reset();
  pool.terminateThreads(false);
}

// Attribute flag 0x400 marks a fast-morph mesh, whose structure is built
// refittable; other attributes leave the structure's update mode alone.
TEST_F(TlasSceneRoleTest, FastMorphInstancesMakeTheirStructureRefittable) {
  const struct {
    uint32_t flags;
    int32_t modeBefore;
    int32_t modeAfter;
  } cases[] = {{kldx::InstanceAttributes::FastMorph, 0, 1},
               {kldx::InstanceAttributes::FastMorph, 2, 2},
               {kldx::InstanceAttributes::HasObjectId, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    kldx::BLASWrapper* blas = tlas->createBLAS("Morph", nullptr);
    blas->setUpdateMode(c.modeBefore);
    kldx::InstanceAttributes attributes{};
    attributes.flags = c.flags;
    // The flag is taken even where the instance is refused (a child).
    kldx::BLASWrapper* child = tlas->createBLAS("Child", blas);
    EXPECT_EQ(tlas->addInstance(child, nullptr, 0, &attributes, nullptr), -1);
    EXPECT_EQ(child->updateMode(), c.flags == kldx::InstanceAttributes::FastMorph ? 1 : 0);
    EXPECT_GE(tlas->addInstance(blas, nullptr, 0, &attributes, nullptr), 0);
    EXPECT_EQ(blas->updateMode(), c.modeAfter);
  }
}

}  // namespace
}  // namespace kldx_test

/*
 * Grows hair over the parts of a base mesh with ray-tracing dispatches on every device and adds
 * the result to the load structures as hair geometry. For one source, a generation walks the mesh
 * parts: it counts strands, thins them if they pass the budget, splits them into shards, lets the
 * devices fill the shard buffers and places the shards in structures. The steps share one block of
 * constants that is uploaded at each bind, so a value has to be set before the bind that needs it.
 * Around this sit the lookup of source instances, the shading graph for the texture inputs and the
 * release of structures.
 */
#include "scene_fur.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <utility>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/frame/scene_ray_dispatch.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/services/scene_services.h"
#include "kldx/shading/scene_shading_graphs_adapter.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kldx/shading/shading_node.h"

namespace kldx {

namespace {

// The levels of a tree over `leaves` leaves: ceil(log2(leaves)) + 1.
uint32_t furTreeLevels(uint32_t leaves) { return leaves <= 1 ? 1 : std::bit_width(leaves - 1) + 1; }

// The mesh parts hair grows on, in build order.
std::vector<const BLASGeometry*> furMeshParts(const BLASWrapper* mesh) {
  std::vector<const BLASGeometry*> parts;
  if (!mesh) return parts;
  if (!mesh->buildOrder().empty()) {
    parts.assign(mesh->buildOrder().begin(), mesh->buildOrder().end());
  } else {
    // The bound is inclusive so that ids counted from 0 or from 1 are both reached; the loop ends
    // early once geometryCount parts are found. With 3 parts under ids 1 to 3, id 0 gives null and
    // id 3 is still tried.
    for (int32_t id = 0; parts.size() < mesh->geometryCount() && id <= static_cast<int32_t>(mesh->geometryCount()); ++id) {
      if (const BLASGeometry* g = mesh->geometry(id)) parts.push_back(g);
    }
  }
  // Null entries go, and so do parts with a positive primitiveCount, so callers may dereference
  // what is left.
  std::erase_if(parts, [](const BLASGeometry* g) { return !g || g->primitiveCount > 0; });
  return parts;
}

// The base mesh's views of one of its parts for the hair block.
class FurBaseMeshViews final : public HairBaseMesh {
 public:
  explicit FurBaseMeshViews(const BLASWrapper& mesh) : mesh_(mesh) {}
  // The key is the part's geometryId that growPart stored in geometryKey_; it comes back here
  // through the descriptor writer and is narrowed to select the part's views.
  void writeBaseMeshViews(int32_t device, uint64_t geometryKey, ID3D12Device*, D3D12_CPU_DESCRIPTOR_HANDLE first,
                          UINT increment) override {
    mesh_.createGeometryViews(static_cast<size_t>(device), static_cast<int32_t>(geometryKey), &first, increment);
  }

 private:
  const BLASWrapper& mesh_;
};

// The slots are strands times knots per strand, the unit in which shards are placed and segment
// buffers sized.
struct HairShardRecord {
  int32_t strands = 0;
  int64_t slots = 0;
  // Per device, the six shard buffers.
  std::vector<HairObjectOutputs> buffers;
};

// Output buffers of a shard in hair-block order: element count per strand
// and slot, stride and name suffix.
struct HairShardBufferKind {
  // A buffer holds perSlot * slots + perStrand * strands + extra elements, each of `stride` bytes.
  int32_t perSlot;
  int32_t perStrand;
  int32_t extra;
  int32_t stride;
  const char* suffix;
};
// The position in this table is the buffer's index in HairObjectOutputs and in the geometry's
// range buffers, so reordering it changes what the programs and the geometry read. The two 12-byte
// elements per slot of the first entry make up the 24 bytes of one D3D12 box.
constexpr std::array<HairShardBufferKind, 6> kHairShardBuffers{{
    {2, 0, 0, 12, " - Hair Segments - AABB"},
    {2, 0, 0, 12, " - Hair Segments - World Space Position and Dir"},
    {1, 0, 0, 4, " - Hair Segments - Strand Index"},
    {0, 1, 1, 4, " - Hair Strands - First Segment Index"},
    {0, 1, 0, 4, " - Hair Strands - Length"},
    {0, 1, 0, 12, " - Hair Strands - UVW"},
}};

}  // namespace

// The generation of one source: its lists and interval trees on every
// device, and the structures its shards go into.
class SceneFur::Generation {
 public:
  // The constants are copied from the source because each part overwrites some of them; the source
  // itself stays as the caller gave it.
  Generation(SceneFur& owner, KeloFurEx& fur, const FurSource& source, BLASBuildTable& toBuild, FurCounters& counters)
      : owner_(owner),
        devices_(owner.context_.devices),
        fur_(fur),
        source_(source),
        toBuild_(toBuild),
        counters_(counters),
        constants_(source.constants),
        inputs_(devices_.devices.size()) {
    // The texture inputs, read from the graph where the node stream holds it.
    const ShadingGraph* graph = fur.shadingGraph;
    // A graph not yet in the node stream has a negative start; the offset and all result slots
    // then become -1.
    const bool placed = graph && graph->streamStart >= 0;
    constants_.graphOffs = placed ? graph->streamStart : -1;
    // Paired by index with the fur's textureNodes. The assertion below checks the number of
    // entries but not their order, so both lists must change together.
    int32_t* slots[] = {&constants_.outSlot_bendDir, &constants_.outSlot_initialDir, &constants_.outSlot_length,
                        &constants_.outSlot_thickness, &constants_.outSlot_gravity, &constants_.outSlot_bend,
                        &constants_.outSlot_density, &constants_.outSlot_curl};
    static_assert(std::size(slots) == KeloFurEx::kTextureInputs);
    for (size_t i = 0; i < std::size(slots); ++i) {
      const ShadingNode* node = fur.textureNodes[i];
      *slots[i] = placed && node ? node->resultSlot : -1;
    }
  }

  // Grows the hair into `first` and its children.
  void run(BLASWrapper* first) {
    // The first structure is registered and queued for building before anything can fail, so it is
    // there even when no hair grows, and front() and back() are valid in every later step.
    structures_.push_back(first);
    toBuild_.append(first);
    if (devices_.devices.empty() || !devicesReady()) return;
    // The lists go up once, before the first bind, since each bind passes them to the descriptor
    // writer.
    uploadLists();
    owner_.constants_.writePerFrameData(0.0f, false);
    const DispatchConstants dispatch = owner_.constants_.getDefaultDispatchConstants();
    for (size_t i = 0; i < devices_.devices.size(); ++i) {
      const SceneDeviceResources& r = devices_.deviceResources[i];
      owner_.constants_.uploadConstants(i, r.controlDataCpuAux, r.controlDataGpu, dispatch.words.data(),
                                        DispatchConstants::kSize);
    }
    const std::vector<const BLASGeometry*> parts = furMeshParts(source_.mesh);
    // The budget is split evenly with the remainder dropped: 1,000,000 segments over 3 parts give
    // 333,333 each. The test for no parts avoids a division by zero.
    const int64_t partBudget =
        parts.empty() ? 0 : static_cast<int64_t>(source_.segmentBudget) / static_cast<int64_t>(parts.size());
    FurBaseMeshViews views(*source_.mesh);
    for (const BLASGeometry* part : parts) {
      // A part that fails ends the walk, but hair already placed for earlier parts stays.
      if (!growPart(*part, partBudget, views)) break;
    }
    // startStructure counts each structure as it is left behind, so just the last one remains to
    // be added here.
    addStatistics(structures_.back());
  }

 private:
  // Every device has the scene's heap and buffers the programs are bound
  // through (a scene without resources grows nothing).
  bool devicesReady() const {
    // Both arrays are indexed by device below, so their sizes are checked before any entry is
    // read.
    const size_t count = devices_.devices.size();
    if (devices_.deviceData.size() < count || devices_.deviceResources.size() < count) {
      return false;
    }
    for (size_t i = 0; i < devices_.devices.size(); ++i) {
      if (!devices_.deviceData[i].sceneHeap || !devices_.deviceResources[i].geomHairGenData.gpu) return false;
    }
    return true;
  }

  // Returns false when a device step or an allocation failed, which stops the remaining parts; a
  // part that merely yields no strands returns true and the next one is tried.
  bool growPart(const BLASGeometry& part, int64_t partBudget, FurBaseMeshViews& views) {
    HairGenConstants& c = constants_;
    const bool listedFaces = c.placement == 1;
    c.faceCount = listedFaces ? static_cast<uint32_t>(fur_.faceList.count()) : static_cast<uint32_t>(part.triangleCount);
    // For 5 faces, bit_width(4) + 1 gives 4 levels, enough for a tree with 8 leaf places.
    c.faceTreeLevels = furTreeLevels(c.faceCount);
    c.areaListLength = source_.placementLists && fur_.fixedAreas != 0 ? static_cast<uint32_t>(fur_.areaList.count()) : 0;
    c.firstBufferIndex = static_cast<uint32_t>(part.constants.floatsPerVertex);
    c.secondBufferIndex = part.constants.hasNormal != 0 ? 3 : 0;
    c.numUVDims = part.constants.uvMultiplier != 0 ? static_cast<uint32_t>(part.constants.uvComponents) : 0;
    c.partWord = static_cast<uint32_t>(part.constants.materialId);
    // The densities are read again from the parameters for every part, so a reduction made for one
    // part does not carry over to the next.
    c.hairsPerFace = fur_.perFace->value().asInt();
    c.hairsPerArea = fur_.perArea->value().asFloat();
    // Has to be set before count(), whose bind passes it on to select the part's views.
    geometryKey_ = static_cast<uint64_t>(part.constants.geometryId);

    bool complete = true;
    int32_t strands = count(views, complete);
    if (!complete) return false;
    const HairDensityLimit limit = limitHairDensity(strands, c.numKnots, partBudget,
                                                    static_cast<int64_t>(source_.segmentBudget), c.hairsPerFace,
                                                    c.hairsPerArea);
    // The lowered densities take effect through the constants, so the devices must count again:
    // the shard plan needs the number of strands that the new densities give, not the first count.
    if (limit.limited) {
      c.hairsPerFace = limit.hairsPerFace;
      c.hairsPerArea = limit.hairsPerArea;
      strands = count(views, complete);
      if (!complete) return false;
    }
    if (strands < 1) return true;

    const HairShardPlan plan = planHairShards(strands, c.numKnots);
    // Set before generate(), which uploads the constants when it binds.
    c.maxStrandsPerShard = plan.strandsPerShard;
    std::vector<HairShardRecord> shards(static_cast<size_t>(plan.count));
    for (size_t j = 0; j < shards.size(); ++j) {
      // With a plan of 3 shards, 1000 strands per shard and 250 in the last, the records hold
      // 1000, 1000 and 250.
      shards[j].strands = j + 1 == shards.size() ? plan.lastShardStrands : plan.strandsPerShard;
      shards[j].slots = int64_t{shards[j].strands} * c.numKnots;
      if (!createShardBuffers(shards[j])) return false;
    }
    // Shards are placed after every device has filled its buffers; a failure on one device places
    // none of this part's shards.
    if (!generate(views, shards)) return false;
    placeShards(shards);
    return true;
  }

  // The strands the devices count for the current part; `complete` is
  // cleared when a device could not run the pass.
  int32_t count(FurBaseMeshViews& views, bool& complete) {
    HairGenConstants& c = constants_;
    // No faces is not a failure: `complete` stays as it was and the part is passed over.
    if (c.faceCount == 0) return 0;
    std::vector<int32_t> counts;
    for (size_t i = 0; i < devices_.devices.size(); ++i) {
      RenderDevice& device = *devices_.devices[i];
      c.threadCount = static_cast<uint32_t>(std::max(device.persistentThreadCount, 1));
      c.threadTreeLevels = furTreeLevels(c.threadCount);
      // One tree over the threads and one over the faces share a buffer, each taking two to the
      // power of its levels. 4096 threads (13 levels) and 1000 faces (11 levels) need 8192 + 2048
      // = 10240 words. The sum is 64-bit because more than 2^29 faces already reach 2^31.
      const int64_t treeWords = (int64_t{1} << c.threadTreeLevels) + (int64_t{1} << c.faceTreeLevels);
      // Trees past a 32-bit element count cannot be made: such a part grows
      // nothing.
      if (treeWords > INT32_MAX) {
        complete = false;
        break;
      }
      const auto words = static_cast<int32_t>(treeWords);
      GpuTable& trees = inputs_[i].work;
      // The buffer is kept from part to part and replaced when it is missing or too small, so it
      // may be larger than `words` and hold values of an earlier count.
      if (trees.count < words || !trees.buffer) {
        device.defaultMemory.newStructuredBuffer(trees, MemoryTier::Temp0, words, 4, structures_.front()->name(),
                                                 " - interval trees");
      }
      const ComPtr<ID3D12Resource> readback = devices_.deviceResources[i].hairBoundsReadback;
      // Binding comes after the allocation because it writes the descriptors of the tree buffer;
      // counting has no output buffers yet.
      if (!trees.buffer || !readback || !bind(i, views, {})) {
        complete = false;
        break;
      }
      // The trees are cleared first since the buffer is reused, and the passes then build on each
      // other's results; dispatch() puts a barrier on the buffer after each one.
      dispatch(i, kRayGenHairZeroIntervalTrees);
      dispatch(i, kRayGenHairMaxStrandsPerTriangle);
      dispatch(i, kRayGenHairValidStrandsPerThread);
      CommandWrapper& wrapper = *device.directWrapper;
      const ComPtr<ID3D12Resource> tree = trees.buffer.getResource();
      wrapper.transition(tree, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
      // The strand count is read from the second-to-last word in use, not from the end of the
      // buffer, which may be larger. With 10240 words that is word 10238, at byte 40952.
      wrapper.list()->CopyBufferRegion(readback.get(), 0, tree.get(), static_cast<UINT64>(words - 2) * 4, 4);
      // Back to unordered access, the state in which later dispatches and the next count expect
      // the trees.
      wrapper.transition(tree, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
      wrapper.execute();
      counts.push_back(0);
    }
    // The wait follows the loop so that the devices count side by side. It also runs after an
    // early break, and the readback buffers are valid to read just from here on.
    devices_.waitIdleAllDevices();
    for (size_t i = 0; i < counts.size(); ++i) {
      readBuffer(&counts[i], devices_.deviceResources[i].hairBoundsReadback, sizeof counts[i]);
      if (i < owner_.countSkew_.size()) counts[i] += owner_.countSkew_[i];
    }
    // The shards are planned once for all devices, so their counts must be reduced to one number.
    // After a break this covers the devices that ran, which is why callers test `complete` before
    // using it.
    return agreedStrandCount(counts);
  }

  // Uploads the constants and writes the hair block of device `i`; false
  // when its ray-tracing state cannot be bound.
  bool bind(size_t i, FurBaseMeshViews& views, std::vector<HairObjectOutputs> outputs) {
    const SceneDeviceResources& r = devices_.deviceResources[i];
    // Takes constants_ as it stands now; a change made after this call is not seen by the
    // dispatches that follow it.
    owner_.constants_.uploadConstants(i, r.geomHairGenData.cpu, r.geomHairGenData.gpu, &constants_, sizeof constants_);
    HairGenerationInput input;
    input.geometryKey = geometryKey_;
    input.baseMesh = &views;
    input.work = inputs_[i].work;
    input.lists = inputs_[i].lists;
    input.objects = std::move(outputs);
    const auto device = static_cast<int32_t>(i);
    owner_.descriptors_.writeHairGenerationDescriptors(device, input);
    return owner_.rayDispatch_.bindRayTracingState(device);
  }

  // Runs one program on one device, with one ray per persistent thread. The barrier afterwards
  // makes the writes to the trees visible to the next program.
  void dispatch(size_t i, int32_t program) {
    DispatchDesc desc;
    desc.width = devices_.devices[i]->persistentThreadCount;
    desc.height = 1;
    desc.devices = {static_cast<int32_t>(i)};
    owner_.rayDispatch_.dispatchRays(desc, program, false, {});
    if (GpuTable& trees = inputs_[i].work; trees.buffer) {
      devices_.devices[i]->directWrapper->uavBarrier(trees.buffer.getResource());
    }
  }

  // Creates the shard's six buffers on each device and stops with false at the first that cannot
  // be made.
  bool createShardBuffers(HairShardRecord& shard) {
    const KUtils::CharString& name = structures_.front()->name();
    shard.buffers.resize(devices_.devices.size());
    for (size_t i = 0; i < devices_.devices.size(); ++i) {
      for (size_t k = 0; k < kHairShardBuffers.size(); ++k) {
        const HairShardBufferKind& kind = kHairShardBuffers[k];
        // A shard of 100 strands with 8 knots has 800 slots: the buffers get 1600, 1600, 800, 101,
        // 100 and 100 elements.
        const int64_t elements = kind.perSlot * shard.slots + kind.perStrand * int64_t{shard.strands} + kind.extra;
        GpuTable& table = shard.buffers[i][k];
        // Unlike the trees, which come from a temporary tier, these buffers live on in the hair
        // geometry they are handed to.
        devices_.devices[i]->defaultMemory.newStructuredBuffer(table, MemoryTier::Forever,
                                                               static_cast<int32_t>(elements), kind.stride, name,
                                                               kind.suffix);
        if (!table.buffer) return false;
      }
    }
    return true;
  }

  // Every device generates all shards of the part into its own buffers, with the trees its last
  // count left bound as work.
  bool generate(FurBaseMeshViews& views, const std::vector<HairShardRecord>& shards) {
    bool complete = true;
    for (size_t i = 0; i < devices_.devices.size(); ++i) {
      std::vector<HairObjectOutputs> outputs;
      for (const HairShardRecord& shard : shards) outputs.push_back(shard.buffers[i]);
      if (!bind(i, views, std::move(outputs))) {
        complete = false;
        break;
      }
      dispatch(i, kRayGenHairGenerateStrands);
      CommandWrapper& wrapper = *devices_.devices[i]->directWrapper;
      for (const HairShardRecord& shard : shards) {
        for (const GpuTable& table : shard.buffers[i]) {
          // The buffers are written once; from here on they are read, so they are not moved back
          // to unordered access.
          wrapper.transition(table.buffer.getResource(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                             D3D12_RESOURCE_STATE_GENERIC_READ);
        }
      }
      wrapper.execute();
    }
    // Waits even after a failed bind: the caller then drops the shards, and devices that had
    // already started must be done writing to them.
    devices_.waitIdleAllDevices();
    return complete;
  }

  // Each shard becomes a hair geometry of the source's structures: the
  // first shard of a part joins the structure before it while both fit in
  // one shard's slots, every later one starts a child structure.
  void placeShards(const std::vector<HairShardRecord>& shards) {
    std::vector<int64_t> slots;
    for (const HairShardRecord& shard : shards) slots.push_back(shard.slots);
    std::vector<int32_t> structureOfShard;
    // current_ and runningSlots_ persist between parts, which is how the first shard of a part can
    // join the structure the previous part ended in.
    placeHairShards(slots, constants_.isolateShard, current_, runningSlots_, structureOfShard);
    for (size_t j = 0; j < shards.size(); ++j) {
      const int32_t index = structureOfShard[j];
      // A negative index means that the shard got no structure, and it adds no geometry.
      if (index < 0) continue;
      while (static_cast<size_t>(index) >= structures_.size()) startStructure();
      FurRangeDesc range;
      range.strandCount = shards[j].strands;
      // One primitive per slot, matching the one box per slot in the first buffer.
      range.primitiveCount = static_cast<int32_t>(shards[j].slots);
      range.materialId = constants_.hairMaterialId;
      range.flag = fur_.generate_w_coord->value().asBool();
      for (const HairObjectOutputs& device : shards[j].buffers) {
        std::array<FurRangeBuffer, kFurRangeBufferCount> buffers;
        for (size_t k = 0; k < buffers.size(); ++k) buffers[k] = {device[k].buffer, device[k].count, device[k].stride};
        range.devices.push_back(std::move(buffers));
      }
      structures_[static_cast<size_t>(index)]->addMeshGeometry(MeshGeometryDesc{}, false, nullptr, &range);
    }
  }

  // The statistics come first because back() is still the structure being left; once the child is
  // appended it would be the one counted.
  void startStructure() {
    addStatistics(structures_.back());
    TLASWrapper& top = *owner_.context_.loadStructures;
    BLASWrapper* child = top.createBLAS(structures_.front()->name(), structures_.front());
    structures_.push_back(child);
    toBuild_.append(child);
  }

  void addStatistics(const BLASWrapper* structure) {
    const BLASWrapper::HairStats stats = structure->getHairStats();
    counters_.structures += stats.nonEmpty ? 1 : 0;
    counters_.strands += stats.strands;
    counters_.segments += stats.segments;
  }

  // The placement lists the part's programs read, on every device.
  void uploadLists() {
    // Each list has a fixed place, faces 0, areas 1 and materials 2. A list that is empty or not
    // used by the placement leaves its table empty and does not shift the others.
    if (!source_.placementLists) return;
    const KUtils::CharString& name = structures_.front()->name();
    for (size_t i = 0; i < devices_.devices.size(); ++i) {
      std::array<GpuTable, 3>& lists = inputs_[i].lists;
      RenderDevice& device = *devices_.devices[i];
      if (fur_.placement == 1 && fur_.faceList.count() > 0) {
        device.uploadBuffer(lists[0], fur_.faceList.begin(), fur_.faceList.count(), 4, name, " - face list");
      }
      if (fur_.fixedAreas != 0 && fur_.areaList.count() > 0) {
        device.uploadBuffer(lists[1], fur_.areaList.begin(), fur_.areaList.count(), 4, name, " - area list");
      }
      if (fur_.placement == 2 && fur_.mtlIDList.count() > 0) {
        device.uploadBuffer(lists[2], fur_.mtlIDList.begin(), fur_.mtlIDList.count(), 4, name, " - mtl id list");
      }
    }
  }

  // The work buffer is reused by all parts of a run, while the lists are uploaded once at its
  // start.
  struct DeviceInputs {
    GpuTable work;
    std::array<GpuTable, 3> lists;
  };

  SceneFur& owner_;
  // Must stay declared before inputs_, which is sized from it during construction.
  SceneDevices& devices_;
  KeloFurEx& fur_;
  const FurSource& source_;
  BLASBuildTable& toBuild_;
  FurCounters& counters_;
  HairGenConstants constants_;
  std::vector<DeviceInputs> inputs_;
  uint64_t geometryKey_ = 0;
  // Not owned here. The front is the source's first structure and parent of the others; the back
  // is the newest.
  std::vector<BLASWrapper*> structures_;
  int32_t current_ = 0;
  int64_t runningSlots_ = 0;
};

ObjectScene& SceneFur::objects() { return context_.objects; }

// On false, `out` is left untouched. The geometry pointer stays owned by the structure's entry,
// and hasSourceGeometry applies the same part filter as the generation, so it tells whether hair
// has anything to grow on.
bool SceneFur::sourceInstance(int32_t instance, FurSourceInstance& out) {
  const TLASWrapper* top = context_.loadStructures;
  const TLASInstance* found = top ? top->getInstance(instance) : nullptr;
  if (!found || !found->entry) return false;
  out.geometry = found->entry->blas.get();
  out.flags = found->flags;
  top->getInstanceWorldTransform(instance, out.world);
  out.hasSourceGeometry = !furMeshParts(out.geometry).empty();
  return true;
}

void SceneFur::setInstanceFlags(int32_t instance, uint32_t flags) {
  if (context_.loadStructures) context_.loadStructures->setInstanceFlags(instance, flags);
}

// Does nothing without load structures or a base mesh. Just the first structure is instanced here,
// with no transform given; shards in other structures hang below it as children.
void SceneFur::generateForSource(KeloFurEx& fur, const FurSource& source, BLASBuildTable& toBuild,
                                 FurCounters& counters) {
  TLASWrapper* top = context_.loadStructures;
  if (!top || !source.mesh) return;
  BLASWrapper* first = top->createBLAS(KUtils::CharString(source.name.c_str()), nullptr);
  if (!first) return;
  // The generation is a temporary: its trees and lists go at the end of this statement, while the
  // shard buffers remain with the geometry.
  Generation(*this, fur, source, toBuild, counters).run(first);
  const int32_t instance = top->addInstance(first, nullptr, source.flags, nullptr, nullptr);
  // A refused instance has a negative id and is not recorded with the fur.
  if (instance >= 0) fur.recordHairInstance(instance, source.flags);
}

// Null when the hub has no graph manager or one of another kind, since the cast of a null pointer
// also gives null. The graph methods below rely on this to do nothing.
ShadingGraphManager* SceneFur::graphs() const {
  auto* adapter = dynamic_cast<SceneShadingGraphsAdapter*>(context_.hub.shadingGraphManager);
  return adapter ? &adapter->manager() : nullptr;
}

ShadingGraph* SceneFur::createGraph() {
  ShadingGraphManager* manager = graphs();
  return manager ? manager->createGraph() : nullptr;
}

void SceneFur::destroyGraph(ShadingGraph* graph) {
  if (ShadingGraphManager* manager = graphs()) manager->destroyGraph(graph);
}

ShadingNode* SceneFur::addTexturedParam(ShadingGraph* graph, RendererPlugin* plugin, const char* parameter,
                                        float defaultValue) {
  if (!graph) return nullptr;
  ShadingConversionContext context;
  return graph->addTexturedParam(plugin, parameter, nullptr, context, 0, 0, defaultValue, nullptr);
}

// The graph is finalized in any case; the result tells whether it can be evaluated: no unsupported
// node types, no cycle, no overflow and at least one node. On false it still exists, and
// destroying it is left to the caller.
bool SceneFur::finalizeGraph(ShadingGraph* graph, const char* name) {
  if (!graph) return false;
  graph->finalize(name, false);
  return graph->unsupportedTypes.empty() && !graph->hasCycle && !graph->overflow && !graph->nodes.empty();
}

// Gives back one use of the mesh instead of releasing it outright, as others may still use it.
void SceneFur::releaseBaseMesh(BLASWrapper* mesh) {
  if (context_.loadStructures && mesh) context_.loadStructures->changeBLASUseCount(mesh, -1);
}

void SceneFur::releaseHairStructures(std::span<BLASWrapper* const> hair) {
  TLASWrapper* top = context_.loadStructures;
  if (!top) return;
  // Recorded work may still read the shard buffers: one wait serves all.
  bool waited = false;
  for (BLASWrapper* structure : hair) {
    // Structures that the load structures no longer hold are passed over, so a list kept across a
    // clear can be given.
    if (!structure || !top->getEntry(structure)) continue;
    // exchange returns the old value, so the wait happens before the first release and not again;
    // if nothing is left to release, there is no wait at all.
    if (!std::exchange(waited, true)) context_.devices.waitIdleAllDevices();
    top->releaseBLAS(structure);
  }
}

// The offset replaces an earlier one for the device and is added to each later count until
// changed; devices below it that had none get 0.
void SceneFur::skewDeviceCountForTesting(size_t device, int32_t delta) {
  if (countSkew_.size() <= device) countSkew_.resize(device + 1, 0);
  countSkew_[device] = delta;
}

}  // namespace kldx

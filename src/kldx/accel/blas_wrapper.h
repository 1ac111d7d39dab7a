#pragma once
// The bottom-level acceleration structure of one renderable object: its
// geometries with their GPU buffers on every render device, the merged
// per-kind buffers shaders and builds read, and the built structures.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "kldx/accel/blas_geometry.h"
#include "kldx/accel/geometry_desc.h"
#include "kldx/material_records/material_users.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/material_records/uv_channel_set.h"
#include "kldx/render_log.h"
#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

namespace KUtils {
class KeloPlugin;
class ThreadManager;
}
namespace win32 {
class Event;
}

namespace kldx {

class AsyncTaskManager;
class RenderDevice;
class TableOfTmpResources;

inline constexpr int kMergedKindCount = 23;
enum MergedKind : int {
  MergedVertices = 0,
  MergedConstants = 1,
  MergedVelocities = 6,
  MergedUVSets = 7,
  MergedNeighbours = 8,
  MergedPrepassData = 9,
  MergedDisplacementBaseIndices = 10,
  MergedSubdividedVertices = 11,
  MergedSubdividedVerticesTemp = 12,
  MergedSubdividedIndices = 13,
};

// The merged kind of a geometry slot; -1 for the slots refined on the GPU
// that never get packed.
int mergedKindOf(int slot);
// The kind of the device buffer that holds a slot's data: its merged
// buffer, or for the slots refined on the GPU their refinement buffer.
int slotBufferKind(int slot);

// Vertices of one source triangle refined at `level` dyadic levels: every
// source triangle owns its block, (2^level + 1)(2^level + 2) / 2 of them.
inline int64_t refinedVertices(int32_t level) {
  const int64_t n = int64_t{1} << level;
  return (n + 1) * (n + 2) / 2;
}

const char* mergedKindSuffix(int kind);

// Adds what `buffer` (when there is one) takes on `device`.
void addBufferSize(ResourceSizeInfo& total, const ComPtr<ID3D12Device>& device, const GpuBufferRef& buffer);

struct BLASDeviceData {
  RenderDevice* device = nullptr;
  bool built = false;
  // The triangle structure was built in the temporary tier and waits for
  // its compacted copy.
  bool awaitsCompaction = false;
  GpuBufferRef triangleStructure;
  GpuBufferRef previousTriangleStructure;
  GpuBufferRef proceduralStructure;
  GpuBufferRef previousProceduralStructure;
  GpuBufferRef scratch;
  std::array<GpuBufferRef, kMergedKindCount> merged;
  // Rest-pose copy of the vertices and triangles (update mode 2).
  GpuBufferRef originals;
  std::array<int64_t, kMergedKindCount> mergedSizes{};
  // Where the refined vertices were left: a buffer kept from an earlier
  // refinement starts the next one from there.
  D3D12_RESOURCE_STATES subdividedVerticesState = D3D12_RESOURCE_STATE_COMMON;
};

// Bits of a structure's requirement word that decide which geometry data it
// packs.
inline constexpr uint32_t kNeedsComponents = 0x04000000;
inline constexpr uint32_t kNeedsElements = 0x10000000;
inline constexpr uint32_t kNeedsEdgeVisibility = 0x40000000;
inline constexpr uint32_t kRepackingRequirements = kNeedsComponents | kNeedsElements | kNeedsEdgeVisibility;

// The orientation elements stand in: a 3x3 matrix by columns (applied) and
// an offset (part of the cache key only).
struct ElementOrientation {
  std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 3> offset{};
  bool operator==(const ElementOrientation&) const = default;
};

struct ElementBasePoints {
  // Per triangle of every geometry with components, its global element.
  std::shared_ptr<const std::vector<int32_t>> elementIndices;
  // Per element, the middle of its lowest vertices, at their height.
  std::shared_ptr<const std::vector<KUtils::Vector>> basePoints;
};

// What the scene hands the GPU for one displaced geometry.
struct DisplacementInfo {
  int32_t materialId;
  int32_t materialExtra;
  float textureScale[2];
  float inverseObjectScale[3];
  int32_t zero;
  int32_t faceCount;
  int32_t floatsPerVertex;
  int32_t level;  // uniform; 0 when adaptive
  int32_t verticesPerTriangle;
  int32_t subdivisionExtra;
  float amount;
  float shift;
  float boundsMin[3];
  float boundsMax[3];
  float edgeFactor;
  int32_t maximumLevel;
  // Where the base vertex holds its normal (bits 0-7) and its default UV
  // (bits 8-15), in floats from its start; 0 where it has none.
  int32_t vertexLayout;
  float transformOffset[3];
  float transformRows[9];
};
static_assert(sizeof(DisplacementInfo) == 144);

// Build modes of scheduleBuildBLAS.
enum BuildMode : int { BuildFull = 0, BuildRefit = 1, BuildProcedural = 2 };

class BLASWrapper {
 public:
  BLASWrapper(const std::vector<RenderDevice*>& devices, int32_t id, KUtils::CharString name,
              float tessellationEdgeScale, bool variableTessellation, int32_t tessellationQuality);
  ~BLASWrapper();
  BLASWrapper(const BLASWrapper&) = delete;
  BLASWrapper& operator=(const BLASWrapper&) = delete;

  // Adds a triangle mesh, or hair (procedural) when `hair` or `furRange` is
  // given; the geometry id, or -1 when refused. `lock` guards the
  // bookkeeping for loaders adding from several threads.
  int32_t addMeshGeometry(const MeshGeometryDesc& mesh, bool lock, const HairGeometryDesc* hair,
                          const FurRangeDesc* furRange);

  // Built-in unit meshes without material (names "cube", "rectangle",
  // "sphere"); the geometry id, or -1.
  int32_t addCubeGeometry(float size);
  int32_t addRectangleGeometry(float width, float height);
  int32_t addSphereGeometry(float radius, int32_t segments);

  // Takes the material's displacement settings and moves the structure's
  // use from its previous material to this one.
  void assignMaterial(const DisplacementBlock& displacement, MaterialUsers* materials);
  const DisplacementBlock& displacement() const { return displacement_; }

  void setSourceName(const KUtils::CharString& name) { sourceName_ = name; }
  // Non-zero builds refittable structures; 1 keeps vertex remap tables.
  void setUpdateMode(int32_t mode);
  // The first geometry has box primitives (hair).
  bool isProcedural() const;
  // Built from one box per geometry's bounds (the unit decal box); such
  // structures make up the top level's box kind.
  bool hasProceduralFlag() const { return procedural_; }
  void setProcedural(bool on) { procedural_ = on; }
  std::pair<KUtils::Vector, KUtils::Vector> computeBounds() const;
  void clear();
  void releaseBuildBuffers();

  struct MeshStats {
    bool nonEmpty = false;
    int64_t vertices = 0;
    int64_t triangles = 0;
  };
  MeshStats getMeshStats() const;
  struct HairStats {
    bool nonEmpty = false;
    int32_t strands = 0;
    int32_t segments = 0;
  };
  HairStats getHairStats() const;

  // Recomputes every geometry's tessellation level; with `resetAdaptive`
  // every geometry is marked dirty and loses its adaptive counts.
  void updateTessellationSettings(bool resetAdaptive);
  // Every automatically tessellated geometry takes `level` (0: its own
  // from size, view and quality) from its next tessellation on.
  void setFixedTessellationLevel(int32_t level);
  // The top level's view-dependent tessellation switch and quality.
  void setTessellationSettings(bool variableTessellation, int32_t quality) {
    variableTessellation_ = variableTessellation;
    tessellationQuality_ = quality;
  }
  bool variableTessellation() const { return variableTessellation_; }
  int32_t tessellationQuality() const { return tessellationQuality_; }
  // Re-evaluates every geometry's tessellation for a view `viewSize` wide
  // at the structure; true when some geometry's level changed.
  bool retessellateForView(float viewSize);
  // The instance nearest the camera at the last displacement update list,
  // with its transform; -1 and the identity when it had none.
  void setClosestInstance(int32_t index, const KUtils::Transform& transform) {
    closestInstance_ = index;
    closestInstanceTransform_ = transform;
  }
  int32_t closestInstance() const { return closestInstance_; }
  const KUtils::Transform& closestInstanceTransform() const { return closestInstanceTransform_; }

  // Stores the merged block of the materials using the structure (its UV
  // channels set each geometry's channel-usage word); true when the merged
  // buffers must be rebuilt.
  bool applyMaterialRequirements(const MaterialRequirementBlock& requirements);
  // Repacks the kinds whose members changed, and the constants when a
  // channel-usage word changed, recording the copies on each device's
  // direct list; the transitions back to GENERIC_READ go to
  // `barriers[device]` for the caller to issue.
  void updateMergedBuffers(std::vector<std::vector<D3D12_RESOURCE_BARRIER>>& barriers);

  // Queues the move of the single geometry's vertices to the "vertices" of
  // a "GeomStaticMesh" plug-in at time 0 (by position index; its "normals"
  // by normal index) with their velocities; the geometry must have been
  // uploaded in update mode 1. False unless the structure holds exactly one
  // geometry and the plug-in has that type and no name or one the
  // structure's name starts with (the geometry cache names structures after
  // their plug-ins). `completion` is set when the task has ended.
  bool scheduleVertexUpdate(const KUtils::KeloPlugin* plugin, AsyncTaskManager& taskManager, std::mutex& commandLock,
                            win32::Event* completion);
  // Queues the velocities from `reference`'s vertices to this structure's.
  bool scheduleVelocityUpdate(const BLASWrapper& reference, AsyncTaskManager& taskManager, win32::Event* completion);
  // Writes the object flag into every constant block on every device.
  void setObjectFlag(uint8_t value);
  // Numbers the triangles of the triangle geometries from `first` on, in
  // slot order, as an instance's face visibility list counts them: each
  // geometry's constants take the number of its first triangle (rewritten
  // on every device where it changed). The number after the last triangle.
  int32_t numberTriangles(int32_t first);
  // An update task could not reach a device's buffers: the structure must be
  // rebuilt from its geometry rather than refitted.
  void requestRebuild() { rebuildRequested_ = true; }
  bool takeRebuildRequest() { return rebuildRequested_.exchange(false); }

  // The area of every triangle of the geometries, computed once.
  float getSurfaceArea();
  // Raised while a walk reads the geometries' upload copies on the CPU.
  int32_t cpuDataUseCount() const { return cpuDataUsers_; }

  // The elements (connected components) of the geometries and the point
  // each stands on in `orientation`; cached for the last orientation.
  ElementBasePoints getElementBasePoints(const ElementOrientation& orientation);

  // The displacement prepass buffer of a device (12 bytes per face) for a
  // tessellated structure with a non-zero quality, pointed at by every
  // geometry's set 10; with quality 0 it is released and `prepass` cleared.
  void prepareDisplacementPrepass(size_t deviceIndex, GpuBufferRef& prepass);
  // Sizes and (re)allocates the refinement buffers on every device, points
  // the geometries' sets 11 to 13 into them and copies the constant blocks
  // (whose level a tessellation may change) into the merged constants.
  bool allocateSubdivisionBuffers();
  // Records and executes the dyadic refinement passes on every device;
  // false without geometry, for a level of 0 or below, or when the buffers
  // could not be made.
  bool subdivide();
  // Frees the scratch vertices; after a dyadic refinement also the
  // neighbour data, which only the first refinement reads.
  void releaseSubdivisionTemporaries();
  // The eight views of the scene's displacement pass for one geometry (by
  // id) of a tessellated structure; false when the level is not negative,
  // there is no such geometry or a buffer the pass needs is missing.
  bool createDisplacementViews(bool prepassOnly, size_t deviceIndex, int32_t geometryId,
                               D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment) const;
  // Structured views of a geometry's vertices, indices and face material ids.
  void createGeometryViews(size_t deviceIndex, int32_t geometryId, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                           uint32_t increment) const;
  // The descriptor run of every geometry in build order, 20 per geometry:
  // what hit groups read through the local table.
  void createGeometryDescriptors(size_t deviceIndex, D3D12_CPU_DESCRIPTOR_HANDLE* handle, uint32_t increment) const;
  // How many descriptors createGeometryDescriptors writes.
  size_t geometryDescriptorCount() const;
  // For a mesh light, geometry k's constants, vertices and indices at
  // handle + k, + m + k and + 2m + k descriptors (m: the scene's mesh-light
  // geometry total).
  void createShortGeometryDescriptors(size_t deviceIndex, D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t increment,
                                      int32_t meshLightGeometries) const;
  // The wind pass's views of geometry `index` of the build order.
  void createWindPassViews(size_t deviceIndex, size_t index, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                           uint32_t increment) const;
  void setMeshLight(bool on) { meshLight_ = on; }
  bool meshLight() const { return meshLight_; }

  // Fills `info` (zeroed first) for geometry `id` of a tessellated
  // structure; the structure's displacement block.
  const DisplacementBlock* getDisplacementInfo(int32_t id, DisplacementInfo& info) const;
  void setDisplacementTextureTransform(const GeometryTransform& transform) { displacementTransform_ = transform; }
  // Reads back the prepass's per-triangle factors of geometry `id` from the
  // first device: per face (factor, triangle offset, vertex offset) onto
  // `perTriangle`, and (uniform level, largest factor, triangles, vertices)
  // at entry 4 × id of `perGeometry`; the running totals advance.
  void updatePerTriangleTessellation(int32_t id, std::vector<int32_t>& perTriangle, std::vector<int32_t>& perGeometry,
                                     int32_t& triangleTotal, int32_t& vertexTotal);
  // Chooses uniform or adaptive tessellation per geometry from the read-back
  // results; an adaptive structure whose counts changed gets the
  // per-triangle table in its prepass buffers on every device.
  void applyTessellationResults(bool force, const std::vector<int32_t>& perTriangle,
                                const std::vector<int32_t>& perGeometry);

  // New references to a tessellated structure's refined buffers on a device.
  void getTessellationBuffers(size_t deviceIndex, GpuBufferRef& vertices, GpuBufferRef& indices,
                              GpuBufferRef& baseIndices) const;

  // Records one build (or refit) per device; false when an allocation failed.
  bool scheduleBuildBLAS(int mode, KUtils::ThreadManager* threadManager, TableOfTmpResources* releaseList,
                         int64_t* totals, bool compact);
  // The build work of the structure: twice the segments of hair, the refined
  // triangles of a subdivided geometry, else its triangles.
  int64_t buildWeight() const;
  // Replaces the device's structure by a compacted copy of `compactedSize`.
  bool compactOnDevice(size_t deviceIndex, uint64_t compactedSize, TableOfTmpResources* releaseList);
  // Flag 1: the geometry buffers; flag 4: the structures.
  ResourceSizeInfo getMemoryUsage(int flags) const;

  const KUtils::CharString& name() const { return name_; }
  const KUtils::CharString& sourceName() const { return sourceName_; }
  int32_t id() const { return id_; }
  int32_t updateMode() const { return updateMode_; }
  bool buildFailedOrEmpty() const { return buildFailedOrEmpty_; }
  size_t geometryCount() const { return geometries_.size(); }
  // The geometry with `id`, or null.
  BLASGeometry* geometry(int32_t id) const;
  BLASGeometry* firstGeometry() const { return geometries_.empty() ? nullptr : geometries_.begin()->second.get(); }
  const std::vector<BLASGeometry*>& buildOrder() const { return buildOrder_; }
  const std::vector<RenderDevice*>& devices() const { return devices_; }
  BLASDeviceData& deviceData(size_t i) { return deviceData_[i]; }
  const BLASDeviceData& deviceData(size_t i) const { return deviceData_[i]; }

 private:
  friend class ScheduleBLASJob;
  friend class BLASTriangleIterator;
  struct Member {
    BLASGeometry* geometry;
    int slot;
    bool operator==(const Member&) const = default;
  };
  using Geometries = std::map<int32_t, std::unique_ptr<BLASGeometry>>;

  void uploadGeometry(BLASGeometry& geometry, const MeshGeometryDesc& mesh, bool subdivisionOff,
                      const HairGeometryDesc* hair, const FurRangeDesc* furRange);
  void uploadConstants(BLASGeometry& geometry);
  // Rewrites the geometry's constants into its upload copy and the merged
  // constants on every device.
  void republishConstants(BLASGeometry& geometry);
  // Writes the geometry's constants into its upload copy on device
  // `deviceIndex`; that copy, or null when the device has none.
  ID3D12Resource* rewriteConstants(const BLASGeometry& geometry, size_t deviceIndex);
  // The largest object-scale component, or 1 when none is positive.
  float objectScale() const;
  void releaseMaterialUse();
  bool slotNeeded(const BLASGeometry& geometry, int slot, bool firstSubdivided) const;
  // The first listed requirement entry naming `channel`, or -1.
  int listedEntry(const MaterialRequirementBlock& requirements, const DataChannelDesc& channel) const;
  void packKind(int kind, std::span<const Member> members, std::vector<std::vector<D3D12_RESOURCE_BARRIER>>& barriers);
  void recordBuild(size_t deviceIndex, class ScheduleBLASJob& job);
  bool recordSubdivision(size_t deviceIndex, int32_t level);

  KUtils::CharString name_;
  KUtils::CharString sourceName_;
  int32_t id_;
  int32_t nextGeometryId_ = 0;
  bool buildFailedOrEmpty_ = true;
  float tessellationEdgeScale_;
  int32_t updateMode_ = 0;
  bool variableTessellation_;
  int32_t tessellationQuality_;
  int32_t closestInstance_ = -1;
  KUtils::Transform closestInstanceTransform_{KUtils::Matrix::identity(), {}};
  static constexpr int32_t kMaximumTessellationQuality = 3;
  bool procedural_ = false;
  bool meshLight_ = false;
  DisplacementBlock displacement_;
  GeometryTransform displacementTransform_ = kIdentityGeometryTransform;
  MaterialUsers* materials_ = nullptr;
  Geometries geometries_;
  MaterialRequirementBlock requirements_;
  // A channel-usage word changed since the merged constants were packed.
  bool mergedConstantsStale_ = false;
  std::vector<BLASGeometry*> buildOrder_;
  bool segmentBuffersKept_ = false;
  std::vector<BLASDeviceData> deviceData_;
  std::vector<RenderDevice*> devices_;
  // The packed members of every kind, kind by kind (as gathered by
  // updateMergedBuffers).
  std::vector<Member> mergedMembers_;
  std::mutex lock_;
  std::atomic<bool> rebuildRequested_{false};
  std::atomic<int32_t> cpuDataUsers_{0};
  bool areaValid_ = false;
  float area_ = 0;
  bool elementCacheValid_ = false;
  ElementOrientation elementCacheKey_;
  ElementBasePoints elementCache_;
};

}  // namespace kldx

#pragma once
// What the top level keeps per registered bottom-level structure, what its
// last rebuild found, the cache of its instance look-ups, the bounds it
// computes and the role that tracks moving instances.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/instance_runs.h"
#include "kldx/d3d/shader_binding_table.h"
#include "kutils/maths/vector.h"

namespace kldx {

// Hands out the slot of an instance whose transform moves, so that its
// motion can be tracked.
class MovingInstances {
 public:
  virtual int32_t movingSlot(int32_t instance) = 0;

 protected:
  ~MovingInstances() = default;
};

// The handle of no face visibility list.
inline constexpr uint64_t kNoFaceVisibilityList = ~uint64_t{0};

// Bounds as minimum x, y, z then maximum x, y, z.
using Bounds6 = std::array<float, 6>;
inline constexpr Bounds6 kEmptyBounds{1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
// The box around the eight corners of `local` under `transform`; the empty
// box when `local` is empty on some axis.
Bounds6 transformedBounds(const Bounds6& local, const KUtils::Transform& transform);

// The bookkeeping kept per registered bottom-level structure. A built part
// owns 12 hit-group records per geometry from its hit-group base.
struct TLASBLASEntry final : HitRecordOwner {
  int32_t firstHitRecord() const override { return hitGroupBase; }
  int32_t geometryCount() const override { return static_cast<int32_t>(blas->geometryCount()); }
  void writeHitGroupRecords(ShaderBindingTable& table, int32_t deviceIndex, uint64_t tableStride) const override;
  // The hit groups that trace this structure on a device: boxes when only
  // its procedural structure was built there, hair segments for hair.
  HitGroupSlot hitGroupSlot(size_t deviceIndex) const;

  InstanceRuns instances;
  std::unordered_map<int32_t, int32_t> materialUses;
  std::unique_ptr<BLASWrapper> blas;
  std::vector<TLASBLASEntry*> children;
  // Computed on the first query.
  mutable bool boundsValid = false;
  mutable Bounds6 bounds = kEmptyBounds;
  // Uses of the structure besides its instances (objects that take it as
  // their source).
  int32_t externalUses = 0;
  TLASBLASEntry* parent = nullptr;
  // -1 while the entry is no built part.
  int32_t hitGroupBase = -1;
  // Per GPU, where the descriptors of its first geometry were written.
  std::vector<std::pair<D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE>> descriptorHandles;
  // This entry and those children built on every GPU at the last rebuild.
  std::vector<TLASBLASEntry*> builtParts;
  // Part j on GPU g at j + g × parts.
  std::vector<uint64_t> partAddresses;
  int32_t firstDescriptor = -1;
};

// What the last rebuild found in the built parts.
struct TLASStatistics {
  struct Counts {
    int32_t parts = 0;
    int64_t vertices = 0;
    int64_t triangles = 0;
  };
  struct HairCounts {
    int32_t withHair = 0;
    int32_t strands = 0;
    int32_t segments = 0;
  };
  Counts geometry, instanced, failedOrEmpty;
  HairCounts hair, instancedHair, failedOrEmptyHair;
};

// What `findInstance` has seen: the structures scanned and their instances
// by transform (exact float comparison, so a NaN matches nothing).
class InstanceLookupCache {
 public:
  struct Key {
    const BLASWrapper* blas;
    std::array<float, 12> transform;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  std::unordered_set<const BLASWrapper*> scanned;
  std::unordered_map<Key, int32_t, KeyHash> instances;
};

}  // namespace kldx

#pragma once
// Acceleration structures as Embree scenes. A structure lives in the
// device's registry under the GPU address of its destination range, and a
// header written at the start of that range ties the two: a range that was
// overwritten or freed no longer finds its scene.

#include <embree3/rtcore.h>
#include <tbb/collaborative_call_once.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "raytracing/accel_room.h"
#include "gpu/d3d12.h"
#include "kutils/storage/uninitialized_allocator.h"

namespace gpu {

class Device;

using Transform3x4 = std::array<float, 12>;  // row-major, as instance records hold it

// One geometry of a bottom level, copied out of GPU memory (any per-geometry
// transform applied).
struct AccelGeometry {
  D3D12_RAYTRACING_GEOMETRY_TYPE type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
  D3D12_RAYTRACING_GEOMETRY_FLAGS flags = D3D12_RAYTRACING_GEOMETRY_FLAG_NONE;
  // The lists are written whole on the thread pool as they are read.
  // x, y, z, pad per vertex, one spare vertex for Embree's wide loads
  std::vector<float, KUtils::UninitializedAllocator<float>> vertices;
  std::vector<UINT32, KUtils::UninitializedAllocator<UINT32>> indices;  // three per triangle
  std::vector<D3D12_RAYTRACING_AABB> boxes;
  RTCGeometry geometry = nullptr;  // owned by the scene
};

struct AccelStructure;

struct AccelInstance {
  UINT id = 0;
  UINT mask = 0;
  UINT contribution = 0;
  UINT flags = 0;
  Transform3x4 objectToWorld{};
  Transform3x4 worldToObject{};
  std::shared_ptr<const AccelStructure> bottom;  // null for an inactive instance
  // Whether rays can be carried into it: it names a bottom level and its
  // transform is finite with a finite inverse.
  bool carriesRays = false;
};

// What Embree builds for a structure: the inputs it read and their scene.
// Copies of a structure that is never refitted share this.
struct AccelScene {
  AccelScene() = default;
  AccelScene(const AccelScene&) = delete;
  AccelScene& operator=(const AccelScene&) = delete;
  ~AccelScene();

  // Makes the scene once and says whether Embree built it. A scene whose
  // `commit` is set is made by the first caller; callers meanwhile help
  // with the work or wait for it.
  bool settle();
  // Whether `settle` has nothing left to do: no commit, or it has run.
  bool settled() const { return !commit || committedDone_.load(std::memory_order_acquire); }

  std::vector<AccelGeometry> geometries;
  std::vector<AccelInstance> instances;
  // Whether any-hit or intersection code can run for some geometry; when
  // not, opaque traces need no per-hit callback.
  bool allOpaqueTriangles = true;
  RTCScene scene = nullptr;
  // The commit `settle` runs, set before the structure is placed.
  std::function<bool()> commit;

 private:
  tbb::collaborative_once_flag committed_;
  std::atomic<bool> committedDone_{false};  // set once the commit has run
  bool made_ = true;
};

struct AccelStructure {
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE;
  UINT64 resultSize = 0;     // bytes the structure takes in its range
  UINT64 compactedSize = 0;  // bytes a compacting copy needs
  std::shared_ptr<AccelScene> built = std::make_shared<AccelScene>();
};

// Sizes the build of `inputs` reports; a deterministic function of the
// counts, smaller with MINIMIZE_MEMORY.
D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO accelPrebuildInfo(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs);
// The bytes a compacting copy of a structure of these sizes needs.
UINT64 compactedSizeOf(const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO& sizes);
// The geometry descriptions of bottom-level inputs, whatever their layout.
std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometryDescs(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs);

// Makes the Embree scene of a structure with `flags` whose geometries or
// instances are filled in; gives Embree's error, if any. A build that would
// not fit in what `room` leaves is not started: RTC_ERROR_OUT_OF_MEMORY.
RTCError commitScene(AccelScene& scene, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags, RTCDevice device,
                     BuildRoom& room);
// Refits a bottom level's scene to the positions of `next`, which has its
// geometries and counts; gives Embree's error, if any.
RTCError refitScene(AccelStructure& structure, const AccelStructure& next, RTCDevice device);
// A copy of `source` (a clone or a compacting copy). One that is never
// refitted shares the source's scene, which neither can change; an
// updatable one gets a scene of its own, so that refitting one leaves the
// other as it was. Null when Embree refused, with its error in `error`.
std::shared_ptr<AccelStructure> copyStructure(const AccelStructure& source, RTCDevice device, BuildRoom& room,
                                              RTCError& error);

// The intersection context of every trace: procedural primitives call
// `procedural`.
struct ProceduralCall {
  unsigned geomID;
  unsigned primID;
  RTCIntersectContext* context;
  RTCRay* ray;
  RTCHit* hit;  // null when only occlusion is asked
};
struct TraceContext {
  RTCIntersectContext embree;
  void (*procedural)(const ProceduralCall& call, void* user) = nullptr;
  void* user = nullptr;
};

class AccelRegistry {
 public:
  explicit AccelRegistry(Device& device);
  ~AccelRegistry();
  AccelRegistry(const AccelRegistry&) = delete;
  AccelRegistry& operator=(const AccelRegistry&) = delete;

  // The Embree device, made on first use; null (and the GPU device removed)
  // when Embree cannot start.
  RTCDevice embree();
  bool rayMaskSupported();
  // The builds of this device's structures under way.
  BuildRoom& buildRoom() { return buildRoom_; }

  // The structure at `address`, its scene made, or null when none lives
  // there any more or Embree could not make its scene.
  std::shared_ptr<const AccelStructure> find(D3D12_GPU_VIRTUAL_ADDRESS address) const {
    return lookup(address, true);
  }
  // The same, for an update in place.
  std::shared_ptr<AccelStructure> findForUpdate(D3D12_GPU_VIRTUAL_ADDRESS address) { return lookup(address, true); }
  // The structure at `address` whose scene may still be in the making: for
  // what depends on its inputs and sizes alone (post-build sizes, copies
  // that share its scene).
  std::shared_ptr<const AccelStructure> placed(D3D12_GPU_VIRTUAL_ADDRESS address) const {
    return lookup(address, false);
  }
  // `find` for each of `addresses` into the same place of `out`, which has
  // as many. A top level names thousands of structures: each distinct one
  // is looked up once, under one hold of the registry's lock, and of the
  // object table's but for each buffer that has gone.
  void findEach(std::span<const D3D12_GPU_VIRTUAL_ADDRESS> addresses,
                std::span<std::shared_ptr<const AccelStructure>> out) const;
  // Makes the scene of a placed structure on the thread pool. Nothing waits
  // for it but what needs the scene (`find`, which helps with it) and the
  // registry's end.
  void settleBeside(std::shared_ptr<AccelScene> scene);
  // Waits for every scene handed to `settleBeside` so far.
  void waitForSettles();
  // Makes `scene` or helps with it, as `AccelScene::settle`, from inside
  // the arena the scenes are made in: the first helper from outside would
  // run the build's tasks in an arena of its own, whose workers compete
  // with the settling arena's for the cores instead of sharing its work.
  // A scene with nothing left to make answers at once, outside the arena.
  bool settle(AccelScene& scene) const;
  // Places `structure` at `address` of the buffer `bufferSerial`, whose
  // bytes at `header` receive the tie.
  void place(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 bufferSerial, BYTE* header,
             std::shared_ptr<AccelStructure> structure);
  // A buffer went: structures in [begin, end) go with it.
  void forget(D3D12_GPU_VIRTUAL_ADDRESS begin, D3D12_GPU_VIRTUAL_ADDRESS end);
  // Reports `error` of Embree, if any, and removes the device; true when
  // there was one.
  bool embreeFailed(const char* call, RTCError error);
  // Reports that `call` failed for `why` and removes the device; never
  // throws, for it ends work that has nobody to throw to.
  void failed(const char* call, const char* why) noexcept;
  // Reports that `call` ran out of memory making the structure at
  // `address`: that structure alone fails (nothing is placed, or its scene
  // is never made), and the device stays. The message names the buffer
  // that holds it, which callers name after what it draws. Never throws.
  void outOfMemory(const char* call, D3D12_GPU_VIRTUAL_ADDRESS address) noexcept;

 private:
  struct Entry {
    UINT64 token;
    UINT64 bufferSerial;
    std::shared_ptr<AccelStructure> structure;
  };
  std::shared_ptr<AccelStructure> lookup(D3D12_GPU_VIRTUAL_ADDRESS address, bool settled) const;

  Device& device_;
  mutable std::mutex mutex_;
  RTCDevice embree_ = nullptr;
  bool maskSupported_ = false;
  UINT64 nextToken_ = 1;
  std::map<D3D12_GPU_VIRTUAL_ADDRESS, Entry> entries_;
  BuildRoom buildRoom_;
  // Scenes being made beside the queues (which may hand them over at the
  // same time); their commits reach this registry. They run in an arena of
  // their own, which whoever waits for them joins: a thread waiting in its
  // own arena could not run work a queue's thread put in the queue's.
  mutable tbb::task_arena settlingArena_;
  tbb::task_group settling_;
};

// "0x1a2b", for messages.
std::string hexAddress(D3D12_GPU_VIRTUAL_ADDRESS address);

// Bytes of the header at the start of a structure's range.
inline constexpr UINT64 kAccelHeaderSize = 16;

}  // namespace gpu

// The acceleration-structure registry, prebuild sizes and Embree scenes.
#include "raytracing/accel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "device/device.h"
#include "device/format_info.h"
#include "device/resource.h"
#include "device/tracked_object.h"

namespace gpu {
namespace {

constexpr char kHeaderMagic[8] = {'P', 'L', 'R', 'N', 'A', 'C', 'C', '1'};

// A 256-byte header and `per` bytes for each of `count` primitives, aligned
// for a structure; counts no memory could hold get the largest aligned size
// rather than one that wraps to a few bytes.
UINT64 headedBytes(UINT64 per, UINT64 count) {
  constexpr UINT64 kAlign = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BYTE_ALIGNMENT;
  constexpr UINT64 kMost = ~(kAlign - 1);
  if (count > (kMost - 256) / per) return kMost;
  return alignUp(256 + per * count, kAlign);
}

UINT64 primitiveCount(const D3D12_RAYTRACING_GEOMETRY_DESC& g) {
  if (g.Type == D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS) return g.AABBs.AABBCount;
  const auto& t = g.Triangles;
  return (t.IndexFormat == DXGI_FORMAT_UNKNOWN ? t.VertexCount : t.IndexCount) / 3;
}

}  // namespace

std::string hexAddress(D3D12_GPU_VIRTUAL_ADDRESS a) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(a));
  return text;
}

std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometryDescs(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
  std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> out;
  if (inputs.Type != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL || inputs.NumDescs == 0) return out;
  out.reserve(inputs.NumDescs);
  for (UINT i = 0; i < inputs.NumDescs; ++i) {
    out.push_back(inputs.DescsLayout == D3D12_ELEMENTS_LAYOUT_ARRAY ? inputs.pGeometryDescs[i]
                                                                   : *inputs.ppGeometryDescs[i]);
  }
  return out;
}

// Per primitive a structure takes 64 bytes of a bottom level and 128 of a
// top level (40 and 96 when memory is to be minimised), after a 256-byte
// header; a compacted copy keeps 60 % of the primitive bytes.
D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO accelPrebuildInfo(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
  const bool bottom = inputs.Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
  const bool minimize = (inputs.Flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_MINIMIZE_MEMORY) != 0;
  UINT64 count = 0;
  if (bottom && (inputs.NumDescs == 0 || inputs.pGeometryDescs)) {
    for (const auto& g : geometryDescs(inputs)) {
      if (__builtin_add_overflow(count, primitiveCount(g), &count)) count = UINT64_MAX;
    }
  } else if (!bottom) {
    count = inputs.NumDescs;
  }
  const UINT64 per = bottom ? (minimize ? 40 : 64) : (minimize ? 96 : 128);
  return {headedBytes(per, count), headedBytes(32, count), headedBytes(8, count)};
}

UINT64 compactedSizeOf(const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO& sizes) {
  const UINT64 result = sizes.ResultDataMaxSizeInBytes;
  return alignUp(256 + (result - 256) * 6 / 10, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BYTE_ALIGNMENT);
}

AccelScene::~AccelScene() {
  if (scene) rtcReleaseScene(scene);
}

bool AccelScene::settle() {
  if (!settled()) {
    tbb::collaborative_call_once(committed_, [this] { made_ = commit(); });
    committedDone_.store(true, std::memory_order_release);
  }
  return made_;
}

AccelRegistry::AccelRegistry(Device& device) : device_(device) {}

AccelRegistry::~AccelRegistry() {
  waitForSettles();
  entries_.clear();
  if (embree_) rtcReleaseDevice(embree_);
}

RTCDevice AccelRegistry::embree() {
  std::lock_guard lock(mutex_);
  if (!embree_) {
    embree_ = rtcNewDevice(nullptr);
    if (!embree_) {
      device_.report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR,
                     testing::kMessageAccelerationStructure, "Embree could not start: " +
                                                                 std::to_string(rtcGetDeviceError(nullptr)));
      device_.remove(DXGI_ERROR_DEVICE_HUNG);
      return nullptr;
    }
    maskSupported_ = rtcGetDeviceProperty(embree_, RTC_DEVICE_PROPERTY_RAY_MASK_SUPPORTED) != 0;
  }
  return embree_;
}

bool AccelRegistry::rayMaskSupported() {
  embree();
  std::lock_guard lock(mutex_);
  return maskSupported_;
}

bool AccelRegistry::embreeFailed(const char* call, RTCError error) {
  if (error == RTC_ERROR_NONE) return false;
  device_.report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageAccelerationStructure,
                 std::string(call) + ": Embree failed with error " + std::to_string(error));
  device_.remove(DXGI_ERROR_DEVICE_HUNG);
  return true;
}

void AccelRegistry::failed(const char* call, const char* why) noexcept {
  try {
    device_.report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR,
                   testing::kMessageAccelerationStructure, std::string(call) + ": " + why);
  } catch (...) {
    // The removal below still tells.
  }
  try {
    device_.remove(DXGI_ERROR_DEVICE_HUNG);
  } catch (...) {
    // Removed all the same: the reason is set before the message is built.
  }
}

void AccelRegistry::outOfMemory(const char* call, D3D12_GPU_VIRTUAL_ADDRESS address) noexcept {
  try {
    std::string holder = "no buffer";
    if (TrackedObject* buffer = TrackedObject::acquire(device_.bufferAt(address, 1).first)) {
      holder = buffer->label();
      buffer->endUse();
    }
    device_.report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR,
                   testing::kMessageAccelerationStructure,
                   std::string(call) + ": out of memory making the structure at " + hexAddress(address) + " in " +
                       holder + "; nothing is built there");
  } catch (...) {
    // Nothing left to say it with: the structure still holds nothing.
  }
}

void AccelRegistry::settleBeside(std::shared_ptr<AccelScene> scene) {
  // Both calls are thread-safe, so queues hand scenes over at once. (Not
  // enqueued: that would start a worker even where one thread is allowed.)
  // Scenes of every size are made side by side: one Embree build leaves
  // workers idle that others take up (four builds of 900,000 triangles
  // finished a third sooner together than in turn, for more processor time).
  settlingArena_.execute([this, &scene] { settling_.run([scene = std::move(scene)] { scene->settle(); }); });
}

void AccelRegistry::waitForSettles() {
  settlingArena_.execute([this] { settling_.wait(); });
}

bool AccelRegistry::settle(AccelScene& scene) const {
  // A made scene needs no arena: entering one can wait on a slot that
  // unrelated builds hold.
  if (scene.settled()) return scene.settle();
  bool made = false;
  settlingArena_.execute([&scene, &made] { made = scene.settle(); });
  return made;
}

namespace {

// Whether the header at `address` in `buffer` still carries `token`: the
// range was neither overwritten nor freed since the structure was placed.
bool tieHolds(TrackedObject& buffer, D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 token) {
  auto& resource = static_cast<Resource&>(buffer);
  const BYTE* header = resource.bytes() + (address - resource.GetGPUVirtualAddress());
  UINT64 written = 0;
  std::memcpy(&written, header + sizeof(kHeaderMagic), sizeof(written));
  return std::memcmp(header, kHeaderMagic, sizeof(kHeaderMagic)) == 0 && written == token;
}

}  // namespace

std::shared_ptr<AccelStructure> AccelRegistry::lookup(D3D12_GPU_VIRTUAL_ADDRESS address, bool settled) const {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(address);
    if (it == entries_.end()) return nullptr;
    entry = it->second;
  }
  // The range must still be the same live buffer and still hold the header.
  // Serials never repeat and a live buffer keeps its addresses, so the
  // buffer of the entry's serial, while it lives, is the one at `address`.
  TrackedObject* held = TrackedObject::acquire(entry.bufferSerial);
  if (!held) return nullptr;
  const bool intact = tieHolds(*held, address, entry.token);
  held->endUse();
  return intact && (!settled || settle(*entry.structure->built)) ? entry.structure : nullptr;
}

void AccelRegistry::findEach(std::span<const D3D12_GPU_VIRTUAL_ADDRESS> addresses,
                             std::span<std::shared_ptr<const AccelStructure>> out) const {
  // The distinct addresses in order, and which of them each input names.
  std::vector<D3D12_GPU_VIRTUAL_ADDRESS> distinct(addresses.begin(), addresses.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<Entry> entries(distinct.size());
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < distinct.size(); ++i) {
      if (const auto it = entries_.find(distinct[i]); it != entries_.end()) entries[i] = it->second;
    }
  }
  // A use of each found entry's buffer, as `lookup` takes one; an entry
  // whose buffer is gone keeps a null object.
  std::vector<HeldObject> held;
  std::vector<size_t> heldEntry;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].structure) continue;
    held.push_back({entries[i].bufferSerial, nullptr});
    heldEntry.push_back(i);
  }
  for (size_t taken = 0; taken < held.size(); ++taken) {
    taken += TrackedObject::acquire(std::span(held).subspan(taken));
  }
  // Each header is a cold line of its own, so they are checked side by side.
  constexpr size_t kChecksPerTask = 256;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, held.size(), kChecksPerTask),
                    [&](const tbb::blocked_range<size_t>& range) {
                      for (size_t h = range.begin(); h < range.end(); ++h) {
                        Entry& entry = entries[heldEntry[h]];
                        if (!held[h].object || !tieHolds(*held[h].object, distinct[heldEntry[h]], entry.token)) {
                          entry.structure = nullptr;
                        }
                      }
                    });
  // Allocates nothing, so every use taken is ended.
  std::erase_if(held, [](const HeldObject& h) { return !h.object; });
  TrackedObject::endUses(held);
  for (Entry& entry : entries) {
    if (entry.structure && !settle(*entry.structure->built)) entry.structure = nullptr;
  }
  for (size_t i = 0; i < addresses.size(); ++i) {
    const size_t at = static_cast<size_t>(std::lower_bound(distinct.begin(), distinct.end(), addresses[i]) -
                                          distinct.begin());
    out[i] = entries[at].structure;
  }
}

void AccelRegistry::place(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 bufferSerial, BYTE* header,
                          std::shared_ptr<AccelStructure> structure) {
  std::lock_guard lock(mutex_);
  const UINT64 token = nextToken_++;
  std::memcpy(header, kHeaderMagic, sizeof(kHeaderMagic));
  std::memcpy(header + sizeof(kHeaderMagic), &token, sizeof(token));
  // A structure written over others' ranges ends them.
  auto it = entries_.lower_bound(address);
  while (it != entries_.end() && it->first < address + structure->resultSize) it = entries_.erase(it);
  if (it != entries_.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second.structure->resultSize > address) entries_.erase(before);
  }
  entries_[address] = Entry{token, bufferSerial, std::move(structure)};
}

void AccelRegistry::forget(D3D12_GPU_VIRTUAL_ADDRESS begin, D3D12_GPU_VIRTUAL_ADDRESS end) {
  std::vector<std::shared_ptr<AccelStructure>> gone;  // released outside the lock
  std::lock_guard lock(mutex_);
  for (auto it = entries_.lower_bound(begin); it != entries_.end() && it->first < end;) {
    gone.push_back(std::move(it->second.structure));
    it = entries_.erase(it);
  }
}

}  // namespace gpu

namespace gpu {
namespace {

RTCBuildQuality qualityOf(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags) {
  if (flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE) return RTC_BUILD_QUALITY_HIGH;
  if (flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD) return RTC_BUILD_QUALITY_LOW;
  return RTC_BUILD_QUALITY_MEDIUM;
}

void boxBounds(const RTCBoundsFunctionArguments* args) {
  const auto* g = static_cast<const AccelGeometry*>(args->geometryUserPtr);
  const D3D12_RAYTRACING_AABB& b = g->boxes[args->primID];
  *args->bounds_o = RTCBounds{b.MinX, b.MinY, b.MinZ, 0, b.MaxX, b.MaxY, b.MaxZ, 0};
}

void boxIntersect(const RTCIntersectFunctionNArguments* args) {
  if (!args->valid[0]) return;
  auto* rayhit = reinterpret_cast<RTCRayHit*>(args->rayhit);
  auto* context = reinterpret_cast<TraceContext*>(args->context);
  context->procedural({args->geomID, args->primID, args->context, &rayhit->ray, &rayhit->hit}, context->user);
}

void boxOccluded(const RTCOccludedFunctionNArguments* args) {
  if (!args->valid[0]) return;
  auto* context = reinterpret_cast<TraceContext*>(args->context);
  context->procedural({args->geomID, args->primID, args->context, reinterpret_cast<RTCRay*>(args->ray), nullptr},
                      context->user);
}

RTCGeometry makeGeometry(RTCDevice device, AccelGeometry& g, RTCBuildQuality quality) {
  if (g.type == D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES) {
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t vertices = g.vertices.size() / 4 - 1;  // less the spare one
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, g.vertices.data(), 0,
                               4 * sizeof(float), vertices);
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, g.indices.data(), 0,
                               3 * sizeof(UINT32), g.indices.size() / 3);
    rtcSetGeometryBuildQuality(geometry, quality);
    return geometry;
  }
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
  rtcSetGeometryUserPrimitiveCount(geometry, static_cast<unsigned>(g.boxes.size()));
  rtcSetGeometryUserData(geometry, &g);
  rtcSetGeometryBoundsFunction(geometry, boxBounds, nullptr);
  rtcSetGeometryIntersectFunction(geometry, boxIntersect);
  rtcSetGeometryOccludedFunction(geometry, boxOccluded);
  rtcSetGeometryBuildQuality(geometry, quality);
  return geometry;
}

// Has Embree build `scene`. Under a memory limit an allocation may still be
// refused inside the build, and the thread pool can fault as it cancels a
// build spread over its threads (seen with its task contexts' parent
// chains); there the build runs on the calling thread alone, in an arena no
// other thread enters, so a refusal unwinds on one thread.
void buildScene(RTCScene scene) {
  if (!BuildRoom::limited()) {
    rtcCommitScene(scene);
    return;
  }
  tbb::task_arena alone(1);
  alone.execute([scene] { rtcCommitScene(scene); });
}

}  // namespace

RTCError commitScene(AccelScene& s, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS buildFlags, RTCDevice device,
                     BuildRoom& room) {
  // Held until Embree has built the scene: builds beside it see it taken.
  const std::optional<BuildRoom::Hold> hold = room.take(buildPeakBytes(s));
  if (!hold) return RTC_ERROR_OUT_OF_MEMORY;
  if (s.scene) rtcReleaseScene(s.scene);
  s.scene = rtcNewScene(device);
  const bool updatable = (buildFlags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE) != 0;
  int flags = RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION;
  if (updatable) flags |= RTC_SCENE_FLAG_DYNAMIC;
  if (buildFlags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_MINIMIZE_MEMORY) flags |= RTC_SCENE_FLAG_COMPACT;
  rtcSetSceneFlags(s.scene, static_cast<RTCSceneFlags>(flags));
  const RTCBuildQuality quality = qualityOf(buildFlags);
  rtcSetSceneBuildQuality(s.scene, quality);
  s.allOpaqueTriangles = true;
  for (UINT i = 0; i < s.geometries.size(); ++i) {
    AccelGeometry& g = s.geometries[i];
    g.geometry = makeGeometry(device, g, updatable ? RTC_BUILD_QUALITY_REFIT : quality);
    rtcCommitGeometry(g.geometry);
    rtcAttachGeometryByID(s.scene, g.geometry, i);
    rtcReleaseGeometry(g.geometry);  // the scene holds it
    if (g.type != D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES || !(g.flags & D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE)) {
      s.allOpaqueTriangles = false;
    }
  }
  // Instance geometries are made side by side, each reading its bottom
  // level's cold records, in the caller's floating-point mode (a geometry's
  // commit inverts its transform); they are attached in turn under their
  // indices.
  std::vector<RTCGeometry> made(s.instances.size(), nullptr);
  std::atomic<bool> anyNotOpaque{false};
  // Embree keeps an error per thread: each task takes its own thread's, so
  // that none is lost nor left for a later build on that thread to report.
  std::atomic<RTCError> firstError{RTC_ERROR_NONE};
  tbb::task_group_context context(tbb::task_group_context::bound, tbb::task_group_context::fp_settings);
  constexpr size_t kInstancesPerTask = 256;
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, s.instances.size(), kInstancesPerTask),
      [&](const tbb::blocked_range<size_t>& range) {
        bool opaque = true;
        for (size_t i = range.begin(); i < range.end(); ++i) {
          const AccelInstance& inst = s.instances[i];
          if (!inst.carriesRays || inst.mask == 0) continue;
          const AccelScene& bottom = *inst.bottom->built;
          RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
          rtcSetGeometryInstancedScene(geometry, bottom.scene);
          rtcSetGeometryTransform(geometry, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, inst.objectToWorld.data());
          rtcSetGeometryMask(geometry, inst.mask);
          rtcCommitGeometry(geometry);
          made[i] = geometry;
          if (!bottom.allOpaqueTriangles && !(inst.flags & D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_OPAQUE)) opaque = false;
          if (inst.flags & D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_NON_OPAQUE) opaque = false;
        }
        if (!opaque) anyNotOpaque.store(true, std::memory_order_relaxed);
        if (const RTCError error = rtcGetDeviceError(device); error != RTC_ERROR_NONE) {
          RTCError none = RTC_ERROR_NONE;
          firstError.compare_exchange_strong(none, error);
        }
      },
      context);
  for (UINT i = 0; i < made.size(); ++i) {
    if (!made[i]) continue;
    rtcAttachGeometryByID(s.scene, made[i], i);
    rtcReleaseGeometry(made[i]);
  }
  if (anyNotOpaque.load(std::memory_order_relaxed)) s.allOpaqueTriangles = false;
  buildScene(s.scene);
  const RTCError own = rtcGetDeviceError(device);
  return own != RTC_ERROR_NONE ? own : firstError.load();
}

RTCError refitScene(AccelStructure& structure, const AccelStructure& next, RTCDevice device) {
  AccelScene& s = *structure.built;
  const AccelScene& n = *next.built;
  for (size_t i = 0; i < s.geometries.size(); ++i) {
    AccelGeometry& g = s.geometries[i];
    if (g.type == D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES) {
      std::copy(n.geometries[i].vertices.begin(), n.geometries[i].vertices.end(), g.vertices.begin());
      rtcUpdateGeometryBuffer(g.geometry, RTC_BUFFER_TYPE_VERTEX, 0);
    } else {
      g.boxes = n.geometries[i].boxes;
    }
    rtcCommitGeometry(g.geometry);
  }
  buildScene(s.scene);
  return rtcGetDeviceError(device);
}

std::shared_ptr<AccelStructure> copyStructure(const AccelStructure& source, RTCDevice device, BuildRoom& room,
                                              RTCError& error) {
  error = RTC_ERROR_NONE;
  auto copy = std::make_shared<AccelStructure>(source);
  if (!(source.flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE)) return copy;
  copy->built = std::make_shared<AccelScene>();
  copy->built->geometries = source.built->geometries;
  copy->built->instances = source.built->instances;
  error = commitScene(*copy->built, copy->flags, device, room);
  return error == RTC_ERROR_NONE ? copy : nullptr;
}

}  // namespace gpu

/*
 * Stands in for the services a scene calls, so that a test sets the answers in public fields and
 * afterwards reads what the scene did from counters and lists. Most overrides return such a field
 * or record the call, and several do both. The accessors for per-device tables index their vectors
 * with at(), so a test has to fill these for the devices in use before the scene asks. The free
 * functions make real buffers, textures and passes on the devices, and read texels back by running
 * the direct command list and waiting for it.
 */
#pragma once
// Fakes of every service a scene borrows: the texture, material and
// shading-graph managers, the main top-level structure and the lights;
// and the GPU tables and textures they and the tests make.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>
#include "gpu/kernels.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/sky/sky_bake_kernel.h"
#include "gpu/testing.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/light_properties.h"
#include "kldx/material_records/material_records.h"
#include "kldx/tables/digit_permutations.h"
#include "kldx/d3d/generate_mips_pass.h"
#include "kldx/tables/noise_table.h"
#include "kldx/d3d/pass_root_signatures.h"
#include "kldx/objects/object_properties.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/render_device.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "kldx/scene/tests/loaded_structure_build.h"
#include "kutils/threads/thread_manager.h"
#include "node_types_fake.h"
#include "props/kldx_property_desc.h"
#include "render_device_fixture.h"

namespace kldx_test {

// A default-heap buffer of `count` elements of `stride` bytes on a device;
// no buffer for no elements.
// Tables the shaders only read are in GENERIC_READ, as the managers leave
// theirs.
inline kldx::GpuTable makeTable(kldx::RenderDevice& device, int32_t count, int32_t stride, const char* name,
                                D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
  kldx::GpuTable table;
  // Set before the early return, so that an empty table still tells its stride while its count
  // stays zero and its buffer null.
  table.stride = stride;
  if (count == 0) return table;
  // Both factors are widened before the product: 70,000 elements of 65,536 bytes are 4,587,520,000
  // bytes, which no 32-bit integer holds.
  device.defaultMemory.newBufferResource(table.buffer, kldx::MemoryTier::Forever,
                                         static_cast<uint64_t>(count) * static_cast<uint64_t>(stride), nullptr,
                                         D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, state, "", name);
  table.count = count;
  table.stride = stride;
  return table;
}

// The texels of a float texture in `state` on device `d` (four floats, or
// one with `channels` 1), row by row; the texture is left in `state`.
inline std::vector<float> readFloatTexels(kldx::RenderDevice& d, const ComPtr<ID3D12Resource>& texture,
                                          uint32_t width, uint32_t height, D3D12_RESOURCE_STATES state,
                                          uint32_t channels = 4) {
  // Four bytes for each float: 16 for a four-channel texel, 4 for a single one.
  const uint32_t texelBytes = 4 * channels;
  // Copied rows start at multiples of 256 bytes.
  const uint32_t rowBytes = (width * texelBytes + 255) / 256 * 256;
  // The padding of the last row is counted too. A texture 5 wide and 3 high with four channels has
  // 80 bytes of texels in a row, padded to 256, so 768 bytes in all.
  const size_t bytes = size_t{rowBytes} * height;
  kldx::GPUResourceRef readback;
  d.readbackMemory.newBufferResource(readback, kldx::MemoryTier::Temp0, bytes, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                     D3D12_RESOURCE_STATE_COPY_DEST, "Texture read back", nullptr);
  // A buffer has no layout of its own, so the copy needs a footprint giving the format, size and
  // row pitch. The offset stays zero from the initialisation.
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = readback.getResource().get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  to.PlacedFootprint.Footprint = {channels == 1 ? DXGI_FORMAT_R32_FLOAT : DXGI_FORMAT_R32G32B32A32_FLOAT, width,
                                   height, 1, rowBytes};
  // The subresource index stays zero, so just the first mip of the first array slice is read.
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = texture.get();
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  kldx::CommandWrapper& w = *d.directWrapper;
  // The barrier names `state` as the state before it, so the caller must pass the one the texture
  // is really in at this point.
  w.transition(texture, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  w.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  w.transition(texture, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
  // Until now the copy is only recorded. The readback buffer holds the texels once the GPU has
  // finished, so the wait must come before the read.
  w.execute();
  w.waitIdle();
  std::vector<uint8_t> rows(bytes);
  kldx::readBuffer(rows.data(), readback.getResource(), bytes);
  std::vector<float> texels(size_t{width} * height * channels);
  // Drops the padding between rows. With width 5 and four channels, row 1 is taken from byte 256
  // and goes to float 20.
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(&texels[size_t{y} * width * channels], &rows[size_t{y} * rowBytes], size_t{width} * texelBytes);
  }
  return texels;
}

// Float textures of `width` x `height` (four floats, or `format`) for
// unordered access on the first `count` of `devices`, one each.
inline std::vector<ComPtr<ID3D12Resource>> makeFloatTextures(std::span<kldx::RenderDevice* const> devices,
                                                             size_t count, uint32_t width, uint32_t height,
                                                             DXGI_FORMAT format = DXGI_FORMAT_R32G32B32A32_FLOAT) {
  std::vector<ComPtr<ID3D12Resource>> textures;
  // The result can be shorter than `count`: asking for 3 on two devices gives two textures. Entry
  // i belongs to device i.
  for (size_t i = 0; i < std::min(count, devices.size()); ++i) {
    const kldx::RenderDevice& d = *devices[i];
    ComPtr<ID3D12Resource> texture;
    // The heap properties carry the device's own node mask, which ties each texture to its device.
    kldx::createTexture2DResource(texture, d, width, height, format, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                  heapOf(D3D12_HEAP_TYPE_DEFAULT, d.nodeMask), 1);
    textures.push_back(texture);
  }
  return textures;
}

// The sky-bake pass on every device, as the render hub makes it.
inline void installSkyBakePass(std::span<kldx::RenderDevice* const> devices) {
  const std::string& shader = gpu::shaders::skyBakeToken();
  for (kldx::RenderDevice* d : devices) {
    // The pass gets a plain pointer to the direct command wrapper, so the wrapper must exist
    // before this call. The shader bytes are shared, while the root signature is made for each
    // device.
    d->passes[kldx::DevicePass::SkyBake].init(d->directWrapper.get(), kldx::createSkyBakeRootSig(d->device),
                                              shader.data(), shader.size(), "Sky Bake");
  }
}

// One texture of FakeTextures; its position in `slots` is its slot number. A test sets
// pendingUses, and markBoundIfPending then sets `bound` if that number is above zero.
struct FakeTextureSlot {
  bool uploaded = true;
  std::vector<ComPtr<ID3D12Resource>> resources;  // per device; empty: not on that device
  DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
  UINT depth = 1;
  int pendingUses = 0;
  bool bound = false;
};

// Releasing a texture only notes its slot number. The entry and its resources stay in `slots`, so
// slot numbers never shift and a test can still look at the texture afterwards.
class FakeTextures final : public kldx::SceneTextures {
 public:
  // The depth is back at zero once each lock has been matched by an unlock, while the count only
  // grows and so shows whether the lock was taken at all.
  void lock() override { ++lockDepth; ++lockCount; }
  void unlock() override { --lockDepth; }
  int64_t generation() const override { return generationCounter; }
  // The call is counted even when it is set to fail.
  bool updateTextureInfoBuffer() override {
    ++infoUpdates;
    return infoUpdateSucceeds;
  }
  int32_t textureCount() const override { return static_cast<int32_t>(slots.size()); }
  const kldx::GpuTable& textureInfo(int device) const override { return info.at(static_cast<size_t>(device)); }
  ComPtr<ID3D12Resource> textureResource(int slot, int device) const override {
    // Any slot or device out of range gives a null texture instead of an exception. A slot of -1,
    // as createTexture returns, is therefore accepted here.
    if (slot < 0 || slot >= static_cast<int>(slots.size())) return {};
    const auto& r = slots[static_cast<size_t>(slot)].resources;
    return static_cast<size_t>(device) < r.size() ? r[static_cast<size_t>(device)] : ComPtr<ID3D12Resource>{};
  }
  // Both overloads append to the same list, so it shows the order of releases whichever one was
  // called. The flag is not kept.
  void releaseTexture(int slot, bool) override { released.push_back(slot); }
  // A new slot whose texture is on the first `newTextureDevices` devices;
  // none by default, so a scene's heap keeps its size and it bakes no sky.
  // One channel makes single floats, any other count four.
  int createTexture(uint32_t width, uint32_t height, uint32_t channels, uint32_t, bool,
                    std::vector<ComPtr<ID3D12Resource>>& perDevice) override {
    // On this path `perDevice` is left as the caller passed it and the generation does not move.
    if (newTextureDevices == 0) return -1;
    const DXGI_FORMAT format = channels == 1 ? DXGI_FORMAT_R32_FLOAT : DXGI_FORMAT_R32G32B32A32_FLOAT;
    // `devices` must be filled beforehand. If it has fewer entries than newTextureDevices, or
    // none, the slot is still made, with just as many textures as there are devices.
    perDevice = makeFloatTextures(devices, newTextureDevices, width, height, format);
    // The slot counts as uploaded at once; depth, pendingUses and bound keep their defaults.
    slots.push_back({true, perDevice, format});
    // As the manager does: the scene heaps must take the new slot's view.
    ++generationCounter;
    return static_cast<int>(slots.size()) - 1;
  }
  void releaseTexture(int slot) override { released.push_back(slot); }
  void removeScene(int32_t sceneIndex) override { removedScenes.push_back(sceneIndex); }
  void loadPendingTextures(const std::function<void(const char*, int, int)>& progress) override {
    ++pendingLoads;
    // Calling an empty std::function throws, so a caller without a progress callback must be
    // caught here.
    if (progress) progress("Loading textures", 0, 1);
  }

  // SceneTextureSlots
  int highestSlot() const override { return static_cast<int>(slots.size()) - 1; }
  // Unlike textureResource, a slot out of range throws. A slot that exists but has no texture on
  // the device gives a null pointer beside its other values. The raw pointer outlives the
  // temporary reference because `slots` holds another.
  kldx::TextureSlotOnDevice slotOnDevice(int slot, int device) const override {
    const FakeTextureSlot& s = slots.at(static_cast<size_t>(slot));
    return {s.uploaded, textureResource(slot, device).get(), s.format, s.depth};
  }
  void markBoundIfPending(int slot) override {
    FakeTextureSlot& s = slots.at(static_cast<size_t>(slot));
    if (s.pendingUses > 0) s.bound = true;
  }

  std::vector<FakeTextureSlot> slots;
  std::vector<kldx::GpuTable> info;  // per device
  int64_t generationCounter = 1;
  bool infoUpdateSucceeds = true;
  int infoUpdates = 0;
  int lockDepth = 0;
  int lockCount = 0;
  std::vector<int> released;
  std::vector<int32_t> removedScenes;
  int pendingLoads = 0;
  // Not owned. createTexture makes its textures on these, in this order.
  std::vector<kldx::RenderDevice*> devices;
  size_t newTextureDevices = 0;
};

// The material tables are whatever the test puts in, and nothing here raises the generation: a
// test does that itself to make the materials look changed.
class FakeMaterials final : public kldx::SceneMaterials {
 public:
  int64_t generation() const override { return generationCounter; }
  const kldx::GpuTable& materialData(int device) const override { return data.at(static_cast<size_t>(device)); }
  const kldx::GpuTable& extraData(int device) const override { return extra.at(static_cast<size_t>(device)); }
  const kldx::GpuTable& brdfData(int device) const override { return brdfs.at(static_cast<size_t>(device)); }
  void detachSceneOptions(int32_t sceneIndex) override { detachedScenes.push_back(sceneIndex); }
  // A material seen for the first time starts at zero. Changes of +1, +1 and -1 leave 1, and a
  // balanced material stays in the map with 0.
  void changeUseCount(int32_t material, int delta) override { uses[material] += delta; }
  bool updateGPUBuffers() override {
    ++uploads;
    return uploadSucceeds;
  }
  void takeChangedMaterials(int32_t, std::unordered_set<int32_t>& ids) override {
    // Clearing first matters: the swap would otherwise put the caller's old ids into
    // changedMaterials. After it the pending set is empty, so a second call hands over nothing.
    ids.clear();
    ids.swap(changedMaterials);
  }

  int64_t generationCounter = 1;
  std::vector<kldx::GpuTable> data, extra, brdfs;  // per device
  std::vector<int32_t> detachedScenes;
  std::map<int32_t, int> uses;
  int uploads = 0;
  bool uploadSucceeds = true;
  std::unordered_set<int32_t> changedMaterials;
};

// Like the materials, the graphs have a generation that only a test moves, and uploads that are
// counted whether or not they are set to succeed.
class FakeShadingGraphs final : public kldx::SceneShadingGraphs {
 public:
  int64_t generation() const override { return generationCounter; }
  const kldx::GpuTable& nodesData(int device) const override { return nodes.at(static_cast<size_t>(device)); }
  const kldx::GpuTable& localResultSlots(int device) const override { return slots.at(static_cast<size_t>(device)); }
  // Returned as stored, so a test that changes slotValue must give the already multiplied number.
  int32_t slotsPerThreadTimes32() const override { return slotValue; }
  uint32_t animationBits() const override { return bits; }
  bool updateGPUData() override {
    ++uploads;
    return uploadSucceeds;
  }

  int64_t generationCounter = 1;
  std::vector<kldx::GpuTable> nodes, slots;  // per device
  int32_t slotValue = 96;
  uint32_t bits = 0;
  int uploads = 0;
  bool uploadSucceeds = true;
};

// Bottom-level structures as the binding table sees them.
// Its records are written by `write` when a test gives one.
class FakeHitRecordOwner final : public kldx::HitRecordOwner {
 public:
  using Writer = std::function<void(kldx::ShaderBindingTable&, int32_t device, uint64_t stride)>;
  FakeHitRecordOwner(int32_t first, int32_t geometries, Writer write = {})
      : first_(first), geometries_(geometries), write_(std::move(write)) {}
  int32_t firstHitRecord() const override { return first_; }
  int32_t geometryCount() const override { return geometries_; }
  void writeHitGroupRecords(kldx::ShaderBindingTable& sbt, int32_t device, uint64_t stride) const override {
    // Without a writer the records are left untouched; calling the empty function would throw.
    if (write_) write_(sbt, device, stride);
  }

 private:
  int32_t first_;
  int32_t geometries_;
  Writer write_;
};

// Records what the scene asks of its top level without building anything. `pending` ties the calls
// together: requestRebuild sets it, pendingBuilds reports it, and an update or a rebuild clears
// it. A test may also set it directly.
class FakeTopLevel final : public kldx::SceneTopLevel {
 public:
  // HitRecordSource
  std::vector<const kldx::HitRecordOwner*> bottomLevelStructures() const override {
    std::vector<const kldx::HitRecordOwner*> out;
    // The pointers lead into `owners` itself, so adding an owner can leave an earlier result
    // dangling.
    for (const auto& o : owners) out.push_back(&o);
    return out;
  }
  // TopLevelInstances
  bool changeInstanceMask(int32_t, uint8_t, int) override { return false; }
  void markInstanceDirty(int32_t, uint32_t) override {}
  bool isGeometryRegistered(const kldx::BLASWrapper*) const override { return false; }
  int32_t cloneInstance(int32_t) override { return -1; }
  bool instanceBounds(int32_t, kldx::BoundingBox&, KUtils::Transform&) const override { return false; }

  int64_t geometryCount() const override { return geometries; }
  int64_t meshLightGeometryCount() const override { return meshLightGeometries; }
  D3D12_GPU_VIRTUAL_ADDRESS structureAddress(int device) const override {
    // A device without an entry has address 0, whereas instanceData throws for one.
    return static_cast<size_t>(device) < addresses.size() ? addresses[static_cast<size_t>(device)] : 0;
  }
  D3D12_GPU_VIRTUAL_ADDRESS decalStructureAddress(int) const override { return 0; }
  const kldx::GpuTable& instanceData(int device) const override { return instances.at(static_cast<size_t>(device)); }
  const kldx::GpuTable& faceVisibilityLists(int) const override { return none; }
  void writeGeometryTables(int device, ID3D12Device* d3dDevice, D3D12_CPU_DESCRIPTOR_HANDLE first,
                           D3D12_GPU_DESCRIPTOR_HANDLE) override {
    // Each call is noted before the optional hook runs. The hook gets the CPU handle only, which
    // is enough to create descriptors.
    tableWrites.push_back({device, first.ptr});
    if (writeTables) writeTables(device, d3dDevice, first);
  }
  // There is no range check: `which` must be 0 or 1.
  uint32_t contentFlag(int which) const override { return flags[which]; }
  bool offlineAnimation() const override { return offline; }
  // Null here, and an empty list from removeInstances, mean that no structure is handed back to
  // the caller.
  kldx::BLASWrapper* removeInstance(int32_t instance) override {
    removed.push_back(instance);
    return nullptr;
  }
  std::vector<kldx::BLASWrapper*> removeInstances(std::span<const int32_t> instances) override {
    removed.insert(removed.end(), instances.begin(), instances.end());
    return {};
  }
  void collectOrphanGeometry(kldx::BLASWrapper*, kldx::OrphanGeometry&) override {}
  void dropOrphanGeometry(const kldx::OrphanGeometry&) override {}
  void copyInstanceAnimation(int32_t, int32_t) override {}
  void removeAll() override { ++removeAllCalls; }
  PendingBuilds pendingBuilds() const override { return pending; }
  void requestRebuild() override {
    ++rebuildRequests;
    // Stays set until scheduleUpdateTLASAndInstanceData or rebuild resets it.
    pending.rebuildWithNewHeap = true;
  }
  KUtils::ErrorCode buildAndCompactBLASes(std::span<kldx::BLASWrapper* const> structures,
                                          const std::unordered_map<kldx::BLASWrapper*, uint8_t>& waiting) override {
    // Adds one inner list for each call, copied because the span only borrows the caller's
    // storage. It is recorded before the failure below, so failed builds are listed too.
    built.emplace_back(structures.begin(), structures.end());
    // Only the size from the latest call is kept.
    waitingAtBuild = waiting.size();
    if (buildFails) return KUtils::ErrorCode("kldx::TLASWrapper::buildAndCompactBLASes", 2, "Failed to build geometry structures");
    return {};
  }
  bool scheduleUpdateTLASAndInstanceData(bool) override {
    ++updates;
    pending = {};
    return true;
  }
  bool rebuild() override {
    ++rebuilds;
    // Cleared even when rebuildSucceeds is false, so a failed rebuild leaves nothing pending.
    pending = {};
    return rebuildSucceeds;
  }
  void onMaterialsChanged(const std::unordered_set<int32_t>& keys) override {
    // Empty sets are skipped, so the list's size tells how often there were real changes.
    if (!keys.empty()) changedMaterialSets.push_back(keys);
  }
  bool updateBLASMaterialFlags() override {
    ++materialFlagUpdates;
    // Answers true once for each time a test sets the flag; the next call gives false again.
    return std::exchange(materialRepack, false);
  }
  kldx::ResourceSizeInfo getMemoryUsage(int kinds) const override {
    kldx::ResourceSizeInfo info{};
    // Makes the size depend on the argument, so a test can tell which value was passed: 3 gives
    // 3,145,728 bytes.
    info.dedicatedAccounted = static_cast<uint64_t>(kinds) << 20;
    return info;
  }

  struct TableWrite {
    int device;
    SIZE_T handle;
  };
  std::vector<FakeHitRecordOwner> owners;
  int64_t geometries = 0;
  int64_t meshLightGeometries = 0;
  std::vector<D3D12_GPU_VIRTUAL_ADDRESS> addresses;
  std::vector<kldx::GpuTable> instances;  // per device
  // A member because faceVisibilityLists returns a reference, which must not lead to a temporary.
  kldx::GpuTable none;
  std::vector<TableWrite> tableWrites;
  int removeAllCalls = 0;
  PendingBuilds pending;
  int rebuildRequests = 0;
  std::vector<std::vector<kldx::BLASWrapper*>> built;
  size_t waitingAtBuild = 0;
  bool buildFails = false;
  int updates = 0;
  int rebuilds = 0;
  bool rebuildSucceeds = true;
  // Writes the tables' descriptors when a test gives it.
  std::function<void(int device, ID3D12Device*, D3D12_CPU_DESCRIPTOR_HANDLE first)> writeTables;
  uint32_t flags[2] = {0, 0};
  bool offline = false;
  std::vector<int32_t> removed;
  // The material sets handed over, and whether the next material update
  // repacks a structure.
  std::vector<std::unordered_set<int32_t>> changedMaterialSets;
  int materialFlagUpdates = 0;
  bool materialRepack = false;
};

// Hands out the light data a test sets and records releases and updates. Releasing a light changes
// neither the counts nor the generation.
class FakeLights final : public kldx::SceneLights {
 public:
  kldx::SceneLightCounts counts() const override { return lightCounts; }
  const kldx::SceneLightBuffers& buffers(int device) const override { return perDevice.at(static_cast<size_t>(device)); }
  int64_t generation() const override { return lightGeneration; }
  // The pointer leads to the member, so later changes to sunState show through it. Clearing hasSun
  // only affects later calls.
  const kldx::SunState* sun() const override { return hasSun ? &sunState : nullptr; }
  kldx::BLASWrapper* releaseLight(int32_t lightIndex) override {
    released.push_back(lightIndex);
    return nullptr;
  }
  void releaseAllLights() override { ++releaseAllCalls; }
  // Keeps the flag of each call in order, so the list's size is also the number of updates.
  void updateGPULights(bool animatedValues) override { gpuLightUpdates.push_back(animatedValues); }

  kldx::SceneLightCounts lightCounts;
  int64_t lightGeneration = 0;
  std::vector<kldx::SceneLightBuffers> perDevice;
  bool hasSun = false;
  kldx::SunState sunState;
  std::vector<int32_t> released;
  int releaseAllCalls = 0;
  std::vector<bool> gpuLightUpdates;
};

}  // namespace kldx_test

#pragma once
// What the scene uses of the services around it: the record the render hub
// shares with it, and narrow roles for the texture, material and
// shading-graph managers, the main top-level structure and the lights. The
// managers implement the roles; tests implement them with fakes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu/com.h"
#include "gpu/d3d12.h"
#include "delete_scene_thread.h"
#include "kldx/d3d/memory_manager.h"
#include "kldx/objects/transforms/object_scene.h"
#include "scene_texture_views.h"
#include "kldx/scene/services/texture_creation.h"
#include "kldx/render_log.h"
#include "kldx/d3d/shader_binding_table.h"
#include "kutils/errors/error_code.h"

class PluginManager;

namespace KUtils {
class ThreadManager;
}

namespace kldx {

class IESProfileTable;
class PluginNodeRecording;
class PropertyDescriptionsManager;
class RayTracingPipelineTable;
class RenderDevice;
class ScatterObjectKind;
class SceneLights;
class SceneMaterials;
class SceneShadingGraphs;
class SceneTextures;
class StructurePreparation;

// The hub's services as the scene borrows them.
struct SceneHubData {
  PropertyDescriptionsManager* propertyRegistry = nullptr;
  KUtils::ThreadManager* threadManager = nullptr;
  // The renderer plug-ins; parsed scenes make theirs through a local
  // manager over it.
  PluginManager* pluginManager = nullptr;
  std::vector<RenderDevice*> devices;
  RayTracingPipelineTable* pipelineTable = nullptr;
  SceneTextures* textureManager = nullptr;
  SceneShadingGraphs* shadingGraphManager = nullptr;
  SceneMaterials* materialManager = nullptr;
  // The hub's IES profiles, which outlive its scenes; null: lights get no
  // profiles.
  IESProfileTable* iesProfiles = nullptr;
  // Read and incremented by each new scene.
  int32_t sceneCounter = 0;
  std::atomic<int32_t> pendingDeletions{0};
  // Deletes renderer scenes the loads do not keep, counting them in
  // `pendingDeletions`.
  DeleteSceneThread sceneDeletion{&pendingDeletions};
  // Copy, subdivision and displacement of bottom-level structures.
  StructurePreparation* structures = nullptr;
  // The running scatter library's object kind; null: scatter plug-ins make
  // no object.
  ScatterObjectKind* scatterObjects = nullptr;
};

// The texture manager. It is lockable: the scene holds its lock for a whole
// heap rebuild, so no slot appears between sizing the heap and writing views.
// It also makes the sky bake's texture.
class SceneTextures : public SceneTextureSlots, public TextureCreation {
 public:
  using TextureCreation::releaseTexture;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // Grows whenever slots or their GPU data change; its threads may change it
  // at any time.
  virtual int64_t generation() const = 0;
  // Rebuilds and uploads the texture information when textures changed.
  virtual bool updateTextureInfoBuffer() = 0;
  virtual int32_t textureCount() const = 0;
  // "TextureManager::HLSLTextureInfo::GPU": 20-byte records.
  virtual const GpuTable& textureInfo(int device) const = 0;
  // Empty when the slot has no resource on the device.
  virtual ComPtr<ID3D12Resource> textureResource(int slot, int device) const = 0;
  virtual void releaseTexture(int slot, bool countsAsUsed) = 0;
  // Frees the manager's record of a scene.
  virtual void removeScene(int32_t sceneIndex) = 0;
  // Forgets the scene's live-link recording of the plug-in textures it
  // converted, which is going away before some of those textures may.
  virtual void forgetNodeRecording(const PluginNodeRecording*) {}
  // Loads the textures loading asked for; `progress` (text, current, total)
  // may be empty.
  virtual void loadPendingTextures(const std::function<void(const char*, int, int)>& progress) = 0;
};

// The material manager; its use counts serve the scene's transform tree.
class SceneMaterials : public MaterialUses {
 public:
  virtual ~SceneMaterials() = default;
  // Grows when the material buffers are remade.
  virtual int64_t generation() const = 0;
  // "MaterialManager::HLSLMaterialData::GPU" (60-byte records),
  // "MaterialManager::materials_extra_data::GPU" (words) and
  // "MaterialManager::HLSLBRDFData::GPU" (1848-byte records).
  virtual const GpuTable& materialData(int device) const = 0;
  virtual const GpuTable& extraData(int device) const = 0;
  virtual const GpuTable& brdfData(int device) const = 0;
  // Detaches the scene's options record and destroys its material graphs.
  virtual void detachSceneOptions(int32_t sceneIndex) = 0;
  // Makes the graphs the materials draw with (the clay's edges), so that
  // the shading graph upload that precedes updateGPUBuffers carries them.
  virtual void prepareGraphs() {}
  // Uploads the material buffers; false on failure.
  virtual bool updateGPUBuffers() = 0;
  // Animated values changed records since the last upload.
  virtual bool changed() const { return false; }
  // Hands over the materials of the scene whose records changed since the
  // last call (`ids` is emptied first).
  virtual void takeChangedMaterials(int32_t sceneIndex, std::unordered_set<int32_t>& ids) = 0;
  // Some material animates or shows an image sequence.
  virtual bool hasAnimatedMaterials() const { return false; }
  // Image sequences take `frame`; true when a record changed.
  virtual bool updateAnimation(int32_t /*frame*/) { return false; }
  // The materials of a scene being cleared go, with the sequences bound
  // into them.
  virtual void removeSceneMaterials(int32_t /*sceneIndex*/) {}
  // After the scene let go of unused assets: the materials of every asset
  // but `keptAssets` go.
  virtual void removeUnusedMaterials(int32_t /*sceneIndex*/, const std::unordered_set<int32_t>& /*keptAssets*/) {}
};

class SceneShadingGraphs {
 public:
  virtual ~SceneShadingGraphs() = default;
  // Grows when the graph buffers are remade.
  virtual int64_t generation() const = 0;
  // "ShadingGraphManager::NodesData::GPU": 32-bit float words.
  virtual const GpuTable& nodesData(int device) const = 0;
  // The local result slots of a device: one word each.
  virtual const GpuTable& localResultSlots(int device) const = 0;
  // Local result slots per thread, times 32.
  virtual int32_t slotsPerThreadTimes32() const = 0;
  // OR of the graphs' animation bits; bit 2: the image changes.
  virtual uint32_t animationBits() const = 0;
  // Uploads every graph's data; false on failure.
  virtual bool updateGPUData() = 0;
  // Graphs were made, removed or animated since the last upload.
  virtual bool changed() const { return false; }
  // The upload between frames, which may rewrite only what changed.
  virtual bool updateChangedGPUData() { return updateGPUData(); }
};

// The scene's main top-level structure: its instances as objects edit them,
// its bottom-level structures as the binding table lists them, and what the
// scene heap binds of it.
class SceneTopLevel : public HitRecordSource, public TopLevelInstances {
 public:
  // Geometries of all bottom-level structures, and of those that are mesh
  // lights.
  virtual int64_t geometryCount() const = 0;
  virtual int64_t meshLightGeometryCount() const = 0;
  // 0 when the device has no such structure.
  virtual D3D12_GPU_VIRTUAL_ADDRESS structureAddress(int device) const = 0;
  virtual D3D12_GPU_VIRTUAL_ADDRESS decalStructureAddress(int device) const = 0;
  // Instance records (212 bytes) and face visibility lists.
  virtual const GpuTable& instanceData(int device) const = 0;
  virtual const GpuTable& faceVisibilityLists(int device) const = 0;
  // Writes the mesh-light arrays, then one geometry table per geometry,
  // from `first` on (`gpuFirst` in the shader-visible heap, where the
  // hit-group records point).
  virtual void writeGeometryTables(int device, ID3D12Device* d3dDevice, D3D12_CPU_DESCRIPTOR_HANDLE first,
                                   D3D12_GPU_DESCRIPTOR_HANDLE gpuFirst) = 0;
  // The two content flags the dispatch constants carry (words 44 and 48):
  // 1 when the built structure of kind `which` holds at least one instance
  // (0 the scene's instances, 1 the decal boxes), else 0.
  virtual uint32_t contentFlag(int which) const = 0;
  virtual bool offlineAnimation() const = 0;
  // Removes an instance; its geometry, or null.
  virtual BLASWrapper* removeInstance(int32_t instance) = 0;
  // Removes instances; the geometries they referenced, each once.
  virtual std::vector<BLASWrapper*> removeInstances(std::span<const int32_t> instances) = 0;
  virtual void collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) = 0;
  virtual void dropOrphanGeometry(const OrphanGeometry& names) = 0;
  virtual void copyInstanceAnimation(int32_t newInstance, int32_t sourceInstance) = 0;
  // Drops every instance and bottom-level structure; the structure stays.
  virtual void removeAll() = 0;

  // Work waiting for the next top-level build.
  struct PendingBuilds {
    bool rebuildWithNewHeap = false;
    bool rebuild = false;
    bool update = false;
    size_t dirtyInstances = 0;
  };
  virtual PendingBuilds pendingBuilds() const = 0;
  // Displaced geometry changed: rebuild with a new descriptor heap.
  virtual void requestRebuild() = 0;
  // Builds and compacts the pending bottom-level structures, leaving those
  // in `waiting` for after their displacement; an empty error on success.
  virtual KUtils::ErrorCode buildAndCompactBLASes(std::span<BLASWrapper* const> structures,
                                                  const std::unordered_map<BLASWrapper*, uint8_t>& waiting) = 0;
  // Schedules the refit or build and the instance-data upload; true when
  // work was scheduled.
  virtual bool scheduleUpdateTLASAndInstanceData(bool boostPlayback) = 0;
  // Rebuilds the top level from every registered structure; false on failure.
  virtual bool rebuild() = 0;
  // The materials of `keys` changed: the instances using them take their
  // new hit flags and masks, their structures their new requirements.
  virtual void onMaterialsChanged(const std::unordered_set<int32_t>& keys) = 0;
  // Structures take the requirements of their changed materials; true when
  // one repacked its buffers, so the descriptor heap must be made anew.
  virtual bool updateBLASMaterialFlags() = 0;
  // Kinds: 1 geometry, 2 instances, 4 bottom level, 8 top level, summed.
  virtual ResourceSizeInfo getMemoryUsage(int kinds) const = 0;
  // `getMemoryUsage` of each of `kinds` into the same place of `usage`,
  // which has as many.
  virtual void getMemoryUsageOfEach(std::span<const int> kinds, std::span<ResourceSizeInfo> usage) const {
    for (size_t i = 0; i < kinds.size(); ++i) usage[i] = getMemoryUsage(kinds[i]);
  }
};

// The sun as the cloud block reads it.
struct SunState {
  int32_t hours = 0;
  int32_t minutes = 0;
  float intensity = 0.0f;
  int64_t timeSeconds = 0;
  bool hasSkyModel = false;
  float skyDirection[3] = {0, 0, 1};
};

// The GPU light lists the scene heap binds, per device.
struct SceneLightBuffers {
  GpuTable lights;
  GpuTable lightTree;
  GpuTable triangleLights;  // "TriangleLightData", 60-byte records
  GpuTable meshLightOffsets;
};

struct SceneLightCounts {
  int32_t gpuLights = 0;
  int32_t infiniteLights = 0;
  int32_t meshLights = 0;
  int32_t emissiveTriangles = 0;
};

class SceneLights {
 public:
  virtual ~SceneLights() = default;
  virtual SceneLightCounts counts() const = 0;
  virtual const SceneLightBuffers& buffers(int device) const = 0;
  // Grows when the light buffers are remade.
  virtual int64_t generation() const = 0;
  // The sun in use, with a light index; null without one.
  virtual const SunState* sun() const = 0;
  // Releases a light; the light's geometry, or null.
  virtual BLASWrapper* releaseLight(int32_t lightIndex) = 0;
  // Releases every light and empties the light tables.
  virtual void releaseAllLights() = 0;
  // Rebuilds the GPU light list and tree and fills the light buffers.
  virtual void updateGPULights(bool animatedValues) = 0;
};

}  // namespace kldx

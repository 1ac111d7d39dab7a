#pragma once
// What the scene uses of the services around it: the record the render hub
// shares with it, and narrow roles for the texture and material managers.
// The roles of the shading graphs, the main top-level structure and the
// lights are declared beside their implementations and gathered here. The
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
#include "kldx/accel/tlas/scene_top_level.h"
#include "kldx/d3d/memory_manager.h"
#include "kldx/lights/scene_lights.h"
#include "kldx/material_records/material_users.h"
#include "kldx/shading/scene_shading_graphs.h"
#include "scene_texture_views.h"
#include "kldx/services/texture_creation.h"
#include "kldx/render_log.h"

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

}  // namespace kldx

#pragma once
// The render hub: brings the renderer up once per process, before any scene
// exists, and owns what outlives scenes and render cores: the worker pool,
// the renderer plug-ins, one render device per GPU node with its queues and
// pipelines, the managers and the background deletion of renderer scenes.
// Render cores and GPU scenes reach all of it through the hub data.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "kldx/hub/hub_services.h"
#include "kldx/services/scene_services.h"

class PluginManager;

namespace KUtils {
class KeloScene;
class StringPool;
class ThreadManager;
}  // namespace KUtils

namespace kldx {

class IESProfileTable;
class ImageTextures;
class PropertyDescriptionsManager;
class RayTracingPipelineTable;
class RenderDevice;
class StructurePreparationAdapter;

class TirselHub {
 public:
  struct Data {
    Data();
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // Hands a renderer scene to a new worker that deletes it; the caller
    // must not touch the scene afterwards.
    void deleteSceneInBackground(KUtils::KeloScene* scene);

    PropertyDescriptionsManager* registry = nullptr;
    std::unique_ptr<KUtils::ThreadManager> threadManager;
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> pluginManager;
    // One render device per GPU and per node of a linked adapter; owned.
    DeviceTable devices;
    // One entry per render device, same index.
    std::unique_ptr<RayTracingPipelineTable> pipelines;
    std::unique_ptr<KUtils::StringPool> namePool;
    std::unique_ptr<TextureLibrary> textureManager;
    // The render cores' image files in the texture manager; may be null.
    std::unique_ptr<ImageTextures> imageTextures;
    std::unique_ptr<IESProfileTable> iesProfiles;
    std::unique_ptr<ShadingGraphs> shadingGraphManager;
    std::unique_ptr<MaterialLibrary> materialManager;
    // Copy, subdivision and displacement of bottom-level structures.
    std::unique_ptr<StructurePreparationAdapter> structures;
    // What GPU scenes borrow of all the above: filled once the managers
    // exist. Its deletion thread deletes the renderer scenes handed over,
    // counting those not yet deleted; its counter numbers the GPU scenes.
    SceneHubData sceneData;
  };

  // `registry` null: the process-wide registry. `devices` in the user's
  // order, not empty (else std::runtime_error "TirselHub requires non-empty
  // device list"); `unused` is not read. `queue`, when given, is the first
  // device's direct queue that the presentation already made; the first
  // node of the first device records on it.
  TirselHub(PropertyDescriptionsManager* registry, const std::vector<ComPtr<ID3D12Device>>& devices, int32_t unused,
            ComPtr<ID3D12CommandQueue> queue, HubServices services = {});
  // Waits for every background scene deletion before it frees the pool and
  // the plug-ins those deletions use.
  ~TirselHub();
  TirselHub(const TirselHub&) = delete;
  TirselHub& operator=(const TirselHub&) = delete;

  // A render core of width x height on this hub; null without a core maker.
  // The caller destroys it before the hub.
  std::unique_ptr<CoreRendering> createCore(int32_t width, int32_t height, bool postProcessing);

  // Copy bandwidth between two records of one adapter, in GB/s, the faster
  // of the two directions; logs both.
  static float benchmarkNodeLink(RenderDevice& a, RenderDevice& b);

  // Points KELO_PLUGINS at the folder "plugins" beside the program and
  // KELO_STANDALONE_MAIN at the program's folder, as the renderer core
  // reads them; the hub does so as it loads its plug-ins. The environment
  // has no lock: a program whose other threads read it while the hub is
  // made calls this first, and the hub then only reads it.
  static void setPluginEnvironment();

  PropertyDescriptionsManager* registry() const { return registry_; }
  Data& data() { return *data_; }
  const Data& data() const { return *data_; }

 private:
  static void setPluginEnvironment(const std::string& folder, const std::string& pluginFolder);
  void declareProperties();
  void loadPlugins();
  void initUsdSupport();
  void createDevices(const std::vector<ComPtr<ID3D12Device>>& devices, ComPtr<ID3D12CommandQueue> queue);
  void createPipelines();
  void benchmarkAllNodeLinks();
  void uploadSamplingTables();
  // Fills the record GPU scenes borrow from the hub data.
  void shareWithScenes();

  // NvAPI as the hub started it; unloaded after everything else when the
  // start succeeded.
  struct NvapiSession {
    explicit NvapiSession(int status_) : status(status_) {}
    ~NvapiSession();
    NvapiSession(const NvapiSession&) = delete;
    NvapiSession& operator=(const NvapiSession&) = delete;
    int status;
  };

  HubServices services_;
  NvapiSession nvapi_;
  std::unique_ptr<ScatterRuntime> scatter_;
  PropertyDescriptionsManager* registry_;
  std::unique_ptr<Data> data_;
  bool nvidiaAdapterSeen_ = false;
};

// The process-wide property-description registry, made on first use.
PropertyDescriptionsManager& processPropertyRegistry();

}  // namespace kldx

/*
 * Builds and tears down the services that rendering shares: properties, threads, plug-ins, USD
 * support, devices, pipelines, textures, shading graphs and materials. The constructor runs the
 * steps in dependency order, and optional ones are skipped when their service function is unset.
 * Data owns the results and frees them in an explicit order. Scenes receive plain pointers to the
 * same objects through SceneHubData, so they must be gone before Data finishes its teardown, which
 * waits for scene deletions still pending.
 */
#include "kldx/hub/tirsel_hub.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>

#include "kelo/usd_support.h"
#include "kldx/convert/parsing_callback.h"
#include "kldx/d3d/com/com_helpers.h"
#include "kldx/d3d/device_pipelines.h"
#include "kldx/tables/digit_permutations.h"
#include "kldx/hub/core_services.h"
#include "kldx/hub/hub_devices.h"
#include "kldx/lights/ies/ies_profile_table.h"
#include "kldx/lights/light_properties.h"
#include "kldx/params/node_type_callables.h"
#include "kldx/tables/noise_table.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/options/post_process_options.h"
#include "kldx/options/renderer_options.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/accel/structure_preparation_adapter.h"
#include "kutils/system/environment.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/system/precise_timer.h"
#include "kutils/processes/process.h"
#include "kutils/system/processor_brand.h"
#include "kutils/containers/string_pool.h"
#include "kutils/threads/thread_manager.h"
#include "props/kldx_property_desc.h"
#include "vendor/nvapi.h"

namespace kldx {

namespace {

constexpr int kModulePathBytes = 8192;

// The processor's brand text without surrounding white space; empty when
// the processor does not tell.
std::string processorBrand() {
  // Zero-filled, so the text reads as empty if the call writes nothing; its return value is not
  // needed.
  char text[64] = {};
  KUtils::getProcessorBrand(text, sizeof text);
  std::string brand = text;
  const size_t first = brand.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // The last argument is a length. For "  Foo CPU " the first kept index is 2 and the last 8, so 8
  // - 2 + 1 = 7 characters remain.
  return brand.substr(first, brand.find_last_not_of(" \t\r\n") - first + 1);
}

// The program's folder without a trailing separator.
std::string programFolder() {
  char buffer[kModulePathBytes] = {};
  if (!KUtils::getModuleFolder(buffer, sizeof buffer)) return {};
  std::string folder = buffer;
  // For "/opt/app/" the cut removes just the final separator and leaves "/opt/app".
  const size_t cut = folder.find_last_of("/\\");
  if (cut != std::string::npos) folder.resize(cut);
  return folder;
}

// Only a value that differs is written: a variable already set reads the
// same on every thread without a write racing those reads.
void setIfDifferent(const char* name, const std::string& value) {
  const char* now = std::getenv(name);
  if (!now || value != now) setenv(name, value.c_str(), 1);
}

// Puts `folder` first on the colon-separated search path `name`, once.
void prependSearchFolder(const char* name, const std::string& folder) {
  // Copied into a string because setenv below may invalidate the pointer that getenv returned.
  const std::string now = std::getenv(name) ? std::getenv(name) : "";
  std::istringstream folders(now);
  // Entries are compared as exact text. A folder found anywhere on the path leaves the variable
  // untouched, even if it is not first.
  for (std::string entry; std::getline(folders, entry, ':');)
    if (entry == folder) return;
  // An unset or empty variable gets the folder alone, as a trailing colon would add an empty
  // entry. The joined temporary lives until setenv returns, and setenv copies it.
  setenv(name, now.empty() ? folder.c_str() : (folder + ":" + now).c_str(), 1);
}

int64_t elapsedMs(const KUtils::PreciseTimer& timer) { return timer.elapsed(KUtils::PreciseTimer::kMilliseconds); }

}  // namespace

PropertyDescriptionsManager& processPropertyRegistry() {
  // Created on first use and shared by each hub that was given no registry; initialization of a
  // local static is thread-safe.
  static PropertyDescriptionsManager registry;
  return registry;
}

// The plug-in manager is released through its library's own function, so the pointer needs that
// deleter from the start.
TirselHub::Data::Data() : pluginManager(nullptr, &KUtils::deletePluginManager) {}

// Frees users before what they use, written out so that the order does not depend on how the
// members are declared.
TirselHub::Data::~Data() {
  // Materials were made with the shading graphs, the textures and the name pool, so they go before
  // all three.
  materialManager.reset();
  shadingGraphManager.reset();
  // The profile table and the image textures were both built on the texture manager and must go
  // before it.
  iesProfiles.reset();
  imageTextures.reset();
  textureManager.reset();
  namePool.reset();
  pipelines.reset();
  // The table holds plain pointers that it owns, so each device is deleted by hand, after the
  // managers and pipelines made for it.
  for (RenderDevice* device : devices) delete device;
  devices.clear();
  structures.reset();
  // Scene deletions use the plug-in types and the pool freed below.
  while (sceneData.pendingDeletions.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pluginManager.reset();
  // Worker threads end after the wait above, because background scene deletions are handed this
  // thread manager and could not finish without it.
  if (threadManager) threadManager->terminateThreads(true);
  threadManager.reset();
}

void TirselHub::Data::deleteSceneInBackground(KUtils::KeloScene* scene) {
  sceneData.sceneDeletion.deleteInBackground(threadManager.get(), scene);
}

TirselHub::TirselHub(PropertyDescriptionsManager* registry, const std::vector<ComPtr<ID3D12Device>>& devices,
                     int32_t, ComPtr<ID3D12CommandQueue> queue, HubServices services)
    : services_(std::move(services)), nvapi_(NvAPI_Initialize()), registry_(registry) {
  // A null registry selects the process-wide one. This comes before declareProperties, which
  // writes to the registry.
  if (!registry_) registry_ = &processPropertyRegistry();
  if (services_.startScatter) scatter_ = services_.startScatter();
  // Thrown before data_ exists. Members already constructed, the scatter library among them, are
  // still destroyed by the language rules.
  if (devices.empty()) throw std::runtime_error("TirselHub requires non-empty device list");

  declareProperties();
  const int processors = KUtils::getNumProcessors(false);
  const std::string brand = processorBrand();
  if (!brand.empty()) logInfo("%s, %d threads", brand.c_str(), processors);

  data_ = std::make_unique<Data>();
  data_->registry = registry_;
  data_->threadManager.reset(KUtils::newThreadManager());
  logInfo("Created ThreadManager for %d threads", processors);

  loadPlugins();
  initUsdSupport();
  createDevices(devices, std::move(queue));
  // Reported after createDevices because that step finds out whether an NVIDIA adapter is present;
  // on other machines a failed start is of no interest.
  if (nvidiaAdapterSeen_ && nvapi_.status != NVAPI_OK) {
    logWarning("Could not initialize NV API : %d !", nvapi_.status);
  }

  Data& data = *data_;
  // Made before the pipelines, which ask this manager for the callables of its node types.
  if (services_.makeShadingGraphs) {
    data.shadingGraphManager =
        services_.makeShadingGraphs(data.devices, data.pluginManager.get(), data.threadManager.get());
  }
  createPipelines();
  data.namePool = std::make_unique<KUtils::StringPool>();

  const KUtils::PreciseTimer textureTimer;
  if (services_.makeTextures) data.textureManager = services_.makeTextures(data.devices, data.threadManager.get());
  // Image textures are made from the texture manager, so both the manager and the service must be
  // there.
  if (data.textureManager && services_.makeImageTextures) {
    data.imageTextures = services_.makeImageTextures(*data.textureManager);
  }
  logDev("new TextureManager time : %.2f seconds", static_cast<double>(elapsedMs(textureTimer)) * 0.001);
  data.iesProfiles = std::make_unique<IESProfileTable>(
      data.textureManager ? data.textureManager->profileTextures() : nullptr, data.threadManager.get());
  // The graphs were made before any texture manager existed and get it now; the pointer passed is
  // null when there is none.
  if (data.shadingGraphManager) data.shadingGraphManager->setTextures(data.textureManager.get());
  // Dereferences the name pool, which is created unconditionally above, whereas the texture and
  // graph pointers may be null.
  if (services_.makeMaterials) {
    data.materialManager = services_.makeMaterials(data.devices, *data.namePool, data.textureManager.get(),
                                                   data.shadingGraphManager.get());
  }

  data.structures = std::make_unique<StructurePreparationAdapter>();
  // Has to follow every step that creates a shared object, since it copies the pointers as they
  // are at this moment.
  shareWithScenes();

  if (KUtils::envSwitchOn("KLDX_BENCH_NODE_LINKS")) benchmarkAllNodeLinks();
  uploadSamplingTables();
}

TirselHub::~TirselHub() {
  // The data's own destructor runs the teardown in order; the scatter
  // library stops after it, and NvAPI is unloaded last.
  data_.reset();
  scatter_.reset();
}

// Unloads only after a successful start, so that the two library calls stay paired.
TirselHub::NvapiSession::~NvapiSession() {
  if (status == NVAPI_OK) NvAPI_Unload();
}

void TirselHub::declareProperties() {
  PropertyDescriptionsManager& registry = *registry_;
  RendererOptionsImpl::createRendererOptionsPropertyDescs(registry);
  PostProcessOptionsImpl::createPostProcessOptionsPropertyDescs(registry);
  createCameraPropertyDescs(registry);
  createLightPropertyDescs(registry);
  // These two services are optional and run after the built-in kinds have been declared in the
  // registry.
  if (services_.declareMoreObjectKinds) services_.declareMoreObjectKinds(registry);
  if (services_.initTextureMainInputTable) services_.initTextureMainInputTable();
}

void TirselHub::loadPlugins() {
  const std::string folder = programFolder();
  const std::string pluginFolder = folder + "/plugins";
  const std::string mask = pluginFolder + "/*.*";
  const KUtils::PreciseTimer timer;
  data_->pluginManager.reset(KUtils::newDefaultPluginManager());
  data_->pluginManager->loadLibrary(mask.c_str(), nullptr, nullptr);
  // Without a callback the call just counts the plug-in types. Zero is logged as an error, but
  // construction goes on.
  const int count = data_->pluginManager->enumPluginDescs(nullptr);
  if (count == 0) {
    logError("Error: Failed to load Kelo plugins from %s!", mask.c_str());
  } else {
    logInfo("Loading %d Kelo plugins took %d ms.", count, static_cast<int>(elapsedMs(timer)));
  }
  // Set even when nothing was loaded, so the variables name the expected folders either way.
  setPluginEnvironment(folder, pluginFolder);
}

// Works the folders out afresh, for callers that set the variables without loading plug-ins.
void TirselHub::setPluginEnvironment() {
  const std::string folder = programFolder();
  setPluginEnvironment(folder, folder + "/plugins");
}

void TirselHub::setPluginEnvironment(const std::string& folder, const std::string& pluginFolder) {
  setIfDifferent("KELO_PLUGINS", pluginFolder);
  setIfDifferent("KELO_STANDALONE_MAIN", folder);
}

void TirselHub::initUsdSupport() {
  const KUtils::PreciseTimer timer;
  // The imaging plug-in of the renderer's own prim types lies beside the
  // program; USD looks for it before the provider first needs it.
  prependSearchFolder("PXR_PLUGINPATH_NAME", programFolder() + "/usd_plugins/usdImagingKelo");
  // What USD says outside a scene's load (a move in time, a render's reads,
  // the dependency listing, the preview) reaches the program's log. The USD
  // support keeps it for the life of the process, its own late messages at
  // exit among them, so it is never destroyed.
  static ParsingCB* const usdLog = new ParsingCB(nullptr, nullptr, nullptr);
  // A failure is logged and start-up continues without throwing.
  const KUtils::ErrorCode error = KUtils::keloInitUSDSupport(usdLog, nullptr);
  if (error) {
    const KUtils::CharString text = error.toString();
    logError("[USD] Error loading USD support: %s", text.length() ? text.ptr() : "Unknown error");
  }
  // Written after a failure too, so this line alone does not show that USD is ready.
  logInfo("Loading USD support took %d ms.", static_cast<int>(elapsedMs(timer)));
}

void TirselHub::createDevices(const std::vector<ComPtr<ID3D12Device>>& devices, ComPtr<ID3D12CommandQueue> queue) {
  // Enumerated once and shared by all adapters in the loop.
  const NvidiaGpuList nvidiaGpus = NvidiaGpuList::enumerate();
  DeviceTable& table = data_->devices;
  for (size_t d = 0; d < devices.size(); ++d) {
    const ComPtr<ID3D12Device>& device = devices[d];
    const int32_t nodes = static_cast<int32_t>(device->GetNodeCount());
    // Adds one table entry per node. Only the first adapter gets the caller's queue; the others
    // are passed an empty pointer. The last argument reports back whether an NVIDIA adapter was
    // met.
    appendNodeDevices(table, device, static_cast<int32_t>(d), d == 0 ? queue : ComPtr<ID3D12CommandQueue>(),
                      nvidiaGpus, nvidiaAdapterSeen_);
    if (table.size() <= 2) continue;
    // More than two: keep node 0 of this device and the node with the
    // fastest link to it.
    const int32_t first = static_cast<int32_t>(table.size()) - nodes;
    std::vector<float> bandwidths;
    for (size_t j = first + 1; j < table.size(); ++j) bandwidths.push_back(benchmarkNodeLink(*table[first], *table[j]));
    const int32_t best = first + 1 + fastestLinkCandidate(bandwidths);
    std::swap(table[first + 1], table[best]);
    while (table.size() > 2) {
      // The table owns plain pointers, so the device is deleted before its slot is removed.
      delete table.back();
      table.pop_back();
    }
    logInfo("Selected node %d with fastest link to node 0.", best - first);
  }
}

void TirselHub::createPipelines() {
  Data& data = *data_;
  const KUtils::PreciseTimer timer;
  // Stands in when there is no shading graph manager. nodeTypes may refer to this local, so it
  // must not be used after the function returns.
  const NoNodeTypes noNodeTypes;
  const NodeTypeCallables& nodeTypes =
      data.shadingGraphManager ? data.shadingGraphManager->nodeTypes() : static_cast<const NodeTypeCallables&>(noNodeTypes);
  data.pipelines = std::make_unique<RayTracingPipelineTable>(static_cast<int32_t>(data.devices.size()));
  {
    CreatePipelineMT job(*data.pipelines, data.devices, nodeTypes);
    // Threads are handed over only when there is more than one device to build for.
    job.createAll(data.devices.size() > 1 ? data.threadManager.get() : nullptr);
  }
  // A later node of one adapter records with the pipeline of the node before
  // it.
  borrowLinkedPipelines(*data.pipelines, data.devices);
  logInfo("Creating raytracing pipeline state(s) took %d ms.", static_cast<int>(elapsedMs(timer)));
}

void TirselHub::benchmarkAllNodeLinks() {
  const KUtils::PreciseTimer timer;
  DeviceTable& table = data_->devices;
  for (size_t k = 0; k < table.size(); ++k) {
    // A mask of 0 or 1 means no second node, hence no link to measure; two linked nodes have mask
    // 3.
    if (table[k]->allNodesMask <= 1) continue;
    // Starting at k + 1 visits each pair once: three nodes give 0-1, 0-2 and 1-2. Entries of
    // different adapters are skipped by the identity test.
    for (size_t m = k + 1; m < table.size(); ++m) {
      if (isSameCOMObject(table[k]->device.get(), table[m]->device.get())) benchmarkNodeLink(*table[k], *table[m]);
    }
  }
  const int64_t micros = timer.elapsed(KUtils::PreciseTimer::kMicroseconds);
  // Measured in microseconds so that short runs can be left out: up to 1000 nothing is logged, and
  // 2500 prints as 2.50 ms.
  if (micros > 1000) logDev("Benchmarking node links took %.2f ms", static_cast<double>(micros) * 0.001);
}

void TirselHub::uploadSamplingTables() {
  KUtils::Table<uint32_t> noise;
  buildGradientNoiseTable(noise);
  KUtils::Table<uint32_t> bases;
  KUtils::Table<uint32_t> packed;
  KUtils::Table<uint32_t> inverses;
  // One permutation per prime base, for the first 500 primes. The tables are computed once and the
  // same data goes to each device.
  DigitPermutations(firstPrimes(500)).pack(bases, packed, inverses);
  for (RenderDevice* device : data_->devices) device->createNoiseTextures(noise, bases, packed, inverses);
}

// Lends the hub's objects to scenes without passing ownership; Data still frees them.
void TirselHub::shareWithScenes() {
  Data& data = *data_;
  SceneHubData& scene = data.sceneData;
  scene.propertyRegistry = data.registry;
  scene.threadManager = data.threadManager.get();
  scene.pluginManager = data.pluginManager.get();
  scene.devices = data.devices;
  scene.pipelineTable = data.pipelines.get();
  // The result can be null even with a manager present, when that manager offers no scene role;
  // the same holds for the two below.
  scene.textureManager = data.textureManager ? data.textureManager->sceneRole() : nullptr;
  scene.shadingGraphManager = data.shadingGraphManager ? data.shadingGraphManager->sceneRole() : nullptr;
  scene.materialManager = data.materialManager ? data.materialManager->sceneRole() : nullptr;
  scene.iesProfiles = data.iesProfiles.get();
  scene.scatterObjects = scatter_ ? scatter_->objectKind() : nullptr;
  scene.structures = data.structures.get();
}

// Returns null when no makeCore service was supplied, so the caller has to check the result.
std::unique_ptr<CoreRendering> TirselHub::createCore(int32_t width, int32_t height, bool postProcessing) {
  return services_.makeCore ? services_.makeCore(width, height, *this, postProcessing) : nullptr;
}

}  // namespace kldx

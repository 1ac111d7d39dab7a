// Fuzz target of scene conversion. An input that reads as a scene file is
// converted into a GPU scene over the placeholder plug-ins, its structures
// are built on a software GPU whose node holds little memory (so large
// geometry meets the allocation failures), and a few rays are traced
// through the top level. The part of an input after a line
// "--- inner.klscene ---" is written beside the scene as "inner.klscene", so
// that included scenes (their nesting, their cycles) are read and converted
// too; other files the scene names resolve to none.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz_scratch.h"
#include "gpu/dxgi.h"
#include "gpu/testing.h"
#include "kelo/recording_host.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/generate_mips_pass.h"
#include "kldx/lights/light_properties.h"
#include "kldx/objects/object_properties.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/scene.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/tests/loaded_structure_build.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/threads/thread_manager.h"
#include "props/kldx_property_desc.h"
#include "test_paths.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// One software GPU device whose node holds a few ordinary loads (a cube
// needs the memory pools' first heaps), the placeholder plug-ins and
// the scene services, made once for the process.
struct ConversionWorld {
  static constexpr UINT64 kNodeMemory = 256ull << 20;

  KUtils::KeloRecordingHost host;
  PluginManager* plugins = KUtils::newDefaultPluginManager();
  kldx::PropertyDescriptionsManager registry;
  KUtils::WinThreadManager pool{nullptr};
  ComPtr<ID3D12Device> d3dDevice;
  std::unique_ptr<kldx::RenderDevice> device;
  kldx::SceneHubData hub;

  ConversionWorld() {
    kldx::suppressErrorBoxes = true;
    gpu::AdapterConfig config;
    config.nodes.resize(1);
    config.nodes[0].memory = kNodeMemory;
    config.nodes[0].budget = kNodeMemory;
    gpu::testing::setAdapters({config});
    ComPtr<IDXGIFactory4> factory;
    check(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())) == S_OK);
    ComPtr<IDXGIAdapter1> adapter1;
    check(factory->EnumAdapters1(0, adapter1.put()) == S_OK);
    const ComPtr<IDXGIAdapter3> adapter = adapter1.as<IDXGIAdapter3>();
    check(D3D12CreateDevice(adapter1.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(d3dDevice.put())) == S_OK);
    kldx::DeviceIdentity identity;
    identity.name = "Fuzz GPU";
    identity.unitCount = 40;
    device = std::make_unique<kldx::RenderDevice>(
        d3dDevice, 1u, adapter, new kldx::CommandWrapper(d3dDevice, 1u, nullptr, 2, D3D12_COMMAND_LIST_TYPE_DIRECT),
        new kldx::CommandWrapper(d3dDevice, 1u, nullptr, 2, D3D12_COMMAND_LIST_TYPE_COPY), identity);
    // As the render hub prepares its devices for scenes.
    device->rootSignatures[0] = kldx::createSceneGlobalRootSignature(device->device);
    device->rootSignatures[1] = kldx::createSceneGeometryLocalRootSignature(device->device);
    device->rootSignatures[2] = kldx::createSceneMeshLightGlobalRootSignature(device->device);
    device->passes.mips.init(device.get());
    plugins->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    kldx::createCameraPropertyDescs(registry);
    kldx::createLightPropertyDescs(registry);
    hub.pluginManager = plugins;
    hub.propertyRegistry = &registry;
    hub.threadManager = &pool;
    hub.devices = {device.get()};
  }
};

ConversionWorld& world() {
  // Kept to the process's end: the fuzzer exits without unwinding.
  static ConversionWorld* made = new ConversionWorld;
  return *made;
}

// Rays from the six sides towards the origin and one along the diagonal.
void traceAFewRays(ID3D12Device* device, D3D12_GPU_VIRTUAL_ADDRESS top, const kldx::TLASWrapper& structures) {
  static constexpr std::array<std::array<float, 3>, 7> kDirections{
      {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0.577f, 0.577f, 0.577f}}};
  for (const std::array<float, 3>& d : kDirections) {
    const gpu::testing::RayHit hit = gpu::testing::traceRay(device, top, {-100 * d[0], -100 * d[1], -100 * d[2]}, d);
    // A hit names an instance the top level holds.
    if (hit.hit) check(static_cast<int32_t>(hit.instanceId) < structures.instanceDataCount());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConversionWorld& w = world();
  // A folder of its own: the scene's resolver looks for the files the input
  // names in the folder tree below the scene.
  static const std::filesystem::path folder = [] {
    std::filesystem::path made = fuzzScratchPath("scene_conversion_fuzz");
    std::filesystem::create_directories(made);
    return made;
  }();
  static const std::string path = (folder / "input.klscene").string();
  static const std::string included = (folder / "inner.klscene").string();
  static constexpr std::string_view kIncludedMark = "\n--- inner.klscene ---\n";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find(kIncludedMark);
  const std::string_view main = input.substr(0, mark);
  std::ofstream(path, std::ios::binary).write(main.data(), static_cast<std::streamsize>(main.size()));
  if (mark != std::string_view::npos) {
    const std::string_view inner = input.substr(mark + kIncludedMark.size());
    std::ofstream(included, std::ios::binary).write(inner.data(), static_cast<std::streamsize>(inner.size()));
  }
  {
    kldx::TLASWrapper structures(w.hub.devices, "Main TLAS", &w.pool, nullptr, nullptr);
    kldx::Scene scene(w.hub);
    scene.loadStructures = &structures;
    kldx::Scene::LoadContext context(kldx::Scene::LoadContext::kOpen);
    context.setAsset(scene.getLoadedAsset(path.c_str()), "");
    KUtils::ErrorCode error;
    const bool failed = static_cast<bool>(scene.sceneConversion.parseKLScene(error, context, path.c_str()));
    if (!failed && kldx_test::buildLoadedStructures(w.hub.devices, context.geometries, structures)) {
      if (const kldx::GpuBufferRef& top = structures.deviceBuffers(0).kinds[0].structure) {
        traceAFewRays(w.d3dDevice.get(), top->resource->GetGPUVirtualAddress(), structures);
      }
    }
    w.device->directWrapper->waitIdle();
    // Structures no ray asked for are still being made on the thread pool;
    // what they hold must be gone before the input's leak check.
    gpu::testing::waitForStructures(w.d3dDevice.get());
    scene.loadStructures = nullptr;
  }
  // The renderer scenes go in the background; none may outlive the input.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (w.hub.pendingDeletions.load() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  check(w.hub.pendingDeletions.load() == 0);
  std::remove(path.c_str());
  std::remove(included.c_str());
  return 0;
}

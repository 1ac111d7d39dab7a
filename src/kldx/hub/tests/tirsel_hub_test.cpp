/*
 * Builds hubs over simulated adapters and checks what construction leaves behind: the device
 * table, the pipelines, the log lines, the environment variables and the order of start and stop
 * events. Most cases call makeDevices first and then makeHub, because the hub takes the finished
 * device list. Services are passed as fakes that record events, as the real managers, or as an
 * empty set that skips the optional steps. The last two tests call the device helpers directly,
 * without a hub.
 */
#include "kldx/hub/tirsel_hub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "hub_fixture.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/hub_devices.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/render_device.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/processes/process.h"
#include "kutils/system/processor_brand.h"
#include "kutils/threads/thread_manager.h"

namespace {

using kldx_test::HubTest;

// PCI vendor ids. The tests give them to simulated adapters and to unitLabel, where they select
// the unit name and the way units are counted.
constexpr uint32_t kNvidia = 0x10DE;
constexpr uint32_t kAmd = 0x1002;
constexpr uint32_t kIntel = 0x8086;

// True when at least one line begins with the prefix. It serves log lines whose tail varies from
// run to run, such as a duration in milliseconds, for which a full text cannot be given.
bool startsWithAny(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines) {
    // With start position 0, rfind can match only at index 0, so the prefix occurring later in a
    // line does not count.
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The folder the hub is expected to publish, worked out separately from the hub's own helper so
// that the two can be compared.
std::string programFolder() {
  char buffer[8192] = {};
  EXPECT_TRUE(KUtils::getModuleFolder(buffer, sizeof buffer));
  std::string folder = buffer;
  // "/opt/app/" becomes "/opt/app", so that appending "/plugins" gives a single separator.
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

// The library that declares plug-in type `typeId`, by its name.
std::string libraryOfType(PluginManager& manager, uint64_t typeId) {
  // One object serves both levels of the walk: the library visit enumerates that library's types
  // with the same object, and the type visit leaves its answer in inLibrary. Both return 1 while
  // the type is still sought and 0 once it is found.
  struct Finder final : EnumPluginLibsCallback, EnumPluginDescCallback {
    PluginDesc* wanted = nullptr;
    bool inLibrary = false;
    std::string name;
    int32_t visit(PluginLibDesc* library) override {
      library->enumerate(this);
      if (inLibrary) name = library->getName();
      return !inLibrary;
    }
    int32_t visit(PluginDesc* desc) override {
      // Each visited type overwrites the flag, so the walk has to stop at the match; a further
      // type in the same library would reset it to false.
      inLibrary = desc == wanted;
      return !inLibrary;
    }
  } finder;
  // Types are matched by the address of their description, so the lookup and the enumeration must
  // yield the same object.
  finder.wanted = manager.getPluginDescById(typeId);
  // An unknown id gives an empty name. Without this return a null would be searched for through
  // every library.
  if (!finder.wanted) return {};
  manager.enumLibraries(&finder);
  return finder.name;
}

// The constructor starts the scatter library before it looks at the device list, so a refused hub
// must still stop that library.
TEST_F(HubTest, EmptyDeviceListIsRefusedAfterTheScatterLibraryStarted) {
  try {
    makeHub(kldx_test::fakeServices(events));
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "TirselHub requires non-empty device list");
  }
  // A constructor that throws never reaches ~TirselHub. The stop event comes from the destruction
  // of the scatter_ member, which was already constructed.
  EXPECT_EQ(events.events(), (std::vector<std::string>{"scatter started", "scatter stopped"}));
}

// The broad case: one adapter with one node and a full set of fake services, followed from
// construction through its log and environment to the teardown.
TEST_F(HubTest, OneNodeBringsUpEverythingInOrder) {
  makeDevices({gpu::AdapterConfig{}});
  ComPtr<ID3D12CommandQueue> presentationQueue;
  const D3D12_COMMAND_QUEUE_DESC queueDesc{D3D12_COMMAND_LIST_TYPE_DIRECT, 0, D3D12_COMMAND_QUEUE_FLAG_NONE, 1};
  ASSERT_EQ(d3dDevices[0]->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(presentationQueue.put())), S_OK);
  makeHub(kldx_test::fakeServices(events), presentationQueue);

  ASSERT_EQ(devices().size(), 1u);
  kldx::RenderDevice& device = *devices()[0];
  // The first node records on the presentation's queue; the hub keeps no
  // reference of its own to the one it was given.
  EXPECT_EQ(device.directWrapper->commandQueue(), presentationQueue.get());
  // In "0[0]" the first number is the adapter's place in the device list and the bracketed one the
  // node within it; the second node of a linked adapter reads "0[1]".
  const struct {
    ID3D12Object* object;
    const char* name;
  } names[] = {
      {device.directWrapper->commandQueue(), "TirselCore Command Queue for device 0[0] (0x1000)"},
      {device.directWrapper->list(), "TirselCore Command List for device 0[0] (0x1000)"},
      {device.copyWrapper->commandQueue(), "TirselCore COPY Command Queue for device 0[0] (0x1000)"},
      {device.copyWrapper->list(), "TirselCore COPY Command List for device 0[0] (0x1000)"},
  };
  for (const auto& n : names) EXPECT_EQ(gpu::testing::debugName(n.object), n.name);
  presentationQueue.reset();

  const kldx::TirselHub::Data& data = hub->data();
  EXPECT_EQ(data.registry, &registry);
  EXPECT_EQ(hub->registry(), &registry);
  // The pipeline table has one entry per device. With a single device there is nobody to borrow
  // from, so the entry must own its state object.
  ASSERT_EQ(data.pipelines->entries.size(), 1u);
  EXPECT_TRUE(data.pipelines->entries[0].stateObject);
  EXPECT_FALSE(data.pipelines->entries[0].borrowed);
  EXPECT_TRUE(data.namePool);
  EXPECT_TRUE(data.iesProfiles);
  EXPECT_EQ(data.sceneData.sceneCounter, 0);
  EXPECT_EQ(data.sceneData.pendingDeletions, 0);
  // Each device has its sampling tables.
  EXPECT_EQ(device.sampleTable1.count, 500);
  EXPECT_GT(device.perlinNoiseData.count, 0);

  // The order follows from dependencies. Shading graphs precede textures because the pipelines
  // built in between need their node types, so the graphs receive the textures in a later step,
  // and the materials come last because they take both.
  EXPECT_EQ(events.events(), (std::vector<std::string>{"scatter started", "object kinds declared",
                                                       "main inputs filled", "shading graphs made", "textures made",
                                                       "shading graphs given textures", "materials made"}));

  const std::vector<std::string> lines = log.texts();
  // The hub makes the same call with the same argument, so the expected text fits whatever machine
  // runs the test.
  const int processors = KUtils::getNumProcessors(false);
  EXPECT_TRUE(log.contains("Created ThreadManager for " + std::to_string(processors) + " threads\n"));
  // The processor is named by the brand text it reports, without the
  // leading spaces some processors pad it with.
  char brand[64] = {};
  if (KUtils::getProcessorBrand(brand, sizeof brand) > 0) {
    const std::string named = brand;
    const size_t first = named.find_first_not_of(' ');
    // An assertion that ends the test, since substr with npos as its start would throw.
    ASSERT_NE(first, std::string::npos);
    EXPECT_TRUE(log.contains(named.substr(first) + ", " + std::to_string(processors) + " threads\n"));
  }
  EXPECT_TRUE(startsWithAny(lines, "Loading ")) << "plug-ins";
  // The USD support beside the renderer core starts.
  EXPECT_FALSE(startsWithAny(lines, "[USD] Error loading USD support")) << "USD support";
  EXPECT_TRUE(startsWithAny(lines, "Loading USD support took "));
  // The machine's NvAPI counts the NVIDIA adapter's cores and starts
  // without a warning.
  EXPECT_TRUE(log.contains("Detected 256 SMs for device 'Pellorn Software GPU'.\n"));
  EXPECT_FALSE(startsWithAny(lines, "Could not initialize NV API"));
  EXPECT_TRUE(startsWithAny(lines, "Creating raytracing pipeline state(s) took "));
  EXPECT_EQ(device.unitCount, 256);

  const std::string folder = programFolder();
  // Ends the test when the variable is missing, because building a std::string from a null pointer
  // is undefined.
  ASSERT_TRUE(std::getenv("KELO_PLUGINS"));
  EXPECT_EQ(std::string(std::getenv("KELO_PLUGINS")), folder + "/plugins");
  EXPECT_EQ(std::string(std::getenv("KELO_STANDALONE_MAIN")), folder);

  // Destroying the hub here, while the event list is still alive, lets the teardown order be read
  // afterwards.
  hub.reset();
  EXPECT_EQ(events.events().back(), "scatter stopped");
  const std::vector<std::string> all = events.events();
  // Compares the last four events only, so the start-up events before them do not matter.
  // Materials go before the graphs and textures they were made from, and the scatter library stops
  // after the hub's data is gone.
  EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()),
            (std::vector<std::string>{"materials freed", "shading graphs freed", "textures freed",
                                      "scatter stopped"}));
}

// GPU scenes borrow the hub's services: the real managers serve the scene's
// roles, fakes of the hub's own roles serve none.
TEST_F(HubTest, ScenesBorrowTheHubsServicesAndTheRealManagersRoles) {
  // Two devices are used in both passes. The fakes are valid managers that return no scene role,
  // so the scene must see null although the hub holds a manager.
  for (const bool real : {true, false}) {
    SCOPED_TRACE(real ? "real managers" : "fakes");
    makeDevices({gpu::AdapterConfig{}, gpu::AdapterConfig{}});
    makeHub(real ? kldx::defaultHubServices() : kldx_test::fakeServices(events));
    kldx::TirselHub::Data& data = hub->data();
    const kldx::SceneHubData& scene = data.sceneData;
    EXPECT_EQ(scene.propertyRegistry, &registry);
    EXPECT_EQ(scene.threadManager, data.threadManager.get());
    EXPECT_EQ(scene.pluginManager, data.pluginManager.get());
    EXPECT_EQ(scene.devices, data.devices);
    EXPECT_EQ(scene.pipelineTable, data.pipelines.get());
    EXPECT_TRUE(scene.structures);
    EXPECT_EQ(scene.textureManager != nullptr, real);
    EXPECT_EQ(scene.materialManager != nullptr, real);
    EXPECT_EQ(scene.shadingGraphManager != nullptr, real);
    if (real) {
      // The adapter has more than one base, and a pointer to one base can differ in address from a
      // pointer to another. Casting to the adapter and then up to SceneTextures gives the address
      // to compare; a manager of another type becomes null here and fails the check.
      EXPECT_EQ(static_cast<kldx::SceneTextures*>(dynamic_cast<kldx::SceneTexturesAdapter*>(data.textureManager.get())),
                scene.textureManager);
      EXPECT_EQ(scene.shadingGraphManager->nodesData(1).count, 0);
      EXPECT_EQ(scene.materialManager->materialData(1).count, 0);
    }
    // Drops this pass's hub and devices before the next one builds its own. The test framework
    // calls TearDown once more at the end, so it has to stand a repeated call.
    TearDown();
  }
}

TEST_F(HubTest, PluginsLoadInByteOrderSoMaterialXKeepsItsSignatureType) {
  makeDevices({gpu::AdapterConfig{}});
  makeHub({});
  PluginManager& plugins = *hub->data().pluginManager;
  // With no callback the call just returns the number of plug-in types, which is also how the hub
  // gets the number it logs.
  const int count = plugins.enumPluginDescs(nullptr);
  EXPECT_GT(count, 1000);
  EXPECT_TRUE(startsWithAny(log.texts(), "Loading " + std::to_string(count) + " Kelo plugins took "));
  EXPECT_EQ(libraryOfType(plugins, 2678038040u), "MaterialX");
}

TEST_F(HubTest, HubWithoutNeighboursStillBuildsDevicesAndPipelines) {
  makeDevices({gpu::AdapterConfig{}});
  // An empty service set leaves every optional function unset, so construction skips those steps.
  makeHub({});
  const kldx::TirselHub::Data& data = hub->data();
  EXPECT_FALSE(data.textureManager);
  EXPECT_FALSE(data.shadingGraphManager);
  EXPECT_FALSE(data.materialManager);
  // The profile table is built in any case; without a texture manager it is handed a null texture
  // source.
  EXPECT_TRUE(data.iesProfiles);
  EXPECT_TRUE(data.pipelines->entries[0].stateObject);
  // Without a makeCore service the result is a null pointer and not an exception.
  EXPECT_FALSE(hub->createCore(64, 64, true));
}

TEST_F(HubTest, WithoutARegistryTheProcessRegistryServes) {
  makeDevices({gpu::AdapterConfig{}});
  // Constructed directly so that a null registry can be passed. The third argument has no name in
  // the constructor and has no effect there.
  hub = std::make_unique<kldx::TirselHub>(nullptr, d3dDevices, 2, ComPtr<ID3D12CommandQueue>(), kldx::HubServices{});
  EXPECT_EQ(hub->registry(), &kldx::processPropertyRegistry());
  EXPECT_EQ(hub->data().registry, hub->registry());
}

TEST_F(HubTest, LaterNodesShareTheFirstNodesPipeline) {
  vendor::setKits(vendor::Kits{});  // no NvAPI
  // One adapter with two linked nodes: a single D3D12 device that becomes two entries in the
  // device table.
  makeDevices({adapter(kNvidia, L"Linked GPU", 2)});
  makeHub(kldx_test::fakeServices(events));
  ASSERT_EQ(devices().size(), 2u);
  // Node masks are bit sets, so the second node is bit 1, value 2.
  EXPECT_EQ(devices()[1]->nodeMask, 2u);
  EXPECT_EQ(gpu::testing::debugName(devices()[1]->copyWrapper->commandQueue()),
            "TirselCore COPY Command Queue for device 0[1] (0x1000)");
  // Compares addresses: the nodes must hold the same root signature objects, not equal copies,
  // since they record with one pipeline.
  for (int s = 0; s < 3; ++s) EXPECT_EQ(devices()[1]->rootSignatures[s].get(), devices()[0]->rootSignatures[s].get());

  const auto& entries = hub->data().pipelines->entries;
  ASSERT_TRUE(entries[0].stateObject);
  EXPECT_FALSE(entries[0].borrowed);
  EXPECT_TRUE(entries[1].borrowed);
  EXPECT_EQ(entries[1].stateObject.get(), entries[0].stateObject.get());
  EXPECT_EQ(entries[1].desc, entries[0].desc);
  // Without NvAPI the NVIDIA adapter falls back to the default count, which
  // only node 0 logs, and the failed start is reported.
  int unitLines = 0;
  // The comparison yields 0 or 1, so the sum is the number of lines that start with the text.
  for (const std::string& line : log.texts()) unitLines += line.rfind("Defaulting to 128 SMs", 0) == 0;
  EXPECT_EQ(unitLines, 1);
  EXPECT_EQ(devices()[1]->unitCount, 128);
  EXPECT_TRUE(log.contains("Could not initialize NV API : -2 !\n"));
}

TEST_F(HubTest, SeparateAdaptersBuildTheirOwnPipelines) {
  makeDevices({adapter(kNvidia, L"First GPU"), adapter(kNvidia, L"Second GPU")});
  makeHub(kldx_test::fakeServices(events));
  ASSERT_EQ(devices().size(), 2u);
  EXPECT_NE(devices()[1]->rootSignatures[0].get(), devices()[0]->rootSignatures[0].get());
  const auto& entries = hub->data().pipelines->entries;
  // Both entries must exist first, because a null on one side would let the inequality below pass.
  ASSERT_TRUE(entries[0].stateObject);
  ASSERT_TRUE(entries[1].stateObject);
  EXPECT_NE(entries[1].stateObject.get(), entries[0].stateObject.get());
  EXPECT_FALSE(entries[1].borrowed);
}

// An entry left without a pipeline (its build failed) borrows only from a
// node of the same device.
TEST_F(HubTest, PipelinesAreBorrowedOnlyWithinOneDevice) {
  const struct {
    std::vector<gpu::AdapterConfig> adapters;
    bool borrowed;
  } cases[] = {
      {{adapter(kNvidia, L"Linked", 2)}, true},
      {{adapter(kNvidia, L"First"), adapter(kNvidia, L"Second")}, false},
  };
  for (const auto& c : cases) {
    makeDevices(c.adapters);
    makeHub({});
    kldx::RayTracingPipelineTable& pipelines = *hub->data().pipelines;
    // Clearing the second entry imitates a failed build; the borrowing step is then run again by
    // hand on the emptied entry.
    pipelines.entries[1] = kldx::RayTracingPipelineEntry{};
    kldx::borrowLinkedPipelines(pipelines, devices());
    EXPECT_EQ(pipelines.entries[1].borrowed, c.borrowed);
    EXPECT_EQ(pipelines.entries[1].stateObject.get(), c.borrowed ? pipelines.entries[0].stateObject.get() : nullptr);
    // A borrowed entry takes over the description along with the state object. The cleared entry
    // of a separate adapter keeps its own, which differs.
    EXPECT_EQ(pipelines.entries[1].desc == pipelines.entries[0].desc, c.borrowed);
    TearDown();
    // Makes the fixture ready for the next case. After the last one it leaves a set-up fixture for
    // the framework's own TearDown.
    SetUp();
  }
}

TEST_F(HubTest, ThreeAdaptersKeepTheFirstTwo) {
  makeDevices({adapter(kNvidia, L"GPU A"), adapter(kNvidia, L"GPU B"), adapter(kNvidia, L"GPU C")});
  makeHub(kldx_test::fakeServices(events));
  ASSERT_EQ(devices().size(), 2u);
  EXPECT_EQ(devices()[0]->device.get(), d3dDevices[0].get());
  EXPECT_EQ(devices()[1]->device.get(), d3dDevices[1].get());
  EXPECT_TRUE(log.contains("Selected node 1 with fastest link to node 0.\n"));
  EXPECT_EQ(hub->data().pipelines->entries.size(), 2u);
}

// Mixes two vendors in one hub, so that each device must take its count and unit name from its own
// adapter.
TEST_F(HubTest, UnitCountsByVendor) {
  vendor::Kits kits;
  kits.nvapi.present = true;
  kits.nvapi.gpus = {vendor::NvidiaGpu{"RTX", LUID{0x1000, 0}, 64, false}};
  vendor::setKits(kits);
  gpu::AdapterConfig amd = adapter(kAmd, L"AMD Radeon RX 6800");
  amd.deviceId = 0x2000;
  makeDevices({adapter(kNvidia, L"NVIDIA GPU"), amd});
  makeHub({});
  // 128 is also the fallback count, so the number alone proves little; the word "Detected" in
  // place of "Defaulting to" shows that the count came from NvAPI.
  EXPECT_TRUE(log.contains("Detected 128 SMs for device 'NVIDIA GPU'.\n"));
  EXPECT_EQ(devices()[0]->unitCount, 128);
  EXPECT_EQ(devices()[0]->vendorId, kNvidia);
  // An NvAPI handle belongs to the NVIDIA device; for the AMD device it stays 0.
  EXPECT_NE(devices()[0]->vendorGpuHandle, 0u);
  EXPECT_TRUE(log.contains("Detected 16 CUs for device 'AMD Radeon RX 6800'.\n"));
  EXPECT_EQ(devices()[1]->unitCount, 16);
  EXPECT_EQ(devices()[1]->vendorGpuHandle, 0u);
  // NvAPI started: no warning.
  EXPECT_FALSE(startsWithAny(log.texts(), "Could not initialize NV API"));
}

// One adapter name with the expected log line and the unit count the device is expected to keep.
// The two numbers differ on purpose.
struct IntelCase {
  const wchar_t* name;
  bool kitPresent;
  const char* logged;
  int32_t kept;
};

class IntelUnitsTest : public HubTest, public ::testing::WithParamInterface<IntelCase> {};

TEST_P(IntelUnitsTest, LogShowsExecutionUnitsDeviceKeepsTheConversion) {
  const IntelCase& c = GetParam();
  vendor::Kits kits;
  kits.intel.present = c.kitPresent;
  // Set even when the kit is absent. Those cases expect 512 and 128, which shows that the 96 is
  // not read without the kit.
  kits.intel.euCount = 96;
  vendor::setKits(kits);
  makeDevices({adapter(kIntel, c.name)});
  makeHub({});
  EXPECT_TRUE(log.contains(c.logged)) << c.logged;
  // The fallback message must appear exactly when the kit is missing; this one comparison checks
  // both directions.
  EXPECT_EQ(log.contains("Failed to initialize Intel extensions library, falling back to heuristic\n"),
            !c.kitPresent);
  EXPECT_EQ(devices()[0]->unitCount, c.kept);
}

// Without the kit the count depends on the adapter's name: 512 for the UHD name and 128 for the
// Arc name, kept as 20 and 5. With the kit its 96 is logged and 3 is kept.
INSTANTIATE_TEST_SUITE_P(
    Vendors, IntelUnitsTest,
    ::testing::Values(IntelCase{L"Intel(R) UHD Graphics", false, "Detected 512 EUs for device 'Intel(R) UHD Graphics'.\n", 20},
                      IntelCase{L"Intel(R) Arc(TM) Graphics", false,
                                "Detected 128 EUs for device 'Intel(R) Arc(TM) Graphics'.\n", 5},
                      IntelCase{L"Intel(R) Arc(TM) A770", true, "Detected 96 EUs for device 'Intel(R) Arc(TM) A770'.\n",
                                3}));

TEST_F(HubTest, AdapterMemoryAddsSharedMemoryOnlyWithUnifiedMemory) {
  // A unified-memory adapter reports its memory as shared system memory.
  gpu::AdapterConfig uma = adapter(0x1234, L"Unified");
  uma.dedicatedSystemMemory = 1 << 20;
  uma.uma = true;
  uma.nodes[0].memory = uint64_t{4} << 30;
  gpu::AdapterConfig discrete = adapter(0x1234, L"Discrete");
  discrete.dedicatedSystemMemory = 1 << 20;
  // 2 MiB of shared memory that must not show up in the discrete adapter's total below.
  discrete.sharedSystemMemory = 2 << 20;
  makeDevices({uma, discrete});
  makeHub({});
  // 4 GiB of node memory plus 1 MiB of dedicated system memory.
  EXPECT_EQ(devices()[0]->memorySize, (uint64_t{4} << 30) + (1 << 20));
  EXPECT_EQ(devices()[1]->memorySize, gpu::AdapterConfig{}.nodes[0].memory + (1 << 20));
  // A vendor id with no counting method of its own gets the default of 128, labelled SM.
  EXPECT_TRUE(log.contains("Defaulting to 128 SMs for device 'Unified'.\n"));
  EXPECT_EQ(devices()[0]->vendorId, 0x1234u);
}

// The result is an index into the candidates, not a bandwidth. Index 0 is also the answer for an
// empty list, so callers need no separate case for it.
TEST(HubDevices, FastestLinkCandidate) {
  const struct {
    std::vector<float> bandwidths;
    int32_t expected;
  } cases[] = {
      {{}, 0},                  // no candidate measured: the first stays
      {{10, 12, 30}, 2},        // the fastest moves up
      {{20, 20, 20}, 0},        // equal links keep the first
      {{5, 30, 30}, 1},         // the earliest of equals
      {{0, 0}, 0},              // nothing measured
  };
  for (const auto& c : cases) EXPECT_EQ(kldx::fastestLinkCandidate(c.bandwidths), c.expected);
}

TEST(HubDevices, UnitLabelsAndIntelConversion) {
  EXPECT_STREQ(kldx::unitLabel(kAmd), "CU");
  EXPECT_STREQ(kldx::unitLabel(kIntel), "EU");
  EXPECT_STREQ(kldx::unitLabel(kNvidia), "SM");
  // An unknown vendor gets the same label as NVIDIA.
  EXPECT_STREQ(kldx::unitLabel(0), "SM");
  EXPECT_EQ(kldx::intelUnitsForDevice(512), 20);
  EXPECT_EQ(kldx::intelUnitsForDevice(128), 5);
  // The conversion is not one truncated division: 512 giving 20 would need a divisor of at most
  // 25.6, while 31 giving 0 would need one above 31.
  EXPECT_EQ(kldx::intelUnitsForDevice(31), 0);
}

}  // namespace

/*
 * Runs AppRenderer::enumerateDevices over lists of simulated adapters and checks which ones are
 * chosen, in what order, what is recorded about each and what is logged. The fixture's enumerate()
 * installs the adapters, makes a factory, runs the selection and translates the resulting devices
 * back to adapter indices. Adapters, power status, vendor kits and environment switches are global
 * to the simulation, so tests set them before enumerating. Separate tests call the debug-layer
 * callback directly and look up a device's index with getDXDeviceIndex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device_test_support.h"
#include "kldx/device/app_renderer.h"

namespace {

using device_test::adapter;
using device_test::integratedAdapter;
using device_test::kGiB;

// The two tables are ordered differently: devices follows the order of choice, while infos has one
// entry per adapter in adapter order, refused ones included.
struct Enumerated {
  std::vector<int> used;  // adapter indices of the chosen devices, in order
  AppRenderer::DeviceTable devices;
  AppRenderer::DeviceInfoTable infos;
  bool hdr = false;
};

class DeviceEnumeration : public device_test::DeviceTest {
 protected:
  Enumerated enumerate(const std::vector<gpu::AdapterConfig>& adapters, std::vector<int> selection = {},
                       bool listOnly = false) {
    gpu::testing::setAdapters(adapters);
    ComPtr<IDXGIFactory4> factory;
    EXPECT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
    KUtils::Table<int> chosen;
    for (int s : selection) chosen.append(s);
    DriverChecks checks(registryStore);
    Enumerated out;
    AppRenderer::enumerateDevices(listOnly, factory, out.devices, chosen, out.infos, out.hdr, checks);
    // A device doesn't tell its adapter index, so its LUID is looked up among the factory's
    // adapters. The outer loop runs over the devices, which keeps `used` in order of choice.
    // Adapters in one list need distinct LUIDs, or a device would add several indices.
    for (const auto& device : out.devices) {
      const LUID luid = device->GetAdapterLuid();
      for (size_t a = 0; a < adapters.size(); ++a) {
        ComPtr<IDXGIAdapter1> candidate;
        factory->EnumAdapters1(static_cast<UINT>(a), candidate.put());
        DXGI_ADAPTER_DESC1 desc{};
        candidate->GetDesc1(&desc);
        if (desc.AdapterLuid == luid) out.used.push_back(static_cast<int>(a));
      }
    }
    return out;
  }
};

// `used` must match exactly, order included, whereas `lines` is a minimum: further log lines are
// allowed.
struct SelectionCase {
  const char* what;
  std::vector<gpu::AdapterConfig> adapters;
  std::vector<int> selection;
  bool laptop;
  std::vector<int> used;
  std::vector<std::string> lines;  // each must be logged
};

TEST_F(DeviceEnumeration, ChoosesDevicesByTheRules) {
  const auto nvidia = [](UINT64 gb, UINT nodes = 1) {
    return adapter(L"NVIDIA GeForce RTX 4080", 0x10DE, gb * kGiB, D3D12_RAYTRACING_TIER_1_1, nodes);
  };
  // The cases imply a limit of two nodes in total: 8, 16 and 12 GiB give {1, 2} and leave the 8
  // GiB device out, and one two-node GPU leaves no room for a second. In the selection {0, 7}
  // index 0 is unusable and 7 does not exist, so the choice falls back to memory size. In the
  // mixed-vendor case the 12 GiB NVIDIA device ranks first and so settles the vendor.
  const std::vector<SelectionCase> cases = {
      {"a small discrete GPU is refused",
       {adapter(L"NVIDIA GeForce GT 1030", 0x10DE, 2 * kGiB)},
       {},
       false,
       {},
       {"  Can't use device #0 (0x0). Skipping."}},
      {"a laptop drops its integrated GPU for the discrete one",
       {integratedAdapter(L"Intel(R) UHD Graphics 770", 0x8086), nvidia(8)},
       {},
       true,
       {1},
       {"Disabled integrated device #0 Intel(R) UHD Graphics 770 because a "
        "discrete device is present.",
        "Using device #1 [1 node ]."}},
      {"a laptop with two discrete GPUs uses one",
       {nvidia(8), nvidia(12)},
       {},
       true,
       {1},
       {"Ignoring additional devices due to hardware issues with external + "
        "internal GPU on laptops."}},
      {"the user's selection comes first, in its order",
       {nvidia(8), nvidia(16), nvidia(12)},
       {2, 0},
       false,
       {2, 0},
       {"Using device #2 [1 node ].", "Using device #0 [1 node ]."}},
      {"without a selection the larger memory comes first", {nvidia(8), nvidia(16), nvidia(12)}, {}, false, {1, 2}, {}},
      {"equal memory without a selection: the ranking's own order decides",
       {nvidia(8), nvidia(8), nvidia(24)},
       {},
       false,
       {2, 1},
       {}},
      {"an index listed twice counts once", {nvidia(8), nvidia(16)}, {1, 1}, false, {1}, {}},
      {"only unusable adapters listed: every usable one remains by memory",
       {adapter(L"NVIDIA GeForce GT 1030", 0x10DE, 2 * kGiB), nvidia(8), nvidia(12)},
       {0, 7},
       false,
       {2, 1},
       {}},
      {"vendors are never mixed",
       {nvidia(12), adapter(L"AMD Radeon RX 7900 XTX", 0x1002, 8 * kGiB)},
       {},
       false,
       {0},
       {"Skipping device #1 because mixing vendors is not supported."}},
      {"a two-node GPU fills the node limit",
       {nvidia(16, 2), nvidia(8)},
       {},
       false,
       {0},
       {"Using device #0 [2 nodes]."}},
      {"ray-tracing tier 1.0 is refused",
       {adapter(L"NVIDIA GeForce RTX 2080", 0x10DE, 8 * kGiB, D3D12_RAYTRACING_TIER_1_0)},
       {},
       false,
       {},
       {"  Can't use device #0 - no INLINE raytracing support (0x0). "
        "Skipping."}},
      {"no ray tracing is refused",
       {adapter(L"NVIDIA GeForce GTX 1080", 0x10DE, 8 * kGiB, D3D12_RAYTRACING_TIER_NOT_SUPPORTED)},
       {},
       false,
       {},
       {"  Can't use device #0 - no raytracing support (0x0). Skipping."}},
      {"an integrated GPU other than Intel's is refused",
       {integratedAdapter(L"AMD Radeon(TM) Graphics", 0x1002)},
       {},
       false,
       {},
       {"  Can't use device #0 (0x0). Skipping."}},
      {"an Intel integrated GPU alone is used",
       {integratedAdapter(L"Intel(R) UHD Graphics 770", 0x8086)},
       {},
       false,
       {0},
       {"Device #0: Intel(R) UHD Graphics 770, 2176 MB (DevId=0x2684, "
        "SubSysId=0x0)"}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The battery flag tells a laptop from a desktop: 8 means charging, 128 means there is no
    // system battery. It has to be set before enumerate(), which reads it while choosing.
    win32::testing::setPowerStatus(SYSTEM_POWER_STATUS{1, static_cast<BYTE>(c.laptop ? 8 : 128), 255, 0, 0, 0});
    // Empties the log so that a line from an earlier case cannot satisfy this one.
    log.take();
    const Enumerated e = enumerate(c.adapters, c.selection);
    EXPECT_EQ(e.used, c.used);
    for (const std::string& line : c.lines) EXPECT_TRUE(logged(line)) << line;
    // Asserted rather than expected, as the loop below relies on infos and adapters having the
    // same indices.
    ASSERT_EQ(e.infos.count(), static_cast<int>(c.adapters.size()));
    for (int i = 0; i < e.infos.count(); ++i) {
      const bool used = std::find(c.used.begin(), c.used.end(), i) != c.used.end();
      EXPECT_EQ(e.infos[i].used, used) << i;
      // Chosen by the user: taken into use and listed.
      const bool listed = std::find(c.selection.begin(), c.selection.end(), i) != c.selection.end();
      // Both conditions are needed. With the selection {0, 7}, device 0 is listed but not used,
      // and devices 2 and 1 are used but not listed, so none of them counts as selected.
      EXPECT_EQ(e.infos[i].selected, used && listed) << i;
    }
  }
}

TEST_F(DeviceEnumeration, RecordsEveryAdapterAndSkipsOtherVendorsSilently) {
  auto nvidia = adapter(L"NVIDIA RTX A6000", 0x10DE, 48 * kGiB, D3D12_RAYTRACING_TIER_1_1, 2);
  nvidia.deviceId = 0x2230;
  nvidia.subSysId = 0x1459;
  // The CUDA device below carries the same LUID, which is how its UUID finds its way to this
  // adapter's info.
  nvidia.luid = LUID{0x77, 0};
  vendor::Kits kits;
  kits.cuda.present = true;
  kits.cuda.devices.push_back({LUID{0x77, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}});
  vendor::setKits(kits);
  const Enumerated e = enumerate({adapter(L"Microsoft Basic Render Driver", 0x1414, 0), nvidia});
  ASSERT_EQ(e.infos.count(), 2);
  EXPECT_EQ(e.infos[0].vendor, GpuVendorOther);
  EXPECT_FALSE(e.infos[0].compatible);
  // An adapter of another vendor is recorded as incompatible, but without the "Can't use device"
  // line that refused GPUs of known vendors get.
  for (const auto& line : log.texts()) EXPECT_EQ(line.find("Can't use device #0"), std::string::npos) << line;
  const AppRenderer::DeviceInfo& info = e.infos[1];
  EXPECT_EQ(info.vendor, GpuVendorNvidia);
  EXPECT_STREQ(info.name.ptr(), "NVIDIA RTX A6000");
  EXPECT_FLOAT_EQ(info.memoryGB, 48.0f);
  EXPECT_EQ(info.nodeCount, 2u);
  EXPECT_TRUE(info.compatible);
  EXPECT_EQ(info.deviceId, 0x2230u);
  EXPECT_EQ(info.subSysId, 0x1459u);
  EXPECT_EQ(info.cudaUuid[0], 1);
  EXPECT_EQ(info.cudaUuid[15], 16);
  // The log gives memory in MB, 48 * 1024 = 49152, while memoryGB above holds 48.
  EXPECT_TRUE(logged("Device #1: NVIDIA RTX A6000, 49152 MB (DevId=0x2230, SubSysId=0x1459)"));
  EXPECT_EQ(e.used, std::vector<int>{1});
}

TEST_F(DeviceEnumeration, TellsIntegratedAdaptersByName) {
  struct Case {
    const wchar_t* name;
    UINT vendor;
    bool integrated;
  };
  // Memory is the same for all five and vendors repeat with both outcomes, so only the name can
  // decide: an Arc with a model number such as A770 is discrete, one without is integrated.
  const Case cases[] = {{L"Intel(R) Arc(TM) A770 Graphics", 0x8086, false},
                        {L"Intel(R) Arc(TM) Graphics", 0x8086, true},
                        {L"Intel(R) UHD Graphics 770", 0x8086, true},
                        {L"AMD Radeon(TM) Graphics", 0x1002, true},
                        {L"AMD Radeon RX 7900 XTX", 0x1002, false}};
  std::vector<gpu::AdapterConfig> adapters;
  for (const Case& c : cases) adapters.push_back(adapter(c.name, c.vendor, 16 * kGiB));
  // The last argument asks for listing only: infos is filled for each adapter, but no device is
  // created, which the final check confirms.
  const Enumerated e = enumerate(adapters, {}, true);
  ASSERT_EQ(e.infos.count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e.infos[i].integrated, cases[i].integrated) << i;
  EXPECT_EQ(e.devices.count(), 0) << "list-only mode chooses nothing";
}

TEST_F(DeviceEnumeration, LogsOutputsAndFindsHdrDisplays) {
  auto withDisplays = adapter(L"NVIDIA GeForce RTX 4090", 0x10DE, 24 * kGiB);
  gpu::OutputConfig sdr;
  gpu::OutputConfig hdr;
  hdr.name = L"\\\\.\\DISPLAY2";
  hdr.bitsPerColor = 10;
  hdr.colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
  hdr.maxLuminance = 1000;
  // The first run has only the default output and must report no HDR; adding the second output
  // must flip the result.
  withDisplays.outputs = {sdr};
  EXPECT_FALSE(enumerate({withDisplays}, {}, true).hdr);
  withDisplays.outputs = {sdr, hdr};
  EXPECT_TRUE(enumerate({withDisplays}, {}, true).hdr);
  const auto lines = log.texts();
  // The start of the line is compared up to the colour space, where 12 is the value of the G2084
  // P2020 constant set above. The luminance is searched for separately, so the fields between them
  // are left open.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind(
               "  Output device: \\\\.\\DISPLAY2, HDR=1, BitsPerColor=10, "
               "ColorSpace=12,",
               0) == 0 &&
           l.find("MaxLuminance=1000.0") != std::string::npos;
  }));
}

TEST_F(DeviceEnumeration, ANullFactoryRaisesAComError) {
  AppRenderer::DeviceTable devices;
  AppRenderer::DeviceInfoTable infos;
  bool hdr = false;
  DriverChecks checks(registryStore);
  try {
    AppRenderer::enumerateDevices(false, nullptr, devices, {}, infos, hdr, checks);
    // Reached only when nothing was thrown. An exception of another type is not caught here and
    // fails the test as well.
    FAIL() << "no exception";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
}

// A device's errors reach the log once, debug layer or not: a device goes
// on after some failures (a structure it could not build, named by its
// buffer), which it says only in its messages. Without the switch the line
// is the plain one, as the debug layer's own are not being asked for.
TEST_F(DeviceEnumeration, DeviceErrorsReachTheLogOnceWithOrWithoutTheDebugSwitch) {
  struct Case {
    const char* debugSwitch;
    const char* prefix;
  };
  for (const Case& c : {Case{"0", "Device error #"}, Case{"1", "DX debug layer ERROR #"}}) {
    SCOPED_TRACE(c.debugSwitch);
    // Must be in place before enumerate(), since the device is created there. It goes out of scope
    // at the end of each round, so the next round sets its own value.
    device_test::ScopedEnv debugLayer("KLDX_FORCE_DEBUG_LAYER", c.debugSwitch);
    const Enumerated e = enumerate({adapter(L"NVIDIA GeForce RTX 4090", 0x10DE, 24 * kGiB)});
    ASSERT_EQ(e.devices.count(), 1);
    // Drops what enumeration logged, so that the count of one below covers the failed creation
    // alone.
    log.take();
    // A buffer with no size is refused by the device with an error message.
    D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1,
                               1};
    // Width keeps its zero while the other fields are valid for a buffer, so the size is the only
    // ground for the refusal.
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    desc.Height = desc.DepthOrArraySize = desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    ComPtr<ID3D12Resource> resource;
    EXPECT_TRUE(FAILED(e.devices[0]->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr, IID_PPV_ARGS(resource.put()))));
    const auto lines = log.take();
    // Exactly one line in both rounds: with the switch on, the error must not show up a second
    // time in the plain form.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.rfind(c.prefix, 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[0].level, kldx::LogError);
    // The error was provoked on purpose, so its message is taken off the device before the round
    // ends.
    gpu::testing::takeMessages(e.devices[0].get());
  }
  // Checked after both rounds, when neither setting of the variable is in scope any more; the
  // layer is still expected to be on.
  EXPECT_TRUE(gpu::testing::debugLayerEnabled());
}

TEST(DebugLayerCallback, LogsErrorsAndWarningsAndDropsTheRest) {
  kldx_test::LogCapture log;
  // Corruption has no label of its own and is logged as an ERROR. The number after # is the
  // message ID, and the callback adds the line end itself.
  dxDebugLayerMessageCallback(D3D12_MESSAGE_CATEGORY(0), D3D12_MESSAGE_SEVERITY_CORRUPTION, D3D12_MESSAGE_ID(7),
                              "broken", nullptr);
  dxDebugLayerMessageCallback(D3D12_MESSAGE_CATEGORY(0), D3D12_MESSAGE_SEVERITY_WARNING, D3D12_MESSAGE_ID(8), "odd",
                              nullptr);
  // An info message must leave no trace, which is why only two lines are expected from three
  // calls.
  dxDebugLayerMessageCallback(D3D12_MESSAGE_CATEGORY(0), D3D12_MESSAGE_SEVERITY_INFO, D3D12_MESSAGE_ID(9), "fyi",
                              nullptr);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].text, "DX debug layer ERROR #7: broken\n");
  EXPECT_EQ(log.lines()[0].level, kldx::LogError);
  EXPECT_EQ(log.lines()[1].text, "DX debug layer Warning #8: odd\n");
  EXPECT_EQ(log.lines()[1].level, kldx::LogWarning);
}

class DeviceIndex : public device_test::DeviceTest {};

TEST_F(DeviceIndex, MatchesNameIdsNodesAndCudaUuid) {
  auto twoNodes = adapter(L"NVIDIA RTX A6000", 0x10DE, 48 * kGiB, D3D12_RAYTRACING_TIER_1_1, 2);
  auto first = adapter(L"NVIDIA RTX A6000", 0x10DE, 48 * kGiB);
  // A full copy, so after the LUIDs are set only the CUDA UUID can tell the second device from the
  // first.
  auto second = first;
  twoNodes.luid = LUID{0x10, 0};
  first.luid = LUID{0x20, 0};
  second.luid = LUID{0x30, 0};
  gpu::testing::setAdapters({twoNodes, first, second});
  vendor::Kits kits;
  kits.cuda.present = true;
  kits.cuda.devices = {{LUID{0x20, 0}, {1}}, {LUID{0x30, 0}, {2}}};
  vendor::setKits(kits);

  struct Case {
    const char* name;
    uint32_t nodes;
    uint8_t uuid;
    int index;
  };
  // The node count separates index 0 from the other two. A UUID left at zero is not compared, so
  // the first match, 1, is returned; UUID 2 picks index 2. A UUID that no device has, or an
  // unknown name, gives -1 even though the rest matches.
  for (const Case c :
       {Case{"NVIDIA RTX A6000", 2, 0, 0}, Case{"NVIDIA RTX A6000", 1, 0, 1}, Case{"NVIDIA RTX A6000", 1, 2, 2},
        Case{"NVIDIA RTX A6000", 1, 3, -1}, Case{"NVIDIA RTX A5000", 1, 0, -1}}) {
    AppRenderer::DeviceInfo info;
    info.name = c.name;
    info.nodeCount = c.nodes;
    info.deviceId = first.deviceId;
    info.cudaUuid[0] = c.uuid;
    EXPECT_EQ(getDXDeviceIndex(info), c.index) << c.name << " " << c.nodes << " " << int(c.uuid);
  }
}

}  // namespace

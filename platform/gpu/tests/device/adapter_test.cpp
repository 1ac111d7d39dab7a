/*
 * Checks which adapters this D3D12 implementation presents and what their settings do to the
 * devices made on them. The adapters come from the built-in default, a list a test sets, JSON
 * text, or a file named by an environment variable. The list in force is shared by the whole
 * process, so the tests that change it declare an AdaptersReset first. The tests then look at the
 * result through the public DXGI and D3D12 calls, while the parser test works on plain return
 * values and needs no reset.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gpu/adapter_config.h"
#include "gpu/d3d12.h"
#include "gpu/testing.h"

namespace {

// Tests declare this before their COM pointers. Locals are destroyed in reverse order, so the
// reset runs after those pointers have let go of their adapters and devices, and it also runs when
// an ASSERT leaves the test early.
struct AdaptersReset {
  ~AdaptersReset() { gpu::testing::resetAdapters(); }
};

// The default argument {{}} is a list holding one default node, and {{}, {}} gives two. The high
// part of the LUID stays 0, so a lookup must pass LUID{luid, 0}.
gpu::AdapterConfig adapter(const wchar_t* name, UINT vendor, DWORD luid, std::vector<gpu::NodeConfig> nodes = {{}}) {
  gpu::AdapterConfig c;
  c.description = name;
  c.vendorId = vendor;
  c.luid = {luid, 0};
  c.nodes = std::move(nodes);
  return c;
}

TEST(GpuAdapters, DefaultAdapterIsOneDiscreteNvidiaNodeOf8GiB) {
  AdaptersReset reset;
  // The guard above acts only at the end of the test. This call makes the start independent of
  // what ran before.
  gpu::testing::resetAdapters();
  ComPtr<IDXGIFactory4> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
  ComPtr<IDXGIAdapter1> first;
  ASSERT_EQ(factory->EnumAdapters1(0, first.put()), S_OK);
  DXGI_ADAPTER_DESC1 desc{};
  ASSERT_EQ(first->GetDesc1(&desc), S_OK);
  EXPECT_EQ(desc.VendorId, 0x10DEu);
  // 8 << 30 is 8589934592 bytes, which does not fit 32 bits, so the literal has to be 64 bits
  // wide.
  EXPECT_EQ(desc.DedicatedVideoMemory, 8ull << 30);
  ComPtr<IDXGIAdapter1> none;
  // Index 1 is one past the first adapter, so this result shows that there is exactly one.
  EXPECT_EQ(factory->EnumAdapters1(1, none.put()), DXGI_ERROR_NOT_FOUND);

  ComPtr<ID3D12Device> device;
  ASSERT_EQ(D3D12CreateDevice(first.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())), S_OK);
  EXPECT_EQ(device->GetNodeCount(), 1u);
  EXPECT_EQ(device->GetAdapterLuid(), desc.AdapterLuid);
  D3D12_FEATURE_DATA_D3D12_OPTIONS5 options{};
  ASSERT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options, sizeof(options)), S_OK);
  EXPECT_EQ(options.RaytracingTier, D3D12_RAYTRACING_TIER_1_1);
  // This structure is both input and output: the caller puts in the highest version it knows, and
  // the call replaces it with the highest one supported up to that.
  D3D12_FEATURE_DATA_ROOT_SIGNATURE root{D3D_ROOT_SIGNATURE_VERSION_1_1};
  ASSERT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_ROOT_SIGNATURE, &root, sizeof(root)), S_OK);
  EXPECT_EQ(root.HighestVersion, D3D_ROOT_SIGNATURE_VERSION_1_1);
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  EXPECT_TRUE(device.as<ID3D12Device5>());
  EXPECT_TRUE(device.as<ID3D12InfoQueue1>());
  // Two interface pointers of one object may hold different addresses, so the comparison goes
  // through COM identity and not through the raw pointers.
  EXPECT_TRUE(isSameComIdentity(device.get(), device.as<ID3D12InfoQueue>().get()));
}

TEST(GpuAdapters, ConfiguredAdaptersEnumerateInOrderAndByLuid) {
  AdaptersReset reset;
  // The second adapter gets two nodes so that node index 1 is valid and 2 is the first invalid one
  // in the checks below.
  gpu::testing::setAdapters({adapter(L"First", 0x10DE, 0x51), adapter(L"Second", 0x1002, 0x52, {{}, {}})});
  ComPtr<IDXGIFactory4> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
  std::vector<std::wstring> names;
  ComPtr<IDXGIAdapter1> a;
  UINT i = 0;
  // The index outlives the loop: it ends at 2, one past the last adapter, and is used again to
  // check the error that ended the enumeration.
  for (; factory->EnumAdapters1(i, a.put()) == S_OK; ++i) {
    DXGI_ADAPTER_DESC1 desc{};
    a->GetDesc1(&desc);
    names.push_back(desc.Description);
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"First", L"Second"}));
  EXPECT_EQ(factory->EnumAdapters1(i, a.put()), DXGI_ERROR_NOT_FOUND);

  ComPtr<IDXGIAdapter3> second;
  ASSERT_EQ(factory->EnumAdapterByLuid(LUID{0x52, 0}, IID_PPV_ARGS(second.put())), S_OK);
  DXGI_ADAPTER_DESC1 desc{};
  second->GetDesc1(&desc);
  EXPECT_EQ(desc.VendorId, 0x1002u);
  ComPtr<IDXGIAdapter3> missing;
  EXPECT_EQ(factory->EnumAdapterByLuid(LUID{0x99, 0}, IID_PPV_ARGS(missing.put())), DXGI_ERROR_NOT_FOUND);

  ComPtr<ID3D12Device> device;
  ASSERT_EQ(D3D12CreateDevice(second.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())), S_OK);
  EXPECT_EQ(device->GetNodeCount(), 2u);
  D3D12_FEATURE_DATA_ARCHITECTURE1 arch{};
  // Node indexes count from 0, so 1 names the second node here. A device with two nodes must
  // refuse 2.
  arch.NodeIndex = 1;
  EXPECT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &arch, sizeof(arch)), S_OK);
  EXPECT_EQ(arch.UMA, FALSE);
  arch.NodeIndex = 2;
  EXPECT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &arch, sizeof(arch)), E_INVALIDARG);
  DXGI_QUERY_VIDEO_MEMORY_INFO info{};
  // The adapter applies the same node bound as the device does, again with 1 as the last valid
  // index.
  EXPECT_EQ(second->QueryVideoMemoryInfo(1, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info), S_OK);
  EXPECT_EQ(second->QueryVideoMemoryInfo(2, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info), E_INVALIDARG);
}

TEST(GpuAdapters, RayTracingTierDecidesTheHighestFeatureLevel) {
  AdaptersReset reset;
  auto old = adapter(L"Old", 0x8086, 0x61);
  old.raytracingTier = D3D12_RAYTRACING_TIER_NOT_SUPPORTED;
  gpu::testing::setAdapters({old});
  ComPtr<ID3D12Device> device;
  // A null adapter selects the first one, here the single adapter configured above. Feature level
  // 12_2 requires ray tracing, so this adapter cannot offer it, while 12_0 has no such
  // requirement.
  EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_2, IID_PPV_ARGS(device.put())), DXGI_ERROR_UNSUPPORTED);
  // With no place for the result the call only tests support. S_FALSE means that a device could be
  // made, and none is.
  EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, ID3D12Device::iid, nullptr), S_FALSE);
  ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())), S_OK);
  D3D12_FEATURE_DATA_D3D12_OPTIONS5 options{};
  ASSERT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options, sizeof(options)), S_OK);
  EXPECT_EQ(options.RaytracingTier, D3D12_RAYTRACING_TIER_NOT_SUPPORTED);
}

TEST(GpuAdapters, ConfigurationTextIsReadOrRefused) {
  const auto ok = gpu::parseAdapterConfig(R"({"adapters": [
      {"description": "Linked", "vendorId": "0x10DE", "luid": 7, "raytracingTier": "1.0", "uma": true,
       "nodes": [{"memory": "0x40000000", "budget": 1000}, {"memory": 2048}]},
      {}]})");
  ASSERT_EQ(ok.error, "");
  // An ASSERT is needed here because the lines below index both adapters.
  ASSERT_EQ(ok.adapters.size(), 2u);
  const auto& a = ok.adapters[0];
  EXPECT_EQ(a.description, L"Linked");
  EXPECT_EQ(a.vendorId, 0x10DEu);
  EXPECT_EQ(a.luid.LowPart, 7u);
  EXPECT_EQ(a.raytracingTier, D3D12_RAYTRACING_TIER_1_0);
  EXPECT_TRUE(a.uma);
  ASSERT_EQ(a.nodes.size(), 2u);
  // The text gave 0x40000000, which is 2 to the power 30, so a string with the 0x prefix is read
  // in base 16.
  EXPECT_EQ(a.nodes[0].memory, 1ull << 30);
  EXPECT_EQ(a.nodes[0].budget, 1000u);
  EXPECT_EQ(a.nodes[1].budget, 2048u);  // the memory when no budget is given
  // The second adapter was an empty object: fields left out take defaults, including one node.
  EXPECT_EQ(ok.adapters[1].luid.LowPart, 0x1001u);
  EXPECT_EQ(ok.adapters[1].nodes.size(), 1u);

  // The error is a fragment to be found in the message, not the whole message, so the wording
  // around it can change without breaking a case.
  struct Case {
    const char* text;
    const char* error;
  };
  // Five nodes and none lie just outside the range 1 to 4. "0x1G" starts like a number, so it
  // shows that trailing characters are refused, and -1 must not wrap to a large unsigned value.
  for (const Case& c : {Case{"{", "not valid JSON"}, Case{"{}", "no \"adapters\" list"},
                       Case{R"({"adapters":[{"nodes":[{},{},{},{},{}]}]})", "\"nodes\" must list 1 to 4 nodes"},
                       Case{R"({"adapters":[{"nodes":[]}]})", "\"nodes\" must list 1 to 4 nodes"},
                       Case{R"({"adapters":[{"raytracingTier":"2.0"}]})", "\"raytracingTier\" must be"},
                       Case{R"({"adapters":[{"vendorId":"0x1G"}]})", "\"vendorId\" is not a valid number"},
                       Case{R"({"adapters":[{"vendorId":-1}]})", "\"vendorId\" is not a valid number"},
                       Case{R"({"adapters":[{"uma":1}]})", "\"uma\" is not true or false"}}) {
    const auto parsed = gpu::parseAdapterConfig(c.text);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.text << " gave " << parsed.error;
    // A refused text gives no adapters at all, so a caller cannot go on with a half-read list.
    EXPECT_TRUE(parsed.adapters.empty()) << c.text;
  }
}

TEST(GpuAdapters, EnvironmentNamesTheConfigurationFile) {
  AdaptersReset reset;
  // The process id keeps test processes running at the same time from writing the same file.
  const auto path = std::filesystem::temp_directory_path() / ("gpu_config_" + std::to_string(::getpid()) + ".json");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path) << R"({"adapters": [{"description": "From file", "vendorId": 4098}]})";
  ::setenv("PELLORN_GPU_CONFIG", path.c_str(), 1);
  // The variable has to be set before this reset, so that the lookup below starts from the file
  // and not from adapters already held.
  gpu::testing::resetAdapters();
  // The list is copied out before the variable and the file are removed. Both are gone before the
  // first ASSERT can return, and the guard's final reset no longer sees the variable.
  const auto adapters = gpu::configuredAdapters();
  ::unsetenv("PELLORN_GPU_CONFIG");
  std::filesystem::remove(path);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].description, L"From file");
  // The file gives 4098 as a plain decimal number, which is 0x1002.
  EXPECT_EQ(adapters[0].vendorId, 0x1002u);
}

}  // namespace

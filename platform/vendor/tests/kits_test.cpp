#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "gpu/testing.h"
#include "gpu/wide_text.h"
#include "vendor/ags.h"
#include "vendor/cuda.h"
#include "vendor/intel_extensions.h"
#include "vendor/kits.h"
#include "vendor/module.h"
#include "vendor/nvapi.h"
#include "vendor/rtxdi.h"

namespace {

struct KitsReset {
  ~KitsReset() {
    vendor::resetKits();
    gpu::testing::resetAdapters();
  }
};

// An Intel device needs an Intel adapter; the answer for any other is "no".
bool intelContext(UINT adapterVendor, INTCExtensionVersion version, std::wstring* driverVersion, UINT* euCount) {
  gpu::AdapterConfig adapter;
  adapter.vendorId = adapterVendor;
  gpu::testing::setAdapters({adapter});
  ComPtr<ID3D12Device> device;
  EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())), S_OK);
  if (FAILED(INTC_LoadExtensionsLibrary(false))) return false;
  INTCExtensionContext* context = nullptr;
  INTCExtensionInfo info{};
  if (FAILED(INTC_D3D12_CreateDeviceExtensionContext(device.get(), &context, &version, &info, nullptr))) return false;
  *driverVersion = info.pDeviceDriverVersion;
  *euCount = info.IntelDeviceInfo.EUCount;
  EXPECT_EQ(INTC_DestroyDeviceExtensionContext(&context), S_OK);
  return true;
}

// The machine's kits: NvAPI lists the NVIDIA hardware adapters configured at
// the time of the call, with a supported driver.
TEST(VendorKits, ByDefaultNvapiAnswersForTheNvidiaAdapters) {
  KitsReset reset;
  vendor::resetKits();
  gpu::AdapterConfig amd;
  amd.vendorId = 0x1002;
  gpu::AdapterConfig nvidia;
  nvidia.description = L"NVIDIA GeForce RTX 4090 \u00e9";
  gpu::AdapterConfig software = nvidia;
  software.software = true;
  gpu::testing::setAdapters({amd, software, nvidia});
  ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
  NvU32 version = 0;
  NvAPI_ShortString branch{};
  ASSERT_EQ(NvAPI_SYS_GetDriverAndBranchVersion(&version, branch), NVAPI_OK);
  EXPECT_GE(version, 43600u);
  NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS] = {};
  NvU32 count = 0;
  ASSERT_EQ(NvAPI_EnumPhysicalGPUs(handles, &count), NVAPI_OK);
  ASSERT_EQ(count, 1u);
  NvAPI_ShortString name{};
  ASSERT_EQ(NvAPI_GPU_GetFullName(handles[0], name), NVAPI_OK);
  EXPECT_STREQ(name, "NVIDIA GeForce RTX 4090 \xC3\xA9");
  LUID luid{};
  ASSERT_EQ(NvAPI_GPU_GetAdapterIdFromPhysicalGpu(handles[0], &luid), NVAPI_OK);
  EXPECT_EQ(luid.LowPart, 0x1002u) << "the third adapter's";
  EXPECT_EQ(NvAPI_EnumTCCPhysicalGPUs(handles, &count), NVAPI_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(NvAPI_Unload(), NVAPI_OK);

  // Without an NVIDIA adapter there is no NVIDIA driver.
  gpu::testing::setAdapters({amd, software});
  EXPECT_EQ(NvAPI_Initialize(), NVAPI_LIBRARY_NOT_FOUND);
  EXPECT_FALSE(vendor::currentKits().nvapi.present);
}

// The machine's kits are kept between calls only while the adapters stay
// the same: an NVIDIA adapter renamed or moved to another LUID is listed as
// it is now.
TEST(VendorKits, TheMachineKitsFollowAChangedNvidiaAdapter) {
  KitsReset reset;
  vendor::resetKits();
  gpu::AdapterConfig first;
  first.description = L"NVIDIA RTX A";
  first.luid = {0x2000, 0};
  gpu::AdapterConfig renamed = first;
  renamed.description = L"NVIDIA RTX B";
  gpu::AdapterConfig moved = renamed;
  moved.luid = {0x2000, 7};
  for (const gpu::AdapterConfig& adapter : {first, renamed, moved, first}) {
    gpu::testing::setAdapters({adapter});
    const vendor::Kits kits = vendor::currentKits();
    ASSERT_EQ(kits.nvapi.gpus.size(), 1u);
    EXPECT_EQ(kits.nvapi.gpus[0].fullName, gpu::narrow(adapter.description.c_str()));
    EXPECT_EQ(kits.nvapi.gpus[0].luid.LowPart, adapter.luid.LowPart);
    EXPECT_EQ(kits.nvapi.gpus[0].luid.HighPart, adapter.luid.HighPart);
  }
}

TEST(VendorKits, APlainKitsHasEveryKitButTheEncoderAbsent) {
  KitsReset reset;
  vendor::setKits(vendor::Kits{});
  EXPECT_EQ(NvAPI_Initialize(), NVAPI_LIBRARY_NOT_FOUND);
  EXPECT_EQ(NvAPI_QueryInterface(kNvapiInitializeId), nullptr);
  NvU32 version = 0;
  NvAPI_ShortString branch{};
  EXPECT_EQ(NvAPI_SYS_GetDriverAndBranchVersion(&version, branch), NVAPI_LIBRARY_NOT_FOUND);
  AGSContext* context = nullptr;
  AGSGPUInfo info{};
  EXPECT_EQ(agsInitialize(AGS_MAKE_VERSION(6, 2, 0), nullptr, &context, &info), AGS_NO_AMD_DRIVER_INSTALLED);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(INTC_LoadExtensionsLibrary(false), E_FAIL);
  EXPECT_EQ(LoadLibraryA("nvcuda.dll"), nullptr);
  EXPECT_EQ(LoadLibraryExA("nvcuda.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
}

TEST(VendorKits, ConfiguredKitsGiveTheirAnswers) {
  KitsReset reset;
  struct Case {
    const char* kit;
    std::function<void(vendor::Kits&)> configure;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"NvAPI driver version",
       [](vendor::Kits& k) {
         k.nvapi.present = true;
         k.nvapi.driverVersion = 43580;
         k.nvapi.branch = "r435_00";
       },
       [] {
         ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
         NvU32 version = 0;
         NvAPI_ShortString branch{};
         EXPECT_EQ(NvAPI_SYS_GetDriverAndBranchVersion(&version, branch), NVAPI_OK);
         EXPECT_EQ(version, 43580u);
         EXPECT_STREQ(branch, "r435_00");
         EXPECT_EQ(NvAPI_Unload(), NVAPI_OK);
         // Unloaded, the kit answers nothing until initialised again.
         EXPECT_EQ(NvAPI_SYS_GetDriverAndBranchVersion(&version, branch), NVAPI_API_NOT_INITIALIZED);
         EXPECT_EQ(NvAPI_Unload(), NVAPI_API_NOT_INITIALIZED);
       }},
      {"NvAPI TCC GPUs",
       [](vendor::Kits& k) {
         k.nvapi.present = true;
         k.nvapi.gpus = {{"NVIDIA RTX A6000", {0x2000, 0}, 84, true},
                         {"NVIDIA GeForce RTX 3080", {0x2001, 0}, 68, false},
                         {"NVIDIA A100", {0x2002, 0}, 108, true}};
       },
       [] {
         ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
         NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS]{};
         NvU32 count = 0;
         ASSERT_EQ(NvAPI_EnumTCCPhysicalGPUs(handles, &count), NVAPI_OK);
         ASSERT_EQ(count, 2u);
         NvAPI_ShortString name{};
         ASSERT_EQ(NvAPI_GPU_GetFullName(handles[1], name), NVAPI_OK);
         EXPECT_STREQ(name, "NVIDIA A100");
         EXPECT_EQ(NvAPI_GPU_GetFullName(nullptr, name), NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE);
         EXPECT_EQ(NvAPI_Unload(), NVAPI_OK);
       }},
      {"NvAPI by interface id",
       [](vendor::Kits& k) {
         k.nvapi.present = true;
         k.nvapi.gpus = {{"NVIDIA GeForce RTX 4080", {0x3000, 1}, 76, false}};
       },
       [] {
         auto init = reinterpret_cast<NvAPI_Status (*)()>(NvAPI_QueryInterface(kNvapiInitializeId));
         auto enumerate = reinterpret_cast<NvAPI_Status (*)(NvPhysicalGpuHandle*, NvU32*)>(
             NvAPI_QueryInterface(kNvapiEnumPhysicalGpusId));
         auto luidOf =
             reinterpret_cast<NvAPI_Status (*)(NvPhysicalGpuHandle, void*)>(NvAPI_QueryInterface(kNvapiGetAdapterLuidId));
         auto cores = reinterpret_cast<NvAPI_Status (*)(NvPhysicalGpuHandle, NvU32*)>(
             NvAPI_QueryInterface(kNvapiGetGpuCoreCountId));
         auto unload = reinterpret_cast<NvAPI_Status (*)()>(NvAPI_QueryInterface(kNvapiUnloadId));
         ASSERT_TRUE(init && enumerate && luidOf && cores && unload);
         EXPECT_EQ(NvAPI_QueryInterface(0x12345678), nullptr);
         ASSERT_EQ(init(), NVAPI_OK);
         NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS]{};
         NvU32 count = 0;
         ASSERT_EQ(enumerate(handles, &count), NVAPI_OK);
         ASSERT_EQ(count, 1u);
         LUID luid{};
         ASSERT_EQ(luidOf(handles[0], &luid), NVAPI_OK);
         EXPECT_EQ(luid.LowPart, 0x3000u);
         EXPECT_EQ(luid.HighPart, 1);
         NvU32 n = 0;
         ASSERT_EQ(cores(handles[0], &n), NVAPI_OK);
         EXPECT_EQ(n, 76u);
         EXPECT_EQ(unload(), NVAPI_OK);
       }},
      {"AMD GPU Services",
       [](vendor::Kits& k) {
         k.ags.present = true;
         k.ags.radeonSoftwareVersion = "24.1.1";
       },
       [] {
         AGSContext* context = nullptr;
         AGSGPUInfo info{};
         EXPECT_EQ(agsInitialize(AGS_MAKE_VERSION(6, 1, 0), nullptr, &context, &info), AGS_FAILURE);
         ASSERT_EQ(agsInitialize(AGS_MAKE_VERSION(6, 2, 0), nullptr, &context, &info), AGS_SUCCESS);
         EXPECT_STREQ(info.radeonSoftwareVersion, "24.1.1");
         EXPECT_STREQ(info.driverVersion, "31.0.21001.45002");
         EXPECT_EQ(agsDeInitialize(context), AGS_SUCCESS);
       }},
      {"Intel extensions",
       [](vendor::Kits& k) {
         k.intel.present = true;
         k.intel.driverVersion = L"31.0.101.4502";
         k.intel.euCount = 96;
       },
       [] {
         std::wstring driver;
         UINT eus = 0;
         EXPECT_TRUE(intelContext(0x8086, {3, 4, 1}, &driver, &eus));
         EXPECT_EQ(driver, L"31.0.101.4502");
         EXPECT_EQ(eus, 96u);
         EXPECT_FALSE(intelContext(0x8086, {3, 5, 0}, &driver, &eus));
         EXPECT_FALSE(intelContext(0x10DE, {3, 4, 1}, &driver, &eus));
       }},
      {"CUDA driver",
       [](vendor::Kits& k) {
         k.cuda.present = true;
         vendor::CudaDevice d{{0x4000, 0}, {}};
         for (int i = 0; i < 16; ++i) d.uuid[i] = static_cast<BYTE>(0xA0 + i);
         k.cuda.devices = {vendor::CudaDevice{{0x3FFF, 0}, {}}, d};
       },
       [] {
         HMODULE module = LoadLibraryA("NVCUDA.DLL");
         ASSERT_NE(module, nullptr);
         auto init = reinterpret_cast<PFN_cuInit>(GetProcAddress(module, "cuInit"));
         auto count = reinterpret_cast<PFN_cuDeviceGetCount>(GetProcAddress(module, "cuDeviceGetCount"));
         auto get = reinterpret_cast<PFN_cuDeviceGet>(GetProcAddress(module, "cuDeviceGet"));
         auto luidOf = reinterpret_cast<PFN_cuDeviceGetLuid>(GetProcAddress(module, "cuDeviceGetLuid"));
         auto uuidOf = reinterpret_cast<PFN_cuDeviceGetUuid>(GetProcAddress(module, "cuDeviceGetUuid"));
         ASSERT_TRUE(init && count && get && luidOf && uuidOf);
         EXPECT_EQ(GetProcAddress(module, "cuMemAlloc"), nullptr);
         int n = 0;
         EXPECT_EQ(count(&n), CUDA_ERROR_NOT_INITIALIZED);
         ASSERT_EQ(init(0), CUDA_SUCCESS);
         ASSERT_EQ(count(&n), CUDA_SUCCESS);
         ASSERT_EQ(n, 2);
         CUdevice device = -1;
         ASSERT_EQ(get(&device, 1), CUDA_SUCCESS);
         EXPECT_EQ(get(&device, 2), CUDA_ERROR_INVALID_DEVICE);
         char luid[8]{};
         unsigned int mask = 0;
         ASSERT_EQ(luidOf(luid, &mask, 1), CUDA_SUCCESS);
         LUID found{};
         std::memcpy(&found.LowPart, luid, 4);
         std::memcpy(&found.HighPart, luid + 4, 4);
         EXPECT_EQ(found.LowPart, 0x4000u);
         CUuuid uuid{};
         ASSERT_EQ(uuidOf(&uuid, 1), CUDA_SUCCESS);
         EXPECT_EQ(static_cast<BYTE>(uuid.bytes[15]), 0xAF);
         EXPECT_EQ(FreeLibrary(module), TRUE);
         EXPECT_EQ(FreeLibrary(module), FALSE);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kit);
    vendor::Kits kits;
    c.configure(kits);
    vendor::setKits(kits);
    c.check();
    vendor::resetKits();
  }
}

TEST(VendorKits, ModuleNamesWithADirectoryNeverAnswer) {
  KitsReset reset;
  vendor::Kits kits;
  kits.cuda.present = true;
  vendor::setKits(kits);
  for (const char* name : {"C:\\Windows\\System32\\nvcuda.dll", ".\\nvcuda.dll", "./nvcuda.dll", "nvcuda", "",
                           "nvapi64.dll"}) {
    EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
  }
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  HMODULE module = LoadLibraryExA("nvcuda.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FreeLibrary(module), TRUE);
  // A freed module's exports are gone.
  EXPECT_EQ(GetProcAddress(module, "cuInit"), nullptr);
}

TEST(VendorKits, RtxdiContextSizesFollowTheRenderSizeAndReGIRMode) {
  struct Case {
    uint32_t width, height;
    rtxdi::ReGIRMode mode;
    uint32_t pitch, presampling;
  };
  const Case cases[] = {
      {1920, 1080, rtxdi::ReGIRMode::Onion, 1920u * 1088u, 262144u + 3340u * 512u},
      {1920, 1080, rtxdi::ReGIRMode::Disabled, 1920u * 1088u, 262144u},
      {17, 1, rtxdi::ReGIRMode::Disabled, 32u * 16u, 262144u},
  };
  for (const Case& c : cases) {
    const rtxdi::Context context({c.width, c.height, c.mode});
    EXPECT_EQ(context.getReservoirArrayPitch(), c.pitch) << c.width << "x" << c.height;
    EXPECT_EQ(context.getPresamplingElementCount(), c.presampling) << c.width << "x" << c.height;
    EXPECT_EQ(context.getNeighborOffsetCount(), 8192u);
  }
}

}  // namespace

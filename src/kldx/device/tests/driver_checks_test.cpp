/*
 * Checks how DriverChecks finds the Windows version and the NVIDIA, AMD and Intel driver versions,
 * and which error texts and log lines go with them. Each test sets up its sources first, as vendor
 * kits, registry keys or file versions, and then asks a DriverChecks object built on the test's
 * own registry store. Where two sources could answer, they hold different versions, so the
 * returned text shows which one was used. A DriverChecks object remembers versions it has found,
 * so tests build a new one when a source must be asked afresh, and keep the old one to test the
 * remembered answer.
 */
#include "kldx/device/driver_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device_test_support.h"
#include "gpu/dxgi.h"
#include "win32/windows_version.h"

namespace {

// Adds display-class registry keys to the shared set-up, which starts each test with no vendor
// kits and an empty registry store.
class DriverCheck : public device_test::DeviceTest {
 protected:
  // Display-class key 00NN with its provider, driver version and extras.
  void writeDisplayKey(int index, const char* provider, const char* version, const char* radeon = nullptr) {
    Win32::Registry r = registry();
    char key[160];
    // The index is padded to four digits, so 3 becomes the subkey 0003.
    std::snprintf(key, sizeof(key),
                  "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-"
                  "11ce-bfc1-08002be10318}\\%04d",
                  index);
    ASSERT_TRUE(r.writeString(Win32::RegistryHive::LocalMachine, key, "ProviderName", provider));
    // A null version leaves the value out altogether, which gives a key that names its provider
    // but has no driver version.
    if (version) {
      ASSERT_TRUE(r.writeString(Win32::RegistryHive::LocalMachine, key, "DriverVersion", version));
    }
    if (radeon) {
      ASSERT_TRUE(r.writeString(Win32::RegistryHive::LocalMachine, key, "RadeonSoftwareVersion", radeon));
    }
  }
  // Turns an empty string into "" by its length alone, so the comparisons never depend on what
  // ptr() returns for it.
  static std::string text(const KUtils::CharString& s) { return s.length() ? s.ptr() : ""; }
};

TEST_F(DriverCheck, WindowsVersionFromTheRegistry) {
  struct Case {
    uint32_t major;
    const char* build;
    const char* version;
    int buildNumber;
    const char* error;
  };
  // Build 18363 is the lowest one accepted and 18362 the highest one refused. The last case has a
  // high enough build but major version 6, so the build number alone does not decide.
  const Case cases[] = {
      {10, "19045", "10.0.19045", 19045, ""},
      {10, "18363", "10.0.18363", 18363, ""},
      {10, "18362", "10.0.18362", 18362,
       "Windows version is 10.0.18362.\nMinimum required Windows 10 version is "
       "build 18363 (update 1909)!"},
      {6, "22000", "6.0.22000", 22000,
       "Windows version is 6.0.22000.\nMinimum required Windows 10 version is "
       "build 18363 (update 1909)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    writeWindowsVersion(c.major, 0, c.build);
    // Takes out what was logged so far, because lines[0] below has to be the first line of this
    // case.
    log.take();
    KUtils::CharString error;
    int build = -1;
    const DriverChecks checks(registryStore);
    // A Windows that is too old still returns its version and build; only the error text tells it
    // apart.
    EXPECT_EQ(text(checks.getWindowsVersion(error, build, true)), c.version);
    EXPECT_EQ(build, c.buildNumber);
    EXPECT_EQ(text(error), c.error);
    EXPECT_TRUE(logged(std::string("Windows version is ") + c.version + "."));
    const auto lines = log.texts();
    ASSERT_FALSE(lines.empty());
    // Only the start of the line is compared, since the amount of memory depends on the machine.
    EXPECT_EQ(lines[0].rfind("System memory: ", 0), 0u) << lines[0];
  }
}

TEST_F(DriverCheck, AMissingWindowsVersionIsLoggedAndLeavesTheBuildAlone) {
  // The registry store is empty as well, so neither the registry nor the platform can name a
  // version.
  win32::testing::setWindowsVersion(std::nullopt);
  KUtils::CharString error;
  // An arbitrary value that must survive the failed call, so a caller's own default stays in
  // place.
  int build = 7;
  const DriverChecks checks(registryStore);
  EXPECT_EQ(text(checks.getWindowsVersion(error, build, false)), "");
  EXPECT_EQ(build, 7);
  EXPECT_EQ(text(error), "");
  EXPECT_TRUE(logged("Failed to read Windows version"));
  EXPECT_EQ(log.lines().size(), 1u) << "no memory line without logging";
}

// As the program starts on the platform's own stand-ins: the presented
// Windows release and NvAPI for the default NVIDIA adapter, nothing in the
// store.
TEST_F(DriverCheck, TheDefaultPlatformIsASupportedWindowsWithASupportedNvidiaDriver) {
  // SetUp installed an empty set of kits, which would hide the default NvAPI.
  vendor::resetKits();
  DriverChecks checks(registryStore);
  KUtils::CharString error;
  int build = 0;
  EXPECT_EQ(text(checks.getWindowsVersion(error, build, true)), "10.0.19045");
  EXPECT_EQ(build, 19045);
  EXPECT_EQ(text(checks.checkNvidiaDriver(error)), "536.99");
  EXPECT_EQ(text(error), "");
  EXPECT_EQ(checks.tccCount(), 0u);
  EXPECT_TRUE(logged("NVIDIA driver version 536.99 detected."));
  EXPECT_FALSE(logged("Failed to read Windows version"));
  EXPECT_FALSE(logged("Failed to detect NVIDIA driver version."));
}

// One NvAPI answer with the texts expected from it. The version packs major and minor into one
// number, major times 100 plus minor, so 43580 is 435.80.
struct NvidiaCase {
  const char* what;
  UINT nvapiVersion;  // 0: NvAPI absent
  const char* version;
  const char* error;
  const char* line;
};

TEST_F(DriverCheck, NvidiaVersionThroughNvapiIsCachedWithItsError) {
  // The two versions lie on either side of the minimum major version, 436. The one that is too old
  // is still returned and logged, with the error text beside it.
  const NvidiaCase cases[] = {
      {"recent", 43602, "436.02", "", "NVIDIA driver version 436.2 detected."},
      {"too old", 43580, "435.80", "NVIDIA driver 435.80 is too old. Minimum required version is 436.",
       "NVIDIA driver version 435.80 detected."},
  };
  for (const NvidiaCase& c : cases) {
    SCOPED_TRACE(c.what);
    vendor::Kits kits;
    kits.nvapi.present = true;
    kits.nvapi.driverVersion = c.nvapiVersion;
    vendor::setKits(kits);
    // The found version is kept in the object, so each case needs its own.
    DriverChecks checks(registryStore);
    KUtils::CharString error;
    EXPECT_EQ(text(checks.checkNvidiaDriver(error)), c.version);
    EXPECT_EQ(text(error), c.error);
    EXPECT_TRUE(logged(c.line));
    // A later caller gets the same texts without asking NvAPI again.
    vendor::resetKits();
    // Starts with old text to show that the remembered answer overwrites the caller's error as
    // well, with an empty text in the first case.
    KUtils::CharString secondError("left over");
    EXPECT_EQ(text(checks.checkNvidiaDriver(secondError)), c.version);
    EXPECT_EQ(text(secondError), c.error);
  }
}

TEST_F(DriverCheck, NvidiaTccGpusAreLoggedAndCounted) {
  vendor::Kits kits;
  kits.nvapi.present = true;
  kits.nvapi.driverVersion = 55222;
  // The last field marks TCC mode. Only the A100 has it set, so the count is 1 although two GPUs
  // are present.
  kits.nvapi.gpus = {{"NVIDIA A100", LUID{1, 0}, 108, true}, {"NVIDIA RTX 4090", LUID{2, 0}, 128, false}};
  vendor::setKits(kits);
  DriverChecks checks(registryStore);
  KUtils::CharString error;
  EXPECT_EQ(text(checks.checkNvidiaDriver(error)), "552.22");
  EXPECT_EQ(checks.tccCount(), 1u);
  EXPECT_TRUE(logged("The following devices are in TCC mode. Only WDDM devices can be used!"));
  EXPECT_TRUE(logged("  [TCC] NVIDIA A100"));
}

TEST_F(DriverCheck, NvidiaFallsBackToTheHigherNvidiaSmiVersion) {
  // The two variables give the folders in which nvidia-smi.exe is looked up. The kits are absent
  // here, so its file version is the only source left.
  device_test::ScopedEnv programFiles("programfiles", "C:\\Program Files");
  device_test::ScopedEnv windir("windir", "C:\\Windows");
  // 552.22 comes from the last digit of 15 followed by 5222. Read the same way, the other file
  // would give 599.99, yet it loses because the file versions are compared as a whole and 31 is
  // above 30.
  win32::testing::setFileVersion("C:\\Program Files\\nvidia corporation\\nvsmi\\nvidia-smi.exe", 31, 0, 15, 5222);
  win32::testing::setFileVersion("C:\\Windows\\system32\\nvidia-smi.exe", 30, 0, 15, 9999);
  DriverChecks checks(registryStore);
  KUtils::CharString error;
  EXPECT_EQ(text(checks.checkNvidiaDriver(error)), "552.22");
  EXPECT_EQ(text(error), "");
  EXPECT_TRUE(logged("NVIDIA driver version 31.0.15.5222 detected."));

  int major = 0;
  int minor = 0;
  // Now the copy under system32 is the higher one. The direct call reads the files again and is
  // not answered from the 552.22 found above: 5 followed by 3699 gives 536.99.
  win32::testing::setFileVersion("C:\\Windows\\system32\\nvidia-smi.exe", 31, 0, 15, 3699);
  win32::testing::setFileVersion("C:\\Program Files\\nvidia corporation\\nvsmi\\nvidia-smi.exe", 0, 0, 0, 0);
  ASSERT_TRUE(checks.getNvidiaSmiDriverVersion(major, minor));
  EXPECT_EQ(major, 536);
  EXPECT_EQ(minor, 99);
}

TEST_F(DriverCheck, NvidiaWithoutAnySourceCachesNothing) {
  // Without the two variables there is no folder to look for nvidia-smi.exe in, and SetUp has left
  // NvAPI absent.
  device_test::ScopedEnv programFiles("programfiles", nullptr);
  device_test::ScopedEnv windir("windir", nullptr);
  DriverChecks checks(registryStore);
  KUtils::CharString error;
  EXPECT_EQ(text(checks.checkNvidiaDriver(error)), "");
  EXPECT_TRUE(logged("Failed to detect NVIDIA driver version."));
  // Nothing was cached: a driver that turns up later is found.
  vendor::Kits kits;
  kits.nvapi.present = true;
  kits.nvapi.driverVersion = 53699;
  vendor::setKits(kits);
  // This has to be the same object as before, as a new one could not show that the failure was not
  // remembered.
  EXPECT_EQ(text(checks.checkNvidiaDriver(error)), "536.99");
}

TEST_F(DriverCheck, RegistrySearchTakesTheFirstKeyWithTheProviderAndAVersion) {
  // Key 0 has another provider, key 1 the right provider but no version, and key 2 another
  // provider again. Key 3 is the first full match, and key 4 would match too but comes later.
  writeDisplayKey(0, "Intel Corporation", "31.0.101.5186");
  writeDisplayKey(1, "Advanced Micro Devices, Inc.", nullptr);
  writeDisplayKey(2, "NVIDIA", "31.0.15.5222");
  writeDisplayKey(3, "Advanced Micro Devices, Inc.", "31.0.21001.45002", "23.12.1");
  writeDisplayKey(4, "Advanced Micro Devices, Inc.", "1.0", "1.0");
  const DriverChecks checks(registryStore);
  KUtils::CharString cache;
  // The provider is given without its ", Inc." ending, so part of the name is enough to match.
  // When the extra value exists it becomes the result, and the plain driver version appears only
  // in the log.
  EXPECT_EQ(text(checks.readDriverVersionFromRegistry(cache, "AMD", "Advanced Micro Devices", "RadeonSoftwareVersion")),
            "23.12.1");
  EXPECT_EQ(text(cache), "23.12.1");
  EXPECT_TRUE(logged("AMD driver version 23.12.1 (31.0.21001.45002) detected."));
  // The cache still holds the AMD version here. The Intel version is returned all the same, so
  // this method writes the cache but does not answer from it.
  EXPECT_EQ(text(checks.readDriverVersionFromRegistry(cache, "Intel", "Intel Corporation", nullptr)), "31.0.101.5186");
  EXPECT_TRUE(logged("Intel driver version 31.0.101.5186 detected."));
  KUtils::CharString untouched("kept");
  EXPECT_EQ(text(checks.readDriverVersionFromRegistry(untouched, "Qualcomm", "Qualcomm", nullptr)), "");
  EXPECT_EQ(text(untouched), "kept");
  EXPECT_TRUE(logged("Failed to detect Qualcomm driver version."));
}

TEST_F(DriverCheck, RegistryValuesTooLongForTheirBufferAreSkipped) {
  // With its terminating zero this value takes 257 bytes and the one in key 49 takes 256, which
  // just fits. The search also has to get past the missing keys 1 to 48.
  writeDisplayKey(0, "Advanced Micro Devices, Inc.", std::string(256, '9').c_str());
  writeDisplayKey(49, "Advanced Micro Devices, Inc.", std::string(255, '8').c_str());
  writeDisplayKey(50, "Advanced Micro Devices, Inc.", "7");
  const DriverChecks checks(registryStore);
  KUtils::CharString cache;
  EXPECT_EQ(text(checks.readDriverVersionFromRegistry(cache, "AMD", "Advanced Micro Devices", nullptr)),
            std::string(255, '8'));
}

TEST_F(DriverCheck, AmdThroughAgsElseTheRegistry) {
  vendor::Kits kits;
  kits.ags.present = true;
  kits.ags.radeonSoftwareVersion = "24.3.1";
  // A failing clean-up is logged but does not cost the version that was already read.
  kits.ags.failDeInitialize = true;
  vendor::setKits(kits);
  {
    DriverChecks checks(registryStore);
    // Starts with text in it, which a successful check has to clear.
    KUtils::CharString error("x");
    EXPECT_EQ(text(checks.checkAmdDriver(error)), "24.3.1");
    EXPECT_TRUE(logged("AMD Radeon driver version 24.3.1 detected."));
    EXPECT_TRUE(logged("Failed to cleanup AGS Library"));
    EXPECT_EQ(text(checks.checkAmdDriver(error)), "24.3.1");
    EXPECT_EQ(text(error), "");
  }
  vendor::resetKits();
  writeDisplayKey(0, "Advanced Micro Devices, Inc.", "31.0.21001.45002", "23.12.1");
  // A new object has no remembered version, so with the kits gone the registry has to answer.
  DriverChecks checks(registryStore);
  KUtils::CharString error;
  EXPECT_EQ(text(checks.checkAmdDriver(error)), "23.12.1");
  EXPECT_TRUE(logged("AMD driver version 23.12.1 (31.0.21001.45002) detected."));
}

TEST_F(DriverCheck, IntelThroughTheExtensionsElseTheRegistry) {
  gpu::testing::setAdapters({device_test::adapter(L"Intel(R) Arc(TM) A770 Graphics", 0x8086, 16 * device_test::kGiB)});
  ComPtr<ID3D12Device> device;
  // The null adapter picks the default one, so the Intel adapter must be configured before the
  // device is made.
  ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())), S_OK);
  // The registry holds an older version than the extensions report, so the result tells the two
  // sources apart.
  writeDisplayKey(0, "Intel Corporation", "31.0.101.4000");
  vendor::Kits kits;
  kits.intel.present = true;
  kits.intel.driverVersion = L"31.0.101.5186";
  vendor::setKits(kits);
  {
    DriverChecks checks(registryStore);
    KUtils::CharString error;
    EXPECT_EQ(text(checks.checkIntelDriver(error, device)), "31.0.101.5186");
    vendor::resetKits();
    // The kits are gone by now. Getting 5186 again and not the registry's 4000 shows that the
    // first answer was kept.
    EXPECT_EQ(text(checks.checkIntelDriver(error, device)), "31.0.101.5186");
    EXPECT_EQ(text(error), "");
  }
  DriverChecks checks(registryStore);
  KUtils::CharString error;
  // Without a device and without the extensions the registry is the only source.
  EXPECT_EQ(text(checks.checkIntelDriver(error, nullptr)), "31.0.101.4000");
}

}  // namespace

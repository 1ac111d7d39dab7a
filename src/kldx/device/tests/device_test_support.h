#pragma once
// Shared set-up of the presentation tests: configured adapters, a desktop
// machine (no battery), vendor kits absent, a registry of the test's own,
// error boxes off and the renderer log captured.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/cuda_devices.h"
#include "kutils/system/environment.h"
#include "render_log_capture.h"
#include "vendor/kits.h"
#include "win32/file_version.h"
#include "win32/registry.h"
#include "win32/system_info.h"
#include "win32/windows_version.h"

namespace device_test {

inline gpu::AdapterConfig adapter(const wchar_t* name, UINT vendorId, UINT64 memory,
                                  D3D12_RAYTRACING_TIER tier = D3D12_RAYTRACING_TIER_1_1, UINT nodes = 1) {
  gpu::AdapterConfig c;
  c.description = name;
  c.vendorId = vendorId;
  c.raytracingTier = tier;
  c.nodes.assign(nodes, gpu::NodeConfig{memory, memory});
  return c;
}

inline constexpr UINT64 kGiB = 1ull << 30;

// An integrated GPU: memory shared with the system, a small carve-out.
inline gpu::AdapterConfig integratedAdapter(const wchar_t* name, UINT vendorId) {
  gpu::AdapterConfig c = adapter(name, vendorId, 2 * kGiB);
  c.uma = true;
  c.dedicatedSystemMemory = 128ull << 20;
  return c;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kldx::suppressErrorBoxes = true;
    vendor::setKits(vendor::Kits{});
    win32::testing::setPowerStatus(SYSTEM_POWER_STATUS{1, BATTERY_FLAG_NO_BATTERY, 255, 0, 0, 0});
    registryStore = (std::filesystem::path(::testing::TempDir()) /
                     (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini"))
                        .string();
    std::filesystem::remove(registryStore);
  }
  void TearDown() override {
    freeCudaDriver();
    vendor::resetKits();
    gpu::testing::resetAdapters();
    win32::testing::setPowerStatus(std::nullopt);
    win32::testing::clearFileVersions();
    win32::testing::resetWindowsVersion();
    std::filesystem::remove(registryStore);
    kldx::suppressErrorBoxes = false;
  }

  Win32::Registry registry() const { return Win32::Registry(registryStore); }
  // Writes the Windows version key as Windows keeps it.
  void writeWindowsVersion(uint32_t major, uint32_t minor, const char* build) {
    Win32::Registry r = registry();
    const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    ASSERT_EQ(r.setValue(Win32::RegistryHive::LocalMachine, key, "CurrentMajorVersionNumber", dword(major), false), 0);
    ASSERT_EQ(r.setValue(Win32::RegistryHive::LocalMachine, key, "CurrentMinorVersionNumber", dword(minor), false), 0);
    ASSERT_TRUE(r.writeString(Win32::RegistryHive::LocalMachine, key, "CurrentBuildNumber", build));
  }
  static Win32::RegistryValue dword(uint32_t value) {
    Win32::RegistryValue v{Win32::kRegDword, std::string(4, '\0')};
    for (int i = 0; i < 4; ++i) v.data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return v;
  }

  // Whether `line` was logged (lines arrive with their newline).
  bool logged(const std::string& line) const { return log.contains(line + "\n"); }

  std::string registryStore;
  kldx_test::LogCapture log;
};

// Sets an environment variable for one scope and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name), previous_(KUtils::getEnv(name)) {
    KUtils::setEnv(name, value);
  }
  ~ScopedEnv() { KUtils::setEnv(name_, previous_.length() ? previous_.ptr() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  KUtils::CharString previous_;
};

}  // namespace device_test

#pragma once
// Start-up checks of the system the renderer runs on: the Windows version
// and memory, and each GPU vendor's driver version, read through the
// vendor's own interface first and from file versions or the display-class
// registry keys otherwise. Each vendor check runs once per `DriverChecks`
// and afterwards hands out what it found the first time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "kutils/strings/charstring.h"
#include "vendor/nvapi.h"
#include "win32/registry.h"

class DriverChecks {
 public:
  // Checks that read the registry kept in `registryStore`.
  explicit DriverChecks(std::string registryStore = Win32::Registry::defaultStorePath());

  // The process's own checks, filled on first use and kept until it ends.
  static DriverChecks& process();

  const Win32::Registry& registry() const { return registry_; }

  // "major.minor.build"; empty when the version key cannot be read.
  // `errorText` receives the too-old message; `buildNumber` is left alone
  // when the registry cannot be read.
  KUtils::CharString getWindowsVersion(KUtils::CharString& errorText, int& buildNumber, bool log) const;
  KUtils::CharString checkNvidiaDriver(KUtils::CharString& errorText);
  bool getNvidiaSmiDriverVersion(int& major, int& minor) const;
  KUtils::CharString readDriverVersionFromRegistry(KUtils::CharString& cache, const char* vendorName,
                                                   const char* providerPattern, const char* extraValueName) const;
  KUtils::CharString checkAmdDriver(KUtils::CharString& errorText);
  // `device` may be null; the reference is released on return.
  KUtils::CharString checkIntelDriver(KUtils::CharString& errorText, ComPtr<ID3D12Device> device);

  // NVIDIA GPUs in TCC mode found by the NVIDIA check.
  uint32_t tccCount() const { return tccCount_; }

 private:
  struct VendorResult {
    bool done = false;
    KUtils::CharString version;
    KUtils::CharString error;
  };
  // Hands out a finished check's texts; false when the check has not run.
  static bool cached(const VendorResult& result, KUtils::CharString& errorText, KUtils::CharString& version);

  Win32::Registry registry_;
  VendorResult nvidia_;
  VendorResult amd_;
  VendorResult intel_;
  uint32_t tccCount_ = 0;
  std::vector<NvPhysicalGpuHandle> tccGpus_;
};

// A DWORD value under HKEY_LOCAL_MACHINE; nothing when the key or value is
// missing or of another type.
std::optional<uint32_t> readMachineDword(const Win32::Registry& registry, const std::string& key, const char* name);

// NVIDIA GPUs in TCC mode, and their names, asked of NvAPI now (0 without it).
struct TccGpus {
  std::vector<NvPhysicalGpuHandle> handles;
  std::vector<std::string> names;
};
TccGpus findTccGpus();

// The checks of DriverChecks::process(), as the application calls them.
KUtils::CharString getWindowsVersion(KUtils::CharString& errorText, int& buildNumber, bool log);
KUtils::CharString checkNvidiaDriver(KUtils::CharString& errorText);
KUtils::CharString checkAmdDriver(KUtils::CharString& errorText);
KUtils::CharString checkIntelDriver(KUtils::CharString& errorText, ComPtr<ID3D12Device> device);

/*
 * Finds the Windows and GPU driver versions at start-up and turns versions that are too old into
 * messages for the user. The free functions at the end forward to one process-wide DriverChecks,
 * whose vendor results are filled by the first successful or final probe and copied out on later
 * calls. Each vendor check asks the vendor's library first; NVIDIA then falls back to the file
 * version of nvidia-smi.exe, AMD and Intel to the display-class registry keys. The Windows version
 * is read afresh on each call.
 */
#include "kldx/device/driver_checks.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "kldx/device/device_text.h"
#include "kldx/render_log.h"
#include "kldx/d3d/com/wide_text.h"
#include "kutils/system/environment.h"
#include "vendor/ags.h"
#include "vendor/intel_extensions.h"
#include "win32/file_version.h"
#include "win32/system_info.h"

using KUtils::CharString;

namespace {

constexpr const char* kWindowsVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The trailing "00" is the first half of a four-digit subkey name; the index adds the other two
// digits, so 7 gives "0007".
constexpr const char* kDisplayClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-"
    "08002be10318}\\00";
// Indices 0 to 49 are tried, and gaps in the numbering are simply passed over.
constexpr int kDisplayClassKeys = 50;
constexpr int kMinimumWindowsBuild = 18363;
constexpr int kMinimumNvidiaMajor = 436;
// Capacities of the buffers the values are read into, terminator included.
constexpr size_t kRegistryTextCapacity = 256;
constexpr size_t kBuildTextCapacity = 128;
constexpr size_t kVersionTextCapacity = 128;

// A string value that fits `capacity` bytes with its terminator.
std::optional<std::string> readText(const Win32::Registry& registry, const std::string& key, const char* name,
                                    size_t capacity) {
  // A missing value, one of another type and one too long for the buffer all look the same to the
  // caller. With a capacity of 256, 255 bytes are accepted and 256 are refused rather than cut.
  // The text ends at the first zero byte, because registry strings may be stored with their
  // terminator.
  Win32::RegistryValue value;
  if (registry.queryValue(Win32::RegistryHive::LocalMachine, key, name, value, false) != Win32::kErrorSuccess)
    return std::nullopt;
  if ((value.type != Win32::kRegString && value.type != Win32::kRegExpandString) || value.data.size() >= capacity)
    return std::nullopt;
  return value.data.substr(0, value.data.find('\0'));
}

// The four 16-bit parts of a file's fixed version; all 0 without one.
std::array<int, 4> fileVersion(const std::string& path) {
  // Each failure returns four zeros, which getNvidiaSmiDriverVersion takes as "no such file" by
  // looking at the first part.
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  void* data = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data()) ||
      !VerQueryValueA(block.data(), "\\", &data, &length) || length < sizeof(VS_FIXEDFILEINFO))
    return {};
  VS_FIXEDFILEINFO info;
  // `data` points into `block`, so the structure is copied out before its fields are read.
  std::memcpy(&info, data, sizeof(info));
  // Each 32-bit half holds two parts, the high word first: 0x001F0000 gives 31 and 0.
  return {static_cast<int>(info.dwFileVersionMS >> 16), static_cast<int>(info.dwFileVersionMS & 0xFFFF),
          static_cast<int>(info.dwFileVersionLS >> 16), static_cast<int>(info.dwFileVersionLS & 0xFFFF)};
}

// The version of `suffix` below the folder an environment variable names;
// all 0 when the variable is not set.
std::array<int, 4> versionBelow(const char* variable, const char* suffix) {
  const CharString folder = KUtils::getEnv(variable);
  if (folder.length() == 0) return {};
  std::string path = std::string(folder.ptr()) + suffix;
  // The paths are built in a buffer of 8192 bytes.
  if (path.size() >= 8192) return {};
  return fileVersion(path);
}

}  // namespace

// The four bytes are stored lowest first, so the loop runs from the last to the first: 0A 00 00 00
// gives 10. The cast to an unsigned byte keeps values from 0x80 up from spreading their sign into
// the upper bits.
std::optional<uint32_t> readMachineDword(const Win32::Registry& registry, const std::string& key, const char* name) {
  Win32::RegistryValue value;
  if (registry.queryValue(Win32::RegistryHive::LocalMachine, key, name, value, false) != Win32::kErrorSuccess)
    return std::nullopt;
  if (value.type != Win32::kRegDword || value.data.size() != 4) return std::nullopt;
  uint32_t number = 0;
  for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<uint8_t>(value.data[i]);
  return number;
}

DriverChecks::DriverChecks(std::string registryStore) : registry_(std::move(registryStore)) {}

DriverChecks& DriverChecks::process() {
  static DriverChecks checks;
  return checks;
}

// The stored error is handed out with the version, so a driver that was too old on the first call
// is reported again on later ones. Neither output is touched when the check has not finished.
bool DriverChecks::cached(const VendorResult& result, CharString& errorText, CharString& version) {
  if (!result.done) return false;
  errorText = result.error;
  version = result.version;
  return true;
}

CharString DriverChecks::getWindowsVersion(CharString& errorText, int& buildNumber, bool log) const {
  MEMORYSTATUSEX memory{};
  // The platform call fails unless the structure's size is filled in beforehand.
  memory.dwLength = sizeof(memory);
  if (log && GlobalMemoryStatusEx(&memory))
    kldx::logInfo("System memory: %.2f GB", static_cast<double>(memory.ullTotalPhys) / (1ull << 30));

  const auto major = readMachineDword(registry_, kWindowsVersionKey, "CurrentMajorVersionNumber");
  const auto minor = readMachineDword(registry_, kWindowsVersionKey, "CurrentMinorVersionNumber");
  const auto build = readText(registry_, kWindowsVersionKey, "CurrentBuildNumber", kBuildTextCapacity);
  // All three values are needed; if one is missing, the function returns before writing
  // `buildNumber` or `errorText`.
  if (!major || !minor || !build) {
    kldx::logWarning("Failed to read Windows version");
    return {};
  }
  buildNumber = std::atoi(build->c_str());
  const CharString version =
      kldx::printfText("%d.%d.%s", static_cast<int>(*major), static_cast<int>(*minor), build->c_str());
  if (log) kldx::logInfo("Windows version is %s.", version.ptr());
  // Both limits must hold: 10.0.18362 is refused and 10.0.18363 accepted. A build text that does
  // not start with a number counts as 0 and is refused too. `errorText` is written only on
  // refusal, so the caller's text survives a pass.
  if (*major < 10 || buildNumber < kMinimumWindowsBuild) {
    errorText = kldx::printfText("Windows version is %s.\n%s", version.ptr(),
                                 "Minimum required Windows 10 version is build 18363 (update 1909)!");
  }
  return version;
}

// Opens and closes its own NvAPI session, so it can be called with or without an earlier check.
// Handles and names are added in pairs, and the same index in both lists means the same GPU; one
// whose name cannot be read keeps its place with an empty name.
TccGpus findTccGpus() {
  TccGpus found;
  if (NvAPI_Initialize() != NVAPI_OK) return found;
  std::array<NvPhysicalGpuHandle, NVAPI_MAX_PHYSICAL_GPUS> handles{};
  NvU32 count = 0;
  if (NvAPI_EnumTCCPhysicalGPUs(handles.data(), &count) == NVAPI_OK) {
    for (NvU32 i = 0; i < count; ++i) {
      NvAPI_ShortString name{};
      if (NvAPI_GPU_GetFullName(handles[i], name) != NVAPI_OK) name[0] = '\0';
      found.handles.push_back(handles[i]);
      found.names.emplace_back(name);
    }
  }
  NvAPI_Unload();
  return found;
}

// NvAPI is asked first and the version of nvidia-smi.exe only when that gives nothing. The TCC
// list is gathered whenever NvAPI starts, even if its version query failed.
CharString DriverChecks::checkNvidiaDriver(CharString& errorText) {
  CharString version;
  if (cached(nvidia_, errorText, version)) return version;

  int major = 0;
  int minor = 0;
  bool haveVersion = false;
  if (NvAPI_Initialize() == NVAPI_OK) {
    NvU32 driverVersion = 0;
    NvAPI_ShortString branch{};
    haveVersion = NvAPI_SYS_GetDriverAndBranchVersion(&driverVersion, branch) == NVAPI_OK;
    NvAPI_Unload();
    if (haveVersion) {
      // The driver number packs both parts: 53667 becomes 536 and 67.
      major = static_cast<int>(driverVersion / 100);
      minor = static_cast<int>(driverVersion % 100);
      kldx::logInfo("NVIDIA driver version %d.%d detected.", major, minor);
    }
    TccGpus tcc = findTccGpus();
    // The count is taken before the handles are moved out; the names stay in `tcc` for the
    // warnings below.
    tccCount_ = static_cast<uint32_t>(tcc.handles.size());
    tccGpus_ = std::move(tcc.handles);
    if (tccCount_ > 0) {
      kldx::logWarning(
          "The following devices are in TCC mode. Only WDDM "
          "devices can be used!");
      for (const std::string& name : tcc.names) kldx::logWarning("  [TCC] %s", name.c_str());
    }
  }
  if (!haveVersion && !getNvidiaSmiDriverVersion(major, minor)) {
    kldx::logWarning("Failed to detect NVIDIA driver version.");
    return {};
  }
  // Set only once a version is known. A call that finds none has already returned, so the next
  // call probes again, unlike the AMD and Intel checks.
  nvidia_.done = true;
  if (major < kMinimumNvidiaMajor) {
    nvidia_.error =
        kldx::printfText("NVIDIA driver %d.%02d is too old. Minimum required version is 436.", major, minor);
    errorText = nvidia_.error;
  }
  // Two digits keep the leading zero, so 536 and 7 read as 536.07.
  nvidia_.version = kldx::printfText("%d.%02d", major, minor);
  return nvidia_.version;
}

bool DriverChecks::getNvidiaSmiDriverVersion(int& major, int& minor) const {
  const auto first = versionBelow("programfiles", "\\nvidia corporation\\nvsmi\\nvidia-smi.exe");
  const auto second = versionBelow("windir", "\\system32\\nvidia-smi.exe");
  if (first[0] == 0 && second[0] == 0) return false;
  // Arrays compare part by part from the left, so the newer file wins, and a missing one, being
  // all zeros, loses.
  const auto& v = std::max(first, second);
  kldx::logInfo("NVIDIA driver version %d.%d.%d.%d detected.", v[0], v[1], v[2], v[3]);
  // The driver number is the last digit of the third part followed by the fourth: 31.0.15.3667
  // gives 5 * 100 + 36 = 536 and a minor of 67.
  major = (v[2] % 10) * 100 + v[3] / 100;
  minor = v[3] % 100;
  return true;
}

// The first key whose provider contains the pattern, compared with case, and that has a
// DriverVersion decides the result. The value named by `extraValueName`, when given and present,
// replaces DriverVersion as the result. `cache` is left as it was when no key fits.
CharString DriverChecks::readDriverVersionFromRegistry(CharString& cache, const char* vendorName,
                                                       const char* providerPattern, const char* extraValueName) const {
  for (int i = 0; i < kDisplayClassKeys; ++i) {
    const std::string key = kldx::printfText("%s%02d", kDisplayClassKey, i).ptr();
    const auto provider = readText(registry_, key, "ProviderName", kRegistryTextCapacity);
    if (!provider || provider->find(providerPattern) == std::string::npos) continue;
    const auto driverVersion = readText(registry_, key, "DriverVersion", kRegistryTextCapacity);
    if (!driverVersion) continue;
    const auto extra = extraValueName ? readText(registry_, key, extraValueName, kRegistryTextCapacity) : std::nullopt;
    if (extra) {
      kldx::logInfo("%s driver version %s (%s) detected.", vendorName, extra->c_str(), driverVersion->c_str());
      cache = CharString(extra->c_str());
    } else {
      kldx::logInfo("%s driver version %s detected.", vendorName, driverVersion->c_str());
      cache = CharString(driverVersion->c_str());
    }
    return cache;
  }
  kldx::logWarning("Failed to detect %s driver version.", vendorName);
  return {};
}

CharString DriverChecks::checkAmdDriver(CharString& errorText) {
  CharString version;
  if (cached(amd_, errorText, version)) return version;
  // Marked before probing, so a failed detection is remembered as an empty version and not
  // repeated.
  amd_.done = true;
  AGSConfiguration config{};
  AGSContext* context = nullptr;
  AGSGPUInfo info{};
  if (agsInitialize(AGS_MAKE_VERSION(6, 2, 0), &config, &context, &info) == AGS_SUCCESS) {
    amd_.version = CharString(info.radeonSoftwareVersion);
    kldx::logInfo("AMD Radeon driver version %s detected.", kldx::textOf(amd_.version));
    if (agsDeInitialize(context) != AGS_SUCCESS) kldx::logDev("Failed to cleanup AGS Library");
  }
  // Reached both when the library did not start and when it reported an empty version.
  if (amd_.version.length() == 0)
    readDriverVersionFromRegistry(amd_.version, "AMD", "Advanced Micro Devices", "RadeonSoftwareVersion");
  return amd_.version;
}

CharString DriverChecks::checkIntelDriver(CharString& errorText, ComPtr<ID3D12Device> device) {
  CharString version;
  if (cached(intel_, errorText, version)) return version;
  intel_.done = true;
  INTCExtensionContext* context = nullptr;
  INTCExtensionVersion requested{3, 4, 1};
  INTCExtensionInfo info{};
  // The library is looked for among the system's drivers only, never in the
  // program's folder.
  if (device && SUCCEEDED(INTC_LoadExtensionsLibrary(false)) &&
      SUCCEEDED(INTC_D3D12_CreateDeviceExtensionContext(device.get(), &context, &requested, &info, nullptr))) {
    std::string text = kldx::utf8FromWide(info.pDeviceDriverVersion ? info.pDeviceDriverVersion : L"");
    // Keeps at most 127 bytes, the room a 128-byte buffer leaves beside its terminator.
    text.resize(std::min(text.size(), kVersionTextCapacity - 1));
    intel_.version = CharString(text.c_str());
    INTC_DestroyDeviceExtensionContext(&context);
  } else {
    readDriverVersionFromRegistry(intel_.version, "Intel", "Intel Corporation", nullptr);
  }
  return intel_.version;
}

CharString getWindowsVersion(CharString& errorText, int& buildNumber, bool log) {
  return DriverChecks::process().getWindowsVersion(errorText, buildNumber, log);
}
CharString checkNvidiaDriver(CharString& errorText) { return DriverChecks::process().checkNvidiaDriver(errorText); }
CharString checkAmdDriver(CharString& errorText) { return DriverChecks::process().checkAmdDriver(errorText); }
CharString checkIntelDriver(CharString& errorText, ComPtr<ID3D12Device> device) {
  return DriverChecks::process().checkIntelDriver(errorText, std::move(device));
}

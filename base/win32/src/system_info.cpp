#include "win32/system_info.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

namespace {

struct Overrides {
  std::mutex mutex;
  std::optional<MEMORYSTATUSEX> memory;
  std::optional<SYSTEM_POWER_STATUS> power;
  std::optional<int> remote;
  std::optional<std::wstring> moduleFile;
};

Overrides& overrides() {
  static Overrides o;
  return o;
}

template <class T>
std::optional<T> overridden(std::optional<T> Overrides::*member) {
  std::lock_guard lock(overrides().mutex);
  return overrides().*member;
}

template <class T>
void setOverride(std::optional<T> Overrides::*member, std::optional<T> value) {
  std::lock_guard lock(overrides().mutex);
  overrides().*member = std::move(value);
}

bool hasBattery() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", error)) {
    std::ifstream typeFile(entry.path() / "type");
    std::string type;
    if (std::getline(typeFile, type) && type == "Battery") return true;
  }
  return false;
}

std::wstring widen(const std::string& text) {
  std::wstring out;
  std::mbstate_t state{};
  const char* source = text.c_str();
  const size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
  if (length == static_cast<size_t>(-1)) return std::wstring(text.begin(), text.end());
  out.resize(length);
  source = text.c_str();
  std::mbsrtowcs(out.data(), &source, length, &state);
  return out;
}

}  // namespace

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
  if (const auto set = overridden(&Overrides::memory)) {
    *status = *set;
    status->dwLength = sizeof(MEMORYSTATUSEX);
    return TRUE;
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return FALSE;
  const UINT64 unit = info.mem_unit;
  *status = MEMORYSTATUSEX{};
  status->dwLength = sizeof(MEMORYSTATUSEX);
  status->ullTotalPhys = info.totalram * unit;
  status->ullAvailPhys = (info.freeram + info.bufferram) * unit;
  status->dwMemoryLoad =
      status->ullTotalPhys ? static_cast<DWORD>(100 - status->ullAvailPhys * 100 / status->ullTotalPhys) : 0;
  status->ullTotalPageFile = status->ullTotalPhys + info.totalswap * unit;
  status->ullAvailPageFile = status->ullAvailPhys + info.freeswap * unit;
  status->ullTotalVirtual = 1ull << 47;
  status->ullAvailVirtual = status->ullTotalVirtual;
  return TRUE;
}

BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) {
  if (!status) return FALSE;
  if (const auto set = overridden(&Overrides::power)) {
    *status = *set;
    return TRUE;
  }
  *status = SYSTEM_POWER_STATUS{};
  status->ACLineStatus = 255;
  status->BatteryFlag = hasBattery() ? BATTERY_FLAG_UNKNOWN : BATTERY_FLAG_NO_BATTERY;
  status->BatteryLifePercent = 255;
  status->BatteryLifeTime = 0xFFFFFFFF;
  status->BatteryFullLifeTime = 0xFFFFFFFF;
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (index == SM_REMOTESESSION) return overridden(&Overrides::remote).value_or(0);
  return 0;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (module != nullptr || !fileName || size == 0) return 0;
  std::wstring path;
  if (auto set = overridden(&Overrides::moduleFile)) {
    path = std::move(*set);
  } else {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return 0;
    path = widen(exe.string());
  }
  if (path.size() >= size) {
    std::copy_n(path.begin(), size - 1, fileName);
    fileName[size - 1] = L'\0';
    return size;
  }
  std::copy(path.begin(), path.end(), fileName);
  fileName[path.size()] = L'\0';
  return static_cast<DWORD>(path.size());
}

std::wstring win32::moduleFolder(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void win32::testing::setMemoryStatus(std::optional<MEMORYSTATUSEX> status) { setOverride(&Overrides::memory, status); }
void win32::testing::setPowerStatus(std::optional<SYSTEM_POWER_STATUS> status) {
  setOverride(&Overrides::power, status);
}
void win32::testing::setRemoteSession(std::optional<int> remote) { setOverride(&Overrides::remote, remote); }
void win32::testing::setModuleFileName(std::optional<std::wstring> path) {
  setOverride(&Overrides::moduleFile, std::move(path));
}

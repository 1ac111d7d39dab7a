#pragma once
// What the machine is: physical memory, the power source, whether the
// session is remote, and the running program's file. Each answer comes from
// Linux (/proc, /sys) unless a test has set it (win32::testing below).

#include <optional>
#include <string>

#include "win32/types.h"

using HMODULE = struct HMODULE__*;
using LPWSTR = wchar_t*;

struct MEMORYSTATUSEX {
  DWORD dwLength;  // the caller sets sizeof(MEMORYSTATUSEX)
  DWORD dwMemoryLoad;
  UINT64 ullTotalPhys;
  UINT64 ullAvailPhys;
  UINT64 ullTotalPageFile;
  UINT64 ullAvailPageFile;
  UINT64 ullTotalVirtual;
  UINT64 ullAvailVirtual;
  UINT64 ullAvailExtendedVirtual;
};

// BatteryFlag bits; 128 means the system has no battery.
inline constexpr BYTE BATTERY_FLAG_NO_BATTERY = 128;
inline constexpr BYTE BATTERY_FLAG_UNKNOWN = 255;

struct SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;  // 0 offline, 1 online, 255 unknown
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE SystemStatusFlag;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
};

inline constexpr int SM_REMOTESESSION = 0x1000;

// FALSE for a null pointer or a dwLength other than the structure's size.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
// A laptop is a machine with a battery under /sys/class/power_supply.
BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status);
// SM_REMOTESESSION answers 0 (a local session); other indices answer 0 too.
int GetSystemMetrics(int index);
// The program's path (/proc/self/exe) for a null module; 0 for any other
// module. Writes at most `size` characters with the terminator; a path that
// does not fit is cut to size - 1 characters and `size` is returned.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

namespace win32 {
// The folder of a program path: everything up to and including its last
// '/' or '\\' (empty when there is none).
std::wstring moduleFolder(const std::wstring& path);
}  // namespace win32

namespace win32::testing {
// Answers for the rest of the process; nullopt returns to the machine's own.
void setMemoryStatus(std::optional<MEMORYSTATUSEX> status);
void setPowerStatus(std::optional<SYSTEM_POWER_STATUS> status);
void setRemoteSession(std::optional<int> remote);
void setModuleFileName(std::optional<std::wstring> path);
}  // namespace win32::testing

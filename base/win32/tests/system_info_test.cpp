/*
 * Checks Win32-style system queries against the machine the tests run on, then against values
 * planted through the win32::testing setters. A planted value outlives the call that set it, so a
 * test that plants one passes std::nullopt afterwards. The folder test uses no planted state.
 */
#include "win32/system_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(SystemInfo, MemoryStatusNeedsItsLengthAndReportsTheMachine) {
  // Zeroed, so dwLength is 0 and the first call has to refuse it.
  MEMORYSTATUSEX status{};
  EXPECT_EQ(GlobalMemoryStatusEx(&status), FALSE);
  EXPECT_EQ(GlobalMemoryStatusEx(nullptr), FALSE);
  status.dwLength = sizeof(status);
  ASSERT_EQ(GlobalMemoryStatusEx(&status), TRUE);
  EXPECT_GT(status.ullTotalPhys, 0u);
  EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);

  MEMORYSTATUSEX set{};
  // The ull suffix matters: 3 << 30 is 3,221,225,472, too large for a 32-bit int.
  set.ullTotalPhys = 3ull << 30;
  win32::testing::setMemoryStatus(set);
  // Cleared so that the 3 GiB checked below can only come from the call.
  status = MEMORYSTATUSEX{};
  status.dwLength = sizeof(status);
  ASSERT_EQ(GlobalMemoryStatusEx(&status), TRUE);
  EXPECT_EQ(status.ullTotalPhys, 3ull << 30);
  win32::testing::setMemoryStatus(std::nullopt);
}

TEST(SystemInfo, PowerStatusTellsABatteryFromNone) {
  SYSTEM_POWER_STATUS status{};
  ASSERT_EQ(GetSystemPowerStatus(&status), TRUE);
  const bool battery = [] {
    std::error_code error;
    // With an error_code, a missing directory gives an empty loop instead of an exception, which
    // counts as no battery.
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/power_supply", error)) {
      std::FILE* f = std::fopen((e.path() / "type").c_str(), "r");
      if (!f) continue;
      char text[32] = {};
      // A prefix test, because fgets keeps the newline: "Battery\n" still matches.
      const bool isBattery = std::fgets(text, sizeof(text), f) && std::string(text).rfind("Battery", 0) == 0;
      std::fclose(f);
      if (isBattery) return true;
    }
    return false;
  }();
  EXPECT_EQ(status.BatteryFlag == BATTERY_FLAG_NO_BATTERY, !battery);

  win32::testing::setPowerStatus(SYSTEM_POWER_STATUS{1, 8, 90, 0, 0, 0});
  ASSERT_EQ(GetSystemPowerStatus(&status), TRUE);
  EXPECT_EQ(status.BatteryFlag, 8);
  win32::testing::setPowerStatus(std::nullopt);
  EXPECT_EQ(GetSystemPowerStatus(nullptr), FALSE);
}

TEST(SystemInfo, RemoteSessionIsLocalUnlessSet) {
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
  win32::testing::setRemoteSession(1);
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 1);
  // The planted session value must not leak into other metrics.
  EXPECT_EQ(GetSystemMetrics(0), 0);
  win32::testing::setRemoteSession(std::nullopt);
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
}

TEST(SystemInfo, ModuleFileNameIsTheProgramAndIsCutToTheBuffer) {
  wchar_t path[4096];
  const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
  ASSERT_GT(length, 0u);
  EXPECT_NE(std::wstring(path).find(L"platform_win32_tests"), std::wstring::npos);

  win32::testing::setModuleFileName(L"C:\\Program Files\\Pellorn\\pellorn.exe");
  wchar_t small[8];
  // A full buffer returns its own size: 8 wide characters hold the 7 of "C:\Prog" and the
  // terminator.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
  EXPECT_EQ(std::wstring(small), L"C:\\Prog");
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(path), path, 4096), 0u);
  win32::testing::setModuleFileName(std::nullopt);
}

TEST(SystemInfo, ModuleFolderEndsAtTheLastSeparatorOfEitherKind) {
  struct Case {
    const wchar_t* path;
    const wchar_t* folder;
  };
  // The folder keeps its last separator, and a bare name has an empty folder.
  for (const Case c : {Case{L"/opt/pellorn/bin/pellorn", L"/opt/pellorn/bin/"},
                       Case{L"C:\\Pellorn\\bin\\pellorn.exe", L"C:\\Pellorn\\bin\\"},
                       Case{L"C:\\Pellorn/bin\\x/pellorn", L"C:\\Pellorn/bin\\x/"}, Case{L"pellorn", L""}}) {
    EXPECT_EQ(win32::moduleFolder(c.path), c.folder) << std::wstring(c.path).size();
  }
}

}  // namespace

#include "win32/windows_version.h"

#include <mutex>

namespace {

struct Presented {
  std::mutex mutex;
  std::optional<Win32::WindowsVersion> version = Win32::WindowsVersion{};
};

Presented& presented() {
  static Presented instance;
  return instance;
}

}  // namespace

std::optional<Win32::WindowsVersion> Win32::presentedWindowsVersion() {
  std::lock_guard lock(presented().mutex);
  return presented().version;
}

void win32::testing::setWindowsVersion(std::optional<Win32::WindowsVersion> version) {
  std::lock_guard lock(presented().mutex);
  presented().version = version;
}

void win32::testing::resetWindowsVersion() { setWindowsVersion(Win32::WindowsVersion{}); }

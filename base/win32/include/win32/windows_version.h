#pragma once
// The Windows release the platform presents: the registry answers it under
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion wherever
// its store holds no value of its own. By default Windows 10 22H2
// (10.0.19045); tests set another release or none (win32::testing below).

#include <cstdint>
#include <optional>

namespace Win32 {

struct WindowsVersion {
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;
};

// The release presented now; nothing when a test has taken it away.
std::optional<WindowsVersion> presentedWindowsVersion();

}  // namespace Win32

namespace win32::testing {
// For the rest of the process; nullopt presents no release at all, as a
// registry without the version values.
void setWindowsVersion(std::optional<Win32::WindowsVersion> version);
// Back to the default release.
void resetWindowsVersion();
}  // namespace win32::testing

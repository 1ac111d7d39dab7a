#pragma once
// The Desktop Window Manager's window attributes, as the program sets them
// on its top-level windows. Linux has no such compositor: every attribute is
// refused, so windows keep the title bar the window manager draws.

#include "win32/result.h"
#include "win32/types.h"

// The dark title bar: 20 on current systems, 19 on early Windows 10 builds.
inline constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
inline constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1 = 19;

HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size);

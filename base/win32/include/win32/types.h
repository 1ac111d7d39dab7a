#pragma once
// The Windows base types, with their Windows names and sizes, for code that
// is written against the Windows interfaces.

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using INT = int;
using UINT = std::uint32_t;
using UINT8 = std::uint8_t;
using UINT16 = std::uint16_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using INT64 = std::int64_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = int;
using FLOAT = float;
using SIZE_T = std::size_t;
using WCHAR = wchar_t;
using LPCWSTR = const wchar_t*;
using LPCSTR = const char*;
using HANDLE = void*;
// A window, passed through as an opaque value.
using HWND = struct HWND__*;

// Macros, as on Windows, so headers that define them too (glib) agree.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A locally unique identifier, as adapters are identified by.
struct LUID {
  DWORD LowPart;
  LONG HighPart;
};

inline bool operator==(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

struct SECURITY_ATTRIBUTES;

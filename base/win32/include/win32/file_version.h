#pragma once
// The version resource of a program file. Files on Linux carry none, so
// every path reads as unversioned unless a test has given it a version
// (win32::testing::setFileVersion).

#include <string>

#include "win32/types.h"

using LPVOID = void*;
using LPCVOID = const void*;

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

// Bytes the version block of `fileName` needs; 0 when it has none.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle);
// Copies the version block into `data` of `length` bytes; FALSE when the file
// has none or the buffer is too small.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
// Only the root block "\" is known: it points `buffer` at the
// VS_FIXEDFILEINFO inside `block`.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);

namespace win32::testing {
// Gives the file at `path` (as callers spell it) a fixed file version of
// four 16-bit parts, most significant first.
void setFileVersion(const std::string& path, UINT16 p1, UINT16 p2, UINT16 p3, UINT16 p4);
void clearFileVersions();
}  // namespace win32::testing

#pragma once
// Driver modules by name. No file is ever loaded: a module name answers only
// when it is one of the built-in vendor kits and that kit is present, and its
// exports are the kit's own functions. A name with a directory in it is
// refused, so nothing can be planted in the program's or the current folder.

#include "win32/types.h"

using HMODULE = struct HMODULE__*;
using FARPROC = void (*)();

inline constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;

// Null when no present kit has that module name (case does not matter).
HMODULE LoadLibraryA(LPCSTR name);
// The safe form for system-installed drivers; the same lookup.
HMODULE LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags);
// Null for an unknown module or export.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// The CUDA driver module's name and exports.
inline constexpr const char* kCudaDriverModule = "nvcuda.dll";

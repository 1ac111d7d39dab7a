#pragma once
// Two small libraries built with different allocator flavours hand strings to
// each other through this table, so tests can see which heap frees a block.

#include "kutils/strings/charstring.h"

struct CrossLib {
  KUtils::CharString (*make)(const char* text);
  // Appends inside the library (a copy on write there takes its heap).
  void (*append)(KUtils::CharString& s, const char* text);
  // Destroys the string's reference inside the library.
  void (*destroy)(KUtils::CharString& s);
  // The release function the library records in the blocks it makes.
  KUtils::Memory::ReleaseFn release;
};

#define CROSSLIB_API extern "C" __attribute__((visibility("default")))

// The library built with the C runtime heap, and the one built with the
// renderer core's heap.
CROSSLIB_API const CrossLib* crosslibCrt();
CROSSLIB_API const CrossLib* crosslibKelo();

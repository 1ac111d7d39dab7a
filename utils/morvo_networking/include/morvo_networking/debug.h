#pragma once
// Console diagnostics of the library: traces with a thread-id prefix, client
// and server message channels switched by the Debug flags, memory dumps,
// timestamps and stack traces.

#include <cstdint>
#include <kutils/strings/charstring.h>
#include <kutils/storage/table.h>

#include "morvo_networking/export.h"

namespace Morvo::Networking {

// One line per stack frame.
using DebugCapturedStack = KUtils::Table<KUtils::CharString, 100>;

class MORVO_API Debug {
 public:
  enum Flags : uint32_t {
    PrintClient = 0x1,
    PrintServer = 0x2,
    LibeventDebugLogging = 0x8,
    OnlyMainThread = 0x10,
    OnlyOtherThreads = 0x20,
  };

  static void traceIt(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void traceString(const char* text);
  static void traceMemDump(const void* address, int byteCount, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  static void printClient(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void printServer(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void printTimestamp(const char* label);
  static void changeFlags(uint32_t setMask, uint32_t clearMask);
  static uint32_t getFlags();
  static void setMainThread(uint32_t threadId);
  static bool wantTrace(uint32_t mask);
  static void captureStackTrace(DebugCapturedStack& stack);
  static void printStackTrace(const DebugCapturedStack* stack);
};

}  // namespace Morvo::Networking

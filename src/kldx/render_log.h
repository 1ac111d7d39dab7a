#pragma once
// The renderer's log: one process-wide sink that hands finished lines to a
// callback the application installs, at four levels, plus the formatters of
// GPU memory figures.
#include <cstdarg>
#include <cstdint>

#include "gpu/dxgi.h"

namespace kldx {

enum LogLevel : int { LogDev = 1, LogInfo = 2, LogWarning = 4, LogError = 8 };

// `zero` is always 0.
using LogCallback = void (*)(void* userData, const char* text, int level, int zero);

struct LogSink {
  LogCallback callback = nullptr;  // empty: every message is dropped
  void* userData = nullptr;

  // Formats into a stack buffer and delivers one line: texts are cut to 1022
  // characters and end in a newline; an empty text has none.
  static void vprint(const LogSink* sink, const char* format, va_list arguments, int level);
  static void logMessage(const LogSink* sink, int level, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  static void logError(const LogSink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void logWarning(const LogSink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void logInfo(const LogSink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void logDebug(const LogSink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Written by the application during start-up, before any renderer thread
// runs; only read afterwards.
extern LogSink globalLogSink;

void logDev(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Byte counts of resources: accounted is the data size, allocated what the
// driver reserves.
struct ResourceSizeInfo {
  uint64_t dedicatedAccounted = 0;
  uint64_t dedicatedAllocated = 0;
  uint64_t sharedAccounted = 0;
  uint64_t sharedAllocated = 0;
};

// Adds `more` to `total`, counter by counter.
void addResourceSizes(ResourceSizeInfo& total, const ResourceSizeInfo& more);

// The size formatter every memory line shares: "%.2lf" with " G" above 1 GiB,
// " K" below 1 MiB, else " M".
struct ByteSizeText {
  char text[48];
};
ByteSizeText formatByteSize(int64_t value);

// One info line about an adapter memory segment.
void logMemoryBudget(const char* label, const DXGI_QUERY_VIDEO_MEMORY_INFO& info);
// One dev line with the dedicated, shared and total figures.
void logMemoryUsage(const char* label, const ResourceSizeInfo& info);
// One part of that line, "label accounted (allocated alloced) | ".
void formatMemoryUsagePart(char (&buffer)[256], const char* partLabel, uint64_t accounted, uint64_t allocated);

}  // namespace kldx

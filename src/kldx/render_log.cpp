/*
 * Turns printf-style messages into single text lines and hands them to a sink's callback. The
 * variadic functions all funnel into one formatter, the free ones through a shared global sink,
 * the static ones through the sink they are given. The memory reports build on that path: byte
 * counts become short texts first, then go out as one info or debug line.
 */
#include "kldx/render_log.h"

#include <cinttypes>
#include <cstdio>

namespace kldx {

LogSink globalLogSink;

void LogSink::vprint(const LogSink* sink, const char* format, va_list arguments, int level) {
  // Returning before any formatting keeps messages cheap while no callback is installed.
  if (!sink || !sink->callback) return;
  char buffer[1024];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  if (n < 0) {
    // A format error leaves the buffer undefined: deliver an empty text.
    buffer[0] = '\0';
  } else if (n > 1022) {
    // vsnprintf returns the full length, not the stored one, so this caps the text at 1022
    // characters plus newline. A 1023-character message fits the buffer but still loses its last
    // character to the newline.
    buffer[1022] = '\n';
    buffer[1023] = '\0';
  } else if (n > 0) {
    buffer[n] = '\n';
    buffer[n + 1] = '\0';
  }
  // The text lives on this stack frame, so a callback that keeps it must copy it. An empty message
  // arrives without a newline.
  sink->callback(sink->userData, buffer, level, 0);
}

// Expands to several statements and needs the enclosing function's last named parameter to be
// called `format`.
#define KLDX_LOG_FORWARD(sink, level)  \
  va_list arguments;                   \
  va_start(arguments, format);         \
  LogSink::vprint(sink, format, arguments, level); \
  va_end(arguments)

void LogSink::logMessage(const LogSink* sink, int level, const char* format, ...) { KLDX_LOG_FORWARD(sink, level); }
void LogSink::logError(const LogSink* sink, const char* format, ...) { KLDX_LOG_FORWARD(sink, LogError); }
void LogSink::logWarning(const LogSink* sink, const char* format, ...) { KLDX_LOG_FORWARD(sink, LogWarning); }
void LogSink::logInfo(const LogSink* sink, const char* format, ...) { KLDX_LOG_FORWARD(sink, LogInfo); }
void LogSink::logDebug(const LogSink* sink, const char* format, ...) { KLDX_LOG_FORWARD(sink, LogDev); }

void logDev(const char* format, ...) { KLDX_LOG_FORWARD(&globalLogSink, LogDev); }
void logInfo(const char* format, ...) { KLDX_LOG_FORWARD(&globalLogSink, LogInfo); }
void logWarning(const char* format, ...) { KLDX_LOG_FORWARD(&globalLogSink, LogWarning); }
void logError(const char* format, ...) { KLDX_LOG_FORWARD(&globalLogSink, LogError); }

#undef KLDX_LOG_FORWARD

// The bounds differ at equality: exactly 1048576 gives "1.00 M", but exactly 1073741824 still
// gives "1024.00 M". Small values stay in K, so 512 gives "0.50 K".
ByteSizeText formatByteSize(int64_t value) {
  constexpr double kKiB = 1024.0, kMiB = 1048576.0, kGiB = 1073741824.0;
  ByteSizeText out;
  const double v = static_cast<double>(value);
  if (value > 1073741824) {
    std::snprintf(out.text, sizeof out.text, "%.2lf%s", v / kGiB, " G");
  } else if (value < 1048576) {
    std::snprintf(out.text, sizeof out.text, "%.2lf%s", v / kKiB, " K");
  } else {
    std::snprintf(out.text, sizeof out.text, "%.2lf%s", v / kMiB, " M");
  }
  return out;
}

void logMemoryBudget(const char* label, const DXGI_QUERY_VIDEO_MEMORY_INFO& info) {
  // The temporaries holding these texts last until the call ends, so their pointers stay valid
  // while it formats.
  logInfo("%s Budget : %8s, Usage : %8s, Available for reservation : %8s, Current reservation : %8s", label,
          formatByteSize(static_cast<int64_t>(info.Budget)).text,
          formatByteSize(static_cast<int64_t>(info.CurrentUsage)).text,
          formatByteSize(static_cast<int64_t>(info.AvailableForReservation)).text,
          formatByteSize(static_cast<int64_t>(info.CurrentReservation)).text);
}

void formatMemoryUsagePart(char (&buffer)[256], const char* partLabel, uint64_t accounted, uint64_t allocated) {
  std::snprintf(buffer, sizeof buffer, "%s %9s (%9s alloced) | ", partLabel,
                formatByteSize(static_cast<int64_t>(accounted)).text,
                formatByteSize(static_cast<int64_t>(allocated)).text);
}

void addResourceSizes(ResourceSizeInfo& total, const ResourceSizeInfo& more) {
  total.dedicatedAccounted += more.dedicatedAccounted;
  total.dedicatedAllocated += more.dedicatedAllocated;
  total.sharedAccounted += more.sharedAccounted;
  total.sharedAllocated += more.sharedAllocated;
}

void logMemoryUsage(const char* label, const ResourceSizeInfo& info) {
  char dedicated[256], shared[256], total[256];
  formatMemoryUsagePart(dedicated, "Dedicated : ", info.dedicatedAccounted, info.dedicatedAllocated);
  formatMemoryUsagePart(shared, "Shared : ", info.sharedAccounted, info.sharedAllocated);
  // The total is summed here from both pools, as the struct is read only for its separate counts.
  formatMemoryUsagePart(total, "Total : ", info.dedicatedAccounted + info.sharedAccounted,
                        info.dedicatedAllocated + info.sharedAllocated);
  logDev("%s%s%s%s", label, dedicated, shared, total);
}

}  // namespace kldx

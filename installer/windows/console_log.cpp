#include "console_log.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kutils/streams/pfile_stream.h"
#include "kutils/strings/string_builder.h"

KUtils::ErrorCode PConsole::open(const char*, uint32_t) { return {}; }
KUtils::ErrorCode PConsole::close() { return {}; }

void PConsole::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printFormatted("", format, args);
  va_end(args);
}

void PConsole::printAlert(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printFormatted("*** ALERT! ", format, args);
  va_end(args);
}

void PConsole::printFormatted(const char* lead, const char* format, va_list args) {
  if (!enabled) return;
  // Fits the stack buffer in the usual case; the builder moves to the heap
  // for longer messages, so nothing is cut.
  char stack[1024];
  KUtils::StringBuilder builder;
  builder.attach(stack, sizeof stack, KUtils::StringBuilder::kCallerBuffer);
  builder.append(lead);
  builder.appendFormatV(format, args);
  writeLine(builder.ptr() ? builder.ptr() : "");
}

void PConsole::writeLine(const char* text) {
  if (!enabled) return;
  char prefix[1024];
  int used = 0;
  auto add = [&](const char* piece) { used += std::snprintf(prefix + used, sizeof prefix - size_t(used), "%s", piece); };
  prefix[0] = '\0';
  char piece[256];
  if (flags & kLineNumbers) {
    std::snprintf(piece, sizeof piece, "%4i:  ", lineNumber++);
    add(piece);
  }
  if (flags & kThreadId) {
    std::snprintf(piece, sizeof piece, "[TID:0x%08X] ", unsigned(pthread_self()));
    add(piece);
  }
  if (flags & kTimeStamp) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) != nullptr) {
      const int month = local.tm_mon < 0 ? 0 : local.tm_mon > 11 ? 11 : local.tm_mon;
      std::snprintf(piece, sizeof piece, "[%i/%s/%i|%02i:%02i:%02i]    ", local.tm_year + 1900, kMonths[month],
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
      add(piece);
    }
  }
  write(prefix, used);
  write(text ? text : "", text ? int64_t(std::strlen(text)) : 0);
  write("\r\n", 2);
}

PFileConsole::PFileConsole() = default;
PFileConsole::~PFileConsole() { close(); }

KUtils::ErrorCode PFileConsole::open(const char* path, uint32_t mode) {
  flushAfterWrite = false;
  close();
  m_stream = std::make_unique<PFileStream>();
  return m_stream->Create(path, mode);
}

KUtils::ErrorCode PFileConsole::close() {
  if (m_stream) {
    m_stream->Close();
    m_stream.reset();
  }
  return {};
}

void PFileConsole::write(const char* bytes, int64_t length) {
  if (!m_stream || m_stream->IsOpen() == 0) return;
  // Lines are written whole; the stream takes 32-bit counts.
  while (length > 0) {
    int32_t written = 0;
    const int32_t piece = int32_t(length > INT32_MAX ? INT32_MAX : length);
    if (m_stream->Write(bytes, piece, written) || written <= 0) break;
    bytes += written;
    length -= written;
  }
  if (flushAfterWrite) m_stream->Flush();
}

bool PFileConsole::isOpen() const { return m_stream && m_stream->IsOpen() != 0; }

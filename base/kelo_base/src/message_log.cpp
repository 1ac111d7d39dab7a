#include "kelo/message_log.h"

#include <cstdarg>
#include <cstdio>

namespace kelo {
namespace {

// The printf-style text of `format`; empty for an empty format or one that
// does not format.
std::string formatLine(const char* format, va_list args) {
  if (!format || format[0] == '\0') return {};
  va_list measure;
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed <= 0) return {};
  std::string line(static_cast<size_t>(needed), '\0');
  std::vsnprintf(line.data(), line.size() + 1, format, args);
  return line;
}

}  // namespace

void MessageLog::info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = formatLine(format, args);
  va_end(args);
  std::lock_guard lock(mutex_);
  if (echo_) std::fprintf(stderr, "%s\n", line.c_str());
  lines_.push_back(std::move(line));
}

std::vector<std::string> MessageLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace kelo

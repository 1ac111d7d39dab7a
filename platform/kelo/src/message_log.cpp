#include "kelo/message_log.h"

#include <cstdarg>
#include <cstdio>

namespace kelo {

void MessageLog::info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list sizing;
  va_copy(sizing, args);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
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

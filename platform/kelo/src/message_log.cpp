#include "kelo/message_log.h"

#include <cstdarg>
#include <cstdio>

#include "kutils/string_builder.h"

namespace kelo {

void MessageLog::info(const char* format, ...) {
  KUtils::StringBuilder text;
  va_list args;
  va_start(args, format);
  text.appendFormatV(format, args);
  va_end(args);
  std::string line(text.ptr() ? text.ptr() : "");
  std::lock_guard lock(mutex_);
  if (echo_) std::fprintf(stderr, "%s\n", line.c_str());
  lines_.push_back(std::move(line));
}

std::vector<std::string> MessageLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace kelo

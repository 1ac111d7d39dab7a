#pragma once
// Text that texture plug-ins write to describe themselves to the GPU renderer,
// and the frame data handed along with a request.

#include <cstdarg>
#include <string>

#include "kelo/memory.h"

namespace KUtils {
class ShaderSource;
}

namespace kelo {
// Appends printf-formatted text to `out`, numbers always in the C locale.
KELO_API void appendFormatC(std::string& out, const char* format, va_list args);
}  // namespace kelo

namespace KUtils {

class ShaderSource {
 public:
  // Appends formatted text; numbers are written in the C locale whatever the
  // process locale is, so the GPU side always reads '.' as the decimal point.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    kelo::appendFormatC(text_, format, args);
    va_end(args);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The frame data of a shader-source request (read through
// RTTexInterface::getFrameTimeFromOCLData).
struct OCLData {
  double frameTime = 0.0;
};

}  // namespace KUtils

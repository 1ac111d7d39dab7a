/*
 * Formats the message once, at construction, into a buffer inside the object, cutting text that is
 * too long; a null format leaves it empty.
 */
#include "kutils/errors/exception_msg.h"

#include <cstdarg>
#include <cstdio>

namespace KUtils {

ExceptionMsg::ExceptionMsg(const char* format, ...) {
  m_message[0] = '\0';
  if (!format) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_message, sizeof m_message, format, args);
  va_end(args);
}

ExceptionMsg::~ExceptionMsg() = default;

const char* ExceptionMsg::getMessage() const noexcept { return m_message; }

}  // namespace KUtils

/*
 * Formats debug lines into a fixed buffer and hands them to the debug output, through one console
 * object that all callers share.
 */
#include "kelo_dr1/debugger_console.h"

#include <cstdarg>

#include "kutils/strings/format_text.h"

namespace KeloDR {

void PDebuggerConsole::print(const char* format, ...) {
  if (!enabled()) return;
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  KUtils::vsnprintfSafe(text, sizeof text, format, arguments);
  va_end(arguments);
  // Printed through %s because the finished text may itself contain percent signs.
  KUtils::debugPrintf("%s", text);
}

PDebuggerConsole& debuggerConsole() {
  static PDebuggerConsole console;
  return console;
}

}  // namespace KeloDR

#pragma once
// The debugger's output channel. Text handed to it reaches only a debugger
// attached to the process (here: a tracer, as /proc/self/status names it,
// unless a test has said otherwise) and is dropped otherwise, so debug text
// never reaches the console of a normal run.

#include <optional>

#include "win32/types.h"

BOOL IsDebuggerPresent();
// Writes the text to standard error while a debugger is attached.
void OutputDebugStringA(const char* text);

namespace win32::testing {
// Whether a debugger counts as attached, for the rest of the process;
// nullopt returns to the process's own state.
void setDebuggerPresent(std::optional<bool> present);

// A debugger counts as attached (or not) while this lives.
class ScopedDebuggerPresent {
 public:
  explicit ScopedDebuggerPresent(bool present = true) { setDebuggerPresent(present); }
  ~ScopedDebuggerPresent() { setDebuggerPresent(std::nullopt); }
  ScopedDebuggerPresent(const ScopedDebuggerPresent&) = delete;
  ScopedDebuggerPresent& operator=(const ScopedDebuggerPresent&) = delete;
};
}  // namespace win32::testing

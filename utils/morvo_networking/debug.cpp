/*
 * Formats debug text and sends it to standard output through one function, write, which drops text
 * from unwanted threads, cuts long text and puts a mark at the start of a line. Client and server
 * prints are also gated by flag bits, while traces are not. The flags and the main thread id are
 * atomics; the line state is guarded by a mutex held for one whole write. Stack traces are
 * captured into a list of text lines and printed through the same trace path.
 */
#include "morvo_networking/debug.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <event2/event.h>
#include <execinfo.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "morvo_networking_private/console.h"
#include "morvo_networking_private/sys.h"

namespace Morvo::Networking {

namespace {

constexpr size_t kPrintLimit = 16383;
constexpr size_t kTraceLimit = 16382;
constexpr int kMaxFrames = 32767;

std::atomic<uint32_t> g_flags{Debug::PrintClient | Debug::PrintServer};
// ~0u means no main thread has been named, which turns the thread filter off.
std::atomic<uint32_t> g_mainThread{~0u};

struct ConsoleState {
  std::mutex lock;
  bool atLineStart = true;
};

// The state is never deleted, so prints from static destructors still find a usable lock.
ConsoleState& consoleState() {
  // Created on first use; switching standard output to unbuffered happens
  // with it, before the first print.
  static ConsoleState* state = [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return new ConsoleState;
  }();
  return *state;
}

// With main thread 7 and OnlyMainThread set, a print from thread 9 is dropped. With both Only
// flags set, each thread fails one of the two tests and nothing is printed.
bool filteredOut() {
  const uint32_t mainThread = g_mainThread.load();
  if (mainThread == ~0u) return false;
  const uint32_t flags = g_flags.load();
  const bool onMain = sys::currentThreadId() == mainThread;
  return ((flags & Debug::OnlyMainThread) && !onMain) || ((flags & Debug::OnlyOtherThreads) && onMain);
}

void write(console::Mark mark, const char* text) {
  if (filteredOut()) return;
  ConsoleState& state = consoleState();
  std::lock_guard guard(state.lock);
  std::string cut(text, std::min(std::strlen(text), kPrintLimit));
  if (mark != console::Plain) {
    const char* rest = cut.c_str();
    // A leading newline goes out ahead of the mark, so that "\nabc" ends the open line and the
    // mark lands in front of abc.
    if (*rest == '\n') {
      std::fputc('\n', stdout);
      ++rest;
      state.atLineStart = true;
    }
    if (state.atLineStart) {
      if (mark == console::Client)
        std::fputs("#C# ", stdout);
      else if (mark == console::Server)
        std::fputs("#S# ", stdout);
      else if (mark == console::ThreadId)
        std::fprintf(stdout, "{%llx} ", static_cast<unsigned long long>(sys::currentThreadId()));
    }
    std::fputs(rest, stdout);
    // Remembered across calls: a line printed in several pieces gets its mark once, before the
    // first piece.
    state.atLineStart = !cut.empty() && cut.back() == '\n';
  } else {
    std::fputs(cut.c_str(), stdout);
  }
  std::fflush(stdout);
}

// A print of the client or server channel, when its flag is set.
void printChannel(uint32_t flag, console::Mark mark, const char* format, va_list args) {
  // The flag is tested before formatting, so a disabled channel costs only an atomic load.
  if (g_flags.load() & flag) console::print(mark, format, args);
}

std::string formatV(size_t limit, const char* format, va_list args) {
  std::string text(limit + 1, '\0');
  // vsnprintf returns the length the full text would have had: with limit 16383 and 20000
  // characters, n is 20000 and the result is cut to 16383. A negative n, a format error, gives an
  // empty string.
  const int n = std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), limit));
  return text;
}

}  // namespace

namespace console {

void print(Mark mark, const char* format, va_list args) {
  if (!format) return;
  write(mark, formatV(kPrintLimit, format, args).c_str());
}

void printf(Mark mark, const char* format, ...) {
  va_list args;
  va_start(args, format);
  print(mark, format, args);
  va_end(args);
}

}  // namespace console

void Debug::traceIt(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  const std::string text = formatV(kTraceLimit, format, args);
  va_end(args);
  write(console::ThreadId, text.c_str());
}

void Debug::traceString(const char* text) {
  if (text && *text) write(console::Plain, text);
}

void Debug::traceMemDump(const void* address, int byteCount, const char* format, ...) {
  if (format) {
    va_list args;
    va_start(args, format);
    const std::string header = formatV(kTraceLimit, format, args);
    va_end(args);
    write(console::ThreadId, header.c_str());
  }
  std::string dump;
  char piece[64];
  if (!address) {
    std::snprintf(piece, sizeof piece, "addr=!NULL! bytes=%d", byteCount);
    dump = piece;
  } else {
    std::snprintf(piece, sizeof piece, "addr=%p bytes=%d: ", address, byteCount);
    dump = piece;
    const auto* bytes = static_cast<const unsigned char*>(address);
    for (int i = 0; i < byteCount; ++i) {
      std::snprintf(piece, sizeof piece, "%02x ", bytes[i]);
      dump += piece;
      if ((byteCount - i) % 4 == 0) dump += ' ';
      // Row breaks follow bytes 8, 40, 72 and so on: the first row, which also carries the
      // address, holds 8 bytes and later rows 32.
      if (i + 1 == 8 || (i + 1 > 8 && (i + 1 - 8) % 32 == 0)) dump += '\n';
    }
  }
  if (dump.empty() || dump.back() != '\n') dump += '\n';
  // write cuts the dump at kPrintLimit, which at a bit over three characters a byte is roughly the
  // first 5000 bytes.
  write(console::Plain, dump.c_str());
}

void Debug::printClient(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printChannel(PrintClient, console::Client, format, args);
  va_end(args);
}

void Debug::printServer(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printChannel(PrintServer, console::Server, format, args);
  va_end(args);
}

void Debug::printTimestamp(const char* label) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // 1234567 ms become 123456 hundredths and print as 1234.56.
  const auto hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() / 10;
  console::printf(console::Plain, "%s timestamp %d.%02d\n", label ? label : "", static_cast<int>(hundredths / 100),
                  static_cast<int>(hundredths % 100));
}

void Debug::changeFlags(uint32_t setMask, uint32_t clearMask) {
  uint32_t old = g_flags.load();
  // A failed exchange reloads old, so the new value is computed again from what another thread
  // just stored. A bit in both masks ends up cleared.
  while (!g_flags.compare_exchange_weak(old, (old | setMask) & ~clearMask)) {
  }
  const uint32_t now = (old | setMask) & ~clearMask;
  // libevent asks whether to log debug messages through its own mask; it
  // follows the flag whenever the flag changes.
  if ((old ^ now) & LibeventDebugLogging)
    event_enable_debug_logging((now & LibeventDebugLogging) ? EVENT_DBG_ALL : EVENT_DBG_NONE);
}

uint32_t Debug::getFlags() { return g_flags.load(); }

void Debug::setMainThread(uint32_t threadId) { g_mainThread = threadId; }

bool Debug::wantTrace(uint32_t mask) { return (g_flags.load() & mask) != 0; }

void Debug::captureStackTrace(DebugCapturedStack& stack) {
  stack.setCount(0);
  auto frames = std::make_unique<void*[]>(kMaxFrames);
  const int count = ::backtrace(frames.get(), kMaxFrames);
  char line[700];
  // Leave out this function itself (and, in instrumented builds, what the
  // sanitizer's own stack walk adds in front of it).
  int first = 1;
  // If the search finds nothing, only the innermost frame is skipped.
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    if (::dladdr(frames[i], &info) && info.dli_saddr == reinterpret_cast<void*>(&Debug::captureStackTrace)) {
      first = i + 1;
      break;
    }
  }
  for (int i = first; i < count; ++i) {
    Dl_info info{};
    if (!::dladdr(frames[i], &info) || !info.dli_sname) {
      stack.append(KUtils::CharString("(unresolved)"));
      continue;
    }
    int status = -1;
    // A name that isn't mangled, such as main, fails to demangle and is shown as it stands.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status),
                                                          &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : info.dli_sname;
    if (name.size() > 511) name.resize(511);
    // Numbers count from the first frame kept; an unresolved frame uses up its number without
    // showing it.
    std::snprintf(line, sizeof line, "[%d] (0x%016llX) : %s", i - first,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i])),
                  name.empty() ? "(unknown)" : name.c_str());
    stack.append(KUtils::CharString(line));
  }
}

// A null stack means the current thread's own; captured is declared outside the branch because the
// loop reads its lines.
void Debug::printStackTrace(const DebugCapturedStack* stack) {
  DebugCapturedStack captured;
  if (!stack) {
    captureStackTrace(captured);
    stack = &captured;
  }
  for (const KUtils::CharString& line : *stack) traceIt("  [%s]\n", line.ptr());
}

}  // namespace Morvo::Networking

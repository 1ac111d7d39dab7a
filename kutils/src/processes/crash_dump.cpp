#include "kutils/processes/crash_dump.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "kutils/strings/cstring.h"
#include "kutils/files/temp_files.h"

namespace KUtils {
namespace {

constexpr int kMaxPath = 260;
constexpr int kMaxFrames = 64;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Only the first call writes a report.
enum DumpState : int { kNoDump, kWriting, kWritten };
std::atomic<int> gDumpState{kNoDump};
char gHandlerDumpName[kMaxPath + 1];
// The handler's stack when the thread's own stack has overflowed.
alignas(16) char gAlternateStack[64 * 1024];

// Text output that is safe in a signal handler: no allocation, no stdio.
class Output {
 public:
  explicit Output(int fd) : m_fd(fd) {}

  Output& operator<<(const char* text) {
    write(text, std::strlen(text));
    return *this;
  }
  Output& operator<<(long value) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      digits[sizeof digits - 1 - n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    if (negative) digits[sizeof digits - 1 - n++] = '-';
    write(digits + sizeof digits - n, n);
    return *this;
  }
  // Addresses are padded to 16 digits; offsets are written without zeros
  // in front.
  Output& hex(uintptr_t value, bool padded = true) {
    char digits[2 + 2 * sizeof value];
    int n = 0;
    do {
      digits[sizeof digits - 1 - n++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value || (padded && n < static_cast<int>(2 * sizeof value)));
    digits[sizeof digits - 1 - n++] = 'x';
    digits[sizeof digits - 1 - n++] = '0';
    write(digits + sizeof digits - n, n);
    return *this;
  }

 private:
  void write(const char* data, size_t n) {
    while (n > 0) {
      const ssize_t written = ::write(m_fd, data, n);
      if (written <= 0) return;
      data += written;
      n -= static_cast<size_t>(written);
    }
  }

  int m_fd;
};

// One stack frame as "module(function+0xoffset) [address]", the function
// name demangled; without a symbol, the offset from the module's start
// (for addr2line). Demangling allocates: the caller has set an alarm so a
// heap broken by the crash cannot hang the process.
void writeFrame(Output& out, int index, void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  out << "#" << long{index} << " ";
  Dl_info where;
  if (dladdr(address, &where) && where.dli_fname) {
    out << where.dli_fname << "(";
    if (where.dli_sname && where.dli_saddr) {
      int status = -1;
      const std::unique_ptr<char, decltype(&std::free)> demangled(
          abi::__cxa_demangle(where.dli_sname, nullptr, nullptr, &status), &std::free);
      out << (status == 0 && demangled ? demangled.get() : where.dli_sname);
      out << "+";
      out.hex(at - reinterpret_cast<uintptr_t>(where.dli_saddr), false);
    } else {
      out << "+";
      out.hex(at - reinterpret_cast<uintptr_t>(where.dli_fbase), false);
    }
    out << ") ";
  }
  out << "[";
  out.hex(at) << "]\n";
}

void writeReport(int fd, const siginfo_t* info, const void* context) {
  Output out(fd);
  out << "Crash report of process " << long{getpid()} << "\n";
  if (info) {
    const char* name = sigabbrev_np(info->si_signo);
    out << "Signal: " << long{info->si_signo} << " (SIG" << (name ? name : "?") << "), code "
        << long{info->si_code} << "\n";
    out << "Address: ";
    out.hex(reinterpret_cast<uintptr_t>(info->si_addr)) << "\n";
  } else {
    out << "Signal: none\n";
  }
#if defined(__x86_64__)
  if (context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    out << "Instruction: ";
    out.hex(static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP])) << "\n";
  }
#endif
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  out << "Backtrace:\n";
  alarm(5);
  for (int i = 0; i < count; ++i) writeFrame(out, i, frames[i]);
  alarm(0);
}

// Returns true when this call wrote (or tried to write) the report.
bool writeOnce(const siginfo_t* info, const void* context, const char* dumpName) {
  int expected = kNoDump;
  if (!gDumpState.compare_exchange_strong(expected, kWriting)) return false;

  char path[kMaxPath + 1];
  const int folder = strCopy(path, getTempFolder(), sizeof path) - 1;
  strCopy(path + folder, dumpName ? dumpName : "", static_cast<int>(sizeof path) - folder);
  strAppend(path, ".dmp", sizeof path);

  Output(STDOUT_FILENO) << "Writing crash dump to \"" << path << "\"\n";

  // The name is predictable and the folder may be shared: replace an old
  // file by a new one of our own instead of writing through whatever the
  // name points to.
  unlink(path);
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    writeReport(fd, info, context);
    close(fd);
  }
  gDumpState = kWritten;
  return true;
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
  if (!writeOnce(info, context, gHandlerDumpName)) {
    // Another thread may still be writing the report: give it time to finish
    // and end the process itself.
    const timespec pause = {0, 10'000'000};
    for (int i = 0; i < 1000 && gDumpState == kWriting; ++i) nanosleep(&pause, nullptr);
  }
  // End the process as the signal would have. A fault re-raises on return.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

}  // namespace

int writeCrashDump(const siginfo_t* info, const void* context, const char* dumpName) {
  writeOnce(info, context, dumpName);
  return 1;
}

void installCrashHandler(const char* dumpName) {
  strCopy(gHandlerDumpName, dumpName ? dumpName : "", sizeof gHandlerDumpName);
  // Whatever allocates on first use is done now, not inside the handler.
  getTempFolder();
  void* frame;
  backtrace(&frame, 1);

  stack_t stack = {};
  stack.ss_sp = gAlternateStack;
  stack.ss_size = sizeof gAlternateStack;
  sigaltstack(&stack, nullptr);

  struct sigaction action = {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

}  // namespace KUtils

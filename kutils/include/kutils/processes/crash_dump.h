#pragma once
// Crash reports. This platform has no minidumps: a crash report is a text
// file "<temporary folder><dump name>.dmp" naming the signal, the faulting
// address and the stack with demangled function names.

#include <signal.h>

namespace KUtils {

// Writes the process's crash report for the fault described by `info` and
// `context` (a ucontext_t; either may be null) and returns 1. Only the first
// call in a process writes: later ones, on any thread, return 1 at once.
// Prints "Writing crash dump to "<path>"" to standard output first; a file
// that cannot be created is skipped. An existing file of that name is
// replaced, but never followed through a symbolic link.
int writeCrashDump(const siginfo_t* info, const void* context, const char* dumpName);

// Makes fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) of any
// thread write the crash report named `dumpName` and then end the process
// as the signal would have. Call once at start-up, on the main thread (its
// stack-overflow handling runs on an alternate stack of that thread).
void installCrashHandler(const char* dumpName);

}  // namespace KUtils

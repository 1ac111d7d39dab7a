#pragma once
// Starting programs for an installation: the one launcher of the engine
// (open a document or address, run and wait, run on a worker thread, or run
// with standard output captured), and the process creation behind it.
// Nothing goes through a shell: programs get an argument vector, and a
// document or address is opened by the desktop's "xdg-open" from PATH.
//
// A captured run feeds the child's input and reads both of its outputs at
// the same time, so a child that writes much before it has read all its
// input cannot block the run, and whatever is left in the pipes when the
// child ends is still read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kutils/errors/error_code.h"
#include "processes/process.h"

class InstallerUI;

namespace RunFlags {
inline constexpr uint32_t kOpenWithShell = 1;
inline constexpr uint32_t kWait = 2;
inline constexpr uint32_t kAsRoot = 4;  // no effect here
inline constexpr uint32_t kAsynchronous = 8;
inline constexpr uint32_t kProgressUpdate = 16;
inline constexpr uint32_t kNoErrorOutput = 32;
inline constexpr uint32_t kOutputVariable = 64;
inline constexpr uint32_t kAutoQuoteArguments = 128;
}  // namespace RunFlags

// A run with its own environment and redirected standard streams. Streams
// that go to a pipe of the installer (PipeSpec::kVariable) fill the
// captured texts; the input text feeds standard input.
struct ExtendedRunParams {
  KUtils::RunParams run;
  std::optional<std::string> capturedOutput;
  std::optional<std::string> capturedErrors;
  std::optional<std::string> inputData;
  // The Windows error mode of the child; Linux has none, so it is kept
  // only for the description's sake.
  uint32_t errorMode = 0;
  bool errorModeSet = false;
};

// Starts `commandLine` (its program part) with `arguments` (quoted one by
// one with kAutoQuoteArguments, else joined as they are). With kWait it
// waits, captures the piped streams into `params` and fails with the exit
// code when that is not 0 ("Created process exited with error code: %d").
KUtils::ErrorCode createProcess(const std::string& commandLine, const std::vector<std::string>& arguments,
                                const char* workingDirectory, uint32_t runFlags, ExtendedRunParams* params);

// createProcess of the quoted program, with kWait, on a worker thread; the
// calling thread keeps `ui` responsive every `progressPeriod` milliseconds
// and, with kProgressUpdate, raises its progress by one per round up to 100.
KUtils::ErrorCode asynchronousRunProgram(InstallerUI* ui, uint32_t progressPeriod, const std::string& program,
                                         const std::vector<std::string>& arguments, const char* workingDirectory,
                                         uint32_t runFlags, ExtendedRunParams* params);

// Runs a command line (split by the Windows rules, no shell) and stores its
// standard output in `output` (nothing for an empty output). The exit code
// is not looked at.
KUtils::ErrorCode pipeProcess(const std::string& commandLine, std::string* output, const char* workingDirectory);

// Opens a document or address with "xdg-open" (PATH); code 2 when there is
// no such program or it does not find the document.
KUtils::ErrorCode openWithDesktop(const std::string& target);

// The launcher: kOpenWithShell opens `program` (arguments unused);
// kAsynchronous without capture runs on a worker thread; kOutputVariable
// with `output` captures standard output (through pipeProcess without
// `params`); anything else is createProcess.
KUtils::ErrorCode runProgram(const char* program, const std::vector<std::string>& arguments, uint32_t flags,
                             const char* workingDirectory, InstallerUI* ui, uint32_t progressPeriod,
                             std::string* output, ExtendedRunParams* params);

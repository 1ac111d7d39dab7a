#pragma once
// One child process started with posix_spawn (never a shell): its command
// line is split into arguments by the Windows rules, its standard streams
// may go to pipe streams, files or nowhere, and it may get an environment of
// its own. A child ended by a signal has the exit code 128 + signal.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kutils/errors/error_code.h"
#include "processes/pipe_stream.h"

namespace KUtils {

// Where one standard stream of a child goes.
struct PipeSpec {
  static constexpr int kNotDescribed = -1;
  static constexpr int kVoid = 0;
  static constexpr int kVariable = 1;  // a pipe stream the installer reads or writes
  static constexpr int kFile = 2;
  int destination = kNotDescribed;
  std::string target;  // the file of kFile
};

struct EnvironmentEntry {
  enum Mode { Set, KeepCurrent, Append, Prepend };
  std::string name;
  std::string value;
  Mode mode = Set;
};

struct RunParams {
  PipeSpec pipes[3];  // standard input, output, error
  std::vector<EnvironmentEntry> environment;
};

// "NAME=value" texts of the child's whole environment.
std::vector<std::string> buildEnvironmentBlock(const std::vector<EnvironmentEntry>& entries);
// The arguments of a Windows command line (the program part first), as the
// C run-time splits it.
std::vector<std::string> splitWindowsCommandLine(const std::string& commandLine);
// The argument as it goes on a command line: enclosed in double quotes when
// it holds a blank outside quoted parts.
std::string quoteArgument(const std::string& argument);

class ProcessPipeResources {
 public:
  ProcessPipeResources() = default;
  ProcessPipeResources(const ProcessPipeResources&) = delete;
  ProcessPipeResources& operator=(const ProcessPipeResources&) = delete;
  ~ProcessPipeResources();
  ErrorCode init(const PipeSpec& spec, bool isInput);
  // The descriptor the child gets, or -1; *isVoid for a stream sent nowhere.
  int childDescriptor() const;

  std::unique_ptr<PipeStream> stream;
  int readHandle = -1;
  int writeHandle = -1;
  bool isInput = false;
  bool isVoid = false;
};

class Process {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { clear(); }

  ErrorCode create(const char* commandLine, bool rawArguments, const std::vector<std::string>& arguments,
                   const RunParams* runParams, const char* workingDirectory);
  // 0 finished or nothing to wait for, 1 still running, 2 the wait failed.
  int wait(uint32_t milliseconds);
  ErrorCode getExitCode(int32_t& exitCode);
  PipeStream* getStdinStream() const { return streamOf(0); }
  PipeStream* getStdoutStream() const { return streamOf(1); }
  PipeStream* getStderrStream() const { return streamOf(2); }
  // Releases the pipes and forgets the child (which keeps running).
  void clear();

  int64_t id() const { return m_id; }
  int state() const { return m_state; }

 private:
  PipeStream* streamOf(int i) const { return m_pipes[i] ? m_pipes[i]->stream.get() : nullptr; }
  // Takes the status of an ended child.
  void finished(int status);

  int64_t m_id = -1;
  std::unique_ptr<ProcessPipeResources> m_pipes[3];
  int m_state = -1;
  int32_t m_result = -1;
};

}  // namespace KUtils

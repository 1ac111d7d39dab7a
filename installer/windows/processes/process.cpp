#include "processes/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace KUtils {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

}  // namespace

std::vector<std::string> buildEnvironmentBlock(const std::vector<EnvironmentEntry>& entries) {
  std::vector<std::string> block;
  for (const EnvironmentEntry& e : entries) {
    const char* current = std::getenv(e.name.c_str());
    const std::string now = current ? current : "";
    std::string value;
    switch (e.mode) {
      case EnvironmentEntry::Set: value = e.value; break;
      case EnvironmentEntry::KeepCurrent: value = now; break;
      case EnvironmentEntry::Append: value = now + e.value; break;
      case EnvironmentEntry::Prepend: value = e.value + now; break;
    }
    block.push_back(e.name + "=" + value);
  }
  return block;
}

std::string quoteArgument(const std::string& argument) {
  bool inDouble = false, inSingle = false, escaped = false, needs = false;
  for (const char c : argument) {
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"' && !inSingle) {
      inDouble = !inDouble;
    } else if (c == '\'' && !inDouble) {
      inSingle = !inSingle;
    } else if (isBlank(c) && !inDouble && !inSingle) {
      needs = true;
    }
  }
  return needs ? "\"" + argument + "\"" : argument;
}

std::vector<std::string> splitWindowsCommandLine(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  // The program part: up to a blank, or a quoted run without escapes.
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size()) return args;
  std::string program;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (line[i] == ' ' || line[i] == '\t')) break;
    program += line[i];
  }
  args.push_back(program);
  // The arguments: 2n backslashes and a quote give n backslashes and toggle
  // quoting, 2n+1 give n and a literal quote; "" inside quotes is a quote.
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool inQuotes = false;
    while (i < line.size() && (inQuotes || (line[i] != ' ' && line[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (inQuotes && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          inQuotes = !inQuotes;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (inQuotes || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

ProcessPipeResources::~ProcessPipeResources() {
  if (stream) stream->Close();
  PipeStream::closeHandle(readHandle);
  PipeStream::closeHandle(writeHandle);
}

ErrorCode ProcessPipeResources::init(const PipeSpec& spec, bool input) {
  static constexpr const char* kWhere = "KUtils::ProcessPipeResources::init";
  isInput = input;
  if (spec.destination == PipeSpec::kVariable) {
    stream = std::make_unique<PipeStream>();
    return stream->open(input ? PipeStream::kWrite : PipeStream::kNonBlocking);
  }
  if (spec.destination == PipeSpec::kFile) {
    if (spec.target.empty()) return ErrorCode(kWhere, 4, "Empty file name for file pipe of the process");
    const int fd = input ? open(spec.target.c_str(), O_RDONLY | O_CLOEXEC)
                         : open(spec.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return ErrorCode(kWhere, errno, "CreateFile(..) failed: %s", std::strerror(errno));
    (input ? readHandle : writeHandle) = fd;
    return {};
  }
  isVoid = spec.destination == PipeSpec::kVoid;
  return {};
}

int ProcessPipeResources::childDescriptor() const {
  if (stream) return stream->childEnd();
  return isInput ? readHandle : writeHandle;
}

ErrorCode Process::create(const char* commandLine, bool rawArguments, const std::vector<std::string>& arguments,
                          const RunParams* runParams, const char* workingDirectory) {
  static constexpr const char* kWhere = "KUtils::Process::create";
  if (m_id != -1 || m_state != -1)
    return ErrorCode(kWhere, 2, "Process may be created only once. Another process was already started with ID: %lld",
                     (long long)m_id);
  if (commandLine == nullptr || *commandLine == '\0') return ErrorCode(kWhere, 4, "Empty process name");
  if (runParams) {
    for (int i = 0; i < 3; ++i) {
      if (runParams->pipes[i].destination == PipeSpec::kNotDescribed) continue;
      m_pipes[i] = std::make_unique<ProcessPipeResources>();
      if (ErrorCode error = m_pipes[i]->init(runParams->pipes[i], i == 0)) return error;
    }
  }
  std::string line;
  line.reserve(512);
  line = commandLine;
  if (!arguments.empty()) {
    for (const std::string& a : arguments) line += " " + (rawArguments ? a : quoteArgument(a));
  }
  if (line.size() + 1 > size_t(INT_MAX)) return ErrorCode(kWhere, 4, "Command line too long");
  const std::vector<std::string> argv = splitWindowsCommandLine(line);
  if (argv.empty() || argv[0].empty()) return ErrorCode(kWhere, 4, "Empty process name");

  FileActions actions;
  for (int i = 0; i < 3; ++i) {
    if (!m_pipes[i]) continue;
    if (m_pipes[i]->isVoid) {
      posix_spawn_file_actions_addopen(&actions.actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (m_pipes[i]->childDescriptor() >= 0) {
      // dup2 gives the child a copy without close-on-exec.
      posix_spawn_file_actions_adddup2(&actions.actions, m_pipes[i]->childDescriptor(), i);
    }
  }
  if (workingDirectory && *workingDirectory)
    posix_spawn_file_actions_addchdir_np(&actions.actions, workingDirectory);
  SpawnAttributes attributes;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
  posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> block;
  std::vector<char*> envp;
  if (runParams && !runParams->environment.empty()) {
    block = buildEnvironmentBlock(runParams->environment);
    for (const std::string& e : block) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, args[0], &actions.actions, &attributes.attributes, args.data(),
                                  envp.empty() ? environ : envp.data());
  if (result != 0) return ErrorCode(kWhere, result, "CreateProcess(..) failed: %s", std::strerror(result));
  m_id = pid;
  m_state = 0;
  m_result = -1;
  return {};
}

void Process::finished(int status) {
  m_state = 1;
  m_result = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : status;
}

int Process::wait(uint32_t milliseconds) {
  if (m_id == -1 || m_state == -1 || m_state == 1) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_t(m_id), &status, milliseconds == kInfinite ? 0 : WNOHANG);
    if (r == pid_t(m_id)) {
      finished(status);
      return 0;
    }
    if (r < 0 && errno != EINTR) {
      m_state = 2;
      m_result = errno;
      return 2;
    }
    if (r == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        m_state = 0;
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

ErrorCode Process::getExitCode(int32_t& exitCode) {
  static constexpr const char* kWhere = "KUtils::Process::getExitCode";
  if (m_id == -1 || m_state == -1) return ErrorCode(kWhere, 4, "The process is not started or was already cleared");
  if (m_state == 2)
    return ErrorCode(kWhere, m_result, "Process failed from previous operation. Error: %s", std::strerror(m_result));
  if (m_state == 1 && m_result != -1) {
    exitCode = m_result;
    return {};
  }
  int status = 0;
  const pid_t r = waitpid(pid_t(m_id), &status, WNOHANG);
  if (r == 0) return ErrorCode(kWhere, 3, "The process is still running");
  if (r < 0) {
    m_state = 2;
    m_result = errno;
    return ErrorCode(kWhere, m_result, "GetExitCodeProcess(..) failed: %s", std::strerror(m_result));
  }
  finished(status);
  exitCode = m_result;
  return {};
}

void Process::clear() {
  for (auto& p : m_pipes) p.reset();
  m_id = -1;
  m_state = -1;
  m_result = -1;
}

}  // namespace KUtils

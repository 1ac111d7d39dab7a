#include "processes/program_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "installer_ui.h"
#include "system/registry_key.h"

using KUtils::ErrorCode;

namespace {

constexpr const char* kCreateWhere = "Installer::createProcess";
constexpr const char* kRunWhere = "Wini::runProgram";
constexpr int kRoundMs = 20;

// Keeps SIGPIPE from ending the installer while it writes to a child that
// closed its input: blocked on this thread, and a signal raised meanwhile
// is taken off again.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set, &m_old);
  }
  ~SigpipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      const timespec none{0, 0};
      sigtimedwait(&set, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t m_old;
  bool m_wasPending = false;
};

// One end of a pipe to the child that this run serves.
struct Channel {
  int fd = -1;
  std::string* text = nullptr;  // output read so far
  const std::string* input = nullptr;
  size_t written = 0;
  bool open() const { return fd >= 0; }
};

// Reads what is there; false at the end of the stream or on an error.
bool readAvailable(Channel& c, ErrorCode& error) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(c.fd, buffer, sizeof buffer);
    if (n > 0) {
      c.text->append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0) error = ErrorCode(kCreateWhere, errno, "Reading the output of the process failed: %s", std::strerror(errno));
    return false;
  }
}

// Writes what the pipe takes; false when all is written or the child no
// longer reads.
bool writeAvailable(Channel& c) {
  while (c.written < c.input->size()) {
    const ssize_t n = write(c.fd, c.input->data() + c.written, c.input->size() - c.written);
    if (n > 0) {
      c.written += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return false;
}

// Feeds `input` to the child and collects both outputs until the child has
// ended, then reads what the pipes still hold. The streams are the
// process's pipes to the installer (any may be absent).
ErrorCode pumpStreams(KUtils::Process& process, const std::string* input, std::string* out, std::string* err) {
  SigpipeGuard guard;
  Channel channels[3];
  KUtils::PipeStream* streams[3] = {process.getStdinStream(), process.getStdoutStream(), process.getStderrStream()};
  std::string* texts[3] = {nullptr, out, err};
  for (int i = 0; i < 3; ++i) {
    if (!streams[i]) continue;
    // The child has its own copy; without closing ours no end of stream
    // would ever be seen.
    streams[i]->closeChildEnd();
    channels[i].fd = i == 0 ? streams[i]->writeEnd() : streams[i]->readEnd();
    channels[i].text = texts[i];
  }
  if (channels[0].open()) {
    if (input == nullptr || input->empty()) {
      streams[0]->Close();
      channels[0].fd = -1;
    } else {
      channels[0].input = input;
      fcntl(channels[0].fd, F_SETFL, fcntl(channels[0].fd, F_GETFL) | O_NONBLOCK);
    }
  }
  ErrorCode error;
  while (!error) {
    pollfd fds[3];
    int slots[3];
    nfds_t n = 0;
    for (int i = 0; i < 3; ++i) {
      if (!channels[i].open()) continue;
      fds[n] = {channels[i].fd, short(i == 0 ? POLLOUT : POLLIN), 0};
      slots[n++] = i;
    }
    if (n > 0) poll(fds, n, kRoundMs);
    for (nfds_t k = 0; k < n && !error; ++k) {
      if (fds[k].revents == 0) continue;
      Channel& c = channels[slots[k]];
      const bool more = slots[k] == 0 ? writeAvailable(c) : readAvailable(c, error);
      if (!more) {
        streams[slots[k]]->Close();
        c.fd = -1;
      }
    }
    const int state = process.wait(n > 0 ? 0 : KUtils::Process::kInfinite);
    if (state == 2) return ErrorCode(kCreateWhere, errno, "Waiting for the process failed");
    if (state == 0) {
      // What the pipes still hold is read; a program the child left running
      // cannot hold the run up, since only what is there is read.
      for (int i = 1; i < 3 && !error; ++i)
        if (channels[i].open()) readAvailable(channels[i], error);
      break;
    }
  }
  return error;
}

}  // namespace

ErrorCode createProcess(const std::string& commandLine, const std::vector<std::string>& arguments,
                        const char* workingDirectory, uint32_t runFlags, ExtendedRunParams* params) {
  if (commandLine.empty()) return ErrorCode(kCreateWhere, -1, "Empty command line!");
  KUtils::Process process;
  const bool raw = (runFlags & RunFlags::kAutoQuoteArguments) == 0;
  if (ErrorCode error =
          process.create(commandLine.c_str(), raw, arguments, params ? &params->run : nullptr, workingDirectory))
    return error;
  if ((runFlags & RunFlags::kWait) == 0) return {};
  std::string out, err;
  const std::string* input = params && params->inputData ? &*params->inputData : nullptr;
  if (ErrorCode error = pumpStreams(process, input, &out, &err)) return error;
  if (params) {
    if (!out.empty()) params->capturedOutput = out;
    if (!err.empty()) params->capturedErrors = err;
  }
  int32_t exitCode = 0;
  if (ErrorCode error = process.getExitCode(exitCode)) return error;
  if (exitCode != 0) return ErrorCode(kCreateWhere, exitCode, "Created process exited with error code: %d", exitCode);
  return {};
}

ErrorCode asynchronousRunProgram(InstallerUI* ui, uint32_t progressPeriod, const std::string& program,
                                 const std::vector<std::string>& arguments, const char* workingDirectory,
                                 uint32_t runFlags, ExtendedRunParams* params) {
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  ErrorCode result;
  const std::string directory = workingDirectory ? workingDirectory : "";
  std::thread worker;
  try {
    worker = std::thread([&] {
      ErrorCode error = createProcess("\"" + program + "\"", arguments, workingDirectory ? directory.c_str() : nullptr,
                                      runFlags | RunFlags::kWait, params);
      std::lock_guard guard(lock);
      result = std::move(error);
      finished = true;
      changed.notify_all();
    });
  } catch (const std::system_error&) {
    return ErrorCode("Installer::asynchronousRunProgram", -1, "Failed starting thread for asynchronous process creation");
  }
  int progress = 0;
  for (std::unique_lock guard(lock); !finished;) {
    guard.unlock();
    if (ui) {
      ui->processEvents();
      if (runFlags & RunFlags::kProgressUpdate) ui->setProgress(progress = std::min(progress + 1, 100));
    }
    guard.lock();
    changed.wait_for(guard, std::chrono::milliseconds(std::max<uint32_t>(progressPeriod, 1)), [&] { return finished; });
  }
  worker.join();
  return result;
}

ErrorCode pipeProcess(const std::string& commandLine, std::string* output, const char* workingDirectory) {
  static constexpr const char* kWhere = "Wini::pipeProcess";
  if (commandLine.empty()) return ErrorCode(kWhere, -1, "Empty command line!");
  KUtils::RunParams run;
  run.pipes[1].destination = KUtils::PipeSpec::kVariable;
  KUtils::Process process;
  if (ErrorCode error = process.create(commandLine.c_str(), true, {}, &run, workingDirectory)) {
    ErrorCode result;
    ErrorCode::wrap(result, error, kWhere, error.getErrorCode(0), "Failed to open process pipe");
    return result;
  }
  std::string text;
  if (ErrorCode error = pumpStreams(process, nullptr, &text, nullptr)) return error;
  if (output && !text.empty()) *output = text;
  return {};
}

ErrorCode openWithDesktop(const std::string& target) {
  // A name beginning with '-' would be read as an option.
  const std::string argument = !target.empty() && target[0] == '-' ? "./" + target : target;
  const char* argv[] = {"xdg-open", argument.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  long code = started == 0 ? 0 : Win32::kErrorFileNotFound;
  if (started == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // xdg-open: 2 a file that does not exist, 3 no tool to open it with.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (code == 0) return {};
  return ErrorCode(kRunWhere, int32_t(code), "Could not start ShellExecute: (%lu) %s", (unsigned long)code,
                   KUtils::windowsErrorText(code));
}

ErrorCode runProgram(const char* program, const std::vector<std::string>& arguments, uint32_t flags,
                     const char* workingDirectory, InstallerUI* ui, uint32_t progressPeriod, std::string* output,
                     ExtendedRunParams* params) {
  if (program == nullptr || *program == '\0') return ErrorCode(kRunWhere, -1, "No file to run was supplied!");
  if (flags & RunFlags::kOpenWithShell) return openWithDesktop(program);
  const bool capture = (flags & RunFlags::kOutputVariable) != 0 && output != nullptr;
  if ((flags & RunFlags::kAsynchronous) && !capture)
    return asynchronousRunProgram(ui, progressPeriod, program, arguments, workingDirectory, flags, params);
  const std::string path = program;
  const bool quote = !capture || path.find(' ') != std::string::npos;
  const std::string quoted = quote ? "\"" + path + "\"" : path;
  if (capture && params == nullptr) {
    std::string line = quoted;
    if (flags & RunFlags::kAutoQuoteArguments) {
      for (const std::string& a : arguments)
        if (!a.empty()) line += " " + (a.find(' ') != std::string::npos ? "\"" + a + "\"" : a);
    } else {
      line += " ";
      for (size_t i = 0; i < arguments.size(); ++i) line += (i ? " " : "") + arguments[i];
    }
    return pipeProcess(line, output, workingDirectory);
  }
  return createProcess(quoted, arguments, workingDirectory, flags, params);
}

#pragma once
// A program started by a test as a child process: the test writes nothing to
// it but holds its standard input open (closing it asks the child to end) and
// reads its standard output line by line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace Morvo::Networking::testing {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& arguments) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    if (::pipe2(output, O_CLOEXEC) != 0) {
      ::close(input[0]);
      ::close(input[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    m_input = input[1];
    m_output = output[0];
  }

  ~ChildProcess() {
    closeInput();
    if (m_pid > 0 && !exited(std::chrono::seconds(5))) kill();
    if (m_output >= 0) ::close(m_output);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return m_pid > 0; }

  // The next line of output without its newline; empty when none came in
  // time or the child closed its output.
  std::string readLine(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const size_t newline = m_pending.find('\n');
      if (newline != std::string::npos) {
        std::string line = m_pending.substr(0, newline);
        m_pending.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd poller{m_output, POLLIN, 0};
      if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0) return {};
      char bytes[512];
      const ssize_t n = ::read(m_output, bytes, sizeof bytes);
      if (n <= 0) return {};
      m_pending.append(bytes, static_cast<size_t>(n));
    }
  }

  // Reads lines until one starts with `prefix`; that line, or empty.
  std::string waitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      std::string line =
          readLine(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
  }

  // Reads lines until one has come for each prefix, in whatever order; the
  // lines in the order of `prefixes`, empty for those that did not come in
  // time.
  std::vector<std::string> waitForLines(const std::vector<std::string>& prefixes, std::chrono::milliseconds timeout) {
    std::vector<std::string> found(prefixes.size());
    size_t missing = prefixes.size();
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (missing > 0 && std::chrono::steady_clock::now() < end) {
      const std::string line =
          readLine(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      for (size_t i = 0; i < prefixes.size(); ++i) {
        if (!found[i].empty() || line.rfind(prefixes[i], 0) != 0) continue;
        found[i] = line;
        --missing;
        break;
      }
    }
    return found;
  }

  void closeInput() {
    if (m_input >= 0) ::close(m_input);
    m_input = -1;
  }

  void kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  bool exited(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return true;
      }
      ::usleep(10000);
    }
    return false;
  }

  pid_t m_pid = -1;
  int m_input = -1;
  int m_output = -1;
  std::string m_pending;
};

}  // namespace Morvo::Networking::testing

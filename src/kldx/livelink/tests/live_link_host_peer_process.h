#pragma once
// A live link 1 host application in a peer process: it connects to the DR
// server on the control port and sends its scene; its standard input keeps
// it alive.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kldx::testing {

struct HostPeer {
  // `extra`, when given, is the program's last argument.
  HostPeer(const char* program, const char* libraryDir, int port, int discoveryPort, const char* extra = nullptr) {
    int in[2];
    if (pipe(in) != 0) return;
    const std::string control = std::to_string(port);
    const std::string discovery = std::to_string(discoveryPort);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], STDIN_FILENO);
      close(in[1]);
      execl(program, program, libraryDir, control.c_str(), discovery.c_str(), extra, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    input = in[1];
  }
  ~HostPeer() { kill(SIGKILL); }
  HostPeer(const HostPeer&) = delete;
  HostPeer& operator=(const HostPeer&) = delete;

  // One line on the program's standard input.
  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return input >= 0 && write(input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  void kill(int signal) {
    if (input >= 0) close(input);
    input = -1;
    if (pid > 0) {
      ::kill(pid, signal);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }

  pid_t pid = -1;
  int input = -1;
};

}  // namespace kldx::testing

#pragma once
// A private X display server (Xvfb) for tests that need a real screen. The
// server picks a free display number itself (-displayfd), so test processes
// running side by side never collide; it is stopped when the object goes and
// when the process that started it dies.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

class PrivateDisplay {
 public:
  PrivateDisplay() = default;
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  // The server can miss a terminate request that comes as it goes back to
  // waiting for its clients, and then sleeps until its next timer, minutes
  // away: the request is repeated, and a server still there after a few
  // seconds is killed.
  ~PrivateDisplay() {
    if (pid_ <= 0) return;
    for (int tick = 0; tick < 150; ++tick) {
      if (tick % 10 == 0) kill(pid_, SIGTERM);
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  // Starts the server with one screen of `geometry` ("1280x1024x24") and one
  // `extra` option when given (for example "-br", a black root window); the
  // display's name (":N"), empty when it could not start.
  std::string start(const char* geometry, const char* extra = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry, "-dpi", "96", "-nolisten", "tcp",
             "-noreset", extra, static_cast<char*>(nullptr));  // a null `extra` ends the list early
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return {};
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
  }

 private:
  pid_t pid_ = -1;
};

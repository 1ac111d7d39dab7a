// The console wrapper: runs the `pellorn` of its own folder with the same
// arguments, so that the program knows its output goes to a console, and
// returns its exit code (128 + the signal when it was killed). A request to
// end the wrapper (SIGTERM, SIGHUP) is passed on to the program, so that
// the program does not run on without it.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int forwardedSignals[] = {SIGTERM, SIGHUP};

// The running program, for the signal handler.
volatile sig_atomic_t childId = 0;

void forwardSignal(int signal) {
  const int saved = errno;
  if (childId > 0) kill(static_cast<pid_t>(childId), signal);
  errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    std::perror("pellorn_console: /proc/self/exe");
    return 1;
  }
  std::string program(self, static_cast<size_t>(length));
  program = program.substr(0, program.rfind('/') + 1) + "pellorn";

  std::vector<char*> arguments{program.data()};
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);

  // The signals wait until the handler knows the program's process id; the
  // program starts with the mask it would have had without the wrapper.
  sigset_t forwarded;
  sigset_t previous;
  sigemptyset(&forwarded);
  for (const int signal : forwardedSignals) sigaddset(&forwarded, signal);
  sigprocmask(SIG_BLOCK, &forwarded, &previous);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("pellorn_console: fork");
    return 1;
  }
  if (child == 0) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    execv(program.c_str(), arguments.data());
    std::perror("pellorn_console: cannot run pellorn");
    _exit(127);
  }
  childId = child;
  struct sigaction action = {};
  action.sa_handler = forwardSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : forwardedSignals) sigaction(signal, &action, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return 1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// The console wrapper: runs the `pellorn` of its own folder with the same
// arguments, so that the program knows its output goes to a console, and
// returns its exit code (128 + the signal when it was killed).

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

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

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("pellorn_console: fork");
    return 1;
  }
  if (child == 0) {
    execv(program.c_str(), arguments.data());
    std::perror("pellorn_console: cannot run pellorn");
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return 1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

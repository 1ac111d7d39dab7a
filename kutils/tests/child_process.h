#pragma once
// Runs a function in a forked child process and returns its exit status, so
// that a test can use process-wide state afresh or act as a second process.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// The child's exit code (the function's result), or -1 when it did not exit
// normally.
inline int runInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

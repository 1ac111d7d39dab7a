// The scratch file a fuzz target writes its input to, for readers that take
// a file name. The process number keeps parallel runs apart; it is written
// with a fixed width so that the path, and with it every code path that
// handles it, is the same on every machine: a fixed seed then tries the same
// inputs in the same order everywhere.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

inline std::string fuzzScratchPath(const char* name, const char* extension = "") {
  char pid[16];
  std::snprintf(pid, sizeof pid, "%010d", static_cast<int>(::getpid()));
  return std::string("/tmp/") + name + "_" + pid + extension;
}

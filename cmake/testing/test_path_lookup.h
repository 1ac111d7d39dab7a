#pragma once
// The build's folders and programs a test names, read at run time from the
// file the build writes beside the test executable ("<executable>.paths": a
// name, a tab and a path per line). Sources that name them hold no path of
// the checkout, so a clone in another folder compiles them to the same
// objects and reuses the compiler cache.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace pellorn_testing {

// The path the build gave `name`; a name the file lacks (or no file) ends the
// program with the reason, as no test could run without it.
inline const char* testPath(const char* name) {
  static const std::map<std::string, std::string> paths = [] {
    std::string exe(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size());
    exe.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    // A build that replaced the executable while it runs leaves the link
    // naming the old file as deleted; the new one's paths lie at the name.
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    const std::string file = exe + ".paths";
    std::ifstream in(file);
    if (!in) {
      std::fprintf(stderr, "the test paths %s cannot be read\n", file.c_str());
      std::abort();
    }
    std::map<std::string, std::string> read;
    for (std::string line; std::getline(in, line);) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos) read.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    return read;
  }();
  const auto found = paths.find(name);
  if (found == paths.end()) {
    std::fprintf(stderr, "the test paths name no %s\n", name);
    std::abort();
  }
  return found->second.c_str();
}

}  // namespace pellorn_testing

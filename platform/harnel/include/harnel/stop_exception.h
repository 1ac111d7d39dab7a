#pragma once
// The library's stop for invalid values and broken invariants: an exception
// carrying the source path and line the caller names, so the owner of a
// failed computation can catch it and carry on.
#include <stdexcept>
#include <string>

namespace Harnel {

class StopException : public std::runtime_error {
 public:
  StopException(std::string path, int line);
  const std::string& path() const { return path_; }
  int line() const { return line_; }

 private:
  std::string path_;
  int line_;
};

namespace Detail {
[[noreturn]] void throwStopException(const char* path, int line);
}  // namespace Detail
using Detail::throwStopException;

}  // namespace Harnel

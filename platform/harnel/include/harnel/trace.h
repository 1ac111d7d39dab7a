#pragma once
// The library's traces. The host installs one output (the renderer log);
// without one, traces are dropped.
#include <chrono>
#include <functional>
#include <string>

namespace Harnel {

using TraceOutput = std::function<void(const std::string& line)>;

// Installed by the host while no trace can run (start-up), cleared at exit.
void setTraceOutput(TraceOutput output);
void trace(const std::string& line);

class Timer {
 public:
  Timer() : start_(std::chrono::steady_clock::now()) {}
  double elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

namespace Detail {
// Traces "<path>, <function>, <label>: <elapsed × scale>" when the scope
// ends (without ", <label>" when there is none): the source path and the
// function name say where the time went. A scale of 1000 gives
// milliseconds.
class TraceElapsedTime {
 public:
  TraceElapsedTime(std::string path, std::string function, std::string label = {}, double scale = 1000)
      : path_(std::move(path)), function_(std::move(function)), label_(std::move(label)), scale_(scale) {}
  ~TraceElapsedTime();
  TraceElapsedTime(const TraceElapsedTime&) = delete;
  TraceElapsedTime& operator=(const TraceElapsedTime&) = delete;

 private:
  std::string path_;
  std::string function_;
  std::string label_;
  double scale_;
  Timer timer_;
};
}  // namespace Detail

}  // namespace Harnel

#pragma once
// A test's own bound on the memory a process may hold: a thread reads the
// process's resident size every few milliseconds and ends it with SIGKILL
// once it passes the limit, so that a file which makes the program take
// gigabytes fails its test instead of taking the machine. Works under the
// sanitizers, where address-space limits do not.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

class MemoryWatchdog {
 public:
  MemoryWatchdog(pid_t pid, std::uint64_t limitBytes)
      : _thread([this, pid, limitBytes](std::stop_token stop) {
          const std::string statm = "/proc/" + std::to_string(pid) + "/statm";
          const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
          while (!stop.stop_requested()) {
            std::ifstream in(statm);
            std::uint64_t size = 0, resident = 0;
            if (!(in >> size >> resident)) return;  // the process has ended
            const std::uint64_t bytes = resident * page;
            if (bytes > _peak) _peak = bytes;
            if (bytes > limitBytes) {
              _tripped = true;
              std::fprintf(stderr, "memory watchdog: process %d holds %llu MB, past its limit of %llu MB\n",
                           static_cast<int>(pid), static_cast<unsigned long long>(bytes >> 20),
                           static_cast<unsigned long long>(limitBytes >> 20));
              kill(pid, SIGKILL);
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}

  bool tripped() const { return _tripped; }
  std::uint64_t peakBytes() const { return _peak; }

 private:
  std::atomic<bool> _tripped{false};
  std::atomic<std::uint64_t> _peak{0};
  std::jthread _thread;  // last: it reads the members above
};

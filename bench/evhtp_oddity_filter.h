#pragma once
// For the benchmarks over loopback HTTP: keeps libevhtp's harmless
// "ODDITY, resuming when not paused?!?" lines out of standard error.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

// Forwards the process's standard error without libevhtp's "ODDITY,
// resuming when not paused?!?" lines, which it logs for every pipelined
// upstream request whose bytes follow another's in one read (harmless: the
// server parses them once the previous reply has been written).
class OddityFilter {
 public:
  OddityFilter() {
    int ends[2];
    if (::pipe(ends) != 0) return;
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    m_reader = std::thread([this, in = ends[0]] {
      std::string pending;
      char bytes[4096];
      for (ssize_t n; (n = ::read(in, bytes, sizeof bytes)) > 0;) {
        pending.append(bytes, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
          forward(pending.substr(0, end + 1));
      }
      forward(pending);
      ::close(in);
    });
  }
  ~OddityFilter() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    // The pipe's last writer goes: the reader sees its end.
    ::dup2(m_saved, STDERR_FILENO);
    m_reader.join();
    ::close(m_saved);
  }
  OddityFilter(const OddityFilter&) = delete;
  OddityFilter& operator=(const OddityFilter&) = delete;

 private:
  void forward(const std::string& line) const {
    if (line.find("ODDITY, resuming when not paused") == std::string::npos)
      (void)!::write(m_saved, line.data(), line.size());
  }
  int m_saved = -1;
  std::thread m_reader;
};

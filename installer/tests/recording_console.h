#pragma once
// A console that keeps what is written to it, for the tests.

#include <string>
#include <vector>

#include "console_log.h"

class RecordingConsole : public PConsole {
 public:
  RecordingConsole() { flags = 0; }
  void write(const char* bytes, int64_t length) override { text.append(bytes, size_t(length)); }
  // The lines written, without their CR LF.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      out.push_back(text.substr(start, end - start));
    return out;
  }
  std::string text;
};

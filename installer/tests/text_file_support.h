#pragma once
// Whole files as text, for tests that compare file contents byte for byte.

#include <fstream>
#include <sstream>
#include <string>

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

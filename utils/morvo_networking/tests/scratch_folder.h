#pragma once
// Scratch folders and whole-file helpers of the networking tests.

#include <fstream>
#include <iterator>
#include <string>

#include "scratch_dir.h"

namespace Morvo::Networking::testing {

// A fresh folder for one test, removed with everything in it afterwards.
using ScratchFolder = ::ScratchDir;

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from block to block, so misplaced blocks show.
inline std::string patternBytes(size_t n, unsigned seed = 1) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 97) & 0xFF);
  return bytes;
}

}  // namespace Morvo::Networking::testing

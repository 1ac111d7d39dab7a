#pragma once
// Shared pieces of the payload tests: a scratch folder, file writing, a
// small program image with its offset field, and an opened archive.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <random>
#include <string>

#include "payload/decompress_manager.h"
#include "kutils/files/temp_files.h"
#include "payload_packer.h"

namespace PayloadTest {

class ScratchDir {
 public:
  ScratchDir() {
    KUtils::CharString path;
    EXPECT_EQ(KUtils::createTempDirectory(path, nullptr), 0);
    m_path = path.ptr();
  }
  ~ScratchDir() {
    removeTree(m_path);
  }
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  static void removeTree(const std::string& path);
  std::string m_path;
};

inline bool writeFile(const std::string& path, const Packer::Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline Packer::Bytes randomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  Packer::Bytes out(size);
  for (auto& b : out) b = uint8_t(generator());
  return out;
}

inline Packer::Bytes compressibleBytes(size_t size) {
  Packer::Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = uint8_t("installer payload "[i % 18]);
  return out;
}

// The 20 bytes of an unstamped offset field, put together at run time so
// that the test program's own image holds the field only once.
inline Packer::Bytes offsetField() {
  static volatile char first = '_';
  Packer::Bytes field(20);
  field[0] = uint8_t(first);
  std::memcpy(field.data() + 1, "BINARYIMAGEOFFSET_", 19);
  return field;
}

// A stand-in program image: `size` random bytes holding one offset field.
inline Packer::Bytes fakeImage(size_t size = 6000) {
  Packer::Bytes image = randomBytes(size, 7);
  const Packer::Bytes field = offsetField();
  std::copy(field.begin(), field.end(), image.begin() + 100);
  return image;
}

inline Packer::Bytes bytesOf(const char* text) { return Packer::Bytes(text, text + std::strlen(text)); }

}  // namespace PayloadTest

#pragma once
// Big-endian numbers appended to a byte builder's buffer.

#include <cstdint>
#include <vector>

namespace imgtest {

inline void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}

}  // namespace imgtest

#pragma once
// Reading little-endian fields of a datagram.

#include <bit>
#include <cstdint>
#include <cstring>

namespace Morvo::Rimba {

static_assert(std::endian::native == std::endian::little, "the wire readers assume a little-endian host");

inline float readFloatLE(const uint8_t* field) {
  float value;
  std::memcpy(&value, field, sizeof value);
  return value;
}

inline uint16_t readUInt16LE(const uint8_t* field) { return static_cast<uint16_t>(field[0] | (field[1] << 8)); }

}  // namespace Morvo::Rimba

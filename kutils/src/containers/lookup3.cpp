/*
 * Hashes a byte buffer to 32 bits: length and seed start three words, whole blocks are added and
 * mixed in, and the remaining bytes go through a separate closing mix.
 */
#include "kutils/containers/lookup3.h"

#include <algorithm>
#include <bit>

namespace KUtils {
namespace {

void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c; a ^= std::rotl(c, 4);  c += b;
  b -= a; b ^= std::rotl(a, 6);  a += c;
  c -= b; c ^= std::rotl(b, 8);  b += a;
  a -= c; a ^= std::rotl(c, 16); c += b;
  b -= a; b ^= std::rotl(a, 19); a += c;
  c -= b; c ^= std::rotl(b, 4);  b += a;
}

void finalMix(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b; c -= std::rotl(b, 14);
  a ^= c; a -= std::rotl(c, 11);
  b ^= a; b -= std::rotl(a, 25);
  c ^= b; c -= std::rotl(b, 16);
  a ^= c; a -= std::rotl(c, 4);
  b ^= a; b -= std::rotl(a, 14);
  c ^= b; c -= std::rotl(b, 24);
}

// Up to four bytes as a little-endian word.
uint32_t word(const uint8_t* k, size_t n) {
  // Building the word from single bytes needs no alignment and gives the same value on any byte
  // order.
  uint32_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= uint32_t{k[i]} << (8 * i);
  return w;
}

}  // namespace

uint32_t hashlittle(const void* key, size_t length, uint32_t initval) {
  uint32_t a = 0xdeadbeef + static_cast<uint32_t>(length) + initval;
  uint32_t b = a;
  uint32_t c = a;
  const auto* k = static_cast<const uint8_t*>(key);

  // Strictly greater, so a last full block is left for the tail: 24 bytes take one round here and
  // 12 go to finalMix.
  while (length > 12) {
    a += word(k, 4);
    b += word(k + 4, 4);
    c += word(k + 8, 4);
    mix(a, b, c);
    length -= 12;
    k += 12;
  }
  // The last 1 to 12 bytes; an empty tail skips the final mix.
  if (length == 0) return c;
  // A 7-byte tail adds four bytes to a and three to b; c gets none.
  a += word(k, std::min<size_t>(length, 4));
  if (length > 4) b += word(k + 4, std::min<size_t>(length - 4, 4));
  if (length > 8) c += word(k + 8, length - 8);
  finalMix(a, b, c);
  return c;
}

}  // namespace KUtils

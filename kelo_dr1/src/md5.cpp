/*
 * Computes the MD5 digest of a byte range in one call. A context on the stack holds the four state
 * words, the number of bits taken in and a partly filled block. Input, padding and length all pass
 * through the same update step, which mixes the block into the state whenever 64 bytes are
 * together.
 */
#include "kelo_dr1/md5.h"

#include <cstring>

namespace KeloDR {
namespace {

struct MD5Context {
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  uint32_t bitCount[2] = {0, 0};  // low, high
  uint8_t block[64] = {};
};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Holds for 1 to 31 bits, as a shift by 32 is undefined; kShift stays within 4 to 23.
uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

void transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Words are built low byte first whatever the host's byte order: 01 02 03 04 gives 0x04030201.
    x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    // Each round visits all 16 words once, in its own order. Round 1 starts at i = 16 with word 81
    // % 16 = 1, followed by 86 % 16 = 6.
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;
      case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
    }
    const uint32_t rotated = rotateLeft(a + f + kSine[i] + x[k], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  std::memset(x, 0, sizeof x);
}

void update(MD5Context& context, const uint8_t* input, size_t length) {
  // The fill level is not stored but derived from the bit count, so it must be read before the
  // count is raised: 24 bits mean 3 bytes in the block.
  size_t index = (context.bitCount[0] >> 3) & 0x3F;
  const uint64_t bits = (static_cast<uint64_t>(context.bitCount[1]) << 32 | context.bitCount[0]) +
                        (static_cast<uint64_t>(length) << 3);
  context.bitCount[0] = static_cast<uint32_t>(bits);
  context.bitCount[1] = static_cast<uint32_t>(bits >> 32);
  while (length > 0) {
    const size_t take = length < 64 - index ? length : 64 - index;
    std::memcpy(context.block + index, input, take);
    index += take;
    input += take;
    length -= take;
    if (index == 64) {
      transform(context.state, context.block);
      index = 0;
    }
  }
}

}  // namespace

void computeMD5(const void* bytes, size_t length, uint8_t digest[16]) {
  MD5Context context;
  update(context, static_cast<const uint8_t*>(bytes), length);
  uint8_t bitCount[8];
  // Saved before padding, because update() counts the padding bytes too.
  for (int i = 0; i < 8; ++i) bitCount[i] = static_cast<uint8_t>(context.bitCount[i / 4] >> (8 * (i % 4)));
  // 0x80, zeros up to 56 bytes modulo 64, then the bit count.
  static constexpr uint8_t kPadding[64] = {0x80};
  const size_t index = (context.bitCount[0] >> 3) & 0x3F;
  // Padding runs to byte 56 so that the 8 length bytes complete a block. With 3 bytes in the block
  // 53 are added; with 56 there is no room left, so 120 - 56 = 64 lead into the next block.
  update(context, kPadding, index < 56 ? 56 - index : 120 - index);
  update(context, bitCount, 8);
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(context.state[i / 4] >> (8 * (i % 4)));
  // The digest input may be secret: wipe what is left of it.
  volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&context);
  for (size_t i = 0; i < sizeof context; ++i) wipe[i] = 0;
}

}  // namespace KeloDR

/*
 * Derives repeatable random numbers and hashes by plain integer arithmetic, with no state beyond
 * what the caller passes in. A seed goes through hashSeed to start an xorshift stream, while the
 * congruential streams can jump to an instance's first draw.
 */
#include "scatter/engine/random_streams.h"

#include <bit>
#include <cmath>

namespace Harnel::Scatter {

namespace {

uint64_t xorshiftRound(uint64_t x) {
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  return x;
}

}  // namespace

uint64_t hashSeed(int32_t seed) {
  const auto s = static_cast<uint32_t>(seed);
  uint32_t b = s ^ (s >> 16) ^ 0x138ADE99u;
  uint32_t a = s ^ 0x3BFF04FDu;
  constexpr uint32_t delta = 0x9E3779B9u;
  constexpr uint32_t k0 = 0xAB35184Eu, k1 = 0xABCDEF01u, k2 = 0x845CD61Eu, k3 = 0xC20EA964u;
  uint32_t sum = 0;
  for (int round = 0; round < 6; ++round) {
    sum += delta;
    a += ((b << 4) + k0) ^ (b + sum) ^ ((b >> 5) + k1);
    b += ((a << 4) + k2) ^ (a + sum) ^ ((a >> 5) + k3);
  }
  uint64_t x = (static_cast<uint64_t>(a) << 32) | b;
  for (int round = 0; round < 4; ++round) x = xorshiftRound(x);
  return x;
}

uint32_t XorShift64Star::next() {
  state = xorshiftRound(state);
  return static_cast<uint32_t>(state * 0x2545F4914F6CDD1DULL);
}

float unitFloat(uint32_t bits) {
  // The top 23 bits become the mantissa of a float in [1, 2), and 1 is taken off: 0x80000000 gives
  // 1.5 - 1 = 0.5.
  return std::bit_cast<float>((bits >> 9) | 0x3F800000u) - 1.0f;
}

uint32_t PcgStream::next() {
  state = state * kMultiplier + increment;
  const auto v = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
  return std::rotr(v, static_cast<int>(state >> 59));
}

void PcgStream::advance(uint64_t steps) {
  uint64_t accMult = 1, accPlus = 0;
  uint64_t curMult = kMultiplier, curPlus = increment;
  // Composes steps by repeated squaring. Five steps take three passes, which apply the one-step
  // and four-step maps.
  while (steps > 0) {
    if (steps & 1) {
      accMult *= curMult;
      accPlus = accPlus * curMult + curPlus;
    }
    // Must come before curMult is squared, since it needs the old multiplier.
    curPlus = (curMult + 1) * curPlus;
    curMult *= curMult;
    steps >>= 1;
  }
  state = accMult * state + accPlus;
}

Dir drawTriple(PcgStream& stream) {
  const float p = stream.nextUnit();
  const float q = stream.nextUnit();
  const float r = stream.nextUnit();
  return {r, q, p};
}

float radicalInverse(uint64_t index, uint32_t base) {
  float step = 0;
  switch (base) {
    case 2: step = 0.5f; break;
    case 3: step = 0.33333334f; break;
    case 5: step = 0.2f; break;
    default: step = 0.09090909f; break;
  }
  float weight = step;
  float sum = 0;
  // Mirrors the digits about the point: index 6 in base 2 is 110 and gives 0.25 + 0.125 = 0.375.
  while (index > 0) {
    sum += static_cast<float>(index % base) * weight;
    weight *= step;
    index /= base;
  }
  // Rounding can carry the sum to 1, which would index past the end of a running sum.
  return std::fmin(sum, std::nextafter(1.0f, 0.0f));
}

uint64_t byteHash(const void* bytes, size_t size, uint64_t start) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  uint64_t s = start;
  for (size_t i = 0; i < size; ++i) {
    // Each byte enters both halves of the state.
    s ^= (static_cast<uint64_t>(b[i]) << 32) | b[i];
    s *= 0x100000001B3ULL;
    s = xorshiftRound(s);
  }
  return s;
}

uint64_t integerHash(uint64_t value) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return byteHash(bytes, sizeof bytes);
}

Dir randomUnitPoint(UnitPointState& state) {
  float values[3];
  for (float& value : values) {
    state.s = state.s * PcgStream::kMultiplier + state.inc;
    const auto r = std::rotr(static_cast<uint32_t>((state.s >> 45) ^ (state.s >> 27)), static_cast<int>(state.s >> 59));
    value = unitFloat(r);
  }
  return {values[2], values[1], values[0]};
}

}  // namespace Harnel::Scatter

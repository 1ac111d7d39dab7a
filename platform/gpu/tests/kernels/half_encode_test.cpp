#include "device/half_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "gpu/kernels.h"

namespace {

// Every sign, exponent and top seven mantissa bits, each with low bits
// that round down, to a tie and up at every shift the halves' subnormals
// take, and random ones.
std::vector<float> everyKindOfFloat() {
  std::mt19937 random(11);
  std::vector<float> floats;
  for (uint32_t top = 0; top < 0x10000; ++top) {
    for (const uint32_t low : {0x0u, 0x1u, 0xFFFu, 0x1000u, 0x1001u, 0x1FFFu, 0x8000u, 0xFFFFu,
                               static_cast<uint32_t>(random()) & 0xFFFFu}) {
      floats.push_back(std::bit_cast<float>(top << 16 | low));
    }
  }
  return floats;
}

// floatsToHalves gives toHalf's bits for every kind of float, in a count
// that leaves a tail past the last eight.
TEST(FloatsToHalves, GiveToHalfsBitsForEveryKindOfFloat) {
  std::vector<float> floats = everyKindOfFloat();
  floats.push_back(1.0f);  // the tail
  std::vector<BYTE> packed(2 * floats.size());
  gpu::floatsToHalves(floats.data(), packed.data(), floats.size());
  size_t wrong = 0;
  for (size_t i = 0; i < floats.size(); ++i) {
    UINT16 h;
    std::memcpy(&h, &packed[2 * i], 2);
    if (h != gpu::toHalf(floats[i]) && wrong++ < 10) {
      ADD_FAILURE() << std::hex << std::bit_cast<uint32_t>(floats[i]) << ": " << h << " against "
                    << gpu::toHalf(floats[i]);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Runs of an odd and an even count of pixels' colours, their channels of
// every kind (one colour entry beside the converted one holds other
// values): coloursToHalves gives toHalf's bits, pixel after pixel.
TEST(ColoursToHalves, GiveToHalfsBitsForEachPixelsChannels) {
  std::mt19937 random(13);
  const float kinds[] = {0.0f, -0.0f, 1.0f, -2.5f, 65504.0f, 65520.0f, 1e-8f, 6e-5f, 3e-7f,
                         std::bit_cast<float>(0x7F800000u), std::bit_cast<float>(0x7FC00001u), 0.1f};
  for (const size_t count : {size_t{gpu::kMaxRowPixels}, size_t{7}, size_t{1}}) {
    std::vector<gpu::PixelOutput> outputs(count);
    for (gpu::PixelOutput& out : outputs) {
      for (size_t t = 0; t < 2; ++t) {
        for (float& c : out.colour[t]) c = kinds[random() % std::size(kinds)] * (random() % 2 ? 1.0f : 3.0f);
      }
    }
    std::vector<BYTE> packed(8 * count);
    gpu::coloursToHalves(outputs.data(), 1, count, packed.data());
    for (size_t i = 0; i < count; ++i) {
      for (size_t c = 0; c < 4; ++c) {
        UINT16 h;
        std::memcpy(&h, &packed[8 * i + 2 * c], 2);
        EXPECT_EQ(h, gpu::toHalf(outputs[i].colour[1][c])) << "pixel " << i << " of " << count << ", channel " << c;
      }
    }
  }
}

// Every kind of float as a channel of pixels' colours, in runs as long as
// a row's longest and a last one of 7 (four, two and one pixels a step):
// coloursToHalves gives toHalf's bits.
TEST(ColoursToHalves, GiveToHalfsBitsForEveryKindOfFloat) {
  const std::vector<float> floats = everyKindOfFloat();
  std::vector<gpu::PixelOutput> outputs(gpu::kMaxRowPixels);
  std::vector<BYTE> packed(8 * outputs.size());
  size_t wrong = 0;
  for (size_t first = 0; first < floats.size();) {
    const size_t count = std::min<size_t>(floats.size() - first >= 4 * 71 ? gpu::kMaxRowPixels : 7,
                                          (floats.size() - first + 3) / 4);
    for (size_t i = 0; i < 4 * count; ++i) {
      outputs[i / 4].colour[0][i % 4] = first + i < floats.size() ? floats[first + i] : 0.0f;
    }
    gpu::coloursToHalves(outputs.data(), 0, count, packed.data());
    for (size_t i = 0; i < 4 * count; ++i) {
      UINT16 h;
      std::memcpy(&h, &packed[2 * i], 2);
      const float f = outputs[i / 4].colour[0][i % 4];
      if (h != gpu::toHalf(f) && wrong++ < 10) {
        ADD_FAILURE() << std::hex << std::bit_cast<uint32_t>(f) << ": " << h << " against " << gpu::toHalf(f);
      }
    }
    first += 4 * count;
  }
  EXPECT_EQ(wrong, 0u);
}

// Every half once, each group of four holding halves from all over the
// range (lane l takes those l mod 4): fourHalvesInto gives fromHalf's bits.
TEST(FourHalvesInto, GiveFromHalfsBitsForEveryHalf) {
  size_t wrong = 0;
  for (uint32_t first = 0; first < 0x10000; first += 4) {
    std::array<UINT16, 4> halves;
    for (uint32_t lane = 0; lane < 4; ++lane) halves[lane] = static_cast<UINT16>((first + lane * 0x4001u) & 0xFFFFu);
    std::array<float, 4> out;
    gpu::fourHalvesInto(halves.data(), out.data());
    for (size_t lane = 0; lane < 4; ++lane) {
      const float expected = gpu::fromHalf(halves[lane]);
      if (std::bit_cast<uint32_t>(out[lane]) != std::bit_cast<uint32_t>(expected) && wrong++ < 10) {
        ADD_FAILURE() << std::hex << halves[lane] << ": " << std::bit_cast<uint32_t>(out[lane]) << " against "
                      << std::bit_cast<uint32_t>(expected);
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace

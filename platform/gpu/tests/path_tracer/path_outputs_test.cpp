// The path tracer's element and mask outputs are read and written only
// where a dispatch binds them: a still that saves no elements stores none,
// and one that saves some writes those alone, their means over the samples.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/path/path_elements.h"
#include "gpu/path/path_masks.h"

namespace {

using gpu::Bindings;
using gpu::shaders::ElementSums;
using gpu::shaders::HitIds;
using gpu::shaders::kPathElementRegisters;
using gpu::shaders::PathElement;
using gpu::shaders::PathElementOutputs;
using gpu::shaders::PathElements;
using gpu::shaders::PathMaskOutputs;

constexpr UINT kPixels = 4;
constexpr BYTE kUntouched = 0xA5;

// A buffer of `pixels` elements of `stride` bytes, each byte kUntouched.
struct Buffer {
  UINT reg;
  UINT stride;
  std::vector<BYTE> bytes;

  Buffer(UINT r, UINT s, UINT64 elements = kPixels) : reg(r), stride(s), bytes(elements * s, kUntouched) {}
  bool untouched() const {
    for (const BYTE b : bytes) {
      if (b != kUntouched) return false;
    }
    return true;
  }
  std::array<float, 3> three(UINT64 pixel) const {
    std::array<float, 3> v{};
    std::memcpy(v.data(), bytes.data() + pixel * stride, sizeof v);
    return v;
  }
};

Bindings bindingsOf(std::vector<Buffer>& buffers) {
  std::vector<Bindings::Entry> entries;
  for (Buffer& b : buffers) {
    gpu::BoundView v;
    v.bytes = b.bytes.data();
    v.size = b.bytes.size();
    v.elementSize = b.stride;
    entries.push_back({{D3D12_DESCRIPTOR_RANGE_TYPE_UAV, b.reg}, v, nullptr});
  }
  return Bindings(std::move(entries));
}

PathElements elementsOf(float lighting, float gi) {
  PathElements e;
  e.add(PathElement::Lighting, {lighting, lighting, lighting});
  e.add(PathElement::GI, {gi, 0, 0});
  e.diffuseFilter = {0.5f, 0.5f, 0.5f};
  return e;
}

// Registers the dispatch binds beside the elements (the beauty's sums and
// output) stay as they are: no element store reaches past its own buffer.
TEST(PathOutputs, AStillWithoutElementsWritesNoneOfTheirBuffers) {
  std::vector<Buffer> buffers{{3, 16}, {0, 8}};
  const Bindings b = bindingsOf(buffers);
  const PathElementOutputs elements(b);
  const PathMaskOutputs masks(b);
  EXPECT_FALSE(elements.any());
  EXPECT_FALSE(masks.any());
  for (UINT sample = 0; sample < 3; ++sample) {
    for (UINT64 pixel = 0; pixel < kPixels; ++pixel) {
      elements.store(pixel, sample, elementsOf(1, 2), 1.0f);
      masks.store(b, pixel, sample, HitIds{true, 0, 7, 9});
    }
  }
  for (const Buffer& buffer : buffers) EXPECT_TRUE(buffer.untouched()) << "u" << buffer.reg;
  EXPECT_EQ(b.firstOutOfRange(), "");
}

// Lighting (u81) alone bound: it holds the mean of its samples, and the
// other elements' registers, bound to nothing, are never reached.
TEST(PathOutputs, OnlyTheSavedElementIsWrittenAndHoldsItsMean) {
  for (const bool sums : {false, true}) {
    std::vector<Buffer> buffers{{kPathElementRegisters[1], 12}, {3, 16}};
    if (sums) buffers.emplace_back(ElementSums::kRegister, 16, UINT64{kPixels} * ElementSums::kPerPixel);
    const Bindings b = bindingsOf(buffers);
    const PathElementOutputs elements(b);
    ASSERT_TRUE(elements.any());
    for (UINT sample = 0; sample < 4; ++sample) {
      for (UINT64 pixel = 0; pixel < kPixels; ++pixel) {
        elements.store(pixel, sample, elementsOf(static_cast<float>(sample + pixel), 5), 1.0f);
      }
    }
    for (UINT64 pixel = 0; pixel < kPixels; ++pixel) {
      // The mean of pixel + 0 to pixel + 3.
      const float mean = static_cast<float>(pixel) + 1.5f;
      EXPECT_FLOAT_EQ(buffers[0].three(pixel)[0], mean) << "sums " << sums << " pixel " << pixel;
      EXPECT_FLOAT_EQ(buffers[0].three(pixel)[2], mean) << "sums " << sums << " pixel " << pixel;
    }
    EXPECT_TRUE(buffers[1].untouched()) << "sums " << sums;
    EXPECT_EQ(b.firstOutOfRange(), "");
  }
}

}  // namespace

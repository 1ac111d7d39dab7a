// Small buffers that keep one state all their life are ranges of shared
// block-sized buffers; larger ones, and ones of another tier or state, get
// buffers of their own, and the last range given back returns its block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kldx/d3d/memory_manager.h"
#include "kldx/d3d/render_device.h"
#include "render_device_fixture.h"

namespace {

class SharedBuffers : public kldx_test::RenderDeviceTest {
 protected:
  static kldx::GPUResourceRef make(kldx::MemoryManager& memory, uint64_t size,
                                   kldx::MemoryTier tier = kldx::MemoryTier::Forever,
                                   D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_GENERIC_READ) {
    kldx::GPUResourceRef out;
    memory.newSharedBuffer(out, tier, size, D3D12_RESOURCE_FLAG_NONE, state, "test", " - shared");
    return out;
  }
  kldx::MemoryManager& upload() { return devices[0]->uploadMemory; }

  // The first `length` bytes of a CPU-visible buffer.
  static std::vector<uint8_t> read(const kldx::GPUResourceRef& buffer, size_t length) {
    void* mapped = nullptr;
    EXPECT_EQ(buffer->resource->Map(0, nullptr, &mapped), S_OK);
    std::vector<uint8_t> bytes(length);
    if (mapped) std::memcpy(bytes.data(), static_cast<const uint8_t*>(mapped) + buffer->offset, length);
    buffer->resource->Unmap(0, nullptr);
    return bytes;
  }
};

TEST_F(SharedBuffers, SmallBuffersAreDisjointRangesOfOneBufferThatKeepTheirOwnBytes) {
  const std::array<uint64_t, 5> sizes{4, 76, 256, 1000, kldx::kLargestSharedRequest};
  std::vector<kldx::GPUResourceRef> buffers;
  for (const uint64_t size : sizes) {
    buffers.push_back(make(upload(), size));
    ASSERT_TRUE(buffers.back()) << size;
  }
  for (size_t i = 0; i < sizes.size(); ++i) {
    const kldx::GpuBuffer& b = *buffers[i].get();
    EXPECT_EQ(b.resource.get(), buffers[0]->resource.get()) << sizes[i];
    EXPECT_EQ(b.offset % kldx::kSharedRangeAlignment, 0u) << sizes[i];
    EXPECT_EQ(b.address(), b.resource->GetGPUVirtualAddress() + b.offset) << sizes[i];
    const std::vector<uint8_t> pattern(sizes[i], static_cast<uint8_t>(i + 1));
    kldx::fillGpuBuffer(b, pattern.data(), pattern.size());
  }
  for (size_t i = 0; i < sizes.size(); ++i) {
    for (size_t j = 0; j < sizes.size(); ++j) {
      const kldx::GpuBuffer &a = *buffers[i].get(), &b = *buffers[j].get();
      if (i != j) {
        EXPECT_TRUE(a.offset + a.size <= b.offset || b.offset + b.size <= a.offset) << i << ", " << j;
      }
    }
    const std::vector<uint8_t> bytes = read(buffers[i], sizes[i]);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](uint8_t v) { return v == i + 1; })) << sizes[i];
  }
}

TEST_F(SharedBuffers, LargerBuffersAndOnesOfAnotherTierOrStateGetTheirOwn) {
  const kldx::GPUResourceRef reference = make(upload(), 64);
  ASSERT_TRUE(reference);
  kldx::MemoryManager& local = devices[0]->defaultMemory;
  const kldx::GPUResourceRef structureReference =
      make(local, 64, kldx::MemoryTier::Forever, D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE);
  struct Case {
    const char* what;
    kldx::GPUResourceRef buffer;
    const kldx::GPUResourceRef& like;
    bool shares;
  };
  const Case cases[] = {
      {"another small one", make(upload(), 300), reference, true},
      {"one past the shared size", make(upload(), kldx::kLargestSharedRequest + 1), reference, false},
      {"another tier", make(upload(), 64, kldx::MemoryTier::Temp0), reference, false},
      {"another structure", make(local, 531, kldx::MemoryTier::Forever,
                                 D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE),
       structureReference, true},
      {"another state", make(local, 64, kldx::MemoryTier::Forever, D3D12_RESOURCE_STATE_COMMON), structureReference,
       false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.buffer) << c.what;
    EXPECT_EQ(c.buffer->resource.get() == c.like->resource.get(), c.shares) << c.what;
    if (!c.shares) {
      EXPECT_EQ(c.buffer->page == nullptr, c.buffer->size > kldx::kLargestSharedRequest) << c.what;
    }
  }
}

TEST_F(SharedBuffers, GivingBackEveryRangeOfABufferReturnsItsBlock) {
  const int64_t before = upload().getAvailableMemory();
  {
    const kldx::GPUResourceRef first = make(upload(), 64);
    const kldx::GPUResourceRef second = make(upload(), 2000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(upload().getAvailableMemory(), before - static_cast<int64_t>(kldx::kGpuRequestGranularity));
  }
  EXPECT_EQ(upload().getAvailableMemory(), before);
  // A page made afresh after its block went back serves as the first did.
  const kldx::GPUResourceRef again = make(upload(), 64);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->offset, 0u);
}

}  // namespace

/*
 * Runs the helpers that create, fill, read back, measure, name and view D3D12 resources against a
 * device whose adapter has a 256 MiB budget. The device tests share one fixture, which supplies
 * that budget and a count of live resources; the table of format sizes needs no device. A test
 * calls a helper and then looks for its effect in the captured log, in the device's message queue
 * or in what gpu::testing reports about the object. Forced failures are armed on the device just
 * before the call that should meet them, because they count operations from that point.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "kldx/d3d/gpu_resources.h"
#include "render_device_fixture.h"

namespace {

using kldx_test::heapOf;
using kldx_test::LogCapture;

constexpr uint64_t kResourceMiB = 1ull << 20;

class GpuResourcesTest : public kldx_test::RenderDeviceTest {
 protected:
  // The second number is the budget. It lies below the 300 MiB that the budget test asks for and
  // well above what the other tests allocate.
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    c.nodes = {{1ull << 30, 256 * kResourceMiB}};
    return c;
  }
  UINT64 liveResources() { return gpu::testing::liveObjects(d3dDevice.get(), gpu::testing::ObjectKind::Resource); }
};

TEST_F(GpuResourcesTest, BudgetRefusesDefaultHeapRequestsOnly) {
  LogCapture log;
  ComPtr<ID3D12Resource> resource;
  // A baseline rather than an assumed zero, so resources that already exist on the device do not
  // disturb the comparison after the refused request.
  const UINT64 before = liveResources();
  // 300 * 2^20 = 314572800 bytes, which is over the 256 MiB budget and is the number the log line
  // must show.
  kldx::createBufferResource(resource, device(), 300 * kResourceMiB, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON,
                             heapOf(D3D12_HEAP_TYPE_DEFAULT));
  EXPECT_FALSE(resource);
  EXPECT_EQ(liveResources(), before);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "ERROR: Failed to allocate buffer of size 314572800 bytes\n");
  // 8192 * 8192 texels of 16 bytes are 1073741824 bytes, so the texture helper is refused by the
  // same budget and reports the size it computed from the format.
  kldx::createTexture2DResource(resource, device(), 8192, 8192, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON,
                                heapOf(D3D12_HEAP_TYPE_DEFAULT), 1);
  EXPECT_FALSE(resource);
  EXPECT_EQ(log.lines().back().text, "ERROR: Failed to allocate texture of size 1073741824 bytes\n");
  // The same size on the upload heap is not checked.
  kldx::createBufferResource(resource, device(), 300 * kResourceMiB, D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_GENERIC_READ, heapOf(D3D12_HEAP_TYPE_UPLOAD));
  // The output is filled here after two refusals, and the next request starts with this buffer
  // still in it.
  EXPECT_TRUE(resource);
  // Size 0: nothing, silently.
  kldx::createBufferResource(resource, device(), 0, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON,
                             heapOf(D3D12_HEAP_TYPE_UPLOAD));
  // The reference held the upload buffer before the call, so an empty one shows that size 0 clears
  // the output instead of leaving the old resource in place.
  EXPECT_FALSE(resource);
  // Still only the two refusals: neither the upload buffer nor the request for size 0 wrote a
  // line.
  EXPECT_EQ(log.lines().size(), 2u);
}

// Creates one resource per case and then proves its real initial state indirectly, by recording a
// barrier that names the expected state as the state before. A wrong guess would show up as a
// device message.
TEST_F(GpuResourcesTest, DefaultHeapBuffersStartInCommonExceptAccelerationStructures) {
  struct Case {
    D3D12_RESOURCE_DIMENSION dimension;
    D3D12_RESOURCE_STATES asked;
    D3D12_RESOURCE_STATES expected;
  };
  // A buffer asked for in UNORDERED_ACCESS is expected in COMMON, one asked for as an acceleration
  // structure keeps that state, and a texture keeps whatever was asked, here COPY_DEST.
  const std::vector<Case> cases = {
      {D3D12_RESOURCE_DIMENSION_BUFFER, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COMMON},
      {D3D12_RESOURCE_DIMENSION_BUFFER, D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE,
       D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE},
      {D3D12_RESOURCE_DIMENSION_TEXTURE2D, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_DEST},
  };
  for (const auto& c : cases) {
    ComPtr<ID3D12Resource> resource;
    // Used by the buffer cases only. D3D12 demands this flag for a buffer created in the
    // acceleration structure state.
    const auto flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    if (c.dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
      kldx::createBufferResource(resource, device(), 65536, flags, c.asked, heapOf(D3D12_HEAP_TYPE_DEFAULT));
    } else {
      kldx::createTexture2DResource(resource, device(), 4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE,
                                    c.asked, heapOf(D3D12_HEAP_TYPE_DEFAULT), 1);
    }
    ASSERT_TRUE(resource);
    if (c.expected == D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE) continue;  // cannot be left
    // A transition from the expected state is accepted without a message.
    auto& wrapper = *device().directWrapper;
    wrapper.transition(resource, c.expected, D3D12_RESOURCE_STATE_COPY_SOURCE);
    wrapper.transition(resource, D3D12_RESOURCE_STATE_COPY_SOURCE, c.expected);
    wrapper.holdResource(resource, 0);
    wrapper.execute();
    // The resource is released at the end of this iteration, so the GPU has to be done with it
    // first.
    wrapper.waitIdle();
    EXPECT_TRUE(gpu::testing::takeMessages(d3dDevice.get()).empty()) << c.asked;
  }
}

TEST_F(GpuResourcesTest, FillAndReadBackAreByteIdentical) {
  ComPtr<ID3D12Resource> upload;
  kldx::createBufferResource(upload, device(), 1000, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                             heapOf(D3D12_HEAP_TYPE_UPLOAD));
  std::vector<uint8_t> bytes(1000);
  // Counts up from 7 and wraps: index 248 holds 255 and index 249 holds 0. The run has no block of
  // equal bytes, so shifted or truncated copies do not compare equal.
  std::iota(bytes.begin(), bytes.end(), uint8_t{7});
  kldx::fillBuffer(upload, bytes.data(), bytes.size());
  EXPECT_EQ(readBack(device(), upload.get(), bytes.size()), bytes);
  // An empty source (an empty table's data may be null) copies nothing.
  kldx::fillBuffer(upload, nullptr, 0);
  EXPECT_EQ(readBack(device(), upload.get(), bytes.size()), bytes);

  // A failed map is reported and copies nothing.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::Map, 1, E_OUTOFMEMORY);
  LogCapture log;
  // The buffer begins with 7, 8, 9, so even a partial copy would change these 0xEE bytes.
  std::vector<uint8_t> untouched(16, 0xEE);
  kldx::readBuffer(untouched.data(), upload, untouched.size());
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xEE));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].text.find("at kldx::readBuffer:"), std::string::npos);
  // Empties the queue of anything the forced failure left there; its content is not compared.
  gpu::testing::takeMessages(d3dDevice.get());
}

// Compares two measures of each resource: the accounted size, worked out from its description, and
// the allocated size, which the device reports. Default heap resources count as dedicated, the
// readback buffer as shared.
TEST_F(GpuResourcesTest, AccountingByDimensionAndHeap) {
  struct Case {
    D3D12_RESOURCE_DESC desc;
    D3D12_HEAP_TYPE heap;
    uint64_t accounted;
    bool shared;
  };
  // The third parameter fills DepthOrArraySize, which means array slices for a 2D texture and
  // depth for a 3D one.
  auto texture = [](UINT64 w, UINT h, UINT16 depth, UINT16 mips, DXGI_FORMAT f, D3D12_RESOURCE_DIMENSION d) {
    return D3D12_RESOURCE_DESC{d, 0, w, h, depth, mips, f, {1, 0}, D3D12_TEXTURE_LAYOUT_UNKNOWN,
                               D3D12_RESOURCE_FLAG_NONE};
  };
  // 11184811 is 1024 * 1024 * 8 bytes times 4/3, to the nearest integer; adding up the 11 levels
  // exactly would give 11184808. The six slices of the second texture do not enter its 64 * 32 * 4
  // = 8192 bytes, whereas the depth of the 3D texture does: 16 * 8 * 4 * 4 = 2048.
  const std::vector<Case> cases = {
      {texture(1024, 1024, 1, 11, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D12_RESOURCE_DIMENSION_TEXTURE2D),
       D3D12_HEAP_TYPE_DEFAULT, 11184811, false},
      {texture(64, 32, 6, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_DIMENSION_TEXTURE2D), D3D12_HEAP_TYPE_DEFAULT,
       64 * 32 * 4, false},
      {texture(16, 8, 4, 1, DXGI_FORMAT_R32_FLOAT, D3D12_RESOURCE_DIMENSION_TEXTURE3D), D3D12_HEAP_TYPE_DEFAULT,
       16 * 8 * 4 * 4, false},
      {D3D12_RESOURCE_DESC{D3D12_RESOURCE_DIMENSION_BUFFER, 0, 5000, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
                           D3D12_TEXTURE_LAYOUT_ROW_MAJOR, D3D12_RESOURCE_FLAG_NONE},
       D3D12_HEAP_TYPE_READBACK, 5000, true},
  };
  for (const auto& c : cases) {
    ComPtr<ID3D12Resource> resource;
    const D3D12_HEAP_PROPERTIES heap = heapOf(c.heap);
    // Goes straight to the device, so the creation helpers have no say in the result. D3D12
    // requires COPY_DEST as the initial state on a readback heap.
    ASSERT_EQ(d3dDevice->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &c.desc,
                                                 c.heap == D3D12_HEAP_TYPE_READBACK ? D3D12_RESOURCE_STATE_COPY_DEST
                                                                                    : D3D12_RESOURCE_STATE_COMMON,
                                                 nullptr, IID_PPV_ARGS(resource.put())),
              S_OK);
    kldx::ResourceSizeInfo info;
    kldx::getResourceSizeInfo(info, d3dDevice, resource);
    const uint64_t allocated = d3dDevice->GetResourceAllocationInfo(0, 1, &c.desc).SizeInBytes;
    EXPECT_EQ(c.shared ? info.sharedAccounted : info.dedicatedAccounted, c.accounted);
    EXPECT_EQ(c.shared ? info.sharedAllocated : info.dedicatedAllocated, allocated);
    // The pair for the other kind of memory must stay at zero; one sum covers both of its fields.
    EXPECT_EQ(c.shared ? info.dedicatedAccounted + info.dedicatedAllocated
                       : info.sharedAccounted + info.sharedAllocated,
              0u);
  }
  // Starts with non-zero fields, so the zero sum shows that a null resource resets the structure
  // and does not just return early.
  kldx::ResourceSizeInfo empty{1, 2, 3, 4};
  kldx::getResourceSizeInfo(empty, d3dDevice, nullptr);
  EXPECT_EQ(empty.dedicatedAccounted + empty.dedicatedAllocated + empty.sharedAccounted + empty.sharedAllocated, 0u);
}

// The result is 0 for typeless, packed, depth-stencil and alpha-only formats too, even where a
// texel has a definite width, as the 32 bits of R10G10B10A2 do. Code that multiplies by the result
// has to expect 0.
TEST(FormatByteSize, ElementSizes) {
  const std::vector<std::pair<DXGI_FORMAT, uint32_t>> cases = {
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 16}, {DXGI_FORMAT_R32G32B32_SINT, 12}, {DXGI_FORMAT_R16G16B16A16_FLOAT, 8},
      {DXGI_FORMAT_R32G32_UINT, 8},         {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, 4}, {DXGI_FORMAT_D32_FLOAT, 4},
      {DXGI_FORMAT_R16G16_SNORM, 4},        {DXGI_FORMAT_D16_UNORM, 2},        {DXGI_FORMAT_R8G8_SINT, 2},
      {DXGI_FORMAT_R8_UNORM, 1},            {DXGI_FORMAT_R8G8B8A8_TYPELESS, 0}, {DXGI_FORMAT_R10G10B10A2_UNORM, 0},
      {DXGI_FORMAT_R11G11B10_FLOAT, 0},     {DXGI_FORMAT_D24_UNORM_S8_UINT, 0}, {DXGI_FORMAT_A8_UNORM, 0},
      {DXGI_FORMAT_UNKNOWN, 0},
  };
  for (const auto& [format, bytes] : cases) EXPECT_EQ(kldx::getFormatByteSize(format), bytes) << format;
}

TEST_F(GpuResourcesTest, ViewsAdvanceTheHandleAndNameResources) {
  // Not shader-visible, since the views are only written and never bound. Three of the eight slots
  // get used.
  D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 8, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  ComPtr<ID3D12DescriptorHeap> heap;
  ASSERT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
  const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  ComPtr<ID3D12Resource> buffer;
  kldx::createBufferResource(buffer, device(), 4096, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                             D3D12_RESOURCE_STATE_COMMON, heapOf(D3D12_HEAP_TYPE_DEFAULT));
  // The literal is split after \xa4 because a hex escape takes in every hex digit that follows,
  // and the letters f, f and e would count as such.
  kldx::setResourceName(kldx::asD3D12Object(buffer), "Scene ", "b\xc3\xa4" "ffer");
  EXPECT_EQ(gpu::testing::debugName(kldx::asD3D12Object(buffer).get()), "Scene b\xc3\xa4" "ffer");
  D3D12_CPU_DESCRIPTOR_HANDLE handle = heap->GetCPUDescriptorHandleForHeapStart();
  const SIZE_T start = handle.ptr;
  // 64 elements of 16 bytes from element 3 on cover bytes 48 to 1072 of the 4096.
  kldx::createStructuredBufferSRV(d3dDevice, &handle, increment, buffer, 64, 16, 3);
  kldx::createTypedBufferUAV(d3dDevice, &handle, increment, buffer, 0, DXGI_FORMAT_R32_UINT, 99);
  // D3D12 wants constant buffer views in multiples of 256 bytes and 257 is not one, so the empty
  // message queue below depends on the helper adjusting the size.
  kldx::createConstantBufferView(d3dDevice, &handle, increment, buffer, 257);
  // Each of the three calls has to move the handle by exactly one descriptor, which lets callers
  // write views in a row without computing offsets.
  EXPECT_EQ(handle.ptr, start + 3 * SIZE_T{increment});
  EXPECT_TRUE(gpu::testing::takeMessages(d3dDevice.get()).empty());
}

// A name is the prefix's bytes and the name's read as one UTF-8 text, of
// any length: a character split between them is whole, and names longer
// than the usual ones keep every character.
TEST_F(GpuResourcesTest, ResourceNamesJoinPrefixAndNameAsOneTextOfAnyLength) {
  ComPtr<ID3D12Resource> buffer;
  kldx::createBufferResource(buffer, device(), 256, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON,
                             heapOf(D3D12_HEAP_TYPE_DEFAULT));
  const ComPtr<ID3D12Object> object = kldx::asD3D12Object(buffer);
  const std::string split = "b\xc3", rest = "\xa4" "ffer";
  // The lone \xff is not valid UTF-8 and turns into the replacement character U+FFFD, whose bytes
  // are EF BF BD. The joined lengths of 255 and 256 characters lie on either side of what 256
  // units hold once the terminator is counted, and the last case puts the split character beyond
  // that point.
  const struct {
    std::string prefix;
    std::string name;
    std::string expected;
  } cases[] = {
      {split, rest, "b\xc3\xa4" "ffer"},
      {"Only prefix", "", "Only prefix"},
      {"", "\xff", "\xef\xbf\xbd"},
      {std::string(254, 'a'), "b", std::string(254, 'a') + "b"},
      {std::string(255, 'a'), "b", std::string(255, 'a') + "b"},
      {std::string(300, 'a') + split, rest, std::string(300, 'a') + "b\xc3\xa4" "ffer"},
  };
  for (const auto& c : cases) {
    // The expected lengths are 7, 11, 3, 255, 256 and 307 bytes, all different, so the length
    // alone identifies a failing case.
    SCOPED_TRACE(c.expected.size());
    kldx::setResourceName(object, c.prefix.c_str(), c.name.c_str());
    EXPECT_EQ(gpu::testing::debugName(object.get()), c.expected);
  }
  // Without a prefix and without a name the old name stays.
  kldx::setResourceName(object, {}, nullptr);
  // The loop set the last case's name last, so that is the old name. Taking it through std::size
  // keeps this true when cases are added.
  EXPECT_EQ(gpu::testing::debugName(object.get()), cases[std::size(cases) - 1].expected);
}

TEST_F(GpuResourcesTest, BufferViewsKeepTheirFirstElementSixtyFourBitsWide) {
  D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  ComPtr<ID3D12DescriptorHeap> heap;
  ASSERT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
  const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  ComPtr<ID3D12Resource> buffer;
  kldx::createBufferResource(buffer, device(), 4096, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                             D3D12_RESOURCE_STATE_COMMON, heapOf(D3D12_HEAP_TYPE_DEFAULT));
  D3D12_CPU_DESCRIPTOR_HANDLE handle = heap->GetCPUDescriptorHandleForHeapStart();
  // Element 2^32 + 1 lies far past the buffer; cut to 32 bits it would be
  // element 1, inside it.
  const uint64_t first = (uint64_t{1} << 32) + 1;
  kldx::createStructuredBufferSRV(d3dDevice, &handle, increment, buffer, 1, 16, first);
  kldx::createStructuredBufferUAV(d3dDevice, &handle, increment, buffer, 1, 16, first);
  const auto messages = gpu::testing::takeMessages(d3dDevice.get());
  // One message per view. A first element cut to 1 would cover bytes 16 to 32 of the buffer, raise
  // no message and fail here.
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& m : messages) EXPECT_NE(m.text.find("elements 4294967297 to"), std::string::npos) << m.text;
}

}  // namespace

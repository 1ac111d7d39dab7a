// The testing reader of written descriptors: what each view kind records.
#include "gpu_fixture.h"

namespace {

using gpu::testing::DescriptorKind;
using gpu::testing::readDescriptor;
using gpu_test::bufferDesc;

// Holds a four-slot heap and one buffer to point views at. Tests write a view through slot(i) and
// decode the same slot with read(i).
class DescriptorReaderTest : public gpu_test::GpuTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the heap and the buffer are created on `device`.
    GpuTest::SetUp();
    D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE,
                                    0};
    ASSERT_EQ(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
    // 4096 bytes cover the largest view below, 1024 elements of 4 bytes. The unordered access flag
    // is needed for the view in slot 2.
    buffer = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(4096, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                          D3D12_RESOURCE_STATE_COMMON);
  }
  void releaseAll() override {
    heap.reset();
    buffer.reset();
  }
  D3D12_CPU_DESCRIPTOR_HANDLE slot(UINT i) const {
    D3D12_CPU_DESCRIPTOR_HANDLE h = heap->GetCPUDescriptorHandleForHeapStart();
    // The distance between slots is the device's choice, so it is asked for and not assumed.
    h.ptr += i * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    return h;
  }
  gpu::testing::WrittenDescriptor read(UINT i) const {
    return readDescriptor(device.get(), slot(i), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  }

  ComPtr<ID3D12DescriptorHeap> heap;
  ComPtr<ID3D12Resource> buffer;
};

TEST_F(DescriptorReaderTest, ReportsKindResourceFormatElementsStrideAndSize) {
  // Constant buffer views come in multiples of 256 bytes; 768 is three of them.
  const D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{buffer->GetGPUVirtualAddress(), 768};
  device->CreateConstantBufferView(&cbv, slot(0));

  D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
  srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  srv.Buffer.NumElements = 32;
  // A stride with the format left unknown makes this a structured view: 32 elements of 48 bytes,
  // 1536 bytes in all.
  srv.Buffer.StructureByteStride = 48;
  device->CreateShaderResourceView(buffer.get(), &srv, slot(1));

  D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
  // A typed view takes its element size from the format, which is why its stride reads as 0
  // further down.
  uav.Format = DXGI_FORMAT_R32_SINT;
  uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  uav.Buffer.NumElements = 1024;
  device->CreateUnorderedAccessView(buffer.get(), nullptr, &uav, slot(2));

  const auto c = read(0);
  EXPECT_EQ(c.kind, DescriptorKind::ConstantBuffer);
  EXPECT_FALSE(c.nullView);
  EXPECT_EQ(c.size, 768u);
  const auto s = read(1);
  EXPECT_EQ(s.kind, DescriptorKind::ShaderResource);
  EXPECT_EQ(s.elements, 32u);
  EXPECT_EQ(s.stride, 48u);
  const auto u = read(2);
  EXPECT_EQ(u.kind, DescriptorKind::UnorderedAccess);
  EXPECT_EQ(u.format, DXGI_FORMAT_R32_SINT);
  EXPECT_EQ(u.elements, 1024u);
  EXPECT_EQ(u.stride, 0u);
  // Nothing was written to slot 3, so it shows what an untouched slot reads as.
  const auto empty = read(3);
  EXPECT_EQ(empty.kind, DescriptorKind::Empty);
  EXPECT_TRUE(empty.nullView);
}

TEST_F(DescriptorReaderTest, NullViewHasNoResource) {
  D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
  srv.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  srv.Texture2D.MipLevels = 1;
  // Without a resource the description is the sole source of dimension and format, and the format
  // must still be recorded.
  device->CreateShaderResourceView(nullptr, &srv, slot(0));
  const auto s = read(0);
  EXPECT_EQ(s.kind, DescriptorKind::ShaderResource);
  EXPECT_TRUE(s.nullView);
  EXPECT_EQ(s.format, DXGI_FORMAT_R32G32B32A32_FLOAT);
}

TEST_F(DescriptorReaderTest, HandleOfAnotherHeapTypeReadsEmptyAndIsReported) {
  // The slot is a real one, but of a CBV_SRV_UAV heap. Asking for a sampler there must give Empty
  // and leave a single message.
  EXPECT_EQ(readDescriptor(device.get(), slot(0), D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER).kind, DescriptorKind::Empty);
  const auto messages = gpu::testing::takeMessages(device.get());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, gpu::testing::kMessageDescriptorInvalid);
}

}  // namespace

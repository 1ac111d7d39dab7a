/*
 * Gives each test a fresh device, a direct queue and a fence, and wraps the D3D12 steps that tests
 * repeat. Data moves to textures through an upload buffer and back through a readback buffer, with
 * a recorded list in between. The helpers make a Recorder, fill its list and pass it to submit,
 * which blocks until the queue is done, so local buffers can be dropped on return. Derived
 * fixtures choose the adapters through adapters() and give up their own objects in releaseAll().
 */
#pragma once
// A device on a configured adapter, with helpers for buffers, lists and
// submissions. Every test ends with no unexpected message and no live object.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/kernels.h"
#include "gpu/testing.h"

namespace gpu_test {

// The value of texel (x, y, z) of a level of one slice.
using Texels = std::function<gpu::float4(UINT level, UINT slice, UINT x, UINT y, UINT z)>;

// D3D12 wants both page property and memory pool UNKNOWN for the default, upload and readback
// types. One mask serves as creation and visible node; 0 means the single node.
inline D3D12_HEAP_PROPERTIES heapOf(D3D12_HEAP_TYPE type, UINT nodeMask = 0) {
  return D3D12_HEAP_PROPERTIES{type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, nodeMask, nodeMask};
}

// For a buffer D3D12 fixes everything but size and flags: height, depth and mips of 1, no format
// and row-major layout.
inline D3D12_RESOURCE_DESC bufferDesc(UINT64 size, D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
  return D3D12_RESOURCE_DESC{D3D12_RESOURCE_DIMENSION_BUFFER, 0, size, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
                             D3D12_TEXTURE_LAYOUT_ROW_MAJOR, flags};
}

inline D3D12_RESOURCE_DESC textureDesc(UINT width, UINT height, DXGI_FORMAT format, UINT16 mips = 1,
                                       D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
  return D3D12_RESOURCE_DESC{D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, width, height, 1, mips, format, {1, 0},
                             D3D12_TEXTURE_LAYOUT_UNKNOWN, flags};
}

// By default the whole resource changes state at once. `before` has to be the state the resource
// is really in.
inline D3D12_RESOURCE_BARRIER transition(ID3D12Resource* r, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after,
                                         UINT subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) {
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  b.Transition = {r, subresource, before, after};
  return b;
}

// Keeps the allocator alive beside the list, because it owns the memory of the recorded commands
// until the queue has run them. The list is declared last and so is released first.
struct Recorder {
  ComPtr<ID3D12CommandAllocator> allocator;
  ComPtr<ID3D12GraphicsCommandList> list;
};

class GpuTest : public ::testing::Test {
 protected:
  // The adapters must be configured before the device is created, since the device is made on the
  // default one. A derived SetUp calls this first and can then use device and direct.
  void SetUp() override {
    gpu::testing::setAdapters(adapters());
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())), S_OK);
    direct = makeQueue(D3D12_COMMAND_LIST_TYPE_DIRECT);
    ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(fence.put())), S_OK);
  }

  // The order matters. The fixture's and the test's objects go first so the live count can reach
  // 0, messages and count are read while the device still exists, and the adapter configuration is
  // reset last for the next test.
  void TearDown() override {
    direct.reset();
    fence.reset();
    releaseAll();
    // Messages a test expected it has taken; anything left is a fault.
    for (const auto& m : gpu::testing::takeMessages(device.get())) ADD_FAILURE() << "unexpected message: " << m.text;
    EXPECT_EQ(gpu::testing::liveObjects(device.get()), 0u);
    device.reset();
    gpu::testing::resetAdapters();
  }

  virtual std::vector<gpu::AdapterConfig> adapters() const { return {gpu::AdapterConfig{}}; }
  // Tests drop their own objects here so the live count can be checked.
  virtual void releaseAll() {}

  ComPtr<ID3D12CommandQueue> makeQueue(D3D12_COMMAND_LIST_TYPE type, ID3D12Device* on = nullptr) {
    ComPtr<ID3D12CommandQueue> q;
    D3D12_COMMAND_QUEUE_DESC desc{type, 0, D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    EXPECT_EQ((on ? on : device.get())->CreateCommandQueue(&desc, IID_PPV_ARGS(q.put())), S_OK);
    return q;
  }

  // A new command list is already open for recording, so callers record at once and leave closing
  // to submit.
  Recorder makeRecorder(D3D12_COMMAND_LIST_TYPE type = D3D12_COMMAND_LIST_TYPE_DIRECT, ID3D12Device* on = nullptr) {
    ID3D12Device* d = on ? on : device.get();
    Recorder r;
    EXPECT_EQ(d->CreateCommandAllocator(type, IID_PPV_ARGS(r.allocator.put())), S_OK);
    EXPECT_EQ(d->CreateCommandList(0, type, r.allocator.get(), nullptr, IID_PPV_ARGS(r.list.put())), S_OK);
    return r;
  }

  // A failed creation is recorded as a test failure but still returns, with a null pointer, which
  // is why the name is set only on a real resource.
  ComPtr<ID3D12Resource> makeResource(D3D12_HEAP_TYPE heap, const D3D12_RESOURCE_DESC& desc,
                                      D3D12_RESOURCE_STATES state, const wchar_t* name = nullptr) {
    ComPtr<ID3D12Resource> r;
    const auto props = heapOf(heap);
    EXPECT_EQ(device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                              IID_PPV_ARGS(r.put())),
              S_OK);
    if (r && name) r->SetName(name);
    return r;
  }

  // D3D12 requires upload heap resources to be in GENERIC_READ, so the buffer can be a copy source
  // without a barrier.
  ComPtr<ID3D12Resource> uploadBuffer(const std::vector<BYTE>& bytes, const wchar_t* name = L"Upload") {
    auto r = makeResource(D3D12_HEAP_TYPE_UPLOAD, bufferDesc(bytes.size()), D3D12_RESOURCE_STATE_GENERIC_READ, name);
    void* p = nullptr;
    EXPECT_EQ(r->Map(0, nullptr, &p), S_OK);
    std::memcpy(p, bytes.data(), bytes.size());
    r->Unmap(0, nullptr);
    return r;
  }

  // The buffer must be mappable and the copy into it finished. If Map fails, the result is `size`
  // zero bytes.
  std::vector<BYTE> readBack(ID3D12Resource* buffer, size_t size) {
    std::vector<BYTE> out(size);
    void* p = nullptr;
    EXPECT_EQ(buffer->Map(0, nullptr, &p), S_OK);
    if (p) std::memcpy(out.data(), p, size);
    buffer->Unmap(0, nullptr);
    return out;
  }

  // Closes and runs the list on `queue` (the direct queue by default), and
  // waits for it.
  void submit(ID3D12GraphicsCommandList* list, ID3D12CommandQueue* queue = nullptr) {
    ID3D12CommandQueue* q = queue ? queue : direct.get();
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list};
    q->ExecuteCommandLists(1, lists);
    // Each submission signals a new value, so the third one waits for 3 and cannot be satisfied by
    // an earlier signal. With a null event SetEventOnCompletion blocks until the fence gets there.
    ASSERT_EQ(q->Signal(fence.get(), ++fenceValue), S_OK);
    ASSERT_EQ(fence->SetEventOnCompletion(fenceValue, nullptr), S_OK);
  }

  // A texture of `desc` (32-bit float RGBA texels) holding `texels` in
  // every subresource, ready for shaders to read.
  ComPtr<ID3D12Resource> makeFloatTexture(const D3D12_RESOURCE_DESC& desc, const Texels& texels) {
    const bool volume = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
    // DepthOrArraySize is the depth of a volume and the slice count otherwise. A volume therefore
    // has one subresource per mip level.
    const UINT slices = volume ? 1 : desc.DepthOrArraySize;
    const UINT count = desc.MipLevels * slices;
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> layouts(count);
    std::vector<UINT> rows(count);
    UINT64 total = 0;
    device->GetCopyableFootprints(&desc, 0, count, 0, layouts.data(), rows.data(), nullptr, &total);
    std::vector<BYTE> bytes(total);
    for (UINT sub = 0; sub < count; ++sub) {
      const auto& f = layouts[sub].Footprint;
      for (UINT z = 0; z < f.Depth; ++z) {
        for (UINT y = 0; y < f.Height; ++y) {
          for (UINT x = 0; x < f.Width; ++x) {
            // Subresources run through all levels of a slice before the next slice. With 3 levels,
            // subresource 4 is level 4 % 3 = 1 of slice 4 / 3 = 1.
            const gpu::float4 v = texels(sub % desc.MipLevels, sub / desc.MipLevels, x, y, z);
            // Rows are padded to RowPitch and depth slices follow each other after rows[sub] rows.
            // A texel is four floats, 16 bytes: in a texture 3 wide with a pitch of 256, texel (2,
            // 1, 0) lies at 256 + 32 = 288 from the subresource's offset.
            std::memcpy(bytes.data() + layouts[sub].Offset + (UINT64{z} * rows[sub] + y) * f.RowPitch + x * 16,
                        v.data(), 16);
          }
        }
      }
    }
    auto staging = uploadBuffer(bytes, L"Texels");
    auto result = makeResource(D3D12_HEAP_TYPE_DEFAULT, desc, D3D12_RESOURCE_STATE_COPY_DEST, L"Sampled");
    auto rec = makeRecorder();
    for (UINT sub = 0; sub < count; ++sub) {
      D3D12_TEXTURE_COPY_LOCATION dst{result.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
      dst.SubresourceIndex = sub;
      D3D12_TEXTURE_COPY_LOCATION src{staging.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
      src.PlacedFootprint = layouts[sub];
      rec.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    }
    const auto toRead = transition(result.get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                   D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    rec.list->ResourceBarrier(1, &toRead);
    submit(rec.list.get());
    return result;
  }

  // Fills subresource 0 of a texture in COPY_DEST from rows 256 bytes apart,
  // then moves it to `after`.
  void uploadTexture(ID3D12Resource* texture, const std::vector<BYTE>& rows, D3D12_RESOURCE_STATES after) {
    const auto desc = texture->GetDesc();
    auto staging = uploadBuffer(rows, L"Staging");
    auto rec = makeRecorder();
    D3D12_TEXTURE_COPY_LOCATION dst{texture, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    dst.SubresourceIndex = 0;
    D3D12_TEXTURE_COPY_LOCATION src{staging.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    // D3D12 wants the row pitch of a placed footprint to be a multiple of 256. With the pitch
    // fixed at 256, a row can hold at most 64 texels of 4 bytes.
    src.PlacedFootprint = {0, {desc.Format, static_cast<UINT>(desc.Width), desc.Height, 1, 256}};
    rec.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    const auto toAfter = transition(texture, D3D12_RESOURCE_STATE_COPY_DEST, after);
    rec.list->ResourceBarrier(1, &toAfter);
    submit(rec.list.get());
  }

  // Subresource 0 of a texture in `state` as rows `rowPitch` bytes apart; the
  // texture is left in `state`.
  std::vector<BYTE> downloadTexture(ID3D12Resource* texture, D3D12_RESOURCE_STATES state, UINT rowPitch = 256) {
    const auto desc = texture->GetDesc();
    const UINT64 bytes = UINT64{rowPitch} * desc.Height;
    auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(bytes), D3D12_RESOURCE_STATE_COPY_DEST);
    auto rec = makeRecorder();
    const auto toCopy = transition(texture, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    rec.list->ResourceBarrier(1, &toCopy);
    D3D12_TEXTURE_COPY_LOCATION from{texture, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    from.SubresourceIndex = 0;
    D3D12_TEXTURE_COPY_LOCATION to{back.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    to.PlacedFootprint = {0, {desc.Format, static_cast<UINT>(desc.Width), desc.Height, 1, rowPitch}};
    rec.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    const auto toBack = transition(texture, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    rec.list->ResourceBarrier(1, &toBack);
    submit(rec.list.get());
    return readBack(back.get(), bytes);
  }

  // The messages since the last take, failing the test unless exactly one
  // has id `id` and its text holds every one of `parts`.
  void expectOneMessage(int id, const std::vector<std::string>& parts) {
    const auto messages = gpu::testing::takeMessages(device.get());
    ASSERT_EQ(messages.size(), 1u) << (messages.empty() ? "none" : messages[0].text);
    EXPECT_EQ(messages[0].id, id) << messages[0].text;
    for (const auto& p : parts) EXPECT_NE(messages[0].text.find(p), std::string::npos) << messages[0].text;
  }

  ComPtr<ID3D12Device> device;
  ComPtr<ID3D12CommandQueue> direct;
  ComPtr<ID3D12Fence> fence;
  // The last value signalled. It only grows, and queues can share the fence because submit waits
  // before it returns.
  UINT64 fenceValue = 0;
};

// Repeatable test bytes. Adding i >> 8 keeps the data from repeating every 256 bytes, so a copy
// from the wrong row or offset shows: with seed 1, byte 0 is 17 and byte 256 is 18.
inline std::vector<BYTE> pattern(size_t n, unsigned seed = 1) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
  return v;
}

}  // namespace gpu_test

/*
 * Sets up and runs a single compute kernel on the device and reads back its results. A test makes
 * its inputs with buffer() and texture(), lists them as views for prepare(), and then calls run()
 * and read() in that order. The fixture holds a reference to every resource it creates, so the raw
 * pointers handed to the test and stored in the views stay valid until releaseAll().
 */
#pragma once
// One compute program run through kldx::ComputeShaderPass over views a test
// lays out: a root signature whose table 0 holds one descriptor per view, in
// the order given, and whose table 1 holds the samplers.
#include <cstring>
#include <string>
#include <vector>

#include "gpu/kernels.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/compute_shader_pass.h"
#include "render_device_fixture.h"

namespace kldx_test {

// A view of table 0. A null resource writes a null view of its kind.
struct PassView {
  // Decides both the range type in the root signature and which kind of view writeView() creates.
  D3D12_DESCRIPTOR_RANGE_TYPE kind;
  UINT reg;
  UINT space = 0;
  // Borrowed, not counted: something else, normally the fixture's list, must keep it alive while
  // the kernel runs.
  ID3D12Resource* resource = nullptr;
  // The number of elements in a buffer view, but the size in bytes for a constant buffer. Textures
  // ignore it.
  UINT elements = 0;
  UINT stride = 0;  // structured buffers; 0 for typed ones and textures
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  bool texture = false;
};

class PassKernelTest : public RenderDeviceTest {
 protected:
  // Lets go of everything here that refers to the device. A new member that holds a device object
  // has to be added to this list.
  void releaseAll() override {
    pass = kldx::ComputeShaderPass{};
    signature.reset();
    viewHeap.reset();
    samplerHeap.reset();
    resources.clear();
  }

  // A default-heap buffer holding `bytes`, in COMMON; the fixture keeps it.
  ID3D12Resource* buffer(const void* bytes, size_t size) {
    ComPtr<ID3D12Resource> upload, target;
    kldx::createBufferResource(upload, device(), size, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                               heapOf(D3D12_HEAP_TYPE_UPLOAD));
    kldx::createBufferResource(target, device(), size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                               D3D12_RESOURCE_STATE_COMMON, heapOf(D3D12_HEAP_TYPE_DEFAULT));
    EXPECT_TRUE(upload && target);
    // The gtest ASSERT macros cannot be used in a function that returns a value, so the failure is
    // recorded above and the function leaves by hand.
    if (!upload || !target) return nullptr;
    kldx::fillBuffer(upload, bytes, size);
    // No barriers are needed: D3D12 promotes a buffer in COMMON to a copy destination by itself
    // and lets it decay to COMMON after the list has executed.
    device().directWrapper->list()->CopyBufferRegion(target.get(), 0, upload.get(), 0, size);
    device().directWrapper->execute();
    // The upload buffer is released on return, so the copy must have finished by then.
    device().directWrapper->waitIdle();
    resources.push_back(target);
    return target.get();
  }
  template <class T>
  ID3D12Resource* buffer(const std::vector<T>& values) {
    // An empty vector asks for 0 bytes, for which no resource is created, so the test fails and
    // gets null.
    return buffer(values.data(), values.size() * sizeof(T));
  }
  // A single-level R32_FLOAT texture in `state`.
  ID3D12Resource* texture(UINT width, UINT height, D3D12_RESOURCE_STATES state) {
    ComPtr<ID3D12Resource> t;
    kldx::createTexture2DResource(t, device(), width, height, DXGI_FORMAT_R32_FLOAT,
                                  D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, state, heapOf(D3D12_HEAP_TYPE_DEFAULT),
                                  1);
    EXPECT_TRUE(t);
    resources.push_back(t);
    return t.get();
  }

  // Makes the signature and heaps for `views` and `samplers` (s registers,
  // with their spaces) and initialises the pass with kernel `name`.
  void prepare(const std::string& name, const std::vector<PassView>& views,
               const std::vector<std::pair<UINT, UINT>>& samplers = {}) {
    // Each view gets its own range of one descriptor at offset i, so registers need not be
    // consecutive. An SRV at t0 followed by a UAV at u0 takes slots 0 and 1.
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges;
    for (UINT i = 0; i < views.size(); ++i) {
      ranges.push_back({views[i].kind, 1, views[i].reg, views[i].space, i});
    }
    std::vector<D3D12_DESCRIPTOR_RANGE> samplerRanges;
    for (UINT i = 0; i < samplers.size(); ++i) {
      samplerRanges.push_back({D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, samplers[i].first, samplers[i].second, i});
    }
    // run() binds a sampler heap in any case, so without samplers one unused entry, s0 in space 9,
    // keeps table 1 and its heap from being empty.
    if (samplerRanges.empty()) samplerRanges.push_back({D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 9, 0});
    D3D12_ROOT_PARAMETER parameters[2]{};
    parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    // The parameters point into the two range vectors, which must not change or go away before the
    // signature is serialized.
    parameters[0].DescriptorTable = {static_cast<UINT>(ranges.size()), ranges.data()};
    parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[1].DescriptorTable = {static_cast<UINT>(samplerRanges.size()), samplerRanges.data()};
    const D3D12_ROOT_SIGNATURE_DESC desc{2, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
    ComPtr<ID3DBlob> blob, error;
    // A failed ASSERT leaves only prepare(); the calling test carries on unless it checks for a
    // fatal failure itself.
    ASSERT_EQ(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, blob.put(), error.put()), S_OK);
    ASSERT_EQ(d3dDevice->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                             IID_PPV_ARGS(signature.put())),
              S_OK);
    viewHeap = makeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, static_cast<UINT>(views.size()));
    samplerHeap = makeHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, static_cast<UINT>(samplerRanges.size()));
    const UINT step = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    for (UINT i = 0; i < views.size(); ++i) {
      // Slot i has to match offset i of the ranges above. The step between slots depends on the
      // device, so it is queried.
      writeView(views[i], {viewHeap->GetCPUDescriptorHandleForHeapStart().ptr + SIZE_T{i} * step});
    }
    const UINT samplerStep = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    for (UINT i = 0; i < samplerRanges.size(); ++i) {
      // Zeroed fields mean point filtering and a level range of 0 to 0, so only the top level is
      // sampled. The address modes have no valid zero value and must be set.
      D3D12_SAMPLER_DESC sampler{};
      sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
      sampler.MaxAnisotropy = 1;
      d3dDevice->CreateSampler(&sampler, {samplerHeap->GetCPUDescriptorHandleForHeapStart().ptr + SIZE_T{i} * samplerStep});
    }
    const std::string token = gpu::kernelToken(name);
    // The length includes the terminating zero of the token.
    pass.init(device().directWrapper.get(), signature, token.c_str(), token.size() + 1, name.c_str());
    ASSERT_TRUE(pass.pipelineState()) << name;
  }

  void run(UINT groupsX, UINT groupsY = 1) {
    pass.dispatch(viewHeap.get(), samplerHeap.get(), groupsX, groupsY);
    // Waits for the GPU, so read() can follow at once and the next run() does not overlap this
    // one.
    device().directWrapper->waitIdle();
  }

  template <class T>
  std::vector<T> read(ID3D12Resource* resource, size_t count) {
    // Reads count elements from the start of the buffer. The bytes are copied straight into T,
    // which therefore has to be trivially copyable.
    const std::vector<uint8_t> bytes = readBack(device(), resource, count * sizeof(T));
    std::vector<T> values(count);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }

  kldx::ComputeShaderPass pass;
  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12DescriptorHeap> viewHeap;
  ComPtr<ID3D12DescriptorHeap> samplerHeap;
  std::vector<ComPtr<ID3D12Resource>> resources;

 private:
  ComPtr<ID3D12DescriptorHeap> makeHeap(D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count) {
    // Shader-visible because dispatch binds these heaps; the views are also written into them
    // directly.
    const D3D12_DESCRIPTOR_HEAP_DESC desc{type, count, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ComPtr<ID3D12DescriptorHeap> h;
    EXPECT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(h.put())), S_OK);
    return h;
  }

  void writeView(const PassView& v, D3D12_CPU_DESCRIPTOR_HANDLE at) {
    switch (v.kind) {
      case D3D12_DESCRIPTOR_RANGE_TYPE_CBV: {
        const D3D12_CONSTANT_BUFFER_VIEW_DESC d{v.resource ? v.resource->GetGPUVirtualAddress() : 0,
                                                v.resource ? v.elements : 0};
        // A null view is made by passing no description. For a real one the size goes through
        // unchanged, so the caller supplies a multiple of 256.
        d3dDevice->CreateConstantBufferView(v.resource ? &d : nullptr, at);
        return;
      }
      case D3D12_DESCRIPTOR_RANGE_TYPE_SRV: {
        D3D12_SHADER_RESOURCE_VIEW_DESC d{};
        // Has to be set explicitly, since a zeroed field is not the identity mapping.
        d.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        d.Format = v.format;
        if (v.texture) {
          d.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
          d.Texture2D.MipLevels = 1;
        } else {
          d.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
          // A structured view needs a stride and an UNKNOWN format, a typed one a format and
          // stride 0.
          d.Buffer = {0, v.elements, v.stride, D3D12_BUFFER_SRV_FLAG_NONE};
        }
        // The description is passed for a null resource too, because D3D12 takes the type and
        // dimension of the null view from it.
        d3dDevice->CreateShaderResourceView(v.resource, &d, at);
        return;
      }
      case D3D12_DESCRIPTOR_RANGE_TYPE_UAV: {
        D3D12_UNORDERED_ACCESS_VIEW_DESC d{};
        d.Format = v.format;
        if (v.texture) {
          d.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
        } else {
          d.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
          d.Buffer = {0, v.elements, v.stride, 0, D3D12_BUFFER_UAV_FLAG_NONE};
        }
        // The null second argument means the view has no append or consume counter.
        d3dDevice->CreateUnorderedAccessView(v.resource, nullptr, &d, at);
        return;
      }
      // Samplers live in a heap of their own, which prepare() fills itself.
      case D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER:
        return;
    }
  }
};

}  // namespace kldx_test

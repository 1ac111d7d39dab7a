/*
 * Runs D3D12GraphicsWrapper and the RenderPass objects it makes on a test device, and checks
 * descriptors, resource states, root signatures and drawn pixels. A typical test fills the mesh,
 * creates a pass from a description, attaches textures, records draws and reads the output back.
 * The wrapper's running descriptorOffset ties the steps together: views take the next free slots
 * of one shared heap, so tests set it to a known value and then look at exactly those slots. Work
 * is only recorded at first, so it has to be executed and waited for before its effects are read
 * or its resources released.
 */
#include "kldx/device/graphics_wrapper.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/testing.h"
#include "kldx/device/render_pass.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "pass_test_support.h"
#include "render_device_fixture.h"
#include "render_log_capture.h"

namespace {

using Texture = kldx::D3D12GraphicsWrapper::Texture;

// Pixel programs of the tests, drawn with the pass-through vertex program
// (positions are given in clip space): one samples t0 through s0, the other
// writes root constants 1 and 2 as integers.
const bool kernelsRegistered = [] {
  // Registered under a name, from which graphicsPass later makes the token that it passes as the
  // pixel program.
  gpu::GraphicsKernel textured;
  textured.name = "test pass PS textured";
  // Two varyings carry the texture coordinates u and v, which the pixel function passes on to
  // sample().
  textured.varyingCount = 2;
  textured.bindings = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0}, {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}};
  textured.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    out.colour[0] = in.bindings.sample(0, 0, in.varyings[0], in.varyings[1]);
    return true;
  };
  gpu::registerGraphicsKernel(textured);
  gpu::GraphicsKernel constants;
  constants.name = "test pass PS constants";
  constants.varyingCount = 2;
  constants.bindings = {{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0}};
  constants.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    // Offsets 4 and 8 are in bytes: each root constant takes four, so these are constants 1 and 2.
    // Constant 0 is not read.
    out.integer[0] = {static_cast<INT>(in.bindings.constant<UINT>(0, 4)),
                      static_cast<INT>(in.bindings.constant<UINT>(0, 8)), 0, 0};
    return true;
  };
  gpu::registerGraphicsKernel(constants);
  return true;
}();

TEST(PassFormats, FollowChannelsComponentBytesAndType) {
  struct Case {
    int channels, bytes, type;
    DXGI_FORMAT format;
  };
  // One byte per component gives R8G8B8A8_UNORM whatever the channels and type. Otherwise type 0
  // is SINT, 1 is UINT and the other values tried are FLOAT; three channels become four, and eight
  // bytes are treated like four.
  const Case cases[] = {
      {3, 4, 2, DXGI_FORMAT_R32G32B32A32_FLOAT}, {1, 2, 1, DXGI_FORMAT_R16_UINT},
      {4, 1, 0, DXGI_FORMAT_R8G8B8A8_UNORM},     {1, 1, 2, DXGI_FORMAT_R8G8B8A8_UNORM},
      {2, 2, 0, DXGI_FORMAT_R16G16_SINT},        {4, 2, 7, DXGI_FORMAT_R16G16B16A16_FLOAT},
      {1, 4, 0, DXGI_FORMAT_R32_SINT},           {2, 4, 1, DXGI_FORMAT_R32G32_UINT},
      {2, 8, 3, DXGI_FORMAT_R32G32_FLOAT},       {4, 4, 1, DXGI_FORMAT_R32G32B32A32_UINT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kldx::D3D12GraphicsWrapper::formatFor(c.channels, c.bytes, c.type), c.format)
        << c.channels << " " << c.bytes << " " << c.type;
  }
}

// Owns the wrapper and everything the recorded commands refer to, so that releaseAll can let go of
// it in a fixed order.
class GraphicsWrapper : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // The kernels are registered while this file's globals are initialised; without them the
    // tokens of the pixel programs would name nothing.
    ASSERT_TRUE(kernelsRegistered);
    wrapper = std::make_unique<kldx::D3D12GraphicsWrapper>(device());
  }
  void releaseAll() override {
    // What recorded commands use stays alive until they have run.
    device().directWrapper->execute();
    // The order from here on matters: passes hold plain pointers to textures and were made by the
    // wrapper, so they go first and the wrapper goes last.
    device().directWrapper->waitIdle();
    passes.clear();
    textures.clear();
    mesh.release();
    wrapper.reset();
  }

  // Each texture gets its own allocation, so the returned reference stays valid when the vector
  // grows. Passes store the address of such textures.
  Texture& keep(Texture texture) {
    textures.push_back(std::make_unique<Texture>(std::move(texture)));
    return *textures.back();
  }
  // The same holds for passes: tests keep a reference while more passes may be added.
  kldx::RenderPass& keep(kldx::RenderPass pass) {
    passes.push_back(std::make_unique<kldx::RenderPass>(std::move(pass)));
    return *passes.back();
  }
  std::vector<uint8_t> readTexture(Texture& texture, uint32_t texelBytes) {
    return kldx_test::readTexture(*wrapper, texture, texelBytes);
  }
  // A quad per entry of `columns` (x from, x to) in clip space over the
  // whole height, texture coordinates 0 to 1 across it.
  void quads(const std::vector<std::array<float, 2>>& columns) {
    for (const auto& [x0, x1] : columns) {
      // Taken before the four vertices are added, so indices count from the start of the whole
      // mesh. The second quad has base 4 and indices 4, 5, 6, 6, 5, 7, and a draw selects it by
      // start index 6 alone.
      const uint32_t base = static_cast<uint32_t>(mesh.vertices.count());
      mesh.vertices.append({{x0, 1, 0}, {0, 0}});
      mesh.vertices.append({{x1, 1, 0}, {1, 0}});
      mesh.vertices.append({{x0, -1, 0}, {0, 1}});
      mesh.vertices.append({{x1, -1, 0}, {1, 1}});
      for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) mesh.indices.append(base + i);
    }
    // One upload covers all columns. Tests call this before graphicsPass, which hands over the
    // addresses of the mesh's buffer views.
    mesh.upload(*wrapper);
  }
  kldx::RenderPass graphicsPass(const kldx::RenderPassDesc& desc, const char* pixelKernel) {
    const std::string& vs = kldx_test::passThroughVertexToken();
    const std::string ps = gpu::kernelToken(pixelKernel);
    // The sizes include the terminating zero of each token, hence the added 1.
    return wrapper->createGraphicsPipeline(vs.data(), vs.size() + 1, ps.data(), ps.size() + 1, &mesh.vertexBufferView,
                                           &mesh.indexBufferView, desc);
  }
  // Makes the texture the pass's first output, with viewport and scissor over its whole area. The
  // slot is in the render-target heap and has nothing to do with descriptorOffset.
  void target(kldx::RenderPass& pass, Texture& output, int32_t rtvSlot) {
    wrapper->createRenderTargetView(output, rtvSlot);
    // Only the address is stored, so the texture must outlive the recorded commands; the tests
    // pass textures held by keep().
    pass.outputs[0] = &output;
    pass.viewport = {0, 0, static_cast<float>(output.width), static_cast<float>(output.height), 0, 1};
    pass.scissor = {0, 0, output.width, output.height};
  }

  std::unique_ptr<kldx::D3D12GraphicsWrapper> wrapper;
  std::vector<std::unique_ptr<Texture>> textures;
  std::vector<std::unique_ptr<kldx::RenderPass>> passes;
  kldx::RenderPassMesh mesh;
  kldx_test::LogCapture log;
};

TEST_F(GraphicsWrapper, MakesItsHeapsAndKnowsTheProgramFolder) {
  EXPECT_EQ(wrapper->descriptorOffset, 0);
  EXPECT_EQ(wrapper->shaderVisibleHeap->GetDesc().NumDescriptors, 512u);
  EXPECT_EQ(wrapper->shaderVisibleHeap->GetDesc().Flags, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE);
  EXPECT_EQ(wrapper->rtvHeap->GetDesc().NumDescriptors, 100u);
  EXPECT_EQ(wrapper->dsvHeap->GetDesc().NumDescriptors, 16u);
  ASSERT_FALSE(wrapper->programFolder.empty());
  // The folder ends in a separator, so a file name can be appended directly.
  EXPECT_EQ(wrapper->programFolder.back(), L'/');
}

TEST_F(GraphicsWrapper, RecordsRememberWhatTheyWereMadeWith) {
  // Four channels of two bytes with type 2 give the R16G16B16A16_FLOAT checked below. The 0.5 is
  // the clear value.
  Texture& target = keep(wrapper->createTexture(8, 4, 4, 2, 0.5f, 2, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                                D3D12_RESOURCE_STATE_RENDER_TARGET, "Target"));
  ASSERT_TRUE(target.resource);
  EXPECT_EQ(target.kind, Texture::kTexture2D);
  EXPECT_EQ(target.format, DXGI_FORMAT_R16G16B16A16_FLOAT);
  EXPECT_EQ(target.state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  EXPECT_EQ(target.channels, 4);
  // No view has been made yet. Creating one stores its slot here, as the depth buffer shows at the
  // end of the test.
  EXPECT_EQ(target.viewSlot, -1);
  EXPECT_EQ(gpu::testing::debugName(target.resource.get()), "Target");
  // Without the render-target flag the clear value is not passed on.
  Texture& plain =
      keep(wrapper->createTexture(8, 4, 1, 4, 1.0f, 1, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, "Plain"));
  // D3D12 refuses a clear value for a texture that is neither render target nor depth buffer, so a
  // resource that exists at all shows that the 1.0 was dropped.
  EXPECT_TRUE(plain.resource);
  Texture& buffer = keep(wrapper->createTextureBuffer(16, 2, 12, false, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "Buf"));
  ASSERT_TRUE(buffer.resource);
  EXPECT_EQ(buffer.kind, Texture::kBuffer);
  // The buffer's width is its size in bytes: 16 by 2 elements of 12 bytes make 384.
  EXPECT_EQ(buffer.resource->GetDesc().Width, 16u * 2u * 12u);
  EXPECT_EQ(buffer.state, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // For a buffer this field holds the bytes per element, not a number of colour channels.
  EXPECT_EQ(buffer.channels, 12);
  Texture& depth = keep(wrapper->createDepthBuffer(8, 4, "Depth"));
  EXPECT_EQ(depth.format, DXGI_FORMAT_D16_UNORM);
  EXPECT_EQ(depth.state, D3D12_RESOURCE_STATE_DEPTH_WRITE);
  // The view has to exist before the clear, which works through the depth descriptor and not the
  // resource alone.
  wrapper->createDepthStencilView(depth, 3);
  wrapper->clearDepthBuffer(depth, 1.0f);
  EXPECT_EQ(depth.viewSlot, 3);
}

TEST_F(GraphicsWrapper, BudgetTakesTheWholeSizeInSixtyFourBits) {
  // 1024 x 1024 texels of 4 x 4 bytes come to 16 MiB.
  EXPECT_TRUE(wrapper->hasBudgetFor(1024, 1024, 4, 4));
  // 64 GiB: a 32-bit product would wrap to 0 and pass.
  EXPECT_FALSE(wrapper->hasBudgetFor(65536, 65536, 4, 4));
  // With this set, a request beyond the budget comes back as a record without a resource. Both
  // requests below are 2 to the power of 36 bytes, again a multiple of 2 to the power of 32.
  device().defaultMemory.setSafeAllocations(true);
  EXPECT_FALSE(
      wrapper->createTexture(65536, 65536, 4, 4, 0, 2, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, "Huge")
          .resource);
  EXPECT_FALSE(wrapper->createTextureBuffer(65536, 65536, 16, false, D3D12_RESOURCE_STATE_COMMON, "Huge").resource);
  // The setting belongs to the device's memory and not to the wrapper, so it is put back.
  device().defaultMemory.setSafeAllocations(false);
}

TEST_F(GraphicsWrapper, TransitionsOnlyWhatChanges) {
  Texture& a = keep(wrapper->createTexture(4, 4, 4, 1, 0, 0, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                           D3D12_RESOURCE_STATE_COMMON, "A"));
  // B starts in the state that the lists below ask for, while A does not.
  Texture& b = keep(wrapper->createTexture(4, 4, 4, 1, 0, 0, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                           D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, "B"));
  // Switched on after the textures are made, so that creating them leaves no entries to count.
  gpu::testing::recordJournal(d3dDevice.get(), true);
  // Runs what has been recorded, counts the barriers in the journal and empties it, so each call
  // reports only what happened since the one before.
  const auto transitions = [&] {
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
    int n = 0;
    // Comparing rfind at position 0 with 0 tests for the prefix, and each match adds 1.
    for (const std::string& entry : gpu::testing::journal(d3dDevice.get())) n += entry.rfind("Transition(", 0) == 0;
    gpu::testing::clearJournal(d3dDevice.get());
    return n;
  };
  wrapper->transitionTexture(b, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(transitions(), 0);
  KUtils::Table<Texture*, 100> list;
  list.append(&a);
  // An empty entry has to be skipped, since a pass may have inputs that are not set.
  list.append(nullptr);
  list.append(&b);
  wrapper->transitionTextures(list, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // Only A needed a barrier. Repeating the same call below gives none, because the record's state
  // was updated.
  EXPECT_EQ(transitions(), 1);
  EXPECT_EQ(a.state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  wrapper->transitionTextures(list, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(transitions(), 0);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  wrapper->createRenderTargetView(a, 7);
  // The clear moves the texture to the render-target state by itself, which is the single barrier
  // counted below.
  wrapper->clearRenderTarget(a, grey);
  EXPECT_EQ(a.state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  EXPECT_EQ(transitions(), 1);
  wrapper->copyTexture(a, b);
  // 0.5 times 255 is 127.5, which is stored as 128.
  EXPECT_EQ(readTexture(b, 4)[0], 128);
  gpu::testing::recordJournal(d3dDevice.get(), false);
}

TEST_F(GraphicsWrapper, ListViewsTakeConsecutiveSlotsFromTheRunningOffset) {
  // Starting at 10 and not 0 shows that the views follow the running offset.
  wrapper->descriptorOffset = 10;
  Texture& tex = keep(wrapper->createTexture(4, 4, 4, 4, 0, 2, D3D12_RESOURCE_FLAG_NONE,
                                             D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, "T"));
  Texture& buf = keep(wrapper->createTextureBuffer(8, 1, 16, false, D3D12_RESOURCE_STATE_COMMON, "B"));
  KUtils::Table<Texture*, 100> srvs;
  srvs.append(&tex);
  srvs.append(&buf);
  // Slots are given in list order: the texture gets 10, the buffer 11, and the offset moves on to
  // 12.
  ASSERT_TRUE(wrapper->createSRVs(srvs));
  EXPECT_EQ(wrapper->descriptorOffset, 12);
  const auto slot = [&](int32_t s) {
    return gpu::testing::readDescriptor(d3dDevice.get(), wrapper->shaderVisibleCpu(s),
                                        D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  };
  EXPECT_EQ(slot(10).format, DXGI_FORMAT_R32G32B32A32_FLOAT);
  EXPECT_EQ(slot(11).elements, 8u);
  EXPECT_EQ(slot(11).stride, 16u);
  // Creating the view also moved the buffer out of its COMMON state.
  EXPECT_EQ(buf.state, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);

  KUtils::Table<uint32_t> sizes;
  // D3D12 wants constant buffer views in multiples of 256 bytes, so 1 and 256 become 256, and 300
  // becomes 512.
  for (uint32_t s : {1u, 256u, 300u}) sizes.append(s);
  kldx::RenderPass holder(*wrapper, 0, 0, sizes, 0, 0);
  ASSERT_TRUE(wrapper->createCBVs(holder.constantBuffers));
  EXPECT_EQ(wrapper->descriptorOffset, 15);
  EXPECT_EQ(slot(12).size, 256u);
  EXPECT_EQ(slot(13).size, 256u);
  EXPECT_EQ(slot(14).size, 512u);
  EXPECT_EQ(holder.constantBuffers[2].resource->GetDesc().Width, 512u);
  // The record keeps the size that was asked for; only the resource and its view are rounded up.
  EXPECT_EQ(holder.constantBuffers[2].size, 300u);

  KUtils::Table<kldx::GpuTable, 100> tables;
  tables.setCount(1);
  // Six 32-bit values are 24 bytes, passed as 3 elements of 8 bytes, which the view repeats as
  // count and stride.
  wrapper->uploadData(tables[0], std::vector<uint32_t>(6, 7).data(), 3, 8);
  device().directWrapper->waitIdle();
  ASSERT_TRUE(wrapper->createStructuredSRVs(tables));
  EXPECT_EQ(wrapper->descriptorOffset, 16);
  EXPECT_EQ(slot(15).elements, 3u);
  EXPECT_EQ(slot(15).stride, 8u);

  // The heap's end refuses a list whole, with an error line.
  wrapper->descriptorOffset = 511;
  // One slot is left of 512 and the list needs two. The offset stays at 511, so a refused list
  // uses up nothing.
  EXPECT_FALSE(wrapper->createSRVs(srvs));
  EXPECT_EQ(wrapper->descriptorOffset, 511);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().level, kldx::LogError);
  wrapper->resetDescriptorOffset();
  EXPECT_EQ(wrapper->descriptorOffset, 0);
}

TEST_F(GraphicsWrapper, PassRootSignaturesFollowTheDescription) {
  kldx::RenderPassDesc empty;
  const gpu::RootSignatureLayout bare =
      gpu::testing::rootSignatureLayout(wrapper->createPassRootSignature(empty).get());
  // The platform takes no table without ranges: a pass without descriptors
  // has none, and its root constants come first.
  EXPECT_TRUE(bare.parameters.empty());
  EXPECT_EQ(bare.flags, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
  kldx::RenderPassDesc constantsOnly;
  constantsOnly.rootConstantCount = 2;
  const gpu::RootSignatureLayout constants =
      gpu::testing::rootSignatureLayout(wrapper->createPassRootSignature(constantsOnly).get());
  // Without a descriptor table the constants take parameter 0; in the full description below they
  // are parameter 1.
  ASSERT_EQ(constants.parameters.size(), 1u);
  EXPECT_EQ(constants.parameters[0].type, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);

  kldx::RenderPassDesc full;
  full.srvCount = 2;
  full.constantBufferSizes.append(64);
  full.structuredBufferCount = 1;
  // With uavOutputs set, the two formats become two unordered-access views in the table, where
  // render targets would take no table slots.
  full.outputFormats.append(DXGI_FORMAT_R8G8B8A8_UNORM);
  full.outputFormats.append(DXGI_FORMAT_R32_FLOAT);
  full.uavOutputs = true;
  full.rootConstantCount = 3;
  // Samplers end up as static samplers of the root signature, so they need neither a table range
  // nor a heap slot.
  full.samplers.append({D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  full.visibility = D3D12_SHADER_VISIBILITY_PIXEL;
  const gpu::RootSignatureLayout layout =
      gpu::testing::rootSignatureLayout(wrapper->createPassRootSignature(full).get());
  ASSERT_EQ(layout.parameters.size(), 2u);
  const auto& ranges = layout.parameters[0].ranges;
  // This order is also the order in which a pass writes its heap slots, so the two have to change
  // together.
  ASSERT_EQ(ranges.size(), 4u);
  struct Expected {
    D3D12_DESCRIPTOR_RANGE_TYPE type;
    UINT count, space;
  };
  // Textures and structured buffers are both SRV ranges starting at register 0. They do not
  // collide because the structured buffers are in register space 1, as are the constant buffers.
  const Expected expected[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2, 0},
                               {D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 1},
                               {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 1},
                               {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 2, 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ranges[i].RangeType, expected[i].type) << i;
    EXPECT_EQ(ranges[i].NumDescriptors, expected[i].count) << i;
    EXPECT_EQ(ranges[i].RegisterSpace, expected[i].space) << i;
    EXPECT_EQ(ranges[i].BaseShaderRegister, 0u) << i;
  }
  EXPECT_EQ(layout.parameters[0].visibility, D3D12_SHADER_VISIBILITY_PIXEL);
  EXPECT_EQ(layout.parameters[1].type, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
  EXPECT_EQ(layout.parameters[1].constants.Num32BitValues, 3u);
  ASSERT_EQ(layout.samplers.size(), 1u);
  EXPECT_EQ(layout.samplers[0].AddressV, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
  // The largest float leaves the mip level without an upper limit.
  EXPECT_EQ(layout.samplers[0].MaxLOD, D3D12_FLOAT32_MAX);
}

TEST_F(GraphicsWrapper, AGraphicsPassWritesItsTableInRangeOrder) {
  quads({{-1, 1}});
  kldx::RenderPassDesc desc;
  desc.srvCount = 2;
  desc.constantBufferSizes.append(100);
  desc.structuredBufferCount = 1;
  desc.outputFormats.append(DXGI_FORMAT_R8G8B8A8_UNORM);
  desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  kldx::RenderPass& pass = keep(graphicsPass(desc, "test pass PS textured"));
  // The 100 bytes asked for are rounded up to 256.
  EXPECT_EQ(pass.constantBuffers[0].resource->GetDesc().Width, 256u);
  Texture& first =
      keep(wrapper->createTexture(2, 2, 4, 1, 0, 0, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, "First"));
  // One channel of four bytes gives R32_FLOAT, unlike the first texture, so the formats in the
  // slots show which texture went where.
  Texture& second =
      keep(wrapper->createTexture(2, 2, 1, 4, 0, 2, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, "Second"));
  Texture& output = keep(wrapper->createTexture(4, 4, 4, 1, 0, 0, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                                D3D12_RESOURCE_STATE_COMMON, "Output"));
  pass.inputTextures[0] = &first;
  pass.inputTextures[1] = &second;
  target(pass, output, 0);
  kldx::GPUResourceRef structured;
  device().defaultMemory.newBufferResource(structured, kldx::MemoryTier::Forever, 64, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                           D3D12_RESOURCE_STATE_GENERIC_READ, "S", nullptr);
  // Four elements of 16 bytes fill the 64-byte buffer exactly.
  pass.setStructuredBuffer(structured, 4, 16);
  EXPECT_EQ(pass.structuredBuffers[0].count, 4);

  const int32_t k = 5;
  wrapper->descriptorOffset = k;
  KUtils::Table<kldx::RenderPass::DrawItem> draws;
  // Six indices from index 0 draw the single quad.
  draws.append({6, 0, 0, 0, 0});
  pass.record(draws);
  // Two textures, one constant buffer and one structured buffer make four slots. The output is a
  // render target with its view in another heap.
  EXPECT_EQ(wrapper->descriptorOffset, k + 4);
  const auto slot = [&](int32_t s) {
    return gpu::testing::readDescriptor(d3dDevice.get(), wrapper->shaderVisibleCpu(s),
                                        D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  };
  EXPECT_EQ(slot(k).format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(slot(k + 1).format, DXGI_FORMAT_R32_FLOAT);
  EXPECT_EQ(slot(k + 2).kind, gpu::testing::DescriptorKind::ConstantBuffer);
  EXPECT_EQ(slot(k + 2).size, 256u);
  EXPECT_EQ(slot(k + 3).kind, gpu::testing::DescriptorKind::ShaderResource);
  EXPECT_EQ(slot(k + 3).stride, 16u);
  // Recording moved the input and the output out of COMMON; the test made no transition itself.
  EXPECT_EQ(first.state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(output.state, D3D12_RESOURCE_STATE_RENDER_TARGET);
}

TEST_F(GraphicsWrapper, ATexturedQuadMatchesHandComputedPixels) {
  quads({{-1, 1}});
  kldx::RenderPassDesc desc;
  desc.srvCount = 1;
  desc.outputFormats.append(DXGI_FORMAT_R8G8B8A8_UNORM);
  desc.samplers.append({D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP});
  kldx::RenderPass& pass = keep(graphicsPass(desc, "test pass PS textured"));
  Texture& image =
      keep(wrapper->createTexture(2, 2, 4, 1, 0, 0, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, "Image"));
  const std::array<uint8_t, 16> texels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  // D3D12 copies texture rows at a pitch of 256 bytes. Each row holds only 8 bytes of texels, so
  // the second one starts at byte 256 and the rest is padding.
  std::vector<uint8_t> rows(512, 0);
  std::memcpy(rows.data(), texels.data(), 8);
  std::memcpy(rows.data() + 256, texels.data() + 8, 8);
  device().uploadTexture(image, rows.data(), rows.size());
  // The record's state is set by hand here, since transitions are worked out from it.
  image.state = D3D12_RESOURCE_STATE_GENERIC_READ;
  Texture& output = keep(wrapper->createTexture(4, 4, 4, 1, 0, 0, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                                D3D12_RESOURCE_STATE_COMMON, "Output"));
  pass.inputTextures[0] = &image;
  target(pass, output, 1);
  KUtils::Table<kldx::RenderPass::DrawItem> draws;
  draws.append({6, 0, 0, 0, 0});
  pass.record(draws);
  const std::vector<uint8_t> pixels = readTexture(output, 4);
  // Point sampling: each texel covers a 2 x 2 block of the 4 x 4 target.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Pixel (3, 1) gives 0 * 2 + 1, so it must show texel 1, which is green.
      const int texel = (y / 2) * 2 + x / 2;
      for (int c = 0; c < 4; ++c) EXPECT_EQ(pixels[(y * 4 + x) * 4 + c], texels[texel * 4 + c]) << x << "," << y;
    }
  }
}

TEST_F(GraphicsWrapper, DrawItemsWithBitZeroSetRootConstantsOneAndTwo) {
  // Three quads of equal width, each covering one pixel of the 3 x 1 target, so every pixel shows
  // the constants of one draw.
  quads({{-1, -1.0f / 3}, {-1.0f / 3, 1.0f / 3}, {1.0f / 3, 1}});
  kldx::RenderPassDesc desc;
  desc.rootConstantCount = 3;
  desc.outputFormats.append(DXGI_FORMAT_R32G32_UINT);
  kldx::RenderPass& pass = keep(graphicsPass(desc, "test pass PS constants"));
  Texture& output = keep(wrapper->createTexture(3, 1, 2, 4, 0, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                                D3D12_RESOURCE_STATE_COMMON, "Output"));
  target(pass, output, 2);
  pass.rootConstants[0] = 0;
  // The values the pass itself starts with. The first draw item has bit 0 clear and therefore
  // shows 70 and 80.
  pass.rootConstants[1] = 70;
  pass.rootConstants[2] = 80;
  KUtils::Table<kldx::RenderPass::DrawItem> draws;
  draws.append({6, 0, 0, 0, 0});
  // 0x5 has bit 0 set, so this item sets the constants to 1 and 5 before it draws.
  draws.append({6, 6, 0, 0x5, 0});
  // 0x4 has bit 0 clear, so nothing is set and the 1 and 5 of the item before stay in force. The
  // order of draw items therefore matters.
  draws.append({6, 12, 0, 0x4, 0});
  pass.record(draws);
  // Each pixel is two 32-bit integers, 8 bytes, and the three pixels give the six values compared
  // below.
  const std::vector<uint8_t> bytes = readTexture(output, 8);
  std::array<uint32_t, 6> values;
  std::memcpy(values.data(), bytes.data(), sizeof(values));
  EXPECT_EQ(values, (std::array<uint32_t, 6>{70, 80, 1, 5, 1, 5}));
}

TEST_F(GraphicsWrapper, TheUpscalePassScalesBilinearlyIntoItsOutput) {
  kldx::RenderPassDesc desc;
  desc.srvCount = 1;
  desc.outputFormats.append(DXGI_FORMAT_R32_FLOAT);
  // The output is written through an unordered-access view, so unlike a render target it takes a
  // slot in the shared heap.
  desc.uavOutputs = true;
  kldx::RenderPass& pass = keep(wrapper->createUpscaleComputePass(desc));
  EXPECT_TRUE(pass.compute);
  Texture& input =
      keep(wrapper->createTexture(2, 1, 1, 4, 0, 2, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, "Input"));
  // A single row of two floats, padded to the 256-byte row pitch.
  std::vector<uint8_t> row(256, 0);
  const float values[2] = {0.0f, 1.0f};
  std::memcpy(row.data(), values, sizeof(values));
  device().uploadTexture(input, row.data(), row.size());
  input.state = D3D12_RESOURCE_STATE_GENERIC_READ;
  Texture& output = keep(wrapper->createTexture(4, 1, 1, 4, 0, 2, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                                D3D12_RESOURCE_STATE_COMMON, "Output"));
  pass.inputTextures[0] = &input;
  pass.outputs[0] = &output;
  wrapper->descriptorOffset = 3;
  pass.dispatch(1, 1);
  // The input takes slot 3 and the output slot 4, in the order of the root signature's ranges.
  EXPECT_EQ(wrapper->descriptorOffset, 5);
  EXPECT_EQ(gpu::testing::readDescriptor(d3dDevice.get(), wrapper->shaderVisibleCpu(4),
                                         D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV)
                .kind,
            gpu::testing::DescriptorKind::UnorderedAccess);
  const std::vector<uint8_t> bytes = readTexture(output, 4);
  std::array<float, 4> scaled;
  std::memcpy(scaled.data(), bytes.data(), sizeof(scaled));
  // Output centres 0.5, 1.5, 2.5, 3.5 map to input positions -0.25, 0.25,
  // 0.75, 1.25 (in texels from the first centre), clamped at the edges.
  EXPECT_FLOAT_EQ(scaled[0], 0.0f);
  // Position 0.25 lies between the values 0 and 1, so the blend is 0.75 * 0 + 0.25 * 1.
  EXPECT_FLOAT_EQ(scaled[1], 0.25f);
  EXPECT_FLOAT_EQ(scaled[2], 0.75f);
  EXPECT_FLOAT_EQ(scaled[3], 1.0f);
}

TEST_F(GraphicsWrapper, APassThatWouldPassTheHeapsEndIsNotRecorded) {
  kldx::RenderPassDesc desc;
  desc.srvCount = 1;
  desc.outputFormats.append(DXGI_FORMAT_R32_FLOAT);
  desc.uavOutputs = true;
  kldx::RenderPass& pass = keep(wrapper->createUpscaleComputePass(desc));
  // The pass needs two slots, one for its input and one for its output, but only slot 511 is left.
  wrapper->descriptorOffset = 511;
  gpu::testing::recordJournal(d3dDevice.get(), true);
  pass.dispatch(1, 1);
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
  // Not even a barrier was recorded, so a refused pass leaves no half-finished work in the command
  // list.
  EXPECT_TRUE(gpu::testing::journal(d3dDevice.get()).empty());
  EXPECT_EQ(wrapper->descriptorOffset, 511);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().level, kldx::LogError);
  gpu::testing::recordJournal(d3dDevice.get(), false);
}

TEST_F(GraphicsWrapper, SetStructuredBufferIgnoresEmptyReferencesAndPassesWithoutEntries) {
  kldx::RenderPass none(*wrapper, 0, 0, {}, 0, 0);
  kldx::GPUResourceRef buffer;
  device().defaultMemory.newBufferResource(buffer, kldx::MemoryTier::Forever, 64, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                           D3D12_RESOURCE_STATE_GENERIC_READ, "S", nullptr);
  none.setStructuredBuffer(buffer, 4, 16);
  // The pass was made without structured buffer entries, so the call must not add one or write
  // past the end.
  EXPECT_EQ(none.structuredBuffers.count(), 0);
  kldx::RenderPass one(*wrapper, 0, 0, {}, 0, 1);
  one.setStructuredBuffer(kldx::GPUResourceRef(), 4, 16);
  // An empty reference leaves the entry as it was; the same call with a real buffer fills it
  // below.
  EXPECT_FALSE(one.structuredBuffers[0].buffer);
  one.setStructuredBuffer(buffer, 4, 16);
  EXPECT_EQ(one.structuredBuffers[0].stride, 16);
}

}  // namespace

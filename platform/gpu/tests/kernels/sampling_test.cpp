// Texture sampling through a compute kernel: requests (coordinates with a
// level of detail, gradients, or a quad of coordinates) are sampled on the
// CPU GPU and compared with values worked out from the texels each test
// writes. The textures hold their level (and slice) in red, so the value
// read shows the level chosen and the blend between levels.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>

#include "gpu/kernels.h"
#include "gpu/view_readers.h"
#include "gpu_fixture.h"
#include "root_description.h"

namespace {

using gpu_test::bufferDesc;
using gpu_test::Description;
using gpu_test::range;
using gpu_test::transition;

using gpu_test::kSrv;
using gpu_test::kUav;
using gpu_test::kSampler;
// The tests write small whole numbers as texels, which 32-bit floats hold exactly, so a
// point-filtered read can be compared with EXPECT_EQ.
constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;
// Absolute slack for results that went through log2, filter weights or a blend of levels. The
// point-filtered tests do without it.
constexpr float kTolerance = 1e-4f;

// kView samples at level of detail 0 through a SampledView resolved for the
// group; kRow the same, a group's four at once (SampledView::sampleRow).
enum Form : UINT { kLevel, kGrad, kQuad, kView, kRow };

// One sample to take, shared by the CPU side and the kernel: sample() copies the array byte for
// byte into a buffer and the kernel loads it back as the same type, so it must stay trivially
// copyable, without pointers or owning members. The tests fill it with positional braces, so the
// order of the fields matters too. The third coordinate is the slice of an array or the depth in a
// volume.
struct Request {
  gpu::float3 coord{};
  float lod = 0.0f;
  gpu::float3 ddx{};
  gpu::float3 ddy{};
  Form form = kLevel;
};

// The gradients stay zero and the kernel does not read them for this form.
Request atLevel(gpu::float3 coord, float lod) { return {coord, lod, {}, {}, kLevel}; }
// The level is left at 0 and unread: the sampler has to derive it from the two gradients, which
// are in normalized coordinates per step, not in texels.
Request withGradients(gpu::float3 coord, gpu::float3 ddx, gpu::float3 ddy) { return {coord, 0.0f, ddx, ddy, kGrad}; }

// Every group of four requests is a quad: sampled together, with the quad's
// own gradients, when the first asks for it, else one by one.
const bool sampleKernelRegistered = [] {
  // Runs while the namespace's statics are initialised, so the kernel is known before a test body
  // asks for a pipeline. The slots are t0 for the texture, s0 for the sampler, t1 for the requests
  // and u0 for the results; makePipeline's root signature has to offer the same registers.
  gpu::registerComputeKernel(
      {"test.sample", {4, 1, 1}, {{kSrv, 0}, {kSampler, 0}, {kSrv, 1}, {kUav, 0}}, [](const gpu::ComputeGroup& g) {
         const auto& b = g.bindings;
         // A group owns four consecutive requests: group 2 loads requests 8 to 11 and writes
         // results 8 to 11, so groups never write the same element.
         const UINT base = g.groupId[0] * 4;
         std::array<Request, 4> quad;
         for (UINT t = 0; t < 4; ++t) quad[t] = b.load<Request>(kSrv, 1, base + t);
         // The first request decides for the whole group here and for kQuad below. A kRow or kQuad
         // further along in a group that starts with another form would end up in sampleLevel, so
         // lists of these forms must start at a multiple of four.
         if (quad[0].form == kRow) {
           std::array<float, 4> u, v;
           for (UINT t = 0; t < 4; ++t) {
             u[t] = quad[t].coord[0];
             v[t] = quad[t].coord[1];
           }
           std::array<gpu::float4, 4> out;
           // One call fills all four results, unlike the kView path below, which resolves the view
           // and samples one coordinate at a time.
           gpu::SampledView(b, 0, 0).sampleRow(u.data(), v.data(), 4, out.data());
           for (UINT t = 0; t < 4; ++t) b.store<gpu::float4>(0, base + t, out[t]);
           return;
         }
         if (quad[0].form == kQuad) {
           // The order is left, right, then the same pair one row down, as the quad test builds
           // it. The gradients come from the differences between these four coordinates; the ddx
           // and ddy of the requests are not passed.
           const auto out = b.sampleQuad(0, 0, {quad[0].coord, quad[1].coord, quad[2].coord, quad[3].coord});
           for (UINT t = 0; t < 4; ++t) b.store<gpu::float4>(0, base + t, out[t]);
           return;
         }
         for (UINT t = 0; t < 4; ++t) {
           const Request& r = quad[t];
           if (r.form == kView) {
             b.store<gpu::float4>(0, base + t, gpu::SampledView(b, 0, 0).sample(r.coord[0], r.coord[1]));
             continue;
           }
           // Whatever is not kGrad by now is sampled at its given level, including the requests
           // sample() adds as padding.
           b.store<gpu::float4>(0, base + t,
                           r.form == kGrad ? b.sampleGrad(0, 0, r.coord, r.ddx, r.ddy) : b.sampleLevel(0, 0, r.coord, r.lod));
         }
       }});
  return true;
}();


// One address mode serves all three axes; tests that need different ones overwrite the fields
// afterwards. Zero initialisation leaves bias and MinLOD at 0 and the border transparent black,
// while MaxLOD has to be set, since a zero would hold sampling at level 0.
D3D12_SAMPLER_DESC samplerOf(D3D12_FILTER filter, D3D12_TEXTURE_ADDRESS_MODE address = D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
                             UINT maxAnisotropy = 1) {
  D3D12_SAMPLER_DESC s{};
  s.Filter = filter;
  s.AddressU = s.AddressV = s.AddressW = address;
  s.MaxAnisotropy = maxAnisotropy;
  s.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
  s.MaxLOD = D3D12_FLOAT32_MAX;
  return s;
}

// depthOrArray is the depth for a 3D texture and the number of slices for a 2D one.
D3D12_RESOURCE_DESC texture(D3D12_RESOURCE_DIMENSION dimension, UINT width, UINT height, UINT16 depthOrArray,
                            UINT16 mips) {
  return {dimension, 0, width, height, depthOrArray, mips, kFormat, {1, 0}, D3D12_TEXTURE_LAYOUT_UNKNOWN,
          D3D12_RESOURCE_FLAG_NONE};
}

// By default the view covers the whole chain: ~0u levels means all those from mostDetailed down.
// The clamp counts in the resource's levels, not in the view's.
D3D12_SHADER_RESOURCE_VIEW_DESC view2D(UINT mostDetailed = 0, UINT levels = ~0u, float minLodClamp = 0.0f) {
  D3D12_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = kFormat;
  d.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  d.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  d.Texture2D = {mostDetailed, levels, 0, minLodClamp};
  return d;
}

// Level L of a 64 x 64 texture of 7 levels: red L, green a checkerboard of
// single texels, blue the column.
gpu::float4 levelTexels(UINT level, UINT, UINT x, UINT y, UINT) {
  // Red is constant within a level, so filtering inside a level cannot change it: a red of 1.25
  // means a quarter of level 2 blended into level 1. Texel (10, 3) has green 13 & 1 = 1 and its
  // right neighbour has 0.
  return {static_cast<float>(level), static_cast<float>((x + y) & 1), static_cast<float>(x), 1.0f};
}
const D3D12_RESOURCE_DESC kLevels = texture(D3D12_RESOURCE_DIMENSION_TEXTURE2D, 64, 64, 1, 7);

// Holds a heap with a single view, a heap with a single sampler, and the signature and pipeline
// that run the kernel. Tests call sample(), which rewrites those two descriptors, dispatches and
// reads the results back before it returns, so one test can call it many times with other textures
// and samplers.
class Sampling : public gpu_test::GpuTest {
 protected:
  // The pipeline made here takes its sampler from the heap; a test that wants a static one calls
  // makePipeline again with its description.
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_TRUE(sampleKernelRegistered);
    const D3D12_DESCRIPTOR_HEAP_DESC views{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1,
                                           D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    const D3D12_DESCRIPTOR_HEAP_DESC samplers{D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1,
                                              D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&views, IID_PPV_ARGS(viewHeap.put())), S_OK);
    ASSERT_EQ(device->CreateDescriptorHeap(&samplers, IID_PPV_ARGS(samplerHeap.put())), S_OK);
    makePipeline(nullptr);
  }

  // The root signature takes s0 from the sampler heap, or is `fixed` when
  // given.
  void makePipeline(const D3D12_STATIC_SAMPLER_DESC* fixed) {
    // The order of these calls fixes the root parameter indices that sample() uses: 0 the
    // texture's table, then the sampler's table if there is one, then the requests and the
    // results. A static sampler takes no parameter, so the last two move from 2 and 3 to 1 and 2.
    Description d;
    d.table({range(kSrv, 1, 0)});
    if (fixed) {
      d.samplers.push_back(*fixed);
    } else {
      d.table({range(kSampler, 1, 0)});
    }
    d.view(D3D12_ROOT_PARAMETER_TYPE_SRV, 1).view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0);
    // Tells sample() which of the two parameter layouts is in force, so it must change together
    // with the signature.
    staticSampler = fixed != nullptr;
    signature = gpu_test::makeRootSignature(device.get(), d);
    ASSERT_TRUE(signature);
    // The token stands where shader bytecode would be, and its length includes the terminating
    // null. The description points into this string, which therefore has to live until the
    // pipeline is created.
    std::string token = gpu::kernelToken("test.sample");
    const D3D12_COMPUTE_PIPELINE_STATE_DESC desc{signature.get(), {token.c_str(), token.size() + 1}, 0, {}, {}};
    ASSERT_EQ(device->CreateComputePipelineState(&desc, IID_PPV_ARGS(pipeline.put())), S_OK);
  }

  // Lets go of the COM objects this fixture adds to the base class. A new ComPtr member needs its
  // reset here as well.
  void releaseAll() override {
    pipeline.reset();
    signature.reset();
    viewHeap.reset();
    samplerHeap.reset();
  }

  // The values the kernel samples for `requests` from `tex` seen through
  // `view` (the whole resource when null) with `sampler` (unless the root
  // signature holds a static one).
  std::vector<gpu::float4> sample(ID3D12Resource* tex, const D3D12_SHADER_RESOURCE_VIEW_DESC* view,
                             const D3D12_SAMPLER_DESC& sampler, std::vector<Request> requests) {
    while (requests.size() % 4) requests.push_back(atLevel({}, 0.0f));
    // Overwrites the heap's one slot, which is why a call must have its results in hand before the
    // next one starts.
    device->CreateShaderResourceView(tex, view, viewHeap->GetCPUDescriptorHandleForHeapStart());
    // With a static sampler in the signature the `sampler` argument has no effect.
    if (!staticSampler) device->CreateSampler(&sampler, samplerHeap->GetCPUDescriptorHandleForHeapStart());
    // Both sizes are taken after the padding above, so the buffers hold whole groups of four.
    const UINT64 inBytes = requests.size() * sizeof(Request), outBytes = requests.size() * sizeof(gpu::float4);
    std::vector<BYTE> in(inBytes);
    // The kernel reads these bytes back as Request, with sizeof(Request) as the distance between
    // elements.
    std::memcpy(in.data(), requests.data(), inBytes);
    auto input = uploadBuffer(in, L"Requests");
    auto output = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(outBytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Samples");
    auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(outBytes), D3D12_RESOURCE_STATE_COPY_DEST);
    auto rec = makeRecorder();
    ID3D12DescriptorHeap* heaps[] = {viewHeap.get(), samplerHeap.get()};
    // The heaps are bound before the root tables below are set, because those tables are GPU
    // handles into them.
    rec.list->SetDescriptorHeaps(2, heaps);
    rec.list->SetComputeRootSignature(signature.get());
    rec.list->SetPipelineState(pipeline.get());
    rec.list->SetComputeRootDescriptorTable(0, viewHeap->GetGPUDescriptorHandleForHeapStart());
    // Root index of the requests' buffer: 2 after the texture and sampler tables, or 1 when a
    // static sampler leaves the second table out. The results follow at the next index.
    const UINT views = staticSampler ? 1 : 2;
    if (!staticSampler) rec.list->SetComputeRootDescriptorTable(1, samplerHeap->GetGPUDescriptorHandleForHeapStart());
    rec.list->SetComputeRootShaderResourceView(views, input->GetGPUVirtualAddress());
    rec.list->SetComputeRootUnorderedAccessView(views + 1, output->GetGPUVirtualAddress());
    // One group for four requests. The padding makes the division exact; without it the last one
    // to three requests would not be run.
    rec.list->Dispatch(static_cast<UINT>(requests.size() / 4), 1, 1);
    // The results were written as an unordered access buffer and must become a copy source before
    // they can be copied to the readback heap.
    const auto toCopy = transition(output.get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    rec.list->ResourceBarrier(1, &toCopy);
    rec.list->CopyBufferRegion(back.get(), 0, output.get(), 0, outBytes);
    submit(rec.list.get());
    const auto bytes = readBack(back.get(), outBytes);
    // The padding's samples are returned too, at the end, so the vector may be longer than the
    // caller's list; callers index it by their own requests.
    std::vector<gpu::float4> out(requests.size());
    std::memcpy(out.data(), bytes.data(), outBytes);
    return out;
  }

  // One shader-visible slot, for t0. sample() writes it anew for each texture and view.
  ComPtr<ID3D12DescriptorHeap> viewHeap;
  // One slot for s0. It stays bound but unread while the signature has a static sampler.
  ComPtr<ID3D12DescriptorHeap> samplerHeap;
  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12PipelineState> pipeline;
  // True when the current signature holds the sampler itself; set by makePipeline and read by
  // sample().
  bool staticSampler = false;
};

// Gradients of `x` and `y` texels of the 64-texel level 0 along u and v.
Request footprint(float x, float y, gpu::float3 at = {0.3f, 0.6f, 0.0f}) {
  // Dividing by 64 turns texels of level 0 into normalized coordinates: 4 texels become 0.0625.
  // The numbers mean texels only on a texture 64 wide and high, such as kLevels.
  return withGradients(at, {x / 64.0f, 0, 0}, {0, y / 64.0f, 0});
}

// The expected level is log2 of the longer side plus the bias, then clamped, then rounded. 4 x 1
// with bias 1 gives 2 + 1 = 3, and with bias -3 it gives -1, held at 0. 1000 x 3 gives nearly 10
// and stops at level 6, the last one, while 16 x 1 gives 4 but MaxLOD 1 holds it at 1.
TEST_F(Sampling, PointMipFilteringPicksTheNearestLevelOfTheFootprintAfterBiasAndClamps) {
  const auto tex = makeFloatTexture(kLevels, levelTexels);
  struct Case {
    float x, y;  // footprint in level-0 texels
    float bias, minLod, maxLod;
    float level;
  } cases[] = {
      {1, 1, 0, 0, 16, 0},    {2, 1, 0, 0, 16, 1},  {4, 4, 0, 0, 16, 2},    {1, 8, 0, 0, 16, 3},
      {2.9f, 0, 0, 0, 16, 2},  // log2 2.9 = 1.54 rounds up
      {2.7f, 0, 0, 0, 16, 1},  // log2 2.7 = 1.43 rounds down
      {0.25f, 0.25f, 0, 0, 16, 0}, {1000, 3, 0, 0, 16, 6}, {4, 1, 1, 0, 16, 3}, {4, 1, -3, 0, 16, 0},
      {1, 1, 0, 3, 16, 3},     {16, 1, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    auto sampler = samplerOf(D3D12_FILTER_MIN_MAG_MIP_POINT);
    sampler.MipLODBias = c.bias;
    sampler.MinLOD = c.minLod;
    sampler.MaxLOD = c.maxLod;
    const auto out = sample(tex.get(), nullptr, sampler, {footprint(c.x, c.y)});
    EXPECT_EQ(out[0][0], c.level) << c.x << " x " << c.y << " texels, bias " << c.bias << ", clamps " << c.minLod
                                  << "-" << c.maxLod;
  }
}

// Each case goes through both routes to a level, gradients and an explicit level, and both must
// read the same red. Levels beyond the chain stop at its ends, 8 at 6 and -1 at 0, and a filter
// with point mips rounds instead of blending: 2.75 reads level 3.
TEST_F(Sampling, LinearMipFilteringBlendsTheTwoNearestLevelsForGradientsAndGivenLevels) {
  const auto tex = makeFloatTexture(kLevels, levelTexels);
  struct Case {
    D3D12_FILTER filter;
    float lod, bias;
    float red;  // the level, or the blend of two, that was read
  } cases[] = {
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, 0.5f, 0, 0.5f},  {D3D12_FILTER_MIN_MAG_MIP_LINEAR, 1.25f, 0, 1.25f},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, 5.5f, 0, 5.5f},  {D3D12_FILTER_MIN_MAG_MIP_LINEAR, 6, 0, 6},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, 8, 0, 6},        {D3D12_FILTER_MIN_MAG_MIP_LINEAR, -1, 0, 0},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, 1, 0.5f, 1.5f},  {D3D12_FILTER_MIN_MAG_POINT_MIP_LINEAR, 2.75f, 0, 2.75f},
      {D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, 1.25f, 0, 1}, {D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, 2.75f, 0, 3},
  };
  for (const Case& c : cases) {
    auto sampler = samplerOf(c.filter);
    sampler.MipLODBias = c.bias;
    // The inverse of the sampler's log2: level 1.25 needs a footprint about 2.38 texels wide. The
    // other side is 1 texel; where the level is negative the wide side is below 1 too, and both
    // routes end at level 0.
    const float texels = std::exp2(c.lod);
    const auto out = sample(tex.get(), nullptr, sampler, {footprint(texels, 1), atLevel({0.3f, 0.6f, 0}, c.lod)});
    EXPECT_NEAR(out[0][0], c.red, kTolerance) << "gradients, filter " << c.filter << ", level " << c.lod;
    EXPECT_NEAR(out[1][0], c.red, kTolerance) << "given level, filter " << c.filter << ", level " << c.lod;
  }
}

// Worked case: u = 11.25 / 64 lies at 10.75 once half a texel is taken off, so column 10 weighs
// 0.25 and column 11 weighs 0.75. Blue is 10.75. In row 3 column 10 has green 1 and column 11 has
// 0, so green is 0.25.
TEST_F(Sampling, BilinearFilteringInsideALevelWeighsTheFourTexelsAroundTheCoordinate) {
  const auto tex = makeFloatTexture(kLevels, levelTexels);
  // Blue is the column, so it comes out as the coordinate in texels less
  // half a texel (clamped at the edges); green is a checkerboard, 0.5
  // between texels.
  struct Case {
    float lod, u, v;
    float blue, green;
  } cases[] = {
      {0, 10.5f / 64, 3.5f / 64, 10, 1},  // a texel's centre
      {0, 11.0f / 64, 4.0f / 64, 10.5f, 0.5f},
      {0, 11.25f / 64, 3.5f / 64, 10.75f, 0.25f},
      {2, 5.5f / 16, 2.5f / 16, 5, 1},
      {2, 6.0f / 16, 2.5f / 16, 5.5f, 0.5f},
      {0, 0.0f, 3.5f / 64, 0, 1},
      {0, 1.0f, 3.5f / 64, 63, 0},
  };
  // The levels here are whole numbers, so the linear mip filter reads one level and red must equal
  // the level asked for.
  for (const Case& c : cases) {
    const auto out = sample(tex.get(), nullptr, samplerOf(D3D12_FILTER_MIN_MAG_MIP_LINEAR), {atLevel({c.u, c.v, 0}, c.lod)});
    EXPECT_NEAR(out[0][2], c.blue, kTolerance) << "(" << c.u << ", " << c.v << ") at level " << c.lod;
    EXPECT_NEAR(out[0][1], c.green, kTolerance) << "(" << c.u << ", " << c.v << ") at level " << c.lod;
    EXPECT_NEAR(out[0][0], c.lod, kTolerance);
  }
}

TEST_F(Sampling, TexelsOfFourHalvesOrFourBytesFilterToTheBitsOfTheSameValuesAsFloats) {
  // Halves of every kind (normal, largest, subnormal, zeros of both signs,
  // infinities, one NaN), and bytes from 0 to 255, spread over an 8 x 4
  // texture, and their values in a float texture: bilinear samples inside
  // the level, across its edges and on texel centres give the same bits,
  // sampled through the bindings and through a resolved view.
  constexpr UINT kWidth = 8, kHeight = 4;
  // Raw bit patterns rather than floats, so that signed zeros, subnormals and the NaN reach the
  // texture unchanged.
  const UINT16 kinds[] = {0x3C00, 0xBC00, 0x0001, 0x83FF, 0x0000, 0x8000, 0x7C00,
                          0xFC00, 0x7E00, 0x3555, 0x7BFF, 0x0400, 0xC8F0, 0x2E66};
  // A packed format with its texel size in bytes and a function that writes one channel in that
  // format and returns the float it stands for, so both textures are filled from one source.
  struct Case {
    DXGI_FORMAT format;
    UINT texel;
    // Channel c of texel i: its bytes at `to` and its value.
    std::function<float(UINT i, UINT c, BYTE* to)> channel;
  };
  const Case cases[] = {
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 8,
       [&](UINT i, UINT c, BYTE* to) {
         // i is 5x + 7y, which takes all 14 remainders modulo 14 over the 8 x 4 texels, and 3
         // shares no factor with 14, so each channel meets all fourteen patterns. Texel 12,
         // channel 2 takes (36 + 8) % 14 = 2, the third.
         const UINT16 h = kinds[(i * 3 + c * 4) % std::size(kinds)];
         std::memcpy(to, &h, 2);
         return gpu::fromHalf(h);
       }},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 4,
       [](UINT i, UINT c, BYTE* to) {
         *to = static_cast<BYTE>(i * 37 + c * 91 + (i & c) * 255);
         // The cast keeps the low byte of the sum: texel 5, channel 1 gives 185 + 91 + 255 = 531,
         // stored as 19, with 19 / 255 as its value.
         return static_cast<float>(*to) / 255.0f;
       }},
  };
  const auto sampler = samplerOf(D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
  // The same coordinates in the same order for three ways of sampling, so that index i means the
  // same point in all of them.
  std::vector<Request> requests, viewed, rows;
  // The range runs past 0 and 1 on both axes, so with wrapping some samples blend texels from
  // opposite edges.
  for (float u = -0.1f; u < 1.1f; u += 0.037f) {
    for (float v = -0.1f; v < 1.1f; v += 0.09f) {
      requests.push_back(atLevel({u, v, 0}, 0.0f));
      viewed.push_back({{u, v, 0}, 0.0f, {}, {}, kView});
      rows.push_back({{u, v, 0}, 0.0f, {}, {}, kRow});
    }
  }
  // The centre of texel (2, 1), a point the steps of the loops are not made to hit.
  requests.push_back(atLevel({2.5f / kWidth, 1.5f / kHeight, 0}, 0.0f));
  viewed.push_back({{2.5f / kWidth, 1.5f / kHeight, 0}, 0.0f, {}, {}, kView});
  rows.push_back({{2.5f / kWidth, 1.5f / kHeight, 0}, 0.0f, {}, {}, kRow});
  for (const Case& c : cases) {
    // Rows lie 256 bytes apart, the row pitch alignment D3D12 uses for texture copies. The widest
    // row here, eight float texels, needs 128 bytes.
    std::vector<BYTE> packed(256 * kHeight), floats(256 * kHeight);
    for (UINT y = 0; y < kHeight; ++y) {
      for (UINT x = 0; x < kWidth; ++x) {
        for (UINT k = 0; k < 4; ++k) {
          // Channels are a quarter of a texel apart: 2 bytes for the halves and 1 for the bytes.
          // The call writes the packed channel and hands back its value for the float texture.
          const float f = c.channel(x * 5 + y * 7, k, &packed[y * 256 + x * c.texel + k * c.texel / 4]);
          std::memcpy(&floats[y * 256 + x * 16 + k * 4], &f, 4);
        }
      }
    }
    // The parameter `rows` is the texel bytes and hides the request list of the same name outside
    // the lambda.
    const auto textureOf = [&](DXGI_FORMAT format, const std::vector<BYTE>& rows) {
      auto tex = makeResource(D3D12_HEAP_TYPE_DEFAULT, gpu_test::textureDesc(kWidth, kHeight, format),
                              D3D12_RESOURCE_STATE_COPY_DEST, L"Texels");
      uploadTexture(tex.get(), rows, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
      return tex;
    };
    const auto packedTexture = textureOf(c.format, packed);
    const auto floatTexture = textureOf(DXGI_FORMAT_R32G32B32A32_FLOAT, floats);
    // The reference is taken once, from the float texture through the bindings; the packed texture
    // is then compared with it for each of the three ways.
    const auto fromFloats = sample(floatTexture.get(), nullptr, sampler, requests);
    for (const auto* how : {&requests, &viewed, &rows}) {
      const auto fromPacked = sample(packedTexture.get(), nullptr, sampler, *how);
      // sample() pads its own copy of the list, so this size still counts the real requests and
      // the padding's results are left out.
      for (size_t i = 0; i < requests.size(); ++i) {
        for (size_t k = 0; k < 4; ++k) {
          // Compared as bits, because a NaN is not equal to itself and -0 equals 0 as floats, so a
          // float comparison would fail on the first and miss the second.
          EXPECT_EQ(std::bit_cast<uint32_t>(fromPacked[i][k]), std::bit_cast<uint32_t>(fromFloats[i][k]))
              << "format " << c.format << (how == &viewed ? " viewed" : how == &rows ? " in rows" : "") << " (" << requests[i].coord[0] << ", "
              << requests[i].coord[1] << ") channel " << k;
        }
      }
    }
  }
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
}

// Worked cases: 32 x 1 allows a ratio of 32, capped at 16, so 32 / 16 = 2 texels and level 1. 6 x
// 4 has a ratio of 1.5, which is used unrounded: 6 / 1.5 = 4 and level 2. With a cap of 1 the
// whole major axis counts, so 8 x 1 reads level 3.
TEST_F(Sampling, AnisotropicFilteringTakesTheLevelOfTheMinorAxisAndAveragesProbesAlongTheMajorOne) {
  const auto tex = makeFloatTexture(kLevels, levelTexels);
  // The level is log2(major / n), n = min(major / minor, MaxAnisotropy).
  struct Case {
    float x, y;  // footprint in level-0 texels
    UINT maxAnisotropy;
    float level;
  } cases[] = {
      {8, 1, 16, 0}, {1, 8, 16, 0}, {8, 1, 4, 1}, {16, 2, 16, 1}, {32, 1, 16, 1},
      {8, 8, 16, 3}, {6, 2, 16, 1}, {6, 4, 16, 2}, {8, 1, 1, 3},  // at most 1: isotropic
  };
  for (const Case& c : cases) {
    const auto out = sample(tex.get(), nullptr,
                            samplerOf(D3D12_FILTER_ANISOTROPIC, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, c.maxAnisotropy),
                            {footprint(c.x, c.y)});
    EXPECT_NEAR(out[0][0], c.level, kTolerance) << c.x << " x " << c.y << " texels, at most " << c.maxAnisotropy;
  }
  // The probes across an 8-texel footprint centred 2.5 texels from the
  // clamped left edge read the columns' ramp at -1, 0, ..., 6 texels: blue
  // (0 + 0 + 0.5 + 1.5 + ... + 5.5) / 8. Four probes on level 1 (4 texels
  // there) read it at -0.25, 0.75, 1.75 and 2.75: (0 + 0.25 + 1.25 + 2.25) / 4.
  // One sample would read 2 on level 0.
  const Request edge = footprint(8, 1, {2.5f / 64, 3.5f / 64, 0});
  // Red shows the level but not the probes. Blue does, and only near the edge: elsewhere probes
  // placed evenly on a straight ramp average to its centre, just what a single sample would read
  // there. The clamp bends the ramp and so makes their number and spacing visible.
  EXPECT_NEAR(sample(tex.get(), nullptr, samplerOf(D3D12_FILTER_ANISOTROPIC, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 16),
                     {edge})[0][2],
              2.25f, kTolerance);
  EXPECT_NEAR(sample(tex.get(), nullptr, samplerOf(D3D12_FILTER_ANISOTROPIC, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 4),
                     {edge})[0][2],
              0.9375f, kTolerance);
}

// The requested level counts from the view's most detailed one, and red shows the resource's own
// level. From level 1 with two levels, 5 stops at resource level 2; with the clamp at 4, a request
// for 0 is raised to 4, while 5 is past the clamp and reads 1 + 5 = 6.
TEST_F(Sampling, ViewsStartAtTheirMostDetailedLevelAndKeepTheirLevelCountAndResourceClamp) {
  const auto tex = makeFloatTexture(kLevels, levelTexels);
  struct Case {
    UINT mostDetailed, levels;
    float clamp;  // ResourceMinLODClamp, in the resource's levels
    float lod;
    float level;
  } cases[] = {
      {2, ~0u, 0, 0, 2}, {2, ~0u, 0, 10, 6}, {1, 2, 0, 5, 2}, {1, ~0u, 4, 0, 4}, {1, ~0u, 4, 5, 6}, {3, 1, 0, 2, 3},
  };
  for (const Case& c : cases) {
    const auto view = view2D(c.mostDetailed, c.levels, c.clamp);
    const auto out = sample(tex.get(), &view, samplerOf(D3D12_FILTER_MIN_MAG_MIP_POINT), {atLevel({0.5f, 0.5f, 0}, c.lod)});
    EXPECT_EQ(out[0][0], c.level) << "from level " << c.mostDetailed << ", clamp " << c.clamp << ", lod " << c.lod;
  }
}

// The slice counts from the view's first one and is clamped to the view, not to the resource. In a
// view of slices 1 and 2, slice 0.9 rounds to 1 and so reads slice 2 of the resource: 202 at level
// 2. Slice 5 stops at the same one, 201 at level 1.
TEST_F(Sampling, ArrayViewsReadTheRoundedSliceClampedToTheirRangeOnEachLevel) {
  const auto tex = makeFloatTexture(texture(D3D12_RESOURCE_DIMENSION_TEXTURE2D, 8, 8, 4, 3),
                               [](UINT level, UINT slice, UINT, UINT, UINT) {
                                 // Slice and level can both be read off one number: 302 is slice 3
                                 // at level 2.
                                 return gpu::float4{static_cast<float>(100 * slice + level), 0, 0, 1};
                               });
  struct Case {
    UINT first, size;  // 0, 0: the default view of the whole array
    float slice, lod;
    float red;
  } cases[] = {
      {0, 0, 1.4f, 0, 100}, {0, 0, 2.6f, 1, 301}, {0, 0, -3, 0, 0},  {0, 0, 9, 2, 302},
      {1, 2, 0, 0, 100},    {1, 2, 5, 1, 201},    {1, 2, 0.9f, 2, 202}, {3, 1, 0, 1, 301},
  };
  for (const Case& c : cases) {
    D3D12_SHADER_RESOURCE_VIEW_DESC view = view2D();
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
    // Texture2DArray shares a union with the Texture2D part that view2D filled, so it is written
    // whole and not field by field. The ~0u keeps all levels.
    view.Texture2DArray = {0, ~0u, c.first, c.size, 0, 0.0f};
    // A size of 0 stands for no view at all, which leaves the choice of slices to the default
    // view.
    const auto out = sample(tex.get(), c.size ? &view : nullptr, samplerOf(D3D12_FILTER_MIN_MAG_MIP_POINT),
                            {atLevel({0.5f, 0.5f, c.slice}, c.lod)});
    EXPECT_EQ(out[0][0], c.red) << "slices " << c.first << "+" << c.size << ", slice " << c.slice << ", lod " << c.lod;
  }
}

// Depth is filtered like a column: w = 0.5 is 2 - 0.5 = 1.5 slices at level 0 and 0.5 on level 1,
// which is 2 deep. Level 0.5 blends the two to 1.0. Wrapping at w = 0 averages slices 3 and 0 to
// 1.5, while clamping there reads 0. Mirrored, 1.125 falls on slice 4, which folds back to 3.
TEST_F(Sampling, VolumesFilterAcrossDepthWithTheirOwnAddressingAndLevels) {
  // 4 x 4 x 4 with levels of 2 and 1 texels: red the level, blue the depth.
  const auto tex = makeFloatTexture(texture(D3D12_RESOURCE_DIMENSION_TEXTURE3D, 4, 4, 4, 3),
                               [](UINT level, UINT, UINT, UINT, UINT z) {
                                 return gpu::float4{static_cast<float>(level), 0, static_cast<float>(z), 1};
                               });
  struct Case {
    D3D12_TEXTURE_ADDRESS_MODE addressW;
    float w, lod;
    float depth, level;
  } cases[] = {
      {D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 1.5f / 4, 0, 1, 0},  {D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 0.5f, 0, 1.5f, 0},
      {D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 0, 0, 0, 0},         {D3D12_TEXTURE_ADDRESS_MODE_WRAP, 0, 0, 1.5f, 0},
      {D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 1, 0, 3, 0},         {D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 0.5f, 1, 0.5f, 1},
      {D3D12_TEXTURE_ADDRESS_MODE_MIRROR, 1.125f, 0, 3, 0},   {D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 0.5f, 0.5f, 1.0f, 0.5f},
  };
  for (const Case& c : cases) {
    auto sampler = samplerOf(D3D12_FILTER_MIN_MAG_MIP_LINEAR);
    // Only the W mode varies; U and V stay clamped at the middle of the texture, where red and
    // blue do not change across a slice.
    sampler.AddressW = c.addressW;
    const auto out = sample(tex.get(), nullptr, sampler, {atLevel({0.5f, 0.5f, c.w}, c.lod)});
    EXPECT_NEAR(out[0][2], c.depth, kTolerance) << "w " << c.w << ", mode " << c.addressW << ", lod " << c.lod;
    EXPECT_NEAR(out[0][0], c.level, kTolerance) << "w " << c.w << ", mode " << c.addressW << ", lod " << c.lod;
  }
  // A gradient of two texels along w alone gives level 1.
  const auto out = sample(tex.get(), nullptr, samplerOf(D3D12_FILTER_MIN_MAG_MIP_LINEAR),
                          {withGradients({0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}, {0, 0, 0})});
  EXPECT_NEAR(out[0][0], 1.0f, kTolerance);
}

// Positions outside 0 to 3 show the modes apart: 4 wraps to 0 and mirrors to 3, and 9 mirrors to 1
// because the pattern repeats after 8 texels. Mirror-once folds -2 to 1 but clamps 6 to 3. A
// border on one axis replaces the whole texel as soon as that axis is outside, even if the other
// is inside.
TEST_F(Sampling, EachAxisHasItsOwnAddressingAndTheBorderIsTheSamplersColour) {
  // 4 x 4, one level: red the column, green the row.
  const auto tex = makeFloatTexture(texture(D3D12_RESOURCE_DIMENSION_TEXTURE2D, 4, 4, 1, 1),
                               [](UINT, UINT, UINT x, UINT y, UINT) {
                                 return gpu::float4{static_cast<float>(x), static_cast<float>(y), 0, 1};
                               });
  using M = D3D12_TEXTURE_ADDRESS_MODE;
  constexpr M kWrap = D3D12_TEXTURE_ADDRESS_MODE_WRAP, kMirror = D3D12_TEXTURE_ADDRESS_MODE_MIRROR,
              kClamp = D3D12_TEXTURE_ADDRESS_MODE_CLAMP, kBorder = D3D12_TEXTURE_ADDRESS_MODE_BORDER,
              kOnce = D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE;
  // Four different channels, so a swapped or dropped channel would show.
  const gpu::float4 border{0.25f, 0.5f, 0.75f, 1.0f};
  // Texels at -3..6 along each axis: u = (i + 0.5) / 4.
  const auto at = [](int texel) { return (static_cast<float>(texel) + 0.5f) / 4.0f; };
  struct Case {
    M u, v;
    int x, y;  // texel positions asked for
    gpu::float4 expected;
  } cases[] = {
      {kWrap, kClamp, 4, -1, {0, 0, 0, 1}},   {kWrap, kClamp, -1, 6, {3, 3, 0, 1}},  {kMirror, kClamp, 4, 1, {3, 1, 0, 1}},
      {kMirror, kClamp, -1, 1, {0, 1, 0, 1}}, {kMirror, kClamp, 9, 1, {1, 1, 0, 1}}, {kOnce, kClamp, -2, 1, {1, 1, 0, 1}},
      {kOnce, kClamp, 6, 1, {3, 1, 0, 1}},    {kClamp, kWrap, -3, 5, {0, 1, 0, 1}},  {kBorder, kClamp, 4, 1, border},
      {kBorder, kClamp, 2, 9, {2, 3, 0, 1}},  {kClamp, kBorder, 2, -1, border},     {kBorder, kBorder, 1, 2, {1, 2, 0, 1}},
  };
  for (const Case& c : cases) {
    auto sampler = samplerOf(D3D12_FILTER_MIN_MAG_MIP_POINT);
    sampler.AddressU = c.u;
    sampler.AddressV = c.v;
    std::copy(border.begin(), border.end(), sampler.BorderColor);
    const auto out = sample(tex.get(), nullptr, sampler, {atLevel({at(c.x), at(c.y), 0}, 0)});
    EXPECT_EQ(out[0], c.expected) << "texel (" << c.x << ", " << c.y << "), modes " << c.u << ", " << c.v;
  }
}

// The same properties as for heap samplers, now taken from the root signature. The request at u =
// 1.5 is outside and reads the border; the two at the centre show the level after bias and clamps.
TEST_F(Sampling, StaticSamplersKeepTheirBorderColourBiasAndClamps) {
  const auto tex = makeFloatTexture(kLevels, levelTexels);
  struct Case {
    D3D12_STATIC_BORDER_COLOR border;
    gpu::float4 expected;
  } cases[] = {
      {D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK, {0, 0, 0, 0}},
      {D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK, {0, 0, 0, 1}},
      {D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    D3D12_STATIC_SAMPLER_DESC fixed{};
    fixed.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
    fixed.AddressU = fixed.AddressV = fixed.AddressW = D3D12_TEXTURE_ADDRESS_MODE_BORDER;
    fixed.MipLODBias = 1.0f;
    fixed.MinLOD = 2.0f;
    fixed.MaxLOD = 4.0f;
    fixed.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    fixed.BorderColor = c.border;
    // The sampler is part of the signature, so each border colour needs a new signature and
    // pipeline. From here on sample() ignores the empty sampler description it is given.
    makePipeline(&fixed);
    // Inside: level 0 biased to 1, raised to 2; level 5 lowered to 4.
    const auto out = sample(tex.get(), nullptr, D3D12_SAMPLER_DESC{},
                            {atLevel({1.5f, 0.5f, 0}, 0), atLevel({0.5f, 0.5f, 0}, 0), atLevel({0.5f, 0.5f, 0}, 5)});
    EXPECT_EQ(out[0], c.expected) << "border " << c.border;
    EXPECT_EQ(out[1][0], 2.0f);
    EXPECT_EQ(out[2][0], 4.0f);
  }
}

// The level comes from the larger difference between neighbours: 4 texels across beats 1 down,
// giving log2 4 = 2, and in the second quad 16 down beats 1 across, giving level 4.
TEST_F(Sampling, QuadsShareTheirCoarseGradientsAndEachReadsItsOwnCoordinate) {
  const auto tex = makeFloatTexture(kLevels, levelTexels);
  // Neighbours 4 level-0 texels apart across and 1 down: level 2 (16
  // texels wide), where each of the quad's columns reads its own texel.
  const auto quad = [](float u, float v, float du, float dv) {
    // Left, right, then the row below, the order in which the kernel hands the four to sampleQuad.
    return std::vector<Request>{{{u, v, 0}, 0, {}, {}, kQuad},
                                {{u + du, v, 0}, 0, {}, {}, kQuad},
                                {{u, v + dv, 0}, 0, {}, {}, kQuad},
                                {{u + du, v + dv, 0}, 0, {}, {}, kQuad}};
  };
  // The second quad is appended after exactly four requests, so it starts a group of its own.
  auto requests = quad(8.5f / 64, 0.5f, 4.0f / 64, 1.0f / 64);
  for (const Request& r : quad(0.25f, 0.25f, 1.0f / 64, 16.0f / 64)) requests.push_back(r);
  const auto out = sample(tex.get(), nullptr, samplerOf(D3D12_FILTER_MIN_MAG_MIP_POINT), requests);
  const float levels[] = {2, 2, 2, 2, 4, 4, 4, 4};
  // Level 2 columns: u * 16 rounded down; level 4 (4 wide): column 1.
  const float columns[] = {2, 3, 2, 3, 1, 1, 1, 1};
  // In the first quad the left column is at 8.5 / 64 * 16 = 2.125 and the right one at 3.125,
  // hence columns 2 and 3.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(out[i][0], levels[i]) << "request " << i;
    EXPECT_EQ(out[i][2], columns[i]) << "request " << i;
  }
}

// A buffer view in place of a texture's.
D3D12_SHADER_RESOURCE_VIEW_DESC sixteenElementBufferView() {
  // Sixteen elements of 16 bytes cover exactly the 256-byte buffers the two tests below create.
  D3D12_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = kFormat;
  view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.Buffer = {0, 16, 0, D3D12_BUFFER_SRV_FLAG_NONE};
  return view;
}

// A view resolved once gives the bits of sampling at level 0 for each
// filter, bias and clamp (which choose a level other than 0), addressing
// mode and coordinate inside, on and across the edges.
TEST_F(Sampling, AResolvedViewGivesTheBitsOfSamplingAtLevelZero) {
  // Factors such as 0.37 and 1.3 have no exact float value, so filtering has to round. Two ways of
  // computing the same blend in a different order would then tend to differ in the last bits,
  // which whole numbers would hide.
  const auto tex = makeFloatTexture(kLevels, [](UINT level, UINT, UINT x, UINT y, UINT) -> gpu::float4 {
    return gpu::float4{static_cast<float>(level), static_cast<float>(x) * 0.37f, static_cast<float>(y) * 1.3f - 4.0f,
                  static_cast<float>((x ^ y) & 3)};
  });
  struct Case {
    D3D12_FILTER filter;
    D3D12_TEXTURE_ADDRESS_MODE address;
    float bias, minLod;
  } cases[] = {
      {D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 0, 0},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 0, 0},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_WRAP, 0, 0},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_BORDER, 0, 0},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 1.5f, 0},
      {D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_MIRROR, 0, 2},
      {D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 2.7f, 0},
  };
  // At level 0 the bias and MinLOD decide the level: a bias of 1.5 blends levels 1 and 2, a MinLOD
  // of 2 reads level 2, and a bias of 2.7 with point mips reads level 3.
  for (const Case& c : cases) {
    auto sampler = samplerOf(c.filter, c.address);
    sampler.MipLODBias = c.bias;
    sampler.MinLOD = c.minLod;
    // Makes the border differ from zero in green, so the case with border addressing shows whether
    // the resolved view carries the sampler's colour.
    sampler.BorderColor[1] = 0.25f;
    std::vector<Request> sampled, viewed, rows;
    for (float u = -0.05f; u < 1.05f; u += 0.0137f) {
      for (const float v : {-0.01f, 0.0f, 3.5f / 64, 0.3f, 1.0f, 1.2f}) {
        sampled.push_back(atLevel({u, v, 0}, 0.0f));
        viewed.push_back({{u, v, 0}, 0.0f, {}, {}, kView});
        rows.push_back({{u, v, 0}, 0.0f, {}, {}, kRow});
      }
    }
    const auto expected = sample(tex.get(), nullptr, sampler, sampled);
    // The reference went through sampleLevel; the single view and the row of four are both held
    // against it.
    for (const auto* how : {&viewed, &rows}) {
      const auto out = sample(tex.get(), nullptr, sampler, *how);
      size_t wrong = 0;
      for (size_t i = 0; i < sampled.size(); ++i) {
        for (size_t k = 0; k < 4; ++k) {
          // The counter moves only when the bits differ, because && stops before it otherwise. All
          // mismatches are counted but just the first five are printed.
          if (std::bit_cast<uint32_t>(out[i][k]) != std::bit_cast<uint32_t>(expected[i][k]) && wrong++ < 5) {
            ADD_FAILURE() << (how == &rows ? "in rows, " : "") << "filter " << c.filter << ", address " << c.address
                          << ", bias " << c.bias << " at (" << sampled[i].coord[0] << ", " << sampled[i].coord[1]
                          << ") channel " << k << ": " << out[i][k] << " against " << expected[i][k];
          }
        }
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
}

// Resolved over a buffer, the view reads zero and is reported as sampling is.
TEST_F(Sampling, AResolvedViewOfABufferReadsZeroAndIsReported) {
  auto buffer = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(256), D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  const D3D12_SHADER_RESOURCE_VIEW_DESC view = sixteenElementBufferView();
  // The single request is padded to four. The group's first is kView, so the three others go
  // through sampleLevel and sample the buffer too, and still one message is expected for the
  // dispatch.
  const auto out = sample(buffer.get(), &view, samplerOf(D3D12_FILTER_MIN_MAG_MIP_LINEAR),
                          {Request{{0.5f, 0.5f, 0}, 0.0f, {}, {}, kView}});
  EXPECT_EQ(out[0], (gpu::float4{0, 0, 0, 0}));
  expectOneMessage(gpu::testing::kMessageOutOfBounds, {"t0"});
}

TEST_F(Sampling, ABufferAtTheTextureRegisterReadsZeroAndIsReported) {
  auto buffer = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(256), D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  const D3D12_SHADER_RESOURCE_VIEW_DESC view = sixteenElementBufferView();
  // Covers the two other routes, a given level and gradients, in one group. Both must read zero,
  // and together with the padding they must leave a single message.
  const auto out = sample(buffer.get(), &view, samplerOf(D3D12_FILTER_MIN_MAG_MIP_LINEAR),
                          {atLevel({0.5f, 0.5f, 0}, 0), footprint(4, 4)});
  EXPECT_EQ(out[0], (gpu::float4{0, 0, 0, 0}));
  EXPECT_EQ(out[1], (gpu::float4{0, 0, 0, 0}));
  expectOneMessage(gpu::testing::kMessageOutOfBounds, {"t0"});
}

}  // namespace

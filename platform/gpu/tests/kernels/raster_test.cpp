/*
 * Draws small scenes through the D3D12 interface with pixel kernels written in C++ and compares
 * the texels read back with values worked out by hand or with a second way of shading the same
 * scene. The kernels are registered under names while statics are initialised, and a pipeline
 * picks its pixel kernel by name. A typical test creates the pipeline, then targets of the same
 * options, records draws into a list from the fixture, submits it and only then reads the targets.
 * The fixture holds the current target size, which vertex positions, the viewport and the readback
 * all use, so targets must exist before vertices are computed. Two counters shared with the
 * kernels tell which entries ran.
 */
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gpu/kernels.h"
#include "gpu_fixture.h"
#include "root_description.h"

namespace {

using gpu_test::Description;
using gpu_test::GpuTest;
using gpu_test::makeRootSignature;
using gpu_test::range;
using gpu_test::textureDesc;

// A vertex: clip-space position and four values for the pixel kernel.
using Vertex = std::array<float, 8>;

// Counts calls of the prepare entry over the whole process, so a test compares the value before
// and after its draws.
std::atomic<int> rasterPreparedDraws{0};
// Counts calls of the interpolated row entry. It is atomic because rows of one draw may be shaded
// on different threads.
std::atomic<int> rasterInterpolatedRows{0};

// Registers the kernels during static initialisation, so that a token can be made for any of them
// by the time a test runs. The fixture asserts the resulting flag.
const bool rasterKernelsRegistered = [] {
  gpu::GraphicsKernel vs;
  vs.name = "test.vs";
  vs.varyingCount = 4;
  // Positions arrive already in clip space and go through unchanged. The second attribute becomes
  // the four varyings, so a test sets a vertex's values directly.
  vs.vertex = [](const gpu::VertexInput& in, gpu::VertexOutput& out) {
    out.position = in.attribute(0);
    const gpu::float4 v = in.attribute(1);
    std::copy(v.begin(), v.end(), out.varyings.begin());
  };
  gpu::registerGraphicsKernel(vs);
  gpu::GraphicsKernel colour;
  colour.name = "test.ps-colour";
  colour.varyingCount = 4;
  // The constant at b0 is root parameter 0, which draw() sets before each of its draws.
  colour.bindings = {{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0}};
  colour.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    out.colour[0] = {in.varyings[0], in.varyings[1], in.varyings[2], in.varyings[3]};
    // Index 1 is the second target, used by the picking test with an integer format; the colour
    // goes to the first.
    out.integer[1][0] = in.bindings.constant<INT>(0, 0);
    return true;
  };
  gpu::registerGraphicsKernel(colour);
  gpu::GraphicsKernel texture;
  texture.name = "test.ps-texture";
  texture.varyingCount = 2;
  texture.bindings = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0}, {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}};
  texture.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    out.colour[0] = in.bindings.sample(0, 0, in.varyings[0], in.varyings[1]);
    return true;
  };
  gpu::registerGraphicsKernel(texture);
  gpu::GraphicsKernel derivatives;
  derivatives.name = "test.ps-derivatives";
  derivatives.varyingCount = 2;
  derivatives.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    // The order is ddx and ddy of the first varying, then ddx and ddy of the second; the test that
    // reads this texel indexes it the same way.
    out.colour[0] = {in.ddx[0], in.ddy[0], in.ddx[1], in.ddy[1]};
    return true;
  };
  gpu::registerGraphicsKernel(derivatives);
  // The same kernel saying it reads no derivatives: the varyings it writes
  // beside them show the pixel still gets its interpolated values.
  gpu::GraphicsKernel noDerivatives;
  noDerivatives.name = "test.ps-no-derivatives";
  noDerivatives.varyingCount = 2;
  noDerivatives.readsDerivatives = false;
  noDerivatives.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    // Two derivatives, which must come out zero, sit beside the two varyings, which must not.
    out.colour[0] = {in.ddx[0], in.ddy[1], in.varyings[0], in.varyings[1]};
    return true;
  };
  gpu::registerGraphicsKernel(noDerivatives);
  // A kernel saying it reads only its position: what it gets of the depth
  // and the first varying shows where the rasteriser interpolated.
  gpu::GraphicsKernel positionOnly;
  positionOnly.name = "test.ps-position-only";
  positionOnly.varyingCount = 2;
  positionOnly.readsDerivatives = false;
  // With varyings and derivatives both declined, the rasteriser is free to skip interpolation. The
  // kernel still reads varyings[0] and the depth on purpose, to make the skipping visible.
  positionOnly.readsVaryings = false;
  positionOnly.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    out.colour[0] = {in.position[0], in.position[1], in.position[2], in.varyings[0]};
    return true;
  };
  gpu::registerGraphicsKernel(positionOnly);
  // The same discarding every third column.
  gpu::GraphicsKernel positionDiscarding = positionOnly;
  // The copy takes over the flags as well, so the two kernels differ in name and return value
  // only.
  positionDiscarding.name = "test.ps-position-discarding";
  positionDiscarding.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    out.colour[0] = {in.position[0], in.position[1], in.position[2], in.varyings[0]};
    // Returning false discards the pixel: columns 0, 3, 6 and so on keep what the target held,
    // although a colour was set above.
    return static_cast<int>(in.position[0]) % 3 != 0;
  };
  gpu::registerGraphicsKernel(positionDiscarding);
  // The same with a row entry, which writes each pixel's run (its first
  // pixel and length) where the per-pixel entry writes -1s.
  gpu::GraphicsKernel rows = positionOnly;
  rows.name = "test.ps-rows";
  rows.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    // The -1s mark a pixel shaded alone. The row entry below writes a run's start and length
    // there, neither of which can be negative, so a texel tells which entry made it.
    out.colour[0] = {in.position[0], in.position[1], -1, -1};
    return true;
  };
  // Entry i of `out` is pixel r.x + i of row r.y. A run starting at x = 64 with 10 pixels would
  // write 64 and 10 into each of its texels.
  rows.row = [](const gpu::PixelRow& r, gpu::PixelOutput* out) {
    for (UINT i = 0; i < r.count; ++i) {
      out[i].colour[0] = {static_cast<float>(r.x + i) + 0.5f, static_cast<float>(r.y) + 0.5f, static_cast<float>(r.x),
                          static_cast<float>(r.count)};
    }
  };
  gpu::registerGraphicsKernel(rows);
  // A row entry setting the first target's colour for every pixel and the
  // second's only on even rows, which the rasteriser zeroes for it.
  gpu::GraphicsKernel firstTargetRows = rows;
  firstTargetRows.name = "test.ps-rows-first-target";
  // Declares how many targets the entry fills for all pixels; the ones after that are left to the
  // rasteriser to clear.
  firstTargetRows.rowColourTargets = 1;
  firstTargetRows.row = [](const gpu::PixelRow& r, gpu::PixelOutput* out) {
    for (UINT i = 0; i < r.count; ++i) {
      out[i].colour[0] = {static_cast<float>(r.x + i), static_cast<float>(r.y), 1, 1};
      // The 7s on even rows are what a later run would find if the outputs were reused without
      // being zeroed.
      if (r.y % 2 == 0) out[i].colour[1] = {7, 7, 7, 7};
    }
  };
  gpu::registerGraphicsKernel(firstTargetRows);
  // Kernels reading their varyings, depth and 1/w, without derivatives
  // (shaded a run at a time) or with them (pixel by pixel), each also
  // discarding every third column.
  for (const bool byQuad : {false, true}) {
    // Gives four kernels of one body, such as test.ps-varyings and
    // test.ps-varyings-by-quad-discarding. The tests build the same names from their parts, so the
    // suffixes and their order must match.
    for (const bool discarding : {false, true}) {
      gpu::GraphicsKernel varyings;
      varyings.name = std::string("test.ps-varyings") + (byQuad ? "-by-quad" : "") + (discarding ? "-discarding" : "");
      varyings.varyingCount = 4;
      // The body reads no derivatives; asking for them is only a way to have the pixels shaded one
      // by one, as the reference for the runs.
      varyings.readsDerivatives = byQuad;
      varyings.pixel = [discarding](const gpu::PixelInput& in, gpu::PixelOutput& out) {
        // Depth and 1/w in the float target, which keeps every bit.
        out.colour[0] = {in.varyings[0], in.varyings[1], in.position[0], in.position[1]};
        out.colour[1] = {in.varyings[2], in.varyings[3], in.position[2], in.position[3]};
        // Within [0, 1] over most of the test's triangle, for an 8-bit target.
        out.colour[2] = {in.varyings[0] * 0.25f, in.varyings[1], in.varyings[2] * 0.125f, in.varyings[3] * 0.1f};
        // The colours are set even for a discarded pixel, so a discard that was ignored would show
        // in all three targets.
        return !discarding || static_cast<int>(in.position[0]) % 3 != 0;
      };
      gpu::registerGraphicsKernel(varyings);
    }
    // Reading their varyings and only x and y of their position, without
    // derivatives through an interpolated row entry, with them pixel by
    // pixel.
    const auto pixelOfRows = [](float x, float y, const std::array<float, 4>& v, gpu::PixelOutput& out) {
      // Shared by the per-pixel and the row entry, so both do the same arithmetic. Their texels
      // are compared byte by byte, and a formula changed in one place only would break that.
      out.colour[0] = {v[0], v[1], x, y};
      out.colour[1] = {v[2], v[3], v[0] * v[1], 0};
      out.colour[2] = {v[0] * 0.25f, v[1], v[2] * 0.125f, v[3] * 0.1f};
    };
    gpu::GraphicsKernel rowsOfVaryings;
    rowsOfVaryings.name = std::string("test.ps-varyings") + (byQuad ? "-by-quad" : "") + "-rows";
    rowsOfVaryings.varyingCount = 4;
    rowsOfVaryings.readsDerivatives = byQuad;
    // The helper is captured by value because the registered kernel outlives this turn of the
    // loop.
    rowsOfVaryings.pixel = [pixelOfRows](const gpu::PixelInput& in, gpu::PixelOutput& out) {
      pixelOfRows(in.position[0], in.position[1], {in.varyings[0], in.varyings[1], in.varyings[2], in.varyings[3]},
                  out);
      return true;
    };
    // The by-quad kernel gets no row entry and stays the pixel-by-pixel reference.
    if (!byQuad) {
      rowsOfVaryings.interpolatedRow = [pixelOfRows](const gpu::PixelRow& r, const gpu::RowVaryings& v,
                                                     gpu::PixelOutput* out) {
        ++rasterInterpolatedRows;
        for (UINT i = 0; i < r.count; ++i) {
          // Varyings come as one array per varying, so v[2][i] is the third varying of the run's
          // pixel i. The half added gives the pixel centre, as in the per-pixel position.
          pixelOfRows(static_cast<float>(r.x + i) + 0.5f, static_cast<float>(r.y) + 0.5f,
                      {v[0][i], v[1][i], v[2][i], v[3][i]}, out[i]);
        }
      };
    }
    gpu::registerGraphicsKernel(rowsOfVaryings);
  }
  gpu::GraphicsKernel prepared;
  prepared.name = "test.ps-prepared";
  prepared.varyingCount = 4;
  prepared.bindings = {{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0}};
  // The draw's root constant, read once a draw, and how many draws ran it.
  prepared.prepare = [](const gpu::Bindings& b) -> std::shared_ptr<const void> {
    ++rasterPreparedDraws;
    // The type is lost in the shared pointer to void; the pixel entry casts back to INT, so the
    // two have to change together.
    return std::make_shared<const INT>(b.constant<INT>(0, 0));
  };
  prepared.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    out.colour[0] = {static_cast<float>(*static_cast<const INT*>(in.prepared)), 0, 0, 1};
    return true;
  };
  gpu::registerGraphicsKernel(prepared);
  return true;
}();

// What a test may vary in its pipeline. The same options go to makePipeline and makeTargets, since
// both read the formats from them and these must agree. DXGI_FORMAT_UNKNOWN as depth means no
// depth test and no depth buffer.
struct PipelineOptions {
  std::string pixel = "test.ps-colour";
  std::vector<DXGI_FORMAT> targets{DXGI_FORMAT_R8G8B8A8_UNORM};
  DXGI_FORMAT depth = DXGI_FORMAT_UNKNOWN;
  bool alphaBlend = false;
  // Takes precedence over alphaBlend where both are set.
  bool additive = false;
  D3D12_CULL_MODE cull = D3D12_CULL_MODE_NONE;
  D3D12_PRIMITIVE_TOPOLOGY_TYPE topology = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
};

// The device objects and helpers the raster tests share. The expected order is makePipeline,
// makeTargets, begin, one or more draws, submit, then reading back. A test that makes targets more
// than once clears `targets` in between.
class GpuRaster : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_TRUE(rasterKernelsRegistered);
    // Four RTV slots, so a pipeline here can have at most four targets; the test with the most
    // uses three.
    const D3D12_DESCRIPTOR_HEAP_DESC rtv{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 4, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    const D3D12_DESCRIPTOR_HEAP_DESC dsv{D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    const D3D12_DESCRIPTOR_HEAP_DESC srv{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1,
                                         D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&rtv, IID_PPV_ARGS(rtvHeap.put())), S_OK);
    ASSERT_EQ(device->CreateDescriptorHeap(&dsv, IID_PPV_ARGS(dsvHeap.put())), S_OK);
    ASSERT_EQ(device->CreateDescriptorHeap(&srv, IID_PPV_ARGS(srvHeap.put())), S_OK);
    Description d;
    // The calls number the root parameters: the 32-bit constant is 0 and the SRV table 1, the
    // indices used by draw() and begin(). The sampler is static and takes the nearest texel, which
    // gives the texture test sharp borders.
    d.constants(0, 0, 1)
        .table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0)}, D3D12_SHADER_VISIBILITY_PIXEL)
        .sampler(0, 0, D3D12_SHADER_VISIBILITY_PIXEL, D3D12_FILTER_MIN_MAG_MIP_POINT)
        .with(D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    signature = makeRootSignature(device.get(), d);
    ASSERT_TRUE(signature);
  }
  void releaseAll() override {
    kept.clear();
    targets.clear();
    depthBuffer.reset();
    pipeline.reset();
    signature.reset();
    rtvHeap.reset();
    dsvHeap.reset();
    srvHeap.reset();
  }

  // Builds the pipeline from the options, always with the pass-through vertex kernel. Assertions
  // in here end only this helper, and the test goes on after a failure.
  void makePipeline(const PipelineOptions& o) {
    static const D3D12_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D12_APPEND_ALIGNED_ELEMENT,
         D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    const std::string vs = gpu::kernelToken("test.vs");
    const std::string ps = gpu::kernelToken(o.pixel);
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
    desc.pRootSignature = signature.get();
    // The two strings must stay alive until the pipeline is created, as the descriptor only points
    // into them; the extra byte is the terminating null.
    desc.VS = {vs.c_str(), vs.size() + 1};
    desc.PS = {ps.c_str(), ps.size() + 1};
    auto& rt = desc.BlendState.RenderTarget[0];
    // Additive blending sums source and target in all channels. Alpha blending weighs the colour
    // by source alpha, but its alpha channel is source alpha times (1 - source alpha) with nothing
    // kept of the target: an alpha of 128/255 stores 64.
    rt.BlendEnable = o.alphaBlend || o.additive;
    rt.SrcBlend = o.additive ? D3D12_BLEND_ONE : D3D12_BLEND_SRC_ALPHA;
    rt.DestBlend = o.additive ? D3D12_BLEND_ONE : D3D12_BLEND_INV_SRC_ALPHA;
    rt.BlendOp = D3D12_BLEND_OP_ADD;
    rt.SrcBlendAlpha = o.additive ? D3D12_BLEND_ONE : D3D12_BLEND_INV_SRC_ALPHA;
    rt.DestBlendAlpha = o.additive ? D3D12_BLEND_ONE : D3D12_BLEND_ZERO;
    rt.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    rt.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    desc.SampleMask = ~0u;
    // The FALSE after the cull mode makes clockwise triangles the front faces, and the single TRUE
    // turns on depth clipping. The culling and the depth clip tests rest on these two.
    desc.RasterizerState = {D3D12_FILL_MODE_SOLID, o.cull, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, 0,
                            D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF};
    desc.DepthStencilState.DepthEnable = o.depth != DXGI_FORMAT_UNKNOWN;
    desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
    // LESS lets a fragment of equal depth lose to the one already stored.
    desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS;
    desc.InputLayout = {layout, 2};
    desc.PrimitiveTopologyType = o.topology;
    desc.NumRenderTargets = static_cast<UINT>(o.targets.size());
    for (size_t i = 0; i < o.targets.size(); ++i) desc.RTVFormats[i] = o.targets[i];
    desc.DSVFormat = o.depth;
    desc.SampleDesc = {1, 0};
    ASSERT_EQ(device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(pipeline.put())), S_OK);
  }

  // Render targets of the pipeline's formats, cleared to `clear`, and a
  // depth buffer cleared to 1 when the pipeline tests depth.
  void makeTargets(UINT width, UINT height, const PipelineOptions& o, const float clear[4]) {
    // Kept for at(), begin() and the readback helpers, so those must not be used for a new size
    // before this has run.
    w = width;
    h = height;
    auto rec = makeRecorder();
    for (size_t i = 0; i < o.targets.size(); ++i) {
      // Targets are appended while the views are written from slot 0 on. With older targets still
      // in the vector, begin() would bind more handles than this call has made views for.
      targets.push_back(makeResource(D3D12_HEAP_TYPE_DEFAULT,
                                     textureDesc(width, height, o.targets[i], 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                                     D3D12_RESOURCE_STATE_RENDER_TARGET, L"Target"));
      device->CreateRenderTargetView(targets.back().get(), nullptr, rtv(static_cast<UINT>(i)));
      rec.list->ClearRenderTargetView(rtv(static_cast<UINT>(i)), clear, 0, nullptr);
    }
    // Without a depth format the member is left as it is, so a test that goes from depth to none
    // has to reset it itself.
    if (o.depth != DXGI_FORMAT_UNKNOWN) {
      depthBuffer = makeResource(D3D12_HEAP_TYPE_DEFAULT,
                                 textureDesc(width, height, o.depth, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
                                 D3D12_RESOURCE_STATE_DEPTH_WRITE, L"Depth");
      device->CreateDepthStencilView(depthBuffer.get(), nullptr, dsvHeap->GetCPUDescriptorHandleForHeapStart());
      rec.list->ClearDepthStencilView(dsvHeap->GetCPUDescriptorHandleForHeapStart(), D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0,
                                      0, nullptr);
    }
    // The clears are submitted in a list of their own, ahead of the draws a test records later.
    submit(rec.list.get());
  }

  D3D12_CPU_DESCRIPTOR_HANDLE rtv(UINT i) {
    return {rtvHeap->GetCPUDescriptorHandleForHeapStart().ptr +
            i * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV)};
  }

  // A list with the pipeline, targets, whole viewport and `scissor` set.
  gpu_test::Recorder begin(D3D12_RECT scissor = {0, 0, 0x7FFF, 0x7FFF},
                           D3D12_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST) {
    // Sets the state a draw needs apart from vertices, indices and the root constant, which draw()
    // and bindVertices() add.
    auto rec = makeRecorder();
    rec.list->SetPipelineState(pipeline.get());
    rec.list->SetGraphicsRootSignature(signature.get());
    ID3D12DescriptorHeap* heaps[] = {srvHeap.get()};
    // The heap has to be set before the table on the next call, whose handle points into it.
    rec.list->SetDescriptorHeaps(1, heaps);
    rec.list->SetGraphicsRootDescriptorTable(1, srvHeap->GetGPUDescriptorHandleForHeapStart());
    // The viewport is the whole target with depth 0 to 1, so the pixel positions given to at() map
    // back to the same pixels.
    const D3D12_VIEWPORT viewport{0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1};
    rec.list->RSSetViewports(1, &viewport);
    rec.list->RSSetScissorRects(1, &scissor);
    rec.list->IASetPrimitiveTopology(topology);
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> handles;
    for (UINT i = 0; i < targets.size(); ++i) handles.push_back(rtv(i));
    const D3D12_CPU_DESCRIPTOR_HANDLE dsv = dsvHeap->GetCPUDescriptorHandleForHeapStart();
    // A null depth handle goes in when the pipeline tests no depth, even though the heap has a
    // slot for one.
    rec.list->OMSetRenderTargets(static_cast<UINT>(handles.size()), handles.data(), FALSE,
                                 depthBuffer ? &dsv : nullptr);
    return rec;
  }

  // A vertex at pixel position (x, y) with depth z and clip w.
  Vertex at(float x, float y, float z, std::array<float, 4> values, float clipW = 1.0f) const {
    // Undoes the viewport transform: with a target 8 wide, x = 0 gives -1, x = 4 gives 0 and x = 8
    // gives 1. The y axis is turned over, as rows count downwards and clip space upwards.
    const float ndcX = 2.0f * x / static_cast<float>(w) - 1.0f;
    const float ndcY = 1.0f - 2.0f * y / static_cast<float>(h);
    // Position and depth are multiplied by clipW so that the division by w gives the same screen
    // point whatever w is. Only the interpolation of the four values changes with it.
    return {ndcX * clipW, ndcY * clipW, z * clipW, clipW, values[0], values[1], values[2], values[3]};
  }

  // Binds the vertices to slot 0.
  void bindVertices(ID3D12GraphicsCommandList* list, const std::vector<Vertex>& vertices) {
    std::vector<BYTE> bytes(vertices.size() * sizeof(Vertex));
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    // The list records just an address, so the upload buffer has to stay alive until the list has
    // been executed; `kept` holds it.
    kept.push_back(uploadBuffer(bytes, L"Vertices"));
    const D3D12_VERTEX_BUFFER_VIEW vbv{kept.back()->GetGPUVirtualAddress(), static_cast<UINT>(bytes.size()),
                                       sizeof(Vertex)};
    list->IASetVertexBuffers(0, 1, &vbv);
  }

  // Draws the vertices as indexed primitives (indices 0, 1, 2, ...).
  void draw(ID3D12GraphicsCommandList* list, const std::vector<Vertex>& vertices, INT id = 0) {
    // Each call uploads its own vertices and indices, so several draws can go into one list
    // without touching each other's data.
    bindVertices(list, vertices);
    std::vector<BYTE> indices(vertices.size() * 2);
    // The counter is 16 bits wide like the indices, so the vertex count must stay below 65536; at
    // that size the counter would wrap and the loop not end.
    for (UINT16 i = 0; i < vertices.size(); ++i) std::memcpy(&indices[i * 2], &i, 2);
    kept.push_back(uploadBuffer(indices, L"Indices"));
    const D3D12_INDEX_BUFFER_VIEW ibv{kept.back()->GetGPUVirtualAddress(), static_cast<UINT>(indices.size()),
                                      DXGI_FORMAT_R16_UINT};
    list->IASetIndexBuffer(&ibv);
    // The constant is recorded with the draw, so draws in the same list can carry different ids.
    // The signed id passes through UINT and the kernel reads it back as INT, which keeps -1
    // intact.
    list->SetGraphicsRoot32BitConstant(0, static_cast<UINT>(id), 0);
    list->DrawIndexedInstanced(static_cast<UINT>(vertices.size()), 1, 0, 0, 0);
  }

  // Two triangles covering the rectangle, both clockwise on screen.
  std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z, std::array<float, 4> values) const {
    // The two triangles share the diagonal from (x0, y0) to (x1, y1), with the same vertex values
    // on both sides of it.
    return {at(x0, y0, z, values), at(x1, y0, z, values), at(x1, y1, z, values),
            at(x0, y0, z, values), at(x1, y1, z, values), at(x0, y1, z, values)};
  }

  // The texels of a target or depth buffer, rows packed.
  std::vector<BYTE> pixels(ID3D12Resource* texture, D3D12_RESOURCE_STATES state) {
    // Two texel sizes are known here: 2 bytes for 16-bit depth and 4 for the rest. Tests with
    // wider formats take downloadTexture's rows themselves.
    const UINT texel = texture->GetDesc().Format == DXGI_FORMAT_D16_UNORM ? 2 : 4;
    const auto raw = downloadTexture(texture, state);
    std::vector<BYTE> out;
    // Downloaded rows lie 256 bytes apart, so a row of w * texel bytes must not exceed that, which
    // allows 64 pixels of 4 bytes.
    for (UINT y = 0; y < h; ++y) out.insert(out.end(), raw.begin() + y * 256, raw.begin() + y * 256 + w * texel);
    return out;
  }

  // One character a pixel from the red byte of an RGBA8 target: '.' for 0,
  // '#' for 255, '?' otherwise.
  std::vector<std::string> redMask(const std::vector<BYTE>& rgba) const {
    // Reads the first of four bytes a pixel. A '?' in a mask means a partly blended or wrong
    // value, and so fails a comparison with '.' and '#'.
    std::vector<std::string> rows(h, std::string(w, '?'));
    for (UINT y = 0; y < h; ++y) {
      for (UINT x = 0; x < w; ++x) {
        const BYTE r = rgba[(y * w + x) * 4];
        rows[y][x] = r == 0 ? '.' : r == 255 ? '#' : '?';
      }
    }
    return rows;
  }

  ComPtr<ID3D12DescriptorHeap> rtvHeap, dsvHeap, srvHeap;
  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12PipelineState> pipeline;
  std::vector<ComPtr<ID3D12Resource>> targets;
  ComPtr<ID3D12Resource> depthBuffer;
  // Vertex and index buffers of recorded draws; they may be dropped once the list using them has
  // been submitted and finished.
  std::vector<ComPtr<ID3D12Resource>> kept;
  UINT w = 0, h = 0;
};

constexpr float kBlack[4] = {0, 0, 0, 0};
// Full red and alpha, which an RGBA8 target stores as 255 and redMask shows as '#'.
constexpr std::array<float, 4> kRed{1, 0, 0, 1};

TEST_F(GpuRaster, TwoTrianglesSharingAnEdgeCoverEachPixelOnce) {
  PipelineOptions o;
  o.additive = true;
  makePipeline(o);
  makeTargets(4, 4, o, kBlack);
  // The shared diagonal runs through every pixel centre on it; added
  // coverage shows any pixel drawn twice as 2 x 64.
  auto rec = begin();
  // 64 / 255 is stored as exactly 64. A pixel on the diagonal left out by both triangles would
  // read 0 and one taken by both 128, so equality with 64 checks for gaps and overlaps at once.
  draw(rec.list.get(), quad(0, 0, 4, 4, 0, {64 / 255.0f, 0, 0, 0}));
  submit(rec.list.get());
  const auto rgba = pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
  for (UINT i = 0; i < 16; ++i) EXPECT_EQ(rgba[i * 4], 64) << "pixel " << i;
}

TEST_F(GpuRaster, DrawInstancedReadsVerticesInOrderFromTheStartVertex) {
  PipelineOptions o;
  makePipeline(o);
  makeTargets(4, 4, o, kBlack);
  // Three vertices of a triangle over the left half come first; the draw
  // starts after them and covers the right half only.
  std::vector<Vertex> vertices{at(0, 0, 0, kRed), at(2, 0, 0, kRed), at(0, 4, 0, kRed)};
  const auto right = quad(2, 0, 4, 4, 0, kRed);
  // The draw's first three vertices are a trap: starting at 0 instead of 3 would paint the left
  // half too.
  vertices.insert(vertices.end(), right.begin(), right.end());
  // Once, and as many times as take the vertices to the thread pool.
  for (const UINT instances : {1u, 100u}) {
    // The first round's targets are already there, and clearing them gives the second round a
    // black image to draw on.
    if (instances > 1) {
      targets.clear();
      makeTargets(4, 4, o, kBlack);
    }
    auto rec = begin();
    bindVertices(rec.list.get(), vertices);
    rec.list->SetGraphicsRoot32BitConstant(0, 0, 0);
    // Six vertices from the fourth on. All instances cover the same pixels in the same colour, so
    // 100 instances must leave the image of one.
    rec.list->DrawInstanced(6, instances, 3, 0);
    submit(rec.list.get());
    EXPECT_EQ(redMask(pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET)),
              (std::vector<std::string>{"..##", "..##", "..##", "..##"}))
        << instances;
  }
}

TEST_F(GpuRaster, TopLeftRuleTakesLeftAndTopEdgesOnly) {
  PipelineOptions o;
  makePipeline(o);
  makeTargets(6, 6, o, kBlack);
  auto rec = begin();
  // Edges on pixel centres: left x = 0.5 and top y = 1.5 are taken, right
  // x = 3.5 and bottom y = 4.5 are not.
  draw(rec.list.get(), quad(0.5f, 1.5f, 3.5f, 4.5f, 0, kRed));
  // A lone triangle: its long edge crosses centres with x + y = 3 (not a
  // left or top edge), so only x + y <= 2 is drawn there.
  submit(rec.list.get());
  // Columns 0 to 2 have centres 0.5, 1.5 and 2.5, rows 1 to 3 centres 1.5, 2.5 and 3.5. Pixel (3,
  // 1) is centred on the right edge and (0, 4) on the bottom one, so both stay black.
  EXPECT_EQ(redMask(pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET)),
            (std::vector<std::string>{"......", "###...", "###...", "###...", "......", "......"}));
  auto second = begin();
  const float clear[4] = {0, 0, 0, 0};
  // The second list starts from black again; what the first drew would hide which pixels the lone
  // triangle covers.
  second.list->ClearRenderTargetView(rtv(0), clear, 0, nullptr);
  draw(second.list.get(), {at(0, 0, 0, kRed), at(4, 0, 0, kRed), at(0, 4, 0, kRed)});
  submit(second.list.get());
  // Centres lie at x + 0.5 and y + 0.5, so the edge from (4, 0) to (0, 4) meets those with x + y =
  // 3. Row 0 therefore ends at x = 2 and row 3 is empty.
  EXPECT_EQ(redMask(pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET)),
            (std::vector<std::string>{"###...", "##....", "#.....", "......", "......", "......"}));
}

TEST_F(GpuRaster, AnAlphaBlendedTexturedQuadMatchesHandComputedPixels) {
  PipelineOptions o;
  o.pixel = "test.ps-texture";
  o.alphaBlend = true;
  makePipeline(o);
  // Background 0.2, 0.4, 0.6, 1 is 51, 102, 153, 255.
  const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  makeTargets(4, 4, o, background);
  // A 2 x 2 texture: opaque red, half-transparent green, clear blue, white.
  auto texture = makeResource(D3D12_HEAP_TYPE_DEFAULT, textureDesc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM),
                              D3D12_RESOURCE_STATE_COPY_DEST, L"Texture");
  // Two rows 256 bytes apart, the pitch of the upload, with 8 bytes used in each.
  std::vector<BYTE> texels(512, 0);
  const BYTE rows[2][8] = {{255, 0, 0, 255, 0, 255, 0, 128}, {0, 0, 255, 0, 255, 255, 255, 255}};
  std::memcpy(&texels[0], rows[0], 8);
  std::memcpy(&texels[256], rows[1], 8);
  uploadTexture(texture.get(), texels, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  device->CreateShaderResourceView(texture.get(), nullptr, srvHeap->GetCPUDescriptorHandleForHeapStart());

  auto rec = begin();
  // The coordinates run from 0 to 1 over four pixels, so each texel covers a block of 2 x 2; the
  // centres fall at 0.125, 0.375, 0.625 and 0.875, clear of the border at 0.5.
  draw(rec.list.get(), {at(0, 0, 0, {0, 0, 0, 0}), at(4, 0, 0, {1, 0, 0, 0}), at(4, 4, 0, {1, 1, 0, 0}),
                        at(0, 0, 0, {0, 0, 0, 0}), at(4, 4, 0, {1, 1, 0, 0}), at(0, 4, 0, {0, 1, 0, 0})});
  submit(rec.list.get());
  const auto rgba = pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
  // Colour: source alpha over the background; alpha: (1 - a) x a.
  const std::array<BYTE, 4> red{255, 0, 0, 0}, green{25, 179, 76, 64}, blue{51, 102, 153, 0},
      white{255, 255, 255, 0};
  // For green, a = 128 / 255 = 0.502: red is 51 x 0.498 = 25.4, green 128 + 102 x 0.498 = 178.8,
  // blue 153 x 0.498 = 76.2 and alpha 128 x 0.498 = 63.7. Rounded to the nearest these are 25,
  // 179, 76 and 64.
  for (UINT y = 0; y < 4; ++y) {
    for (UINT x = 0; x < 4; ++x) {
      const auto& want = y < 2 ? (x < 2 ? red : green) : (x < 2 ? blue : white);
      for (int c = 0; c < 4; ++c) EXPECT_EQ(rgba[(y * 4 + x) * 4 + c], want[c]) << x << "," << y << " channel " << c;
    }
  }
}

// One scene in both depth formats, checking the colour that wins and the depth it leaves behind.
// The draws are ordered so that one fails the test and one passes after something has been stored.
TEST_F(GpuRaster, NearerPrimitivesWinOnSixteenAndThirtyTwoBitDepth) {
  struct Case {
    DXGI_FORMAT format;
    std::vector<BYTE> top, bottom;  // stored depth of one pixel
  };
  const float quarter = 0.25f, half = 0.5f;
  std::vector<BYTE> f25(4), f50(4);
  std::memcpy(f25.data(), &quarter, 4);
  std::memcpy(f50.data(), &half, 4);
  // 0.25 x 65535 = 16383.75 and 0.5 x 65535 = 32767.5 round up.
  const Case cases[] = {{DXGI_FORMAT_D16_UNORM, {0x00, 0x40}, {0x00, 0x80}}, {DXGI_FORMAT_D32_FLOAT, f25, f50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    PipelineOptions o;
    o.depth = c.format;
    makePipeline(o);
    makeTargets(4, 4, o, kBlack);
    auto rec = begin();
    draw(rec.list.get(), quad(0, 0, 4, 4, 0.5f, {0, 1, 0, 1}));  // green everywhere
    // 0.75 is not less than the stored 0.5, so neither colour nor depth may change. Red would show
    // in byte 0 and a wrong depth in the lower rows.
    draw(rec.list.get(), quad(0, 0, 2, 4, 0.75f, kRed));         // behind: hidden
    draw(rec.list.get(), quad(0, 0, 4, 2, 0.25f, {0, 0, 1, 1}));  // in front: top half blue
    submit(rec.list.get());
    const auto rgba = pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
    const auto depth = pixels(depthBuffer.get(), D3D12_RESOURCE_STATE_DEPTH_WRITE);
    const UINT size = static_cast<UINT>(c.top.size());
    for (UINT y = 0; y < 4; ++y) {
      for (UINT x = 0; x < 4; ++x) {
        const BYTE* p = &rgba[(y * 4 + x) * 4];
        EXPECT_EQ(p[0], 0) << x << "," << y;
        EXPECT_EQ(p[1], y < 2 ? 0 : 255) << x << "," << y;
        EXPECT_EQ(p[2], y < 2 ? 255 : 0) << x << "," << y;
        // Compared as bytes, which demands the exact stored value, not one close to it.
        const std::vector<BYTE> stored(depth.begin() + (y * 4 + x) * size, depth.begin() + (y * 4 + x + 1) * size);
        EXPECT_EQ(stored, y < 2 ? c.top : c.bottom) << x << "," << y;
      }
    }
    // The next format needs new targets in slot 0 and a depth buffer of its own.
    targets.clear();
    depthBuffer.reset();
  }
}

TEST_F(GpuRaster, TheScissorRectangleBoundsEveryPixel) {
  PipelineOptions o;
  makePipeline(o);
  makeTargets(8, 6, o, kBlack);
  // Left and top are inside, right and bottom outside: {2, 1, 6, 5} lets through columns 2 to 5
  // and rows 1 to 4, although the quad covers the whole target.
  auto rec = begin({2, 1, 6, 5});
  draw(rec.list.get(), quad(0, 0, 8, 6, 0, kRed));
  submit(rec.list.get());
  EXPECT_EQ(redMask(pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET)),
            (std::vector<std::string>{"........", "..####..", "..####..", "..####..", "..####..", "........"}));
}

TEST_F(GpuRaster, LineListsDrawOnePixelPerStepWithoutTheLastPixel) {
  PipelineOptions o;
  o.topology = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
  makePipeline(o);
  makeTargets(8, 8, o, kBlack);
  auto rec = begin({0, 0, 8, 8}, D3D_PRIMITIVE_TOPOLOGY_LINELIST);
  // The first line goes from pixel 0 to pixel 6 of row 1 and leaves out 6. The second covers rows
  // 2 to 6 of column 3 and stops short of row 7; the diagonal takes (4, 4) to (7, 7), its end
  // being the target's corner.
  draw(rec.list.get(), {at(0.5f, 1.5f, 0, kRed), at(6.5f, 1.5f, 0, kRed),  // across row 1
                        at(3.5f, 2.0f, 0, kRed), at(3.5f, 7.0f, 0, kRed),  // down column 3
                        at(4.0f, 4.0f, 0, kRed), at(8.0f, 8.0f, 0, kRed)});
  submit(rec.list.get());
  EXPECT_EQ(redMask(pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET)),
            (std::vector<std::string>{"........", "######..", "...#....", "...#....", "...##...", "...#.#..",
                                      "...#..#.", ".......#"}));
}

// A floor 1 below an eye looking along +d, reaching behind it, drawn with
// the near plane at d = 1 (clip z = d - 1, w = d) and its depth d as the
// first value: what is in front of the near plane is drawn, and each
// covered pixel sees the floor at d = -1 / ndc y.
struct RasterEyeCrossing {
  // Shown in the trace when a case fails.
  const char* name;
  // Chooses the topology: a line list of two vertices, or a triangle list of three.
  bool line;
  std::vector<std::array<float, 2>> floor;  // (x, d) of each vertex
  // The expected picture, one string a row, with '#' where the floor is seen.
  std::vector<std::string> covered;
};

// Division by w puts the point at ndc y = -1 / d and depth (d - 1) / d: d = 4 gives -0.25 and
// 0.75, d = 1 the bottom edge and depth 0. With a negative d, w is negative too, and dividing
// without clipping would fold the vertex to the wrong side.
Vertex onRasterFloor(float x, float d) { return {x, -1.0f, d - 1.0f, d, d, 0, 0, 0}; }

TEST_F(GpuRaster, PrimitivesReachingBehindTheEyeDrawTheirPartInFront) {
  const std::string none = "........";
  const std::string all = "########";
  // Rows 5 to 7 have centres at ndc y -0.375, -0.625 and -0.875, which see the floor at d = 2.67,
  // 1.6 and 1.14. Row 4 would see it at 8, beyond the farthest vertex at 4, so it is empty in
  // these cases.
  const std::vector<RasterEyeCrossing> cases = {
      {"one corner behind", false, {{-4, 4}, {4, 4}, {0, -4}}, {none, none, none, none, none, all, all, all}},
      {"two corners behind",
       false,
       {{0, 4}, {4, -4}, {-4, -4}},
       {none, none, none, none, none, "...##...", ".######.", all}},
      {"all corners behind", false, {{-4, -2}, {4, -2}, {0, -4}}, {none, none, none, none, none, none, none, none}},
      {"a line", true, {{0, 4}, {0, -4}}, {none, none, none, none, none, "....#...", "....#...", "....#..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture; old targets would take up the first entries, which are the ones
    // read below.
    targets.clear();
    kept.clear();
    PipelineOptions o;
    // A float target keeps d itself, where an 8-bit one would clamp it to 1.
    o.targets = {DXGI_FORMAT_R32_FLOAT};
    if (c.line) o.topology = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
    makePipeline(o);
    makeTargets(8, 8, o, kBlack);
    auto rec = begin({0, 0, 8, 8}, c.line ? D3D_PRIMITIVE_TOPOLOGY_LINELIST : D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    std::vector<Vertex> vertices;
    for (const auto& [x, d] : c.floor) vertices.push_back(onRasterFloor(x, d));
    draw(rec.list.get(), vertices);
    submit(rec.list.get());
    const auto texels = pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
    std::vector<std::string> covered(8, std::string(8, '.'));
    for (UINT y = 0; y < 8; ++y) {
      for (UINT x = 0; x < 8; ++x) {
        float d = 0;
        std::memcpy(&d, &texels[(y * 8 + x) * 4], 4);
        // Cleared texels are 0, and a drawn one holds a d of at least 1, the near plane, so 0 can
        // stand for uncovered.
        if (d == 0.0f) continue;
        covered[y][x] = '#';
        const float ndcY = 1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / 8.0f;
        // Coverage alone would not show wrong values at the vertices that clipping makes. The
        // distance at each covered pixel has to match the one its row sees.
        EXPECT_NEAR(d, -1.0f / ndcY, 1e-4f) << "pixel " << x << ", " << y;
      }
    }
    EXPECT_EQ(covered, c.covered);
  }
}

TEST_F(GpuRaster, ColourAndPickingIdsComeFromOnePixelKernelWithRootConstantsPerDraw) {
  PipelineOptions o;
  o.targets = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R32_SINT};
  makePipeline(o);
  // The clear value works for both formats: the integer target keeps -1 as its mark for no object,
  // and the 8-bit one clamps it to 0.
  const float none[4] = {-1, -1, -1, -1};
  makeTargets(8, 4, o, none);
  auto rec = begin();
  draw(rec.list.get(), quad(0, 0, 4, 4, 0, kRed), 7);
  draw(rec.list.get(), quad(4, 0, 6, 4, 0, {0, 1, 0, 1}), 9);
  submit(rec.list.get());
  const auto ids = pixels(targets[1].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
  const auto rgba = pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
  for (UINT y = 0; y < 4; ++y) {
    for (UINT x = 0; x < 8; ++x) {
      INT id = 0;
      std::memcpy(&id, &ids[(y * 8 + x) * 4], 4);
      // Columns 0 to 3 carry the first draw's id, 4 and 5 the second's, and 6 and 7 the cleared
      // -1. Both draws sit in one list, so a constant shared by them would show as equal ids.
      EXPECT_EQ(id, x < 4 ? 7 : x < 6 ? 9 : -1) << x << "," << y;
      EXPECT_EQ(rgba[(y * 8 + x) * 4 + 1], x >= 4 && x < 6 ? 255 : 0) << x << "," << y;
    }
  }
}

TEST_F(GpuRaster, CullingKeepsTheFacesAskedFor) {
  struct Case {
    D3D12_CULL_MODE cull;
    bool clockwise;
    bool drawn;
  };
  // Without culling it is the counter-clockwise triangle that is tried, since that is the one a
  // wrong default would drop.
  const Case cases[] = {{D3D12_CULL_MODE_NONE, false, true}, {D3D12_CULL_MODE_BACK, true, true},
                        {D3D12_CULL_MODE_BACK, false, false}, {D3D12_CULL_MODE_FRONT, true, false},
                        {D3D12_CULL_MODE_FRONT, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cull) + (c.clockwise ? " clockwise" : " counter-clockwise"));
    PipelineOptions o;
    o.cull = c.cull;
    makePipeline(o);
    makeTargets(4, 4, o, kBlack);
    auto rec = begin();
    const Vertex a = at(0, 0, 0, kRed), b = at(4, 0, 0, kRed), d = at(0, 4, 0, kRed);
    // a, b, d runs along the top edge and then down to the left, which is clockwise with y
    // pointing down; swapping the last two turns it round without changing the area covered.
    draw(rec.list.get(), c.clockwise ? std::vector<Vertex>{a, b, d} : std::vector<Vertex>{a, d, b});
    submit(rec.list.get());
    // One byte is enough: the top-left pixel lies inside the triangle in either winding.
    EXPECT_EQ(pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET)[0], c.drawn ? 255 : 0);
    targets.clear();
  }
}

TEST_F(GpuRaster, AttributesArePerspectiveCorrect) {
  PipelineOptions o;
  o.targets = {DXGI_FORMAT_R32_FLOAT};
  makePipeline(o);
  makeTargets(8, 8, o, kBlack);
  auto rec = begin();
  // The far corner has w = 4: at the centre (3.5, 0.5) the screen weights
  // are 0.5, 0.4375 and 0.0625, so the value is 0.109375 / 0.671875.
  draw(rec.list.get(), {at(0, 0, 0, {0, 0, 0, 0}), at(8, 0, 0, {1, 0, 0, 0}, 4.0f), at(0, 8, 0, {0, 0, 0, 0})});
  submit(rec.list.get());
  const auto texels = pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
  float value = 0;
  std::memcpy(&value, &texels[3 * 4], 4);
  // The weight of the far corner is divided by its w, 0.4375 / 4 = 0.109375, and the sum of the
  // divided weights is 0.5 + 0.109375 + 0.0625 = 0.671875. The result is about 0.163, while
  // interpolation on the screen alone would give 0.4375.
  EXPECT_NEAR(value, 0.109375f / 0.671875f, 1e-6f);
}

TEST_F(GpuRaster, PixelDerivativesAreTheCoarseDifferencesAcrossEachQuad) {
  PipelineOptions o;
  o.pixel = "test.ps-derivatives";
  o.targets = {DXGI_FORMAT_R32G32B32A32_FLOAT};
  makePipeline(o);
  // A pixel's (ddx u, ddy u, ddx v, ddy v), from a 4 x 4 target.
  const auto derivatives = [&](UINT x, UINT y) {
    // Texels here take 16 bytes and rows are 256 bytes apart, so pixel (x, y) starts at y * 256 +
    // x * 16.
    const auto raw = downloadTexture(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
    std::array<float, 4> d;
    std::memcpy(d.data(), &raw[y * 256 + x * 16], 16);
    return d;
  };
  // u = x / 10 and v = y / 4 on a triangle over the top-left half: the
  // same derivatives everywhere, also where a quad's neighbours lie outside
  // the triangle, as around (2, 0) and (0, 2).
  makeTargets(4, 4, o, kBlack);
  auto rec = begin();
  // u rises by 0.4 over four columns and v by 1 over four rows, hence 0.1 and 0.25 a pixel.
  draw(rec.list.get(), {at(0, 0, 0, {0, 0, 0, 0}), at(4, 0, 0, {0.4f, 0, 0, 0}), at(0, 4, 0, {0, 1, 0, 0})});
  submit(rec.list.get());
  // These are covered pixels. For (2, 0) the right neighbour (3, 0) lies on the long edge and is
  // not drawn, so its value has to be extrapolated for the difference.
  for (const auto& [x, y] : {std::pair{0u, 0u}, {1u, 0u}, {2u, 0u}, {0u, 2u}, {1u, 1u}}) {
    const auto d = derivatives(x, y);
    EXPECT_NEAR(d[0], 0.1f, 1e-6f) << x << ", " << y;
    EXPECT_NEAR(d[1], 0.0f, 1e-6f) << x << ", " << y;
    EXPECT_NEAR(d[2], 0.0f, 1e-6f) << x << ", " << y;
    EXPECT_NEAR(d[3], 0.25f, 1e-6f) << x << ", " << y;
  }
  targets.clear();
  // Under perspective (w from 1 on the left to 2 on the right) u at a pixel
  // centre x is x / (8 - x): both pixels of a quad take the difference
  // between its two columns.
  makeTargets(4, 4, o, kBlack);
  rec = begin();
  draw(rec.list.get(), {at(0, 0, 0, {0, 0, 0, 0}), at(4, 0, 0, {1, 0, 0, 0}, 2.0f), at(4, 4, 0, {1, 0, 0, 0}, 2.0f),
                        at(0, 0, 0, {0, 0, 0, 0}), at(4, 4, 0, {1, 0, 0, 0}, 2.0f), at(0, 4, 0, {0, 0, 0, 0})});
  submit(rec.list.get());
  // From weights x / 4 and 1 - x / 4 and w of 2 and 1: (x / 8) / (1 - x / 8) = x / (8 - x).
  const auto u = [](float x) { return x / (8.0f - x); };
  for (UINT x = 0; x < 4; ++x) {
    // Rounds down to the quad's left column: x = 2 and x = 3 both take u(3.5) - u(2.5) = 0.778 -
    // 0.455 = 0.323. Differences of single pixels with their own neighbours would not give the
    // same value for both.
    const float column = static_cast<float>(x & ~1u) + 0.5f;
    for (UINT y = 0; y < 4; ++y) {
      const auto d = derivatives(x, y);
      EXPECT_NEAR(d[0], u(column + 1) - u(column), 1e-5f) << x << ", " << y;
      EXPECT_NEAR(d[1], 0.0f, 1e-5f) << x << ", " << y;
    }
  }
}

TEST_F(GpuRaster, AKernelReadingNoDerivativesGetsZerosAndItsVaryings) {
  PipelineOptions o;
  o.pixel = "test.ps-no-derivatives";
  o.targets = {DXGI_FORMAT_R32G32B32A32_FLOAT};
  makePipeline(o);
  // u = x / 10 and v = y / 4, as in the derivatives' test above.
  makeTargets(4, 4, o, kBlack);
  auto rec = begin();
  // u and v do change over this triangle, by 0.1 and 0.25 a pixel, so the zeros checked below come
  // from the kernel's declaration and not from flat inputs.
  draw(rec.list.get(), {at(0, 0, 0, {0, 0, 0, 0}), at(4, 0, 0, {0.4f, 0, 0, 0}), at(0, 4, 0, {0, 1, 0, 0})});
  submit(rec.list.get());
  const auto raw = downloadTexture(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
  for (const auto& [x, y] : {std::pair{0u, 0u}, {1u, 0u}, {2u, 0u}, {0u, 2u}, {1u, 1u}}) {
    std::array<float, 4> d;
    std::memcpy(d.data(), &raw[y * 256 + x * 16], 16);
    // The derivatives must be exactly zero, while the varyings are compared with their value at
    // the pixel centre: (2, 0) gets 0.25 and 0.125.
    EXPECT_EQ(d[0], 0.0f) << x << ", " << y;
    EXPECT_EQ(d[1], 0.0f) << x << ", " << y;
    EXPECT_NEAR(d[2], (static_cast<float>(x) + 0.5f) / 10, 1e-6f) << x << ", " << y;
    EXPECT_NEAR(d[3], (static_cast<float>(y) + 0.5f) / 4, 1e-6f) << x << ", " << y;
  }
}

TEST_F(GpuRaster, AKernelReadingOnlyItsPositionGetsTheDepthOnlyWhereTheDepthTestOrClipNeedsIt) {
  struct Case {
    const char* what;
    float z;
    DXGI_FORMAT depth;
    bool drawn;
    float seenZ;  // the depth the kernel gets
  };
  // The cases tell apart the two reasons for taking a depth: a depth test, and a triangle whose
  // depths might leave [0, 1] and so need the clip. Where neither holds, the kernel sees 0 and not
  // the true 0.25.
  const Case cases[] = {
      {"depth in [0, 1/2], no test: none taken", 0.25f, DXGI_FORMAT_UNKNOWN, true, 0.0f},
      {"depth in (1/2, 1], no test: taken for the clip", 0.75f, DXGI_FORMAT_UNKNOWN, true, 0.75f},
      {"depth past 1: clipped", 1.5f, DXGI_FORMAT_UNKNOWN, false, 0.0f},
      {"depth below 0: clipped", -0.25f, DXGI_FORMAT_UNKNOWN, false, 0.0f},
      {"depth test: taken", 0.25f, DXGI_FORMAT_D32_FLOAT, true, 0.25f},
  };
  // No written texel can equal this, as pixel centres are positive, so it marks what was not
  // drawn.
  constexpr float kCleared[4] = {-1, -1, -1, -1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipelineOptions o;
    o.pixel = "test.ps-position-only";
    o.targets = {DXGI_FORMAT_R32G32B32A32_FLOAT};
    o.depth = c.depth;
    makePipeline(o);
    makeTargets(6, 6, o, kCleared);
    // Its long edge runs through the centres with x + y = 2, which it does
    // not take: x + y <= 1 is covered.
    auto rec = begin();
    // The first varying is 0.5 at all three corners. An interpolated value could not be 0, so the
    // 0 expected in the fourth channel shows that none was computed.
    draw(rec.list.get(), {at(0, 0, c.z, {0.5f, 0.5f, 0, 0}), at(3, 0, c.z, {0.5f, 0.5f, 0, 0}),
                          at(0, 3, c.z, {0.5f, 0.5f, 0, 0})});
    submit(rec.list.get());
    const auto raw = downloadTexture(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
    for (UINT y = 0; y < 6; ++y) {
      for (UINT x = 0; x < 6; ++x) {
        std::array<float, 4> d;
        std::memcpy(d.data(), &raw[y * 256 + x * 16], 16);
        // A clipped triangle must leave the whole target as cleared, and a drawn one everything
        // beyond its long edge.
        if (!c.drawn || x + y > 1) {
          EXPECT_EQ(d, (std::array<float, 4>{-1, -1, -1, -1})) << x << ", " << y;
          continue;
        }
        EXPECT_EQ(d[0], static_cast<float>(x) + 0.5f) << x << ", " << y;
        EXPECT_EQ(d[1], static_cast<float>(y) + 0.5f) << x << ", " << y;
        EXPECT_NEAR(d[2], c.seenZ, 1e-6f) << x << ", " << y;
        EXPECT_EQ(d[3], 0.0f) << x << ", " << y;
      }
    }
    targets.clear();
    // The next case may have no depth format, and makeTargets would then leave this buffer in
    // place for begin() to bind.
    depthBuffer.reset();
  }
}

TEST_F(GpuRaster, ARowKernelGetsEachRowsCoveredPixelsInRunsWhereNoDepthIsNeeded) {
  // A triangle wider than a run can be, drawn by the kernel without a row
  // entry, then by the one with it.
  constexpr UINT kWidth = 150, kHeight = 5;
  constexpr float kCleared[4] = {-2, -2, -2, -2};
  // Renders the same triangle with the given kernel and returns its texels without row padding. It
  // clears the targets at its end, so it can be called again.
  const auto drawn = [&](const char* kernel, DXGI_FORMAT depth) {
    PipelineOptions o;
    o.pixel = kernel;
    o.targets = {DXGI_FORMAT_R32G32B32A32_FLOAT};
    o.depth = depth;
    makePipeline(o);
    makeTargets(kWidth, kHeight, o, kCleared);
    auto rec = begin();
    draw(rec.list.get(), {at(0, 0, 0.25f, kRed), at(kWidth, 0, 0.25f, kRed), at(0, kHeight, 0.25f, kRed)});
    submit(rec.list.get());
    // Rows are padded to a multiple of 256 bytes: 150 x 16 = 2400 becomes 2560.
    const UINT pitch = (kWidth * 16 + 255) / 256 * 256;
    const auto raw = downloadTexture(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET, pitch);
    std::vector<std::array<float, 4>> out(kWidth * kHeight);
    for (UINT y = 0; y < kHeight; ++y) std::memcpy(&out[y * kWidth], &raw[y * pitch], kWidth * 16);
    targets.clear();
    depthBuffer.reset();
    return out;
  };
  const auto single = drawn("test.ps-position-only", DXGI_FORMAT_UNKNOWN);
  const auto runs = drawn("test.ps-rows", DXGI_FORMAT_UNKNOWN);
  int covered = 0;
  for (UINT y = 0; y < kHeight; ++y) {
    for (UINT x = 0; x < kWidth; ++x) {
      const auto& one = single[y * kWidth + x];
      const auto& run = runs[y * kWidth + x];
      // The image drawn pixel by pixel decides which pixels are covered; elsewhere the run image
      // has to hold the clear value as well.
      if (one[0] == -2.0f) {
        EXPECT_EQ(run, one) << x << ", " << y;
        continue;
      }
      ++covered;
      EXPECT_EQ(run[0], one[0]) << x << ", " << y;
      EXPECT_EQ(run[1], one[1]) << x << ", " << y;
      // The run holds the pixel, lies in the row, is at most the longest
      // and every pixel of it is covered and saw the same run.
      const auto first = static_cast<UINT>(run[2]), count = static_cast<UINT>(run[3]);
      // An assertion that ends the test, because the loop below uses these bounds as indices.
      ASSERT_TRUE(first <= x && x < first + count && first + count <= kWidth) << x << ", " << y;
      EXPECT_LE(count, gpu::kMaxRowPixels);
      // All pixels of the run must name the same start; a run overlapping another, or reaching
      // over uncovered pixels, would show a different one.
      for (UINT i = first; i < first + count; ++i) EXPECT_EQ(runs[y * kWidth + i][2], run[2]) << i << ", " << y;
    }
  }
  // The triangle's area is 150 x 5 / 2 = 375 pixels, so this keeps the comparison from passing on
  // an empty image.
  EXPECT_GT(covered, 300);
  // Under a depth test the depth is needed: every pixel goes alone.
  const auto tested = drawn("test.ps-rows", DXGI_FORMAT_D32_FLOAT);
  for (UINT i = 0; i < kWidth * kHeight; ++i) {
    // -1 is what the per-pixel entry writes, so a covered pixel must have gone through it although
    // the kernel has a row entry.
    const float expected = single[i][0] == -2.0f ? -2.0f : -1.0f;
    EXPECT_EQ(tested[i][2], expected) << i % kWidth << ", " << i / kWidth;
  }
}

// A row entry that sets the first target's colour whole gets the others'
// entries zeroed before each run, whatever an earlier run of its thread
// left there.
TEST_F(GpuRaster, ARowEntrySettingItsFirstTargetsGetsTheOthersZeroedForEachRun) {
  constexpr UINT kWidth = 70, kHeight = 8;
  constexpr float kCleared[4] = {-2, -2, -2, -2};
  PipelineOptions o;
  o.pixel = "test.ps-rows-first-target";
  o.targets = {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT};
  makePipeline(o);
  makeTargets(kWidth, kHeight, o, kCleared);
  auto rec = begin();
  // The quad fills the target, so even rows, which write the second target, and odd rows, which do
  // not, both occur many times.
  draw(rec.list.get(), quad(0, 0, kWidth, kHeight, 0.25f, kRed));
  submit(rec.list.get());
  const UINT pitch = (kWidth * 16 + 255) / 256 * 256;
  const auto first = downloadTexture(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET, pitch);
  const auto second = downloadTexture(targets[1].get(), D3D12_RESOURCE_STATE_RENDER_TARGET, pitch);
  for (UINT y = 0; y < kHeight; ++y) {
    for (UINT x = 0; x < kWidth; ++x) {
      std::array<float, 4> a, b;
      std::memcpy(a.data(), &first[y * pitch + x * 16], 16);
      std::memcpy(b.data(), &second[y * pitch + x * 16], 16);
      EXPECT_EQ(a, (std::array<float, 4>{static_cast<float>(x), static_cast<float>(y), 1, 1})) << x << ", " << y;
      // Odd rows must read 0. A 7 there would come from an earlier run's outputs, and -2 would
      // mean that the second target was not written.
      const float kept = y % 2 == 0 ? 7.0f : 0.0f;
      EXPECT_EQ(b, (std::array<float, 4>{kept, kept, kept, kept})) << x << ", " << y;
    }
  }
  targets.clear();
}

TEST_F(GpuRaster, RunsIntoHalfFloatTargetsWriteEachPixelsHalvesAndLeaveDiscardedTexelsCleared) {
  // Wider than a run and than eight pixels, so runs split and packing
  // takes whole groups and a tail.
  constexpr UINT kWidth = 75, kHeight = 3;
  constexpr float kCleared[4] = {-2, -2, -2, -2};
  struct Case {
    const char* kernel;
    DXGI_FORMAT format;
    UINT channels;
  };
  // The kernels read only their position and no depth is tested, so the pixels can go through in
  // runs. The formats cover four, two and one channel, and the discarding kernel adds texels that
  // a packed write must skip.
  const Case cases[] = {
      {"test.ps-position-only", DXGI_FORMAT_R16G16B16A16_FLOAT, 4},
      {"test.ps-position-only", DXGI_FORMAT_R16G16_FLOAT, 2},
      {"test.ps-position-only", DXGI_FORMAT_R16_FLOAT, 1},
      {"test.ps-position-discarding", DXGI_FORMAT_R16G16B16A16_FLOAT, 4},
      {"test.ps-position-discarding", DXGI_FORMAT_R16_FLOAT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kernel) + ", " + std::to_string(c.channels) + " channels");
    const bool discarding = std::string(c.kernel) == "test.ps-position-discarding";
    PipelineOptions o;
    o.pixel = c.kernel;
    o.targets = {c.format};
    makePipeline(o);
    makeTargets(kWidth, kHeight, o, kCleared);
    auto rec = begin();
    draw(rec.list.get(), quad(0, 0, kWidth, kHeight, 0.25f, kRed));
    submit(rec.list.get());
    const UINT texel = 2 * c.channels;
    // 75 texels take 600, 300 or 150 bytes a row, padded to 768, 512 and 256.
    const UINT pitch = (kWidth * texel + 255) / 256 * 256;
    const auto raw = downloadTexture(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET, pitch);
    for (UINT y = 0; y < kHeight; ++y) {
      for (UINT x = 0; x < kWidth; ++x) {
        // The pixel centre; no depth is taken and no varying interpolated.
        const std::array<float, 4> written{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0, 0};
        std::array<UINT16, 4> halves{};
        std::memcpy(halves.data(), &raw[y * pitch + x * texel], texel);
        for (UINT i = 0; i < c.channels; ++i) {
          // Columns 0, 3, 6 and so on must still hold the clear colour's halves. Writing a whole
          // run without regard to the discards would overwrite them.
          const UINT16 expected = discarding && x % 3 == 0 ? gpu::toHalf(kCleared[i]) : gpu::toHalf(written[i]);
          EXPECT_EQ(halves[i], expected) << x << ", " << y << " channel " << i;
        }
      }
    }
    targets.clear();
  }
}

// Shades the same triangle once pixel by pixel and once in runs, for the plain, the discarding and
// the row kernel, and demands equal bytes in all three targets. A change to the interpolation of
// one path has to be made in the other.
TEST_F(GpuRaster, RunsOfAKernelReadingVaryingsGiveThePixelByPixelTexels) {
  // A triangle under perspective, wider than a run, with edges across the
  // rows, into a half-float target (packed runs), a float one (pixel
  // writes) and an 8-bit one (encoded in place); shaded in runs and pixel by
  // pixel, each texel's bytes agree. Also a triangle reaching millions of
  // pixels away (edge values and an area some million times larger).
  constexpr UINT kWidth = 150, kHeight = 6;
  constexpr float kCleared[4] = {-2, -2, -2, -2};
  // Read through the lambda's reference capture, so it has to be set before each call.
  bool far = false;
  const auto drawn = [&](const std::string& kernel) {
    PipelineOptions o;
    o.pixel = kernel;
    o.targets = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R8G8B8A8_UNORM};
    makePipeline(o);
    makeTargets(kWidth, kHeight, o, kCleared);
    auto rec = begin();
    if (far) {
      draw(rec.list.get(), {at(3, 0, 0.25f, {0, 1, 2, 3}), at(kWidth, 1, 0.125f, {1, 0.5f, -1, 7}),
                            at(4e6f, 3e6f, 0.5f, {0.25f, 0, 4e6f, -3})});
    } else {
      draw(rec.list.get(), {at(3, 0, 0.25f, {0, 1, 2, 3}), at(kWidth, 1, 0.125f, {1, 0.5f, -1, 7}, 3.0f),
                            at(0, kHeight, 0.5f, {0.25f, 0, 4, -3}, 1.5f)});
    }
    submit(rec.list.get());
    std::vector<std::vector<BYTE>> out;
    // Bytes a texel, in the order of the target formats above. The number of images collected so
    // far is also the index of the next target, so the two lists must keep the same order.
    for (const UINT texel : {8u, 16u, 4u}) {
      const UINT pitch = (kWidth * texel + 255) / 256 * 256;
      const auto raw = downloadTexture(targets[out.size()].get(), D3D12_RESOURCE_STATE_RENDER_TARGET, pitch);
      std::vector<BYTE> rows;
      // Drops the row padding, which leaves texel i of the target at byte i * texel for the
      // comparison.
      for (UINT y = 0; y < kHeight; ++y) rows.insert(rows.end(), &raw[y * pitch], &raw[y * pitch] + kWidth * texel);
      out.push_back(std::move(rows));
    }
    targets.clear();
    return out;
  };
  // Also a kernel with an interpolated row entry, which gets every run.
  for (const auto& [farVertex, least] : {std::pair{false, 350u}, {true, 120u}})
  for (const std::string discarding : {"", "-discarding", "-rows"}) {
    SCOPED_TRACE(std::string(farVertex ? "far" : "perspective") + discarding);
    far = farVertex;
    // The by-quad kernel is drawn first as the reference; the counter is reset after it, so that
    // it counts the second image's rows alone.
    const auto byQuad = drawn("test.ps-varyings-by-quad" + discarding);
    rasterInterpolatedRows = 0;
    const auto runs = drawn("test.ps-varyings" + discarding);
    // Shows that the row entry really shaded the runs, and that kernels without one do not reach
    // the counter.
    EXPECT_EQ(rasterInterpolatedRows > 0, discarding == "-rows");
    // The cleared texel of each target (-2 is 0 in eight bits).
    std::vector<BYTE> halfCleared(8), floatCleared(16), byteCleared(4, 0);
    // Builds the clear colour as each format stores it, to tell written texels from untouched
    // ones.
    for (size_t c = 0; c < 4; ++c) {
      const UINT16 half = gpu::toHalf(kCleared[c]);
      std::memcpy(&halfCleared[2 * c], &half, 2);
      std::memcpy(&floatCleared[4 * c], &kCleared[c], 4);
    }
    for (size_t t = 0; t < runs.size(); ++t) {
      const std::vector<BYTE>& cleared = t == 0 ? halfCleared : t == 1 ? floatCleared : byteCleared;
      const size_t texel = cleared.size();
      size_t written = 0;
      for (size_t i = 0; i < kWidth * kHeight; ++i) {
        const std::vector<BYTE> one(byQuad[t].begin() + i * texel, byQuad[t].begin() + (i + 1) * texel);
        const std::vector<BYTE> run(runs[t].begin() + i * texel, runs[t].begin() + (i + 1) * texel);
        EXPECT_EQ(run, one) << "target " << t << " at " << i % kWidth << ", " << i / kWidth;
        // Two empty images would agree as well, so the texels that differ from the clear colour
        // are counted and held against a least number.
        if (run != cleared) ++written;
      }
      // Discarding every third column leaves about two thirds of the pixels, so the bound is
      // lowered to five sevenths: 350 becomes 250 and 120 becomes 85.
      EXPECT_GT(written, discarding == "-discarding" ? least * 5 / 7 : least) << "target " << t;
    }
  }
}

TEST_F(GpuRaster, APixelKernelsPrepareRunsOnceADrawAndReachesEveryPixel) {
  PipelineOptions o;
  o.pixel = "test.ps-prepared";
  o.targets = {DXGI_FORMAT_R32G32B32A32_FLOAT};
  makePipeline(o);
  makeTargets(6, 4, o, kBlack);
  // The counter is shared by all tests in the process, so the check uses the difference.
  const int before = rasterPreparedDraws.load();
  auto rec = begin();
  draw(rec.list.get(), quad(0, 0, 6, 4, 0, kRed), 7);
  // Covers the left three columns again with another constant. Reading 9 there and 7 on the right
  // shows that each draw's pixels got the value prepared for that draw.
  draw(rec.list.get(), quad(0, 0, 3, 4, 0, kRed), 9);
  submit(rec.list.get());
  // Each draw has two triangles and many pixels, yet prepare runs once for it.
  EXPECT_EQ(rasterPreparedDraws.load() - before, 2);
  const auto raw = downloadTexture(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
  for (UINT y = 0; y < 4; ++y) {
    for (UINT x = 0; x < 6; ++x) {
      float red = 0;
      std::memcpy(&red, &raw[y * 256 + x * 16], 4);
      EXPECT_EQ(red, x < 3 ? 9.0f : 7.0f) << x << ", " << y;
    }
  }
}

TEST_F(GpuRaster, ADrawWithoutPipelineOrScissorIsReportedAndSkipped) {
  PipelineOptions o;
  makePipeline(o);
  makeTargets(4, 4, o, kBlack);
  auto bare = makeRecorder();
  // The list holds nothing but the draw, so there is no pipeline to run it with. The call must be
  // reported when the list runs and do nothing else.
  bare.list->DrawIndexedInstanced(3, 1, 0, 0, 0);
  submit(bare.list.get());
  expectOneMessage(gpu::testing::kMessageNoPipeline, {"DrawIndexedInstanced", "no graphics pipeline", "skipped"});
  auto rec = makeRecorder();
  // Has the pipeline, root signature, topology and, through draw(), the buffers, but no scissor
  // rectangle. In D3D12 the scissor test cannot be turned off, so its absence is an error and does
  // not mean the whole target.
  rec.list->SetPipelineState(pipeline.get());
  rec.list->SetGraphicsRootSignature(signature.get());
  rec.list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  draw(rec.list.get(), quad(0, 0, 4, 4, 0, kRed));
  submit(rec.list.get());
  expectOneMessage(gpu::testing::kMessageBadArgument, {"DrawIndexedInstanced", "scissor", "skipped"});
  // Reads the target after both lists, so it shows that neither draw left a pixel behind.
  EXPECT_EQ(redMask(pixels(targets[0].get(), D3D12_RESOURCE_STATE_RENDER_TARGET)),
            (std::vector<std::string>{"....", "....", "....", "...."}));
}

}  // namespace

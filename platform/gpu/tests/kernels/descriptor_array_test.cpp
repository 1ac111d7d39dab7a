// Array registers: an unbounded range read at indices the kernel computes,
// descriptors resolved on first use from the dispatch's threads. The
// dispatch runs on oneTBB, whose scheduler ThreadSanitizer cannot see into,
// so this suite stays out of the sanitizer's run.
#include "gpu/kernels.h"
#include "gpu_fixture.h"
#include "root_description.h"

namespace {

using gpu::ComputeGroup;
using gpu_test::bufferDesc;

using gpu_test::kSrv;
using gpu_test::kUav;
// The dispatch covers this with kPixels / 16 groups of 16 threads, 64 groups here, so the count
// has to stay a multiple of 16. A remainder would be left out of the dispatch and its words would
// not be written.
constexpr UINT kPixels = 1024;

// The array element pixel `p` reads: never 4, and 6 past the heap's end.
UINT elementOf(UINT p) {
  // Going round six entries, pixels 0 to 5 read elements 0, 1, 2, 3, 5 and 6, and pixel 6 starts
  // again. Of the 1024 pixels, 170 (5, 11, ... 1019) read element 6.
  constexpr UINT kElements[] = {0, 1, 2, 3, 5, 6};
  return kElements[p % 6];
}

// u0[p] = element elementOf(p) of the array at t10.
const bool gatherKernelRegistered = [] {
  // The array starts at t10 and is declared without an end, so the declaration alone cannot bound
  // an index. What stops a read is the heap behind the table.
  gpu::registerComputeKernel({"test.gather-array", {16, 1, 1}, {{kSrv, 10, 0, gpu::kUnboundedRegisters}, {kUav, 0}},
                              [](const ComputeGroup& g) {
                                for (UINT t = 0; t < g.groupSize[0]; ++t) {
                                  const UINT p = g.groupId[0] * g.groupSize[0] + t;
                                  // The register passed is the array's base plus the element, so
                                  // pixel 5 asks for t16. That is the register name the message is
                                  // expected to carry.
                                  g.bindings.store<UINT>(0, p, g.bindings.load<UINT>(kSrv, 10 + elementOf(p), 0));
                                }
                              }});
  // The value exists so that registration runs while statics are initialised, before a test asks
  // for the kernel's token.
  return true;
}();

class DescriptorArrayTest : public gpu_test::GpuTest {
 protected:
  // Lets go of the device objects the tests keep in members; a new ComPtr member needs its reset
  // here too.
  void releaseAll() override {
    pipeline.reset();
    signature.reset();
    heap.reset();
    buffers.clear();
  }

  ComPtr<ID3D12Resource> wordBuffer(UINT value) {
    std::vector<BYTE> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return uploadBuffer(bytes, L"Word");
  }

  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12PipelineState> pipeline;
  ComPtr<ID3D12DescriptorHeap> heap;
  std::vector<ComPtr<ID3D12Resource>> buffers;
};

TEST_F(DescriptorArrayTest, AnUnboundedRangeIsReadAtComputedIndicesAndNeverPastItsHeap) {
  ASSERT_TRUE(gatherKernelRegistered);
  gpu_test::Description d;
  // The order of these calls fixes the root parameter indices: the table is parameter 0 and the
  // UAV at u0 is parameter 1, as the recording below sets them.
  d.table({gpu_test::range(kSrv, gpu::kUnboundedRegisters, 10)}).view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0);
  signature = gpu_test::makeRootSignature(device.get(), d);
  ASSERT_TRUE(signature);
  std::string token = gpu::kernelToken("test.gather-array");
  // The bytecode is the kernel's token with its terminating null, hence size() + 1. The descriptor
  // points into the string, so `token` must live until the pipeline is created.
  const D3D12_COMPUTE_PIPELINE_STATE_DESC desc{signature.get(), {token.c_str(), token.size() + 1}, 0, {}, {}};
  ASSERT_EQ(device->CreateComputePipelineState(&desc, IID_PPV_ARGS(pipeline.put())), S_OK);

  // Eight slots; the table starts at slot 2, so element 6 would be slot 8.
  const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 8,
                                            D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  ASSERT_EQ(device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
  const UINT inc = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  D3D12_SHADER_RESOURCE_VIEW_DESC view{};
  view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  // First element 0, one element, stride 4: a structured view of the single word.
  view.Buffer = {0, 1, 4, D3D12_BUFFER_SRV_FLAG_NONE};
  // Elements 0 to 5 fill slots 2 to 7, the last of the heap. Element e holds 100 + e, so a value
  // read back tells which descriptor was used.
  for (UINT e = 0; e < 6; ++e) {
    auto b = wordBuffer(100 + e);
    device->CreateShaderResourceView(b.get(), &view, {heap->GetCPUDescriptorHandleForHeapStart().ptr + (2 + e) * inc});
    // A descriptor holds no reference to its resource, so the buffers are kept here until the
    // dispatch has run.
    buffers.push_back(b);
  }
  // Element 4's buffer is gone; no pixel reads it, so nothing is reported.
  buffers[4].reset();

  auto out = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(kPixels * 4, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Out");
  auto rec = makeRecorder();
  ID3D12DescriptorHeap* heaps[] = {heap.get()};
  rec.list->SetDescriptorHeaps(1, heaps);
  rec.list->SetComputeRootSignature(signature.get());
  rec.list->SetPipelineState(pipeline.get());
  // The same two-slot offset as the CPU handles above; if the two differed, each element would
  // resolve to another one's descriptor.
  rec.list->SetComputeRootDescriptorTable(0, {heap->GetGPUDescriptorHandleForHeapStart().ptr + 2 * inc});
  rec.list->SetComputeRootUnorderedAccessView(1, out->GetGPUVirtualAddress());
  rec.list->Dispatch(kPixels / 16, 1, 1);
  // The copy may read the output only after the dispatch's writes, which this transition orders.
  const auto toCopy = gpu_test::transition(out.get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  rec.list->ResourceBarrier(1, &toCopy);
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(kPixels * 4), D3D12_RESOURCE_STATE_COPY_DEST);
  rec.list->CopyBufferRegion(back.get(), 0, out.get(), 0, kPixels * 4);
  submit(rec.list.get());

  // Element 6 is t16 (10 + 6) and slot 8 (2 + 6). The 170 pixels reading it, from several threads,
  // must lead to a single message.
  expectOneMessage(gpu::testing::kMessageDescriptorInvalid, {"Dispatch", "t16", "descriptor 8 of a heap of 8"});
  std::vector<UINT> words(kPixels);
  std::memcpy(words.data(), readBack(back.get(), kPixels * 4).data(), kPixels * 4);
  for (UINT p = 0; p < kPixels; ++p) {
    const UINT e = elementOf(p);
    // A read past the heap gives 0 and leaves the other pixels alone: pixel 4 reads element 5 and
    // gets 105, pixel 5 reads element 6 and gets 0.
    ASSERT_EQ(words[p], e == 6 ? 0u : 100 + e) << "pixel " << p;
  }
}

}  // namespace

class GpuBufferViews : public gpu_test::GpuTest {};

// Tries each range as an SRV and as a UAV. Structured views take their element size from the
// stride, typed ones from the format: elements 15 and 16 of stride 4 end at byte 68, and four
// 16-byte texels from element 1 end at byte 80, both past 64.
TEST_F(GpuBufferViews, AViewReachingPastItsBufferIsRefused) {
  struct Case {
    UINT64 first;
    UINT count;
    UINT stride;
    DXGI_FORMAT format;
    bool refused;
  };
  // A buffer of 64 bytes.
  const Case cases[] = {
      {0, 16, 4, DXGI_FORMAT_UNKNOWN, false},
      {15, 1, 4, DXGI_FORMAT_UNKNOWN, false},
      {15, 2, 4, DXGI_FORMAT_UNKNOWN, true},
      {0, 4, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, false},
      {1, 4, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, true},
      // A first element past 2^32 is not read as its low 32 bits.
      {(UINT64{1} << 32) + 1, 1, 4, DXGI_FORMAT_UNKNOWN, true},
  };
  auto buffer = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(64, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                             D3D12_RESOURCE_STATE_COMMON, L"Small");
  const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
                                            0};
  ComPtr<ID3D12DescriptorHeap> heap;
  ASSERT_EQ(device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
  for (const Case& c : cases) {
    D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = c.format;
    srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    srv.Buffer = {c.first, c.count, c.stride, D3D12_BUFFER_SRV_FLAG_NONE};
    // Both views go to the heap's one slot, case after case. They are not used afterwards, since
    // the checks look at the messages from creating them.
    device->CreateShaderResourceView(buffer.get(), &srv, heap->GetCPUDescriptorHandleForHeapStart());
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
    uav.Format = c.format;
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    uav.Buffer = {c.first, c.count, c.stride, 0, D3D12_BUFFER_UAV_FLAG_NONE};
    device->CreateUnorderedAccessView(buffer.get(), nullptr, &uav, heap->GetCPUDescriptorHandleForHeapStart());
    const auto messages = gpu::testing::takeMessages(device.get());
    // A refused range is reported twice, once for each kind of view. An accepted case following a
    // refused one expects none, so the messages have to be taken within each round.
    ASSERT_EQ(messages.size(), c.refused ? 2u : 0u) << c.first << " + " << c.count;
    for (const auto& m : messages) EXPECT_NE(m.text.find("reach past the end of"), std::string::npos) << m.text;
  }
}

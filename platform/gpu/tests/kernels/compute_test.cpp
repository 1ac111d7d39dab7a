/*
 * Runs small compute kernels, written as C++ lambdas, through Direct3D 12 calls and checks both
 * the bytes they leave behind and the messages the device reports for misuse. The kernels are
 * registered by name during static initialisation; a test then asks for a pipeline by that name,
 * with a root signature that has to offer the kernel's registers. The fixture holds the pipeline,
 * root signature and descriptor heap, so makePipeline has to succeed before begin() can bind them
 * on a list. From there a test sets its root arguments, dispatches, submits and copies the result
 * into a read-back buffer.
 */
#include <chrono>
#include <thread>

#include "gpu/kernels.h"
#include "gpu_fixture.h"
#include "root_description.h"

namespace {

using gpu::ComputeGroup;
using gpu_test::bufferDesc;
using gpu_test::Description;
using gpu_test::GpuTest;
using gpu_test::makeRootSignature;
using gpu_test::range;
using gpu_test::textureDesc;
using gpu_test::transition;

using gpu_test::kUav;
using gpu_test::kSrv;
using gpu_test::kCbv;

// Test kernels, registered once for the whole executable.
const bool kernelsRegistered = [] {
  // The lambda runs once per group and loops over the group's threads itself. Each thread writes
  // its global index into the element of that index: group 2, thread 5 stores 133 at element 133.
  // A missing or misplaced write therefore shows up as a wrong word.
  gpu::registerComputeKernel({"test.fill-index", {64, 1, 1}, {{kUav, 0}}, [](const ComputeGroup& g) {
                                for (UINT t = 0; t < g.groupSize[0]; ++t) {
                                  const UINT i = g.groupId[0] * g.groupSize[0] + t;
                                  g.bindings.store<UINT32>(0, i, i);
                                }
                              }});
  // Each group adds 16 to each of the four counters, since t % 4 meets every remainder 16 times in
  // 64 threads. The add has to be atomic because different groups add to the same four words; a
  // separate load and store could lose counts when groups overlap.
  gpu::registerComputeKernel({"test.count", {64, 1, 1}, {{kUav, 1}}, [](const ComputeGroup& g) {
                                for (UINT t = 0; t < g.groupSize[0]; ++t) g.bindings.atomicAdd(1, t % 4, 1);
                              }});
  // out[i] = in[i] * b0.x + b1[0], with typed texture access beside it:
  // the texel (x, y) of u1 becomes t1's texel scaled by half.
  gpu::registerComputeKernel(
      {"test.scale", {4, 1, 1}, {{kSrv, 0}, {kUav, 0}, {kCbv, 0}, {kCbv, 1}, {kSrv, 1}, {kUav, 1}},
       [](const ComputeGroup& g) {
         const auto& b = g.bindings;
         const float scale = b.constant<float>(0, 0);
         const float offset = b.constant<float>(1, 0);
         for (UINT t = 0; t < g.groupSize[0]; ++t) {
           // Buffers are indexed by the global thread index, while the texture below takes the
           // thread as x and the group as y. Four groups of four threads thus cover 16 elements
           // and a 4 x 4 texture alike.
           const UINT i = g.groupId[0] * g.groupSize[0] + t;
           b.store<float>(0, i, b.load<float>(kSrv, 0, i) * scale + offset);
           const gpu::float4 texel = b.loadTyped(kSrv, 1, t, g.groupId[0]);
           // Alpha passes through unscaled, so a result can tell a per-channel write from one that
           // scales the whole texel.
           b.storeTyped(1, t, g.groupId[0], {texel[0] * 0.5f, texel[1] * 0.5f, texel[2] * 0.5f, texel[3]});
         }
       }});
  // Group-shared memory is a local array; the barrier is the loop's end.
  gpu::registerComputeKernel({"test.reverse-in-group", {8, 1, 1}, {{kUav, 0}}, [](const ComputeGroup& g) {
                                UINT32 shared[8];
                                const UINT base = g.groupId[0] * 8;
                                // All eight words are read before the first store. One merged loop
                                // would fail at once: thread 0 stores shared[7], which is the last
                                // entry to be filled.
                                for (UINT t = 0; t < 8; ++t) shared[t] = g.bindings.load<UINT32>(kUav, 0, base + t);
                                for (UINT t = 0; t < 8; ++t) g.bindings.store<UINT32>(0, base + t, shared[7 - t]);
                              }});
  gpu::registerComputeKernel({"test.copy", {16, 1, 1}, {{kSrv, 0}, {kUav, 0}}, [](const ComputeGroup& g) {
                                for (UINT t = 0; t < 16; ++t) {
                                  // The added 1 separates a source that reads as zero, which gives
                                  // 1, from a destination that was never written.
                                  g.bindings.store<UINT32>(0, t, g.bindings.load<UINT32>(kSrv, 0, t) + 1);
                                }
                              }});
  // Texel (0, 0) of u0 becomes the mean of t0's 2 x 2 texels.
  gpu::registerComputeKernel({"test.reduce-2x2", {1, 1, 1}, {{kSrv, 0}, {kUav, 0}}, [](const ComputeGroup& g) {
                                const auto& b = g.bindings;
                                float sum = 0;
                                // i % 2 and i / 2 walk the texels (0, 0), (1, 0), (0, 1), (1, 1);
                                // only the first channel is summed.
                                for (UINT i = 0; i < 4; ++i) sum += b.loadTyped(kSrv, 0, i % 2, i / 2)[0];
                                b.storeTyped(0, 0, 0, {sum / 4, 0, 0, 1});
                              }});
  // Byte-address access: swaps the words at bytes 0 and 4 of a raw view.
  gpu::registerComputeKernel({"test.raw-swap", {1, 1, 1}, {{kUav, 0}}, [](const ComputeGroup& g) {
                                const auto& b = g.bindings;
                                // Both words are loaded before either is stored, or the second
                                // store would write back the value just put there. The offsets
                                // count from the start of the view, not of the buffer.
                                const UINT32 first = b.loadWord(kUav, 0, 0), second = b.loadWord(kUav, 0, 4);
                                b.storeWord(0, 0, second);
                                b.storeWord(0, 4, first);
                              }});
  // Work of a known length: each group takes 40 ms.
  gpu::registerComputeKernel({"test.sleep-40ms", {1, 1, 1}, {}, [](const ComputeGroup&) {
                                // sleep_for blocks for at least the time asked, which makes 40 ms
                                // a firm lower bound for the timestamp test; it may well take
                                // longer.
                                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                              }});
  // The value only gives the namespace-scope constant something to hold, so that its initialiser
  // runs the registrations.
  return true;
}();

// Describes a view of `elements` items from the start of a buffer. The format stays
// DXGI_FORMAT_UNKNOWN from the zero initialisation, as Direct3D 12 wants for a structured view,
// whose item size comes from the stride.
D3D12_UNORDERED_ACCESS_VIEW_DESC structuredUav(UINT elements, UINT stride) {
  D3D12_UNORDERED_ACCESS_VIEW_DESC d{};
  d.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  d.Buffer = {0, elements, stride, 0, D3D12_BUFFER_UAV_FLAG_NONE};
  return d;
}

// Returns a bytecode description that points into `storage`. The caller has to keep that string
// alive and unchanged until the create call has returned.
D3D12_SHADER_BYTECODE token(const std::string& name, std::string& storage) {
  storage = gpu::kernelToken(name);
  // Callers may hand a larger block than the token; only its text counts.
  storage.resize(storage.size() + 64, '\0');
  return {storage.data(), storage.size()};
}

// Fixture for the compute tests. It keeps one pipeline, one root signature and one small
// descriptor heap; a second makePipeline call replaces the signature that begin() binds.
class GpuCompute : public GpuTest {
 protected:
  void SetUp() override {
    // The base goes first because the heap below is created from the base's `device`.
    GpuTest::SetUp();
    // Pipelines look their kernel up by name, so the registrations have to be in place before a
    // test body starts.
    ASSERT_TRUE(kernelsRegistered);
    // Eight slots, of which the tests use 0 to 3. The heap is shader-visible because lists bind it
    // and descriptor tables point into it through GPU handles.
    const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 8,
                                              D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
  }
  // Lets go of the objects held in members, which would otherwise live as long as the fixture; a
  // test's local resources go with its scope. A new ComPtr member belongs here too.
  void releaseAll() override {
    pipeline.reset();
    signature.reset();
    heap.reset();
    readback.reset();
  }

  // Returns the result instead of asserting it, because some tests expect E_INVALIDARG. The root
  // signature is stored in the member first, so it is set even when the pipeline fails.
  HRESULT makePipeline(Description d, const std::string& kernel) {
    signature = makeRootSignature(device.get(), d);
    // Has to outlive the create call below, since the description only points into it.
    std::string storage;
    const D3D12_COMPUTE_PIPELINE_STATE_DESC desc{signature.get(), token(kernel, storage), 0, {}, {}};
    return device->CreateComputePipelineState(&desc, IID_PPV_ARGS(pipeline.put()));
  }

  // The descriptor size is the device's to choose, so slots are stepped by its increment and not
  // by a constant. The index is not checked: it has to stay below the heap's eight.
  D3D12_CPU_DESCRIPTOR_HANDLE cpuSlot(UINT i) {
    return {heap->GetCPUDescriptorHandleForHeapStart().ptr + i * device->GetDescriptorHandleIncrementSize(
                                                                      D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV)};
  }

  // Binds the pipeline, root signature and heap on a new list.
  gpu_test::Recorder begin() {
    // Setting a root signature discards root arguments bound before it, so tests set their tables,
    // root views and constants on the list returned from here.
    auto rec = makeRecorder();
    ID3D12DescriptorHeap* heaps[] = {heap.get()};
    rec.list->SetDescriptorHeaps(1, heaps);
    rec.list->SetComputeRootSignature(signature.get());
    rec.list->SetPipelineState(pipeline.get());
    return rec;
  }

  // The first `bytes` of a default-heap buffer, through a read-back copy.
  std::vector<BYTE> download(ID3D12Resource* buffer, UINT64 bytes, D3D12_RESOURCE_STATES state) {
    // Each call replaces the previous read-back buffer. `state` has to be the state the buffer is
    // in now, as it becomes the barrier's before state; no barrier takes the buffer back to it
    // afterwards.
    readback = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(bytes), D3D12_RESOURCE_STATE_COPY_DEST);
    auto rec = makeRecorder();
    const auto toCopy = transition(buffer, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    rec.list->ResourceBarrier(1, &toCopy);
    rec.list->CopyBufferRegion(readback.get(), 0, buffer, 0, bytes);
    submit(rec.list.get());
    return readBack(readback.get(), bytes);
  }

  // Copies the bytes into a vector of T, which avoids reading them through a cast pointer. T has
  // to be trivially copyable, and bytes that don't fill a whole T are left out: 10 bytes give two
  // UINT32.
  template <class T>
  static std::vector<T> as(const std::vector<BYTE>& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
  }

  ComPtr<ID3D12DescriptorHeap> heap;
  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12PipelineState> pipeline;
  ComPtr<ID3D12Resource> readback;
};

TEST_F(GpuCompute, FourGroupsOfSixtyFourFillTwoHundredFiftySixWords) {
  ASSERT_EQ(makePipeline(Description{}.table({range(kUav, 1, 0)}), "test.fill-index"), S_OK);
  // 4 groups x 64 threads x 4 bytes is 1024 bytes, exactly the words the dispatch writes.
  auto out = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(1024, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Out");
  const auto view = structuredUav(256, 4);
  // The view sits in slot 3 and the table below starts there, so the test also covers a table that
  // does not begin at the heap's first descriptor.
  device->CreateUnorderedAccessView(out.get(), nullptr, &view, cpuSlot(3));
  auto rec = begin();
  rec.list->SetComputeRootDescriptorTable(
      0, {heap->GetGPUDescriptorHandleForHeapStart().ptr +
          3 * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV)});
  rec.list->Dispatch(4, 1, 1);
  submit(rec.list.get());
  const auto words = as<UINT32>(download(out.get(), 1024, D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
  for (UINT i = 0; i < 256; ++i) ASSERT_EQ(words[i], i) << i;
}

TEST_F(GpuCompute, AtomicCountsFromManyGroupsAreExact) {
  // The kernel is declared on u1, so the root view names register 1; its root parameter index is
  // still 0.
  ASSERT_EQ(makePipeline(Description{}.view(D3D12_ROOT_PARAMETER_TYPE_UAV, 1), "test.count"), S_OK);
  auto counters = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(16, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Counters");
  auto rec = begin();
  rec.list->SetComputeRootUnorderedAccessView(0, counters->GetGPUVirtualAddress());
  // 256 groups x 16 adds is 4096 per counter. Nothing here clears the buffer, so the exact count
  // also relies on a new resource starting at zero.
  rec.list->Dispatch(256, 1, 1);
  submit(rec.list.get());
  // 256 groups of 64 threads spread over four counters.
  EXPECT_EQ(as<UINT32>(download(counters.get(), 16, D3D12_RESOURCE_STATE_UNORDERED_ACCESS)),
            (std::vector<UINT32>{4096, 4096, 4096, 4096}));
}

TEST_F(GpuCompute, AWritePastTheViewIsDroppedAndReportedOnce) {
  ASSERT_EQ(makePipeline(Description{}.table({range(kUav, 1, 0)}), "test.fill-index"), S_OK);
  // The buffer holds 512 words; the view only its first 256.
  auto out = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(2048, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Out");
  const auto view = structuredUav(256, 4);
  device->CreateUnorderedAccessView(out.get(), nullptr, &view, cpuSlot(0));
  auto rec = begin();
  rec.list->SetComputeRootDescriptorTable(0, heap->GetGPUDescriptorHandleForHeapStart());
  // Six groups produce the indices 0 to 383, so 128 stores, from groups 4 and 5, fall past the
  // view's 256 elements.
  rec.list->Dispatch(6, 1, 1);
  submit(rec.list.get());
  // One message stands for all 128 dropped stores; it names the kernel and the register.
  expectOneMessage(gpu::testing::kMessageOutOfBounds, {"test.fill-index", "u0", "dropped"});
  const auto words = as<UINT32>(download(out.get(), 2048, D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
  // Words 256 to 383 lie inside the buffer but outside the view, so a bound taken from the
  // resource instead of the view would leave their indices here in place of zeros.
  for (UINT i = 0; i < 512; ++i) ASSERT_EQ(words[i], i < 256 ? i : 0u) << i;
}

TEST_F(GpuCompute, StructuredConstantAndTextureAccessReachTheirResources) {
  Description d;
  // Root parameter 0 is the buffer view t0, 1 the table and 2 the constant b0. The table's four
  // ranges follow one another, so heap slots 0 to 3 have to hold u0, t1, u1 and b1 in that order.
  d.view(D3D12_ROOT_PARAMETER_TYPE_SRV, 0)
      .table({range(kUav, 1, 0), range(kSrv, 1, 1), range(kUav, 1, 1), range(kCbv, 1, 1)})
      .constants(0, 0, 1);
  ASSERT_EQ(makePipeline(d, "test.scale"), S_OK);
  std::vector<float> input(16);
  for (int i = 0; i < 16; ++i) input[i] = static_cast<float>(i);
  std::vector<BYTE> bytes(64);
  std::memcpy(bytes.data(), input.data(), 64);
  auto in = uploadBuffer(bytes, L"In");
  auto out = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(64, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Out");
  // Only the first four bytes carry the offset; the buffer is 256 bytes because Direct3D 12
  // requires constant buffer views to be a multiple of that size.
  std::vector<BYTE> constantBytes(256, 0);
  const float offset = 0.25f;
  std::memcpy(constantBytes.data(), &offset, 4);
  auto constants = uploadBuffer(constantBytes, L"Constants");
  // A 4 x 4 source texture of grey levels, uploaded through a footprint.
  auto source = makeResource(D3D12_HEAP_TYPE_DEFAULT, textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM),
                             D3D12_RESOURCE_STATE_COPY_DEST, L"Source");
  auto target = makeResource(D3D12_HEAP_TYPE_DEFAULT,
                             textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                             D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Target");
  // Rows lie 256 bytes apart, the row pitch alignment Direct3D 12 sets for texture copies,
  // although a row of four texels fills only 16.
  std::vector<BYTE> texels(256 * 4, 0);
  for (UINT y = 0; y < 4; ++y) {
    for (UINT x = 0; x < 4; ++x) {
      BYTE* t = &texels[y * 256 + x * 4];
      // The levels are even and stay within a byte (at most 120 and 180), so halving them lands on
      // exact 8-bit values and the check needs no tolerance.
      t[0] = static_cast<BYTE>(40 * x);
      t[1] = static_cast<BYTE>(60 * y);
      t[2] = 200;
      t[3] = 255;
    }
  }
  uploadTexture(source.get(), texels, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);

  const auto outView = structuredUav(16, 4);
  device->CreateUnorderedAccessView(out.get(), nullptr, &outView, cpuSlot(0));
  device->CreateShaderResourceView(source.get(), nullptr, cpuSlot(1));
  // Without a description the view takes the texture's own format and its first level.
  device->CreateUnorderedAccessView(target.get(), nullptr, nullptr, cpuSlot(2));
  const D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{constants->GetGPUVirtualAddress(), 256};
  device->CreateConstantBufferView(&cbv, cpuSlot(3));
  auto rec = begin();
  rec.list->SetComputeRootShaderResourceView(0, in->GetGPUVirtualAddress());
  rec.list->SetComputeRootDescriptorTable(1, heap->GetGPUDescriptorHandleForHeapStart());
  // Root constants are set as raw 32-bit words, so the float travels as its bit pattern; a plain
  // conversion would send the integer 3, which reads back as a tiny float.
  rec.list->SetComputeRoot32BitConstant(2, std::bit_cast<UINT>(3.0f), 0);
  rec.list->Dispatch(4, 1, 1);
  submit(rec.list.get());
  const auto values = as<float>(download(out.get(), 64, D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
  // Element 5, for example, is 5 * 3 + 0.25 = 15.25.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(values[i], i * 3.0f + 0.25f) << i;

  // The halved texture, read back through a footprint.
  const auto result = downloadTexture(target.get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // 40x/255 halved is 20x/255; 60y halved 30y; 200 halved 100; alpha kept.
  for (UINT y = 0; y < 4; ++y) {
    for (UINT x = 0; x < 4; ++x) {
      const BYTE* t = &result[y * 256 + x * 4];
      EXPECT_EQ(t[0], 20 * x) << x << "," << y;
      EXPECT_EQ(t[1], 30 * y) << x << "," << y;
      EXPECT_EQ(t[2], 100) << x << "," << y;
      EXPECT_EQ(t[3], 255) << x << "," << y;
    }
  }
}

// Two groups each reverse their own eight words in place. Were the local array shared between
// groups, values of one group could turn up in the other's half.
TEST_F(GpuCompute, GroupSharedMemoryIsLocalToItsGroup) {
  ASSERT_EQ(makePipeline(Description{}.view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), "test.reverse-in-group"), S_OK);
  std::vector<BYTE> bytes(64);
  for (UINT i = 0; i < 16; ++i) std::memcpy(&bytes[i * 4], &i, 4);
  auto data = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(64, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                           D3D12_RESOURCE_STATE_COPY_DEST, L"Data");
  auto staging = uploadBuffer(bytes);
  auto rec = begin();
  rec.list->CopyBufferRegion(data.get(), 0, staging.get(), 0, 64);
  // The copy needs the buffer as a copy destination and the dispatch needs it in unordered access,
  // so the barrier has to stand between the two.
  const auto toUav = transition(data.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  rec.list->ResourceBarrier(1, &toUav);
  rec.list->SetComputeRootUnorderedAccessView(0, data->GetGPUVirtualAddress());
  rec.list->Dispatch(2, 1, 1);
  submit(rec.list.get());
  EXPECT_EQ(as<UINT32>(download(data.get(), 64, D3D12_RESOURCE_STATE_UNORDERED_ACCESS)),
            (std::vector<UINT32>{7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8}));
}

TEST_F(GpuCompute, RawViewsAreAddressedByByte) {
  ASSERT_EQ(makePipeline(Description{}.table({range(kUav, 1, 0)}), "test.raw-swap"), S_OK);
  std::vector<BYTE> bytes(16);
  const UINT32 words[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  std::memcpy(bytes.data(), words, 16);
  auto data = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(16, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                           D3D12_RESOURCE_STATE_COPY_DEST, L"Data");
  auto staging = uploadBuffer(bytes);
  D3D12_UNORDERED_ACCESS_VIEW_DESC raw{};
  // A raw view uses this typeless format, counts its elements in 4-byte words and has a stride of
  // 0.
  raw.Format = DXGI_FORMAT_R32_TYPELESS;
  raw.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  // Words 1 and 2: bytes 4 to 11 of the buffer.
  raw.Buffer = {1, 2, 0, 0, D3D12_BUFFER_UAV_FLAG_RAW};
  device->CreateUnorderedAccessView(data.get(), nullptr, &raw, cpuSlot(0));
  auto rec = begin();
  rec.list->CopyBufferRegion(data.get(), 0, staging.get(), 0, 16);
  const auto toUav = transition(data.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  rec.list->ResourceBarrier(1, &toUav);
  rec.list->SetComputeRootDescriptorTable(0, heap->GetGPUDescriptorHandleForHeapStart());
  rec.list->Dispatch(1, 1, 1);
  submit(rec.list.get());
  // The kernel's byte offsets 0 and 4 land on bytes 4 and 8 of the buffer, so words 1 and 2 trade
  // places. If the view's start were ignored, words 0 and 1 would be swapped instead.
  EXPECT_EQ(as<UINT32>(download(data.get(), 16, D3D12_RESOURCE_STATE_UNORDERED_ACCESS)),
            (std::vector<UINT32>{0x11111111, 0x33333333, 0x22222222, 0x44444444}));
}

TEST_F(GpuCompute, ANullViewReadsZeroWithoutAReport) {
  ASSERT_EQ(makePipeline(Description{}.table({range(kSrv, 1, 0), range(kUav, 1, 0)}), "test.copy"), S_OK);
  auto out = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(64, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS, L"Out");
  // With no resource to derive a view from, the description is required: it tells the device what
  // kind of view the null descriptor stands for. Its 16 elements cover every index the kernel
  // reads.
  D3D12_SHADER_RESOURCE_VIEW_DESC none{};
  none.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  none.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  none.Buffer = {0, 16, 4, D3D12_BUFFER_SRV_FLAG_NONE};
  device->CreateShaderResourceView(nullptr, &none, cpuSlot(0));
  const auto view = structuredUav(16, 4);
  device->CreateUnorderedAccessView(out.get(), nullptr, &view, cpuSlot(1));
  auto rec = begin();
  rec.list->SetComputeRootDescriptorTable(0, heap->GetGPUDescriptorHandleForHeapStart());
  rec.list->Dispatch(1, 1, 1);
  submit(rec.list.get());
  // Ones, not zeros: each element is the zero read from the null view plus the kernel's 1, which
  // also proves that the dispatch ran.
  EXPECT_EQ(as<UINT32>(download(out.get(), 64, D3D12_RESOURCE_STATE_UNORDERED_ACCESS)), std::vector<UINT32>(16, 1));
}

TEST_F(GpuCompute, PipelinesNeedAKnownKernelAndEveryBinding) {
  // Each rejected pipeline leaves a message, which is checked straight after its call so that it
  // is not counted with the next one.
  EXPECT_EQ(makePipeline(Description{}.table({range(kUav, 1, 0)}), "test.no-such-kernel"), E_INVALIDARG);
  expectOneMessage(gpu::testing::kMessageInvalidPipeline, {"CreateComputePipelineState", "test.no-such-kernel"});
  // u0 in space 1 is not the kernel's u0 in space 0.
  EXPECT_EQ(makePipeline(Description{}.table({range(kUav, 1, 0, 1)}), "test.fill-index"), E_INVALIDARG);
  expectOneMessage(gpu::testing::kMessageInvalidPipeline, {"lacks u0 space 0", "test.fill-index"});
  // Bytes that are no token name no kernel.
  signature = makeRootSignature(device.get(), Description{}.table({range(kUav, 1, 0)}));
  // Built by hand because makePipeline would turn whatever name it is given into a token.
  const char dxil[] = "DXBC\x01\x02";
  const D3D12_COMPUTE_PIPELINE_STATE_DESC desc{signature.get(), {dxil, sizeof(dxil)}, 0, {}, {}};
  EXPECT_EQ(device->CreateComputePipelineState(&desc, IID_PPV_ARGS(pipeline.put())), E_INVALIDARG);
  expectOneMessage(gpu::testing::kMessageInvalidPipeline, {"no compute kernel"});
}

TEST_F(GpuCompute, DispatchWithoutPipelineOrInTheWrongStateIsReported) {
  ASSERT_EQ(makePipeline(Description{}.view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), "test.reverse-in-group"), S_OK);
  // Taken from makeRecorder and not begin(), so the list has no pipeline although the fixture
  // holds one.
  auto rec = makeRecorder();
  rec.list->Dispatch(1, 1, 1);
  submit(rec.list.get());
  expectOneMessage(gpu::testing::kMessageNoPipeline, {"Dispatch", "no compute pipeline", "skipped"});

  // Created as a copy source and never moved by a barrier, so the root view below finds it in a
  // state that does not allow unordered access.
  auto texture = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(64, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                              D3D12_RESOURCE_STATE_COPY_SOURCE, L"Busy");
  auto wrong = begin();
  wrong.list->SetComputeRootUnorderedAccessView(0, texture->GetGPUVirtualAddress());
  wrong.list->Dispatch(1, 1, 1);
  submit(wrong.list.get());
  // 0x8 is the value of D3D12_RESOURCE_STATE_UNORDERED_ACCESS, the state the dispatch needed.
  expectOneMessage(gpu::testing::kMessageWrongState, {"Dispatch", "'Busy'", "0x8"});
}

// A texture view asks for its state on the levels it spans only: a chain
// can read level 0 while it writes level 1; a view over both levels of the
// one in unordered access is reported for that level.
TEST_F(GpuCompute, TextureViewsNeedTheirStateOnTheLevelsTheySpanOnly) {
  ASSERT_EQ(makePipeline(Description{}.table({range(kSrv, 1, 0), range(kUav, 1, 0)}), "test.reduce-2x2"), S_OK);
  auto map = makeResource(D3D12_HEAP_TYPE_DEFAULT,
                          textureDesc(2, 2, DXGI_FORMAT_R32_FLOAT, 2, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                          D3D12_RESOURCE_STATE_COPY_DEST, L"Chain");
  // Two rows at the 256-byte pitch: texels 1 and 2 in the first, 3 and 6 in the second. Their mean
  // would be 3, but this test looks only at the messages.
  std::vector<BYTE> rows(512, 0);
  const float texels[4] = {1, 2, 3, 6};
  std::memcpy(rows.data(), texels, 8);
  std::memcpy(rows.data() + 256, texels + 2, 8);
  uploadTexture(map.get(), rows, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  auto rec = begin();
  // The last argument limits the barrier to subresource 1, the second level; level 0 stays
  // readable by shaders.
  const auto toWrite = transition(map.get(), D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                                  D3D12_RESOURCE_STATE_UNORDERED_ACCESS, 1);
  rec.list->ResourceBarrier(1, &toWrite);
  submit(rec.list.get());

  // Writes fresh views into slots 0 and 1 and dispatches once. The read view always starts at
  // level 0, as its most detailed level keeps the zero it was initialised with, so `readLevels`
  // alone decides whether it reaches level 1.
  const auto dispatchWith = [&](UINT readLevels, UINT writeLevel = 1) {
    D3D12_SHADER_RESOURCE_VIEW_DESC read{};
    read.Format = DXGI_FORMAT_R32_FLOAT;
    read.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    read.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    read.Texture2D.MipLevels = readLevels;
    device->CreateShaderResourceView(map.get(), &read, cpuSlot(0));
    D3D12_UNORDERED_ACCESS_VIEW_DESC write{};
    write.Format = DXGI_FORMAT_R32_FLOAT;
    write.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
    write.Texture2D.MipSlice = writeLevel;
    device->CreateUnorderedAccessView(map.get(), nullptr, &write, cpuSlot(1));
    auto run = begin();
    run.list->SetComputeRootDescriptorTable(0, heap->GetGPUDescriptorHandleForHeapStart());
    run.list->Dispatch(1, 1, 1);
    submit(run.list.get());
  };
  // Reads level 0 and writes level 1, each in its matching state, so no message may appear.
  dispatchWith(1);
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
  // The read view now spans level 1 as well, which is in unordered access for the write. With a
  // single array slice the subresource number equals the level.
  dispatchWith(2);
  expectOneMessage(gpu::testing::kMessageWrongState, {"Dispatch", "'Chain' subresource 1"});
  // A view starting past the levels names none: the whole texture is
  // checked, and level 0 is not writable.
  dispatchWith(1, 5);
  expectOneMessage(gpu::testing::kMessageWrongState, {"Dispatch", "'Chain'"});
}

// Two stamps on one queue around a dispatch measure the dispatch's own
// running time: no less than its work takes, no more than the submission
// took on the clock.
TEST_F(GpuCompute, TimestampsAroundADispatchMeasureTheTimeItRan) {
  // The kernel declares no bindings, so an empty root signature is enough.
  ASSERT_EQ(makePipeline(Description{}, "test.sleep-40ms"), S_OK);
  UINT64 frequency = 0;
  // Ticks per second of this queue's timestamps, needed below to turn a difference of stamps into
  // seconds.
  ASSERT_EQ(direct->GetTimestampFrequency(&frequency), S_OK);
  ComPtr<ID3D12QueryHeap> queries;
  const D3D12_QUERY_HEAP_DESC desc{D3D12_QUERY_HEAP_TYPE_TIMESTAMP, 2, 0};
  ASSERT_EQ(device->CreateQueryHeap(&desc, IID_PPV_ARGS(queries.put())), S_OK);
  readback = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(16), D3D12_RESOURCE_STATE_COPY_DEST, L"Stamps");
  auto rec = begin();
  rec.list->EndQuery(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 0);
  rec.list->Dispatch(1, 1, 1);
  rec.list->EndQuery(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 1);
  // Copies both stamps, 8 bytes each, straight into the 16-byte read-back buffer; it follows the
  // second EndQuery because both queries have to be ended before they are resolved.
  rec.list->ResolveQueryData(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 0, 2, readback.get(), 0);
  // The clock starts before the submission and is read again once submit returns. The upper bound
  // below therefore holds only if submit waits until the list has run.
  const auto start = std::chrono::steady_clock::now();
  submit(rec.list.get());
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto stamps = as<UINT64>(readBack(readback.get(), 16));
  // Stops the test before the unsigned subtraction below could wrap round to a huge duration.
  ASSERT_GE(stamps[1], stamps[0]);
  const double seconds = static_cast<double>(stamps[1] - stamps[0]) / static_cast<double>(frequency);
  EXPECT_GE(seconds, 0.040);
  EXPECT_LE(seconds, wallSeconds);
}

}  // namespace

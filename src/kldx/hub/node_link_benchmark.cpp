// Copy bandwidth between two nodes of one linked adapter, measured with
// timestamps around a 1 GiB texture copy each way.
#include <algorithm>
#include <cmath>

#include "kldx/d3d/com/d3d_report.h"
#include "kldx/d3d/gpu_timestamps.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// Measures how fast two nodes of a linked adapter copy to each other. One texture is created on
// each node, and the queue of node a runs both timed copies, first a to b and then back. Four GPU
// timestamps bracket the two copies and are resolved into a readback buffer. The call blocks until
// the GPU has finished, logs both directions and returns the faster one.
constexpr uint32_t kSide = 8192;
// 8192 x 8192 texels of 16 bytes each make exactly 2^30 bytes, so this value has to change
// together with kSide and the texture's format.
constexpr uint64_t kTextureBytes = uint64_t{1} << 30;
// The single-precision value of 1048.576 (bytes per microsecond to GB/s).
constexpr double kGigabytesPerSecondFactor = 1048.5760498046875;

// Bandwidth of a copy of kTextureBytes that took `microseconds`; 0 when no
// time could be measured.
double bandwidth(uint64_t microseconds) {
  // A copy that took 100,000 microseconds gives 1073741824 / (100000 * 1048.576), about 10.24.
  return microseconds == 0 ? 0.0 : static_cast<double>(kTextureBytes) / (microseconds * kGigabytesPerSecondFactor);
}

// The memory lies on the record's own node, while the visible mask covers the other nodes too,
// because the queue of node a has to reach the texture on node b.
void createLinkTexture(ComPtr<ID3D12Resource>& out, const RenderDevice& record, D3D12_RESOURCE_STATES state) {
  const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                   D3D12_MEMORY_POOL_UNKNOWN, record.nodeMask, record.allNodesMask};
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = kSide;
  desc.Height = kSide;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  createResource(out, record, kTextureBytes, desc, state, heap);
}

// Turns a one-bit mask into its index: 1 gives 0, 2 gives 1, 4 gives 2. A mask of 0 is caught
// first, as its logarithm is minus infinity and has no integer value.
int32_t nodeIndexOf(uint32_t nodeMask) { return nodeMask ? static_cast<int32_t>(std::log2(nodeMask)) : 0; }

}  // namespace

float TirselHub::benchmarkNodeLink(RenderDevice& a, RenderDevice& b) {
  ComPtr<ID3D12Resource> onB;
  createLinkTexture(onB, b, D3D12_RESOURCE_STATE_COPY_DEST);
  // Node b's list is submitted and drained here, so its work does not overlap the timed copies on
  // node a.
  b.directWrapper->execute();
  b.directWrapper->waitIdle();
  ComPtr<ID3D12Resource> onA;
  createLinkTexture(onA, a, D3D12_RESOURCE_STATE_COPY_SOURCE);

  UINT64 frequency = 0;
  HRESULT hr = a.directWrapper->commandQueue()->GetTimestampFrequency(&frequency);
  if (FAILED(hr)) reportD3DError(hr, "kldx::TirselHub::benchmarkNodeLink", __LINE__);
  ComPtr<ID3D12QueryHeap> queries;
  const D3D12_QUERY_HEAP_DESC queryDesc{D3D12_QUERY_HEAP_TYPE_TIMESTAMP, 4, a.nodeMask};
  hr = a.device->CreateQueryHeap(&queryDesc, IID_PPV_ARGS(queries.put()));
  if (FAILED(hr)) reportD3DError(hr, "kldx::TirselHub::benchmarkNodeLink", __LINE__);
  ComPtr<ID3D12Resource> readback;
  // Four 64-bit ticks take 32 bytes.
  createBufferResource(readback, a, 32, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                       D3D12_HEAP_PROPERTIES{D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                             D3D12_MEMORY_POOL_UNKNOWN, a.nodeMask, a.nodeMask});

  UINT64 ticks[4] = {};
  if (frequency != 0 && queries) {
    ID3D12GraphicsCommandList* list = a.directWrapper->list();
    list->EndQuery(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 0);
    list->CopyResource(onB.get(), onA.get());
    D3D12_RESOURCE_BARRIER barrier =
        transitionBarrier(onB.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->ResourceBarrier(1, &barrier);
    list->EndQuery(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 1);
    // This barrier sits between timestamps 1 and 2, so its cost counts for neither direction. onB
    // already became a copy source before timestamp 1.
    barrier = transitionBarrier(onA.get(), D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_DEST);
    list->ResourceBarrier(1, &barrier);
    list->EndQuery(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 2);
    list->CopyResource(onA.get(), onB.get());
    barrier = transitionBarrier(onA.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->ResourceBarrier(1, &barrier);
    list->EndQuery(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 3);
    list->ResolveQueryData(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 0, 4, readback.get(), 0);
    a.directWrapper->execute();
    a.directWrapper->waitIdle();
    // The ticks are valid only after the wait above, since the GPU writes them when the list runs.
    readBuffer(ticks, readback, sizeof ticks);
  }
  // Without a frequency or timestamps there is nothing to divide by: both
  // directions count as 0.
  const uint64_t microsAB = ticksToMicroseconds(ticks[0], ticks[1], frequency);
  const uint64_t microsBA = ticksToMicroseconds(ticks[2], ticks[3], frequency);
  const double ab = bandwidth(microsAB);
  const double ba = bandwidth(microsBA);
  const int32_t nodeA = nodeIndexOf(a.nodeMask);
  const int32_t nodeB = nodeIndexOf(b.nodeMask);
  logDev("Node link for device '%s' [%d->%d] %.2f GB/s; [%d->%d] %.2f GB/s",
         a.name.ptr() ? a.name.ptr() : "", nodeA, nodeB, ab, nodeB, nodeA, ba);
  return static_cast<float>(std::max(ab, ba));
}

}  // namespace kldx

/*
 * Gathers the bands rendered by further GPUs into the first GPU's outputs. `init` makes a shared
 * fence for each further device; `run` then calls `gather`, which takes the output kinds one after
 * another. For each kind the other devices' copy queues move their bands and signal, then the
 * first device's queue waits, copies what landed in staging to the destinations and signals back.
 * `init` must come before the first run, because `gather` indexes the fence table it fills, and
 * `fenceValue_` carries on from run to run so that the signalled values only rise.
 */
#include "output_copy_thread.h"

#include <algorithm>
#include <chrono>

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/com/d3d_report.h"
#include "win32/handle.h"

namespace kldx {
namespace {

constexpr uint32_t kBeauty = static_cast<uint32_t>(OutputType::Rgb);
constexpr const char* kInit = "CopyOutputsThread::init";

// Copies rows [top, bottom) of one output from `source` to `destination`.
// Buffers are rows of `width` pixels of `pixelSize` bytes; the overlay is a
// texture copied by box.
void copyRows(ID3D12GraphicsCommandList* list, ID3D12Resource* destination, ID3D12Resource* source, bool texture,
              int32_t width, uint32_t pixelSize, int32_t top, int32_t bottom) {
  // Missing mattes, missing sample counts and bands without rows end here, so the callers need not
  // check for them.
  if (!destination || !source || bottom <= top) return;
  if (texture) {
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = destination;
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = source;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    const D3D12_BOX box{0, static_cast<UINT>(top), 0, static_cast<UINT>(width), static_cast<UINT>(bottom), 1};
    list->CopyTextureRegion(&to, 0, static_cast<UINT>(top), 0, &from, &box);
    return;
  }
  // Both buffers have the same layout, so one offset serves both. With a width of 1920, 8 bytes
  // per pixel and rows 32 to 64, a row is 15360 bytes, and 491520 bytes are copied at offset
  // 491520.
  const uint64_t rowBytes = static_cast<uint64_t>(width) * pixelSize;
  const uint64_t offset = static_cast<uint64_t>(top) * rowBytes;
  list->CopyBufferRegion(destination, offset, source, offset, static_cast<uint64_t>(bottom - top) * rowBytes);
}

// The multimattes (4 bytes per pixel) and sample counts (1 byte) travel
// with the beauty.
void copyBeautyCompanions(ID3D12GraphicsCommandList* list, const std::vector<ID3D12Resource*>& matteTo,
                          const std::vector<ID3D12Resource*>& matteFrom, ID3D12Resource* countsTo,
                          ID3D12Resource* countsFrom, int32_t width, int32_t top, int32_t bottom) {
  for (size_t m = 0; m < std::min(matteTo.size(), matteFrom.size()); ++m) {
    copyRows(list, matteTo[m], matteFrom[m], false, width, 4, top, bottom);
  }
  copyRows(list, countsTo, countsFrom, false, width, 1, top, bottom);
}

ID3D12Device* deviceOf(const CopyOutputsJob::DeviceEntry& entry) { return entry.copyWrapper->d3dDevice().get(); }

}  // namespace

void CopyOutputsThread::init(const CopyOutputsJob& job) {
  // The first job that has devices fixes the number of fence pairs; later calls do nothing.
  if (!fences_.empty() || job.devices.empty()) return;
  const size_t n = job.devices.size();
  fences_.assign(2 * n, {});
  ID3D12Device* first = deviceOf(job.devices[0]);
  HRESULT hr = first->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(fences_[0].put()));
  if (FAILED(hr)) reportD3DError(hr, kInit, __LINE__);
  // The loops of `gather` start at device 1 and never use this pair; it keeps the index 2d valid
  // for every device.
  fences_[1] = fences_[0];
  for (size_t d = 1; d < n; ++d) {
    hr = first->CreateFence(0, D3D12_FENCE_FLAG_SHARED | D3D12_FENCE_FLAG_SHARED_CROSS_ADAPTER,
                            IID_PPV_ARGS(fences_[2 * d].put()));
    if (FAILED(hr)) {
      reportD3DError(hr, kInit, __LINE__);
      continue;
    }
    // An unnamed handle, closed once opened.
    HANDLE handle = nullptr;
    hr = first->CreateSharedHandle(fences_[2 * d].get(), nullptr, GENERIC_ALL, nullptr, &handle);
    if (FAILED(hr)) {
      reportD3DError(hr, kInit, __LINE__);
      continue;
    }
    hr = deviceOf(job.devices[d])->OpenSharedHandle(handle, IID_PPV_ARGS(fences_[2 * d + 1].put()));
    if (FAILED(hr)) reportD3DError(hr, kInit, __LINE__);
    CloseHandle(handle);
  }
}

void CopyOutputsThread::run(void* job) {
  const auto start = std::chrono::steady_clock::now();
  // Clears a done event that nobody waited for, so that a later `waitDone` does not return on the
  // end of an earlier run.
  done_.reset();
  gather(*static_cast<CopyOutputsJob*>(job));
  // Stored before the done event is set, so a caller coming back from `waitDone` reads the length
  // of this run.
  lastDurationUs_.store(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count()),
                        std::memory_order_relaxed);
  done_.set();
}

void CopyOutputsThread::gather(CopyOutputsJob& job) {
  const size_t n = job.devices.size();
  CopyOutputsJob::DeviceEntry& main = job.devices[0];
  ID3D12GraphicsCommandList* mainList = main.copyWrapper->list();
  // Each kind uses two values: the further devices signal the first one and the first device
  // answers with the second. Starting from 1, a run of two kinds uses 2 and 3, then 4 and 5, and
  // the next run begins at 6.
  ++fenceValue_;
  const uint64_t firstValue = fenceValue_;

  for (uint32_t k = 0; k < kOutputTypeCount; ++k) {
    if (isOutputUnused(k, job.mask)) continue;
    const bool texture = k == kOverlayOutput;
    // Buffers end at the render height; the overlay has output size.
    const int32_t lastRow = texture ? job.outputHeight : job.renderHeight;
    const int32_t width = texture ? job.outputWidth : job.renderWidth;
    const uint32_t pixelSize = getOutputPixelSize(k);
    // The staging memory still holds the previous kind until the first
    // device has gathered it.
    if (fenceValue_ != firstValue) {
      // The queues wait on the GPU, not this thread; the value is the one the first device
      // signalled after the previous kind.
      for (size_t d = 1; d < n; ++d) job.devices[d].copyWrapper->commandQueue()->Wait(fences_[2 * d + 1].get(), fenceValue_);
      ++fenceValue_;
    }

    // Bands repeat down the image in device order. With two devices of 32 rows each, rows 0 to 31
    // belong to device 0, 32 to 63 to device 1, 64 to 95 to device 0 again.
    size_t e = 0;
    for (int32_t top = 0; top < job.outputHeight;) {
      const CopyOutputsJob::DeviceEntry& entry = job.devices[e];
      // The first device's bands are in the destinations already. The walk covers the output
      // height for every kind, so bands of a buffer kind that start below the render height are
      // passed over.
      if (e != 0 && (texture || top < job.renderHeight)) {
        ID3D12GraphicsCommandList* list = entry.copyWrapper->list();
        const int32_t bottom = std::min(top + entry.bandHeight, lastRow);
        ID3D12Resource* to = entry.staging[k] ? entry.staging[k] : job.destinations[k];
        copyRows(list, to, entry.sources[k], texture, width, pixelSize, top, bottom);
        if (k == kBeauty) {
          copyBeautyCompanions(list, entry.matteStaging.empty() ? job.matteDestinations : entry.matteStaging,
                               entry.matteSources,
                               entry.sampleCountStaging ? entry.sampleCountStaging : job.sampleCountDestination,
                               entry.sampleCountSource, job.renderWidth, top, bottom);
        }
      }
      // A device without rows would never move the walk on.
      top += std::max(entry.bandHeight, 1);
      e = (e + 1) % n;
    }

    int32_t separate = 0;
    int32_t direct = 0;
    // `separate` adds up the rows per period of all further devices, `direct` the rows of those
    // without beauty staging, which have written the destinations themselves.
    for (size_t d = 1; d < n; ++d) {
      CommandWrapper& copy = *job.devices[d].copyWrapper;
      copy.execute();
      copy.commandQueue()->Signal(fences_[2 * d + 1].get(), fenceValue_);
      separate += job.devices[d].bandHeight;
      if (!job.devices[d].staging[kBeauty]) direct += job.devices[d].bandHeight;
    }
    for (size_t d = 1; d < n; ++d) main.copyWrapper->commandQueue()->Wait(fences_[2 * d].get(), fenceValue_);
    ++fenceValue_;

    // What remains is a single block per period that lies in staging. With 32 rows on the first
    // device, 16 direct and 16 staged, the period is 64 and the copies cover rows 48 to 63, 112 to
    // 127 and so on. This relies on the direct devices standing before the staged ones in
    // `job.devices`.
    if (separate > direct && main.staging[k]) {
      const int32_t period = main.bandHeight + separate;
      for (int32_t g = main.bandHeight + direct; g < job.outputHeight; g += period) {
        if (!texture && g >= job.renderHeight) break;
        const int32_t bottom = std::min(g + (separate - direct), lastRow);
        copyRows(mainList, job.destinations[k], main.staging[k], texture, width, pixelSize, g, bottom);
        if (k == kBeauty) {
          copyBeautyCompanions(mainList, job.matteDestinations, main.matteStaging, job.sampleCountDestination,
                               main.sampleCountStaging, job.renderWidth, g, bottom);
        }
      }
    }
    // Executed and signalled even when no row needed a second copy, since the other queues wait
    // for this value before the next kind.
    main.copyWrapper->execute();
    for (size_t d = 1; d < n; ++d) main.copyWrapper->commandQueue()->Signal(fences_[2 * d].get(), fenceValue_);
  }

  // The first device's queue has waited for the last copies of all other devices, so this one wait
  // on the CPU covers their work too, and the frames below advance only after it.
  main.copyWrapper->waitForFence(main.copyWrapper->lastFenceValue());
  // The first device's last signals come after its own fence: they must
  // have landed before the run ends, or the next run's first signal on the
  // same shared fence could be overtaken by them and set the value back,
  // leaving the first device's queue waiting for a value already passed.
  for (size_t d = 1; d < n; ++d) fences_[2 * d]->SetEventOnCompletion(fenceValue_, nullptr);
  for (CopyOutputsJob::DeviceEntry& entry : job.devices) entry.copyWrapper->advanceFrame();
}

}  // namespace kldx

// The render core's still frames: completing the first device's image and
// reading the final image back.
#include <algorithm>
#include <cstring>
#include <utility>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/tables/half_float.h"
#include "kldx/hub/frames/final_image.h"
#include "kldx/hub/frames/mapped_readback.h"
#include "tirsel_core.h"
#include "kldx/d3d/render_device.h"
#include "kutils/threads/thread_manager.h"

namespace kldx {
namespace {

// Completes the current image and reads it back into the caller's memory. readFinalImage checks
// the outputs, composeStillFrame gathers the devices' shares onto the first one, postProcessStill
// runs the chain, and copyBeauty copies and converts the result through a readback buffer. For
// denoisers that drop alpha, copyBeautyAlpha then fills it in from the rendered beauty. The steps
// share the first device's command wrapper, and each waits for the GPU before the next reads its
// result.
constexpr const char* kCopyBeauty = "kldx::TirselCore::copyBeauty";
constexpr uint32_t kBeautyPixelSize = 8;

// Open Image Denoise leaves the image without alpha.
bool denoiserDropsAlpha(int32_t mode) { return mode == 3 || mode == 4; }

}  // namespace

// With one device there is nothing to gather, and the chain runs just when the last traced frame
// skipped it. With several, the copy and the chain run on every call.
void TirselCore::composeStillFrame() {
  waitAllDevicesIdle();
  const size_t n = devices.size();
  if (n < 2) {
    if (stillNeedsPostProcess) postProcessStill();
    return;
  }

  CopyOutputsJob job;
  prepareCopyJob(job, false);
  // The textures hold m mattes for each of the n devices, the first device's first; those are the
  // destinations.
  const size_t m = outputs.matteTextures.size() / n;
  job.matteDestinations.assign(m, nullptr);
  for (size_t i = 0; i < m; ++i) job.matteDestinations[i] = outputs.matteTextures[i].get();
  for (size_t d = 0; d < n; ++d) {
    CopyOutputsJob::DeviceEntry& entry = job.devices[d];
    entry.matteSources.assign(m, nullptr);
    entry.matteStaging.assign(m, nullptr);
    for (size_t i = 0; i < m; ++i) {
      // The shared textures are grouped by matte, the devices' own by device. With 2 devices and 3
      // mattes, matte 1 of device 1 is shared entry 1 + 1 × 2 = 3 but own entry 1 + 1 × 3 = 4.
      const size_t shared = d + i * n;
      if (shared < outputs.sharedMatteTextures.size()) entry.matteStaging[i] = outputs.sharedMatteTextures[shared].get();
      // The first device gets no source, as its textures are the destinations. Entries not filled
      // stay null.
      if (d > 0) entry.matteSources[i] = outputs.matteTextures[i + d * m].get();
    }
  }
  // Sample counts are gathered along with mattes and are left out of the job when there are none.
  if (m > 0 && scene) {
    job.sampleCountDestination = scene->sampleCountBuffer(0);
    for (size_t d = 0; d < n; ++d) {
      CopyOutputsJob::DeviceEntry& entry = job.devices[d];
      if (d > 0) entry.sampleCountSource = scene->sampleCountBuffer(d);
      if (d < outputs.sharedSampleCountBuffers.size()) {
        entry.sampleCountStaging = outputs.sharedSampleCountBuffers[d].get();
      }
    }
  }
  // Before any frame the fences start as on the first frame.
  if (setUpCopyThread(job, false)) signalCopyFences();
  // The outputs are released and the devices idle before the thread starts, and they are acquired
  // again after it is done. The job lives on this stack, so the function must not return before
  // waitDone.
  releaseOutputsForCopy(m > 0);
  waitAllDevicesIdle();
  hubData.threadManager->startThread(&copyThread, &job);
  copyThread.waitDone();
  acquireOutputsAfterCopy(m > 0);
  postProcessStill();
}

// A set sequence rate wins over everything. Otherwise interactive frames use the measured rate,
// and offline ones the scene's animation rate, or 24 when there is none.
double TirselCore::postProcessFrameRate() const {
  if (sequenceFps > 0.0f) return sequenceFps;
  if (!offlineRendering) return framesPerSecond;
  // An offline render's blur spans its exposure at the animation's own
  // rate, not at however fast its frames happened to run (a rate not yet
  // measured would leave it sharp).
  constexpr double kSceneFrameRate = 24.0;
  const double animationRate = scene ? scene->animationFrameRate() : 0.0;
  return animationRate > 0.0 ? animationRate : kSceneFrameRate;
}

void TirselCore::postProcessStill() {
  if (!postProcess) return;
  // The scene's first frame left its samples to the still.
  if (std::exchange(stillNeedsPostProcess, false)) postProcessSamples = samplesAccumulated;
  postProcess->setInputs(firstDeviceOutputs(activeOutputSet));
  PostProcessRun run;
  run.samples = postProcessSamples;
  run.singleSample =
      (postProcessSamples == 1 && previousResetReasons != 64) || std::exchange(stillFirstSamplePending, false);
  run.frameConstants = frameConstants.frame.data();
  run.frameCounter = scene ? scene->frameCounter() : 0;
  run.rate = postProcessFrameRate();
  if (scene && devices.size() == 1) run.sampleSums = scene->sampleSums(0);
  postProcess->run(run);
  // No target is given; copyBeauty fetches the result from the chain itself.
  postProcess->finalPass(nullptr, nullptr, PostProcessParams{});
  postProcess->releaseInputs();
  CommandWrapper& commands = *devices.front()->directWrapper;
  // The chain's work has to be finished before copyBeauty reads its image.
  commands.execute();
  commands.waitIdle();
}

bool TirselCore::readFinalImage(std::span<uint8_t> destination, bool swapRedBlue, bool keepAlpha) {
  // Has to come first: composing uses the outputs and the matte textures without checking them
  // again.
  if (!outputsReady() || (scene && scene->isBroken())) return false;
  composeStillFrame();
  return copyBeauty(destination, false, swapRedBlue, keepAlpha);
}

bool TirselCore::copyBeauty(std::span<uint8_t> destination, bool hdr, bool swapRedBlue, bool keepAlpha) {
  ID3D12Resource* source = postProcess ? (hdr ? postProcess->hdrImage() : postProcess->finalImage()) : nullptr;
  if (!source) return false;
  const auto width = static_cast<uint32_t>(outputWidth);
  const auto height = static_cast<uint32_t>(outputHeight);
  // Source and destination formats can differ. With HDR output on but hdr false, the image has 8
  // bytes per pixel and the destination 4, so the size check below goes by hdr alone.
  const bool halfFloat = hdr || postProcessSettings.hdrOutput != 0;
  const uint32_t pixelSize = halfFloat ? 8 : 4;
  if (destination.size() < static_cast<uint64_t>(width) * height * (hdr ? 8 : 4)) return false;
  // D3D12 wants buffer rows at multiples of 256 bytes: 1001 pixels of 4 bytes are 4004 bytes, and
  // the next multiple is 4096. The destination has no such padding.
  const uint64_t pitch = copyRowPitch(static_cast<uint64_t>(width) * pixelSize);
  const bool beautyAlpha = (hdr || keepAlpha) && postProcess && denoiserDropsAlpha(postProcess->currentMode());
  uint64_t size = pitch * height;
  if (beautyAlpha) {
    // One buffer serves both copies, so it takes the larger size. At 1920 × 1080 throughout, a
    // byte image needs 8,294,400 bytes and the beauty 16,588,800.
    size = std::max<uint64_t>(size, static_cast<uint64_t>(renderWidth) * static_cast<uint64_t>(renderHeight) *
                                        kBeautyPixelSize);
  }

  RenderDevice& first = *devices.front();
  const D3D12_HEAP_PROPERTIES readbackHeap{D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                           D3D12_MEMORY_POOL_UNKNOWN, first.nodeMask, first.nodeMask};
  ComPtr<ID3D12Resource> readback;
  createBufferResource(readback, first, size, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, readbackHeap);
  if (!readback) return false;

  CommandWrapper& commands = *first.directWrapper;
  // The chain keeps its image in the shader-resource state, so it is put back after the copy.
  commands.transition(source, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE);
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = readback.get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  to.PlacedFootprint = {0,
                        {halfFloat ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM, width, height, 1,
                         static_cast<UINT>(pitch)}};
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = source;
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  from.SubresourceIndex = 0;
  commands.list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  commands.transition(source, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  commands.execute();
  commands.waitIdle();
  {
    // The block ends this mapping before copyBeautyAlpha has the GPU write into the same buffer.
    const MappedReadback mapped(readback.get(), kCopyBeauty, __LINE__);
    if (!mapped.data()) return false;
    const FinalImageConversion conversion = hdr         ? FinalImageConversion::HalfFloat
                                            : halfFloat ? FinalImageConversion::HalfFloatToBytes
                                                        : FinalImageConversion::Bytes;
    convertFinalImage({mapped.data(), pitch * height}, pitch, destination, width, height, conversion, swapRedBlue,
                      keepAlpha);
  }
  // Alpha goes in last, because the conversion writes whole pixels and would overwrite it.
  return !beautyAlpha || copyBeautyAlpha(readback.get(), destination, hdr);
}

// Reuses the buffer of copyBeauty, which must hold render width × render height × 8 bytes. Colour
// in the destination is left untouched.
bool TirselCore::copyBeautyAlpha(ID3D12Resource* readback, std::span<uint8_t> destination, bool hdr) {
  ID3D12Resource* beauty = outputs.output(0, activeOutputSet, static_cast<uint32_t>(OutputType::Rgb));
  if (!beauty) return false;
  const uint64_t bytes = static_cast<uint64_t>(renderWidth) * static_cast<uint64_t>(renderHeight) * kBeautyPixelSize;
  CommandWrapper& commands = *devices.front()->directWrapper;
  commands.transition(beauty, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  commands.list()->CopyBufferRegion(readback, 0, beauty, 0, bytes);
  commands.transition(beauty, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  commands.execute();
  commands.waitIdle();
  const MappedReadback mapped(readback, kCopyBeauty, __LINE__);
  if (!mapped.data()) return false;
  // The beauty has render size; each output pixel takes the nearest one.
  const auto width = static_cast<uint64_t>(outputWidth);
  const auto height = static_cast<uint64_t>(outputHeight);
  const uint32_t pixelSize = hdr ? 8 : 4;
  for (uint64_t y = 0; y < height; ++y) {
    // Rounds down, so the index stays in range: with 540 rendered rows for 1080, row 1079 reads
    // row 539. When the sizes are equal, each pixel reads its own.
    const uint64_t sourceRow = y * static_cast<uint64_t>(renderHeight) / height;
    for (uint64_t x = 0; x < width; ++x) {
      const uint64_t sourceColumn = x * static_cast<uint64_t>(renderWidth) / width;
      // A beauty pixel is four half floats, so alpha starts after three of them, at byte 6.
      const uint8_t* alpha = mapped.data() + (sourceRow * static_cast<uint64_t>(renderWidth) + sourceColumn) *
                                                 kBeautyPixelSize + 6;
      uint8_t* out = destination.data() + (y * width + x) * pixelSize;
      if (hdr) {
        std::memcpy(out + 6, alpha, 2);
      } else {
        uint16_t half = 0;
        std::memcpy(&half, alpha, 2);
        // The clamp holds values outside 0 to 1 within a byte: 0.5 gives 127, and 1.0 gives
        // 255.999, cut to 255.
        out[3] = static_cast<uint8_t>(std::clamp(halfToFloat(half) * 255.999f, 0.0f, 255.0f));
      }
    }
  }
  return true;
}

}  // namespace kldx

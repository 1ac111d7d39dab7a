#pragma once
// The post-processing chain as the render core drives it. The real chain
// implements it; tests pass least fakes.
#include <array>
#include <cstdint>
#include <span>

#include "gpu/d3d12.h"
#include "kldx/hub/core_settings.h"
#include "kldx/hub/frame_records.h"
#include "kldx/livelink/points_of_interest_list.h"

namespace kldx {

class ColorLUT;
class CommandWrapper;
class D3D12GraphicsWrapper;
struct PostProcessSettings;

// The post-processing chain with its denoiser back-ends.
class PostProcessing {
 public:
  virtual ~PostProcessing() = default;
  // Prepares the chain on the first device. It may change the render size to
  // the internal size it chooses, and moves `descriptorSlot` past the
  // shader-visible descriptors it takes.
  virtual void init(CommandWrapper& commands, D3D12GraphicsWrapper& graphics, int32_t& renderWidth,
                    int32_t& renderHeight, int32_t& descriptorSlot) = 0;
  // The denoiser mode the chain settled on when it last made its resources.
  virtual int32_t currentMode() const = 0;
  // The first device's exposure buffer (not owned).
  virtual void setAutoExposureBuffer(ID3D12Resource* buffer) = 0;
  // Bytes of shared buffers the denoiser back-ends hold, which the adapter
  // counts as used.
  virtual uint64_t denoiserSharedMemory() const = 0;
  virtual bool available(DenoiserBackEnd backEnd) const = 0;
  // Makes the chain's resources for `settings`: writes the internal size it
  // chose and the first descriptor slot it leaves free. False when they
  // could not be made.
  virtual bool createResources(const OutputSettings& settings, int32_t& renderWidth, int32_t& renderHeight,
                               int32_t& descriptorSlot) = 0;
  // The chain's two figures of GPU memory for `settings`.
  virtual std::array<uint64_t, 2> memoryEstimate(const OutputSettings& settings) const = 0;
  // The frame's final image ("texFinalResult") at output size, RGBA8 (or
  // 16-bit float RGBA for an HDR display), and its HDR image before the
  // final pass (16-bit float RGBA); both in the pixel-shader-resource state
  // between frames. Null when the chain has none.
  virtual ID3D12Resource* finalImage() = 0;
  virtual ID3D12Resource* hdrImage() = 0;
  // The factor (one float a pixel) the last frame's firefly filter scaled
  // each pixel of the `width` x `height` beauty by, in the unordered-access
  // state; null when the filter did not run on a beauty of that size.
  virtual ID3D12Resource* fireflyFactors(int32_t /*width*/, int32_t /*height*/) { return nullptr; }

  // Frame driving, on the first device.
  // The 26 outputs (by kind) the next run reads.
  virtual void setInputs(std::span<ID3D12Resource* const> outputs) = 0;
  // Forgets the temporal history and clears the denoiser outputs.
  virtual void resetHistory() = 0;
  virtual void run(const PostProcessRun& run) = 0;
  // Tone-maps into the targets (either may be null).
  virtual void finalPass(ID3D12Resource* target, ID3D12Resource* second, const PostProcessParams& params) = 0;
  // Hands the inputs back in the unordered-access state.
  virtual void releaseInputs() = 0;
  // GPU time of the last run, in microseconds.
  virtual uint64_t lastRunTimeUs() const = 0;
  // The denoiser's output texture of the current slot (the other slot with
  // `invertSlot`), or the fallback texture when that slot has none.
  virtual ID3D12Resource* denoiserOutput(bool invertSlot) = 0;

  // Settings.
  // Replaces the chain's settings record; the HDR switch stays the chain's.
  virtual void setOptions(const PostProcessSettings& settings) = 0;
  // The entries of the colour look-up table the final pass samples (none:
  // no table); the frame constants of each run switch it on and place it.
  virtual void setLookUpTable(const ColorLUT& lut) = 0;
  // Switches the final image between 16-bit float (an HDR display) and
  // 8-bit output.
  virtual void setHDROutput(bool hdr) = 0;
  // The viewport the result is presented into, for the upscaler.
  virtual void updateUpscaler(int32_t viewportWidth, int32_t viewportHeight) = 0;
  // Switches the temporal OptiX denoiser between its legacy and new
  // models; false without one or when it could not be sized again.
  virtual bool switchOptixDenoiserMode(bool legacy) = 0;
  // The exposure correction in stops that auto exposure keeps, 0 while it is
  // off; waits for the GPU.
  virtual float readAutoExposureValue() = 0;

  // Review-session pins, drawn over the final image.
  // The atlas of pin icons (kept referenced; null drops it), `width` ×
  // `height` texels, and the icons' width, height and count.
  virtual void setDalmoPinImage(ID3D12Resource* atlas, uint32_t width, uint32_t height,
                                const std::array<int32_t, 3>& icons) = 0;
  virtual bool hasDalmoPinImage() const = 0;
  // The pins of the next final passes, farthest first, at output pixels.
  virtual void setDalmoPins(std::span<const PointsOfInterestList::Projected> pins) = 0;
};

}  // namespace kldx

// The render core's debug dump: every debug texture of the post-processing
// chain saved as a PNG file of its own.
#include <cstdio>
#include <utility>

#include "kldx/hub/frames/element_readback.h"
#include "tirsel_core.h"

namespace kldx {
namespace {

// One past the last debug texture: its file shows the image without one.
constexpr int32_t kDumpedChannels = kLastDebugTexture + 1;
constexpr size_t kDebugFileNameBytes = 8192;

}  // namespace

void TirselCore::dumpDebugChannels(ComPtr<ID3D12Resource> target) {
  waitAllDevicesIdle();
  if (!postProcess) return;
  PostProcessSettings& s = postProcessSettings;
  const int32_t debugTexture = std::exchange(s.debugTextureId, 0);
  const int32_t bloom = std::exchange(s.bloomOn, 0);
  const int32_t motionBlur = std::exchange(s.motionBlurOn, 0);
  const float denoiserAmount = std::exchange(s.denoiserAmount, 0.0f);

  SaveImageOptions options;
  options.alpha = true;
  options.hasFrameNumber = true;
  options.frameNumber = -1;
  postProcess->setInputs(firstDeviceOutputs(activeOutputSet));
  PostProcessRun run;
  run.samples = samplesAccumulated;
  run.frameConstants = frameConstants.frame.data();
  run.frameCounter = scene ? scene->frameCounter() - (devices.size() > 1 ? 1 : 0) : 0;
  run.rate = sequenceFps > 0.0f ? sequenceFps : framesPerSecond;
  for (int32_t id = 1; id <= kDumpedChannels; ++id) {
    s.debugTextureId = id;
    char fileName[kDebugFileNameBytes];
    std::snprintf(fileName, sizeof fileName, "%s.%02d.%s.png", "DebugChannel", id, debugTextureName(id).ptr());
    postProcess->setOptions(s);
    postProcess->run(run);
    s.denoiserAmount = 0.5f;
    // The final pass leaves the final image ready to be read back.
    postProcess->finalPass(nullptr, nullptr, PostProcessParams{});
    saveImage(fileName, options);
    s.denoiserAmount = 0.0f;
  }
  postProcess->finalPass(target.get(), nullptr, PostProcessParams{});
  postProcess->releaseInputs();

  s.debugTextureId = debugTexture;
  s.bloomOn = bloom;
  s.motionBlurOn = motionBlur;
  s.denoiserAmount = denoiserAmount;
}

}  // namespace kldx

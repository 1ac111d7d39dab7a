// The render core's outputs: the mask of kinds that exist and their
// (re)creation on every device.
#include "tirsel_core.h"

#include <algorithm>

#include "kldx/d3d/render_device.h"

namespace kldx {
namespace {

// Word of the render constants that switches on the guide outputs.
constexpr uint32_t kGuideOutputBits = 0x34800000;
constexpr uint32_t kDepthReprojectionBit = 0x80000000;

}  // namespace

// The mask is a union: bits are only added, so whatever the caller passes in elementBits stays
// set. As the method changes no state, prepareCopyJob can ask for a fresh mask without touching
// the stored one.
uint32_t TirselCore::currentOutputMask(uint32_t elementBits, bool offline) const {
  uint32_t mask = elementBits;
  if (postProcess) mask |= denoiserOutputBits(postProcess->currentMode());
  if (renderOptions->properties().find("xr_depth_reprojection")->value().asBool()) mask |= kDepthReprojectionBit;
  if (!offline) mask |= kInteractiveOutputBits;
  if (frameConstants.render[kGuideSwitchWord] != 0) mask |= kGuideOutputBits;
  return mask;
}

// createOutputResources builds its layout from the stored mask, so this has to run before it for a
// changed mask to reach the textures.
void TirselCore::updateOutputMask(uint32_t elementBits, bool offline) {
  outputMask = currentOutputMask(elementBits, offline);
}

// Fills the job so that the first device is the destination and the others are the sources. The
// job may be a reused one, which is why fields without a value here are still reset.
void TirselCore::prepareCopyJob(CopyOutputsJob& job, bool interactive) const {
  const size_t n = devices.size();
  job.devices.resize(n);
  job.renderWidth = renderWidth;
  job.renderHeight = renderHeight;
  job.outputWidth = outputWidth;
  job.outputHeight = outputHeight;
  // An interactive job recomputes the mask from the present switches with no element bits and gets
  // its elements from interactiveElementMask; any other job takes the stored mask.
  job.mask = (interactive ? currentOutputMask(0, offlineRendering) : outputMask) | interactiveElementMask;
  job.matteDestinations.clear();
  job.sampleCountDestination = nullptr;
  for (size_t d = 0; d < n; ++d) {
    CopyOutputsJob::DeviceEntry& entry = job.devices[d];
    const int gpu = static_cast<int>(d);
    // A device beyond the load balancer's count gets a band of height 0.
    entry.bandHeight = gpu < loadBalancer->gpuCount() ? loadBalancer->share(gpu) : 0;
    entry.copyWrapper = devices[d]->copyWrapper.get();
    for (uint32_t k = 0; k < kOutputTypeCount; ++k) {
      ID3D12Resource* own = outputs.output(d, activeOutputSet, k);
      // The first device's textures are what the copy writes to, so it has no sources of its own.
      entry.sources[k] = d == 0 ? nullptr : own;
      if (d == 0) job.destinations[k] = own;
      // Shared textures lie kind by kind, one per device: with 2 devices, kind 3 of device 1 is at
      // 1 + 3 * 2 = 7. An index past the end gives a null staging texture.
      const size_t shared = d + k * n;
      entry.staging[k] = shared < outputs.sharedOutputTextures.size() ? outputs.sharedOutputTextures[shared].get()
                                                                        : nullptr;
    }
    entry.matteSources.clear();
    entry.matteStaging.clear();
    entry.sampleCountSource = nullptr;
    entry.sampleCountStaging = nullptr;
  }
}

bool TirselCore::createOutputResources() {
  const PropertyList& options = renderOptions->properties();
  const OutputLayout layout{renderWidth,
                            renderHeight,
                            outputWidth,
                            outputHeight,
                            outputMask,
                            std::max(0, options.find("_num_mattes")->value().asInt()),
                            options.find("use_rtxdi")->value().asBool()};
  if (!createRenderOutputs(outputs, devices, layout)) return false;
  // The receivers are handed plain pointers, so they need the new buffers after each recreation.
  // Post-processing gets the first device's buffer, the scene one for each device.
  if (postProcess) postProcess->setAutoExposureBuffer(outputs.autoExposureBuffers[0].get());
  if (scene) {
    for (size_t d = 0; d < devices.size(); ++d) scene->setAutoExposureBuffer(d, outputs.autoExposureBuffers[d].get());
  }
  return true;
}

}  // namespace kldx

// The render core's outputs: the mask of kinds that exist and their
// (re)creation on every device.
#include "kldx/hub/tirsel_core.h"

#include <algorithm>

namespace kldx {
namespace {

// Word of the render constants that switches on the guide outputs.
constexpr size_t kGuideSwitchWord = 6;
constexpr uint32_t kGuideOutputBits = 0x34800000;
constexpr uint32_t kDepthReprojectionBit = 0x80000000;

}  // namespace

void TirselCore::updateOutputMask(uint32_t elementBits, bool offline) {
  uint32_t mask = elementBits;
  if (postProcess) mask |= denoiserOutputBits(postProcess->currentMode());
  if (renderOptions->properties().find("xr_depth_reprojection")->value().asBool()) mask |= kDepthReprojectionBit;
  if (!offline) mask |= kInteractiveOutputBits;
  if (frameConstants.render[kGuideSwitchWord] != 0) mask |= kGuideOutputBits;
  outputMask = mask;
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
  if (postProcess) postProcess->setAutoExposureBuffer(outputs.autoExposureBuffers[0].get());
  if (scene) {
    for (size_t d = 0; d < devices.size(); ++d) scene->setAutoExposureBuffer(d, outputs.autoExposureBuffers[d].get());
  }
  return true;
}

}  // namespace kldx

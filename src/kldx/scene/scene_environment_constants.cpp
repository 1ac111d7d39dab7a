// The environment's part of the render constants, and their upload to the
// devices' options records.
#include <bit>

#include "gpu/scene_kernels.h"
#include "kldx/scene/scene.h"
#include "props/kldx_property.h"

namespace kldx {

KUtils::Color Scene::previewEnvironmentRadiance() const {
  const KUtils::Color preview{gpu::shaders::kPreviewSky, gpu::shaders::kPreviewSky, gpu::shaders::kPreviewSky};
  const Property* colour = rendererOptions ? rendererOptions->find("env_color") : nullptr;
  const Property* intensity = rendererOptions ? rendererOptions->find("env_intensity") : nullptr;
  // The sky is baked into a texture, which the preview does not sample.
  if (!colour || !intensity || environmentMode() == kSkyEnvironment) return preview;
  KUtils::Color c = colour->value().asColor();
  c *= intensity->value().asFloat();
  return c;
}

void Scene::addEnvironmentConstants(std::span<uint32_t> render) const {
  const size_t at = gpu::shaders::kEnvironmentRadianceWord;
  if (render.size() < at + 3) return;
  const KUtils::Color c = previewEnvironmentRadiance();
  render[at] = std::bit_cast<uint32_t>(c.r);
  render[at + 1] = std::bit_cast<uint32_t>(c.g);
  render[at + 2] = std::bit_cast<uint32_t>(c.b);
}

void Scene::writeRenderConstants(std::span<const uint32_t> render) {
  for (size_t i = 0; i < deviceResources.size() && i < devices.size(); ++i) {
    const ConstantBufferPair& pair = deviceResources[i].options;
    if (pair.cpu && pair.gpu) uploadConstants(i, pair.cpu, pair.gpu, render.data(), render.size_bytes());
  }
}

}  // namespace kldx

// The environment's part of the render constants, and their upload to the
// devices' options records.
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "gpu/lights/environment_lookup.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/sky/sky_clouds.h"
#include "kldx/scene/environment/scene_environment.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/records/renderer_option_writer.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/scene/records/scene_roles.h"
#include "props/kldx_property.h"

namespace kldx {

const Property* SceneEnvironment::option(const char* name) const {
  return RendererOptionWriter(parts_.roles.rendererOptions).find(name);
}

int32_t SceneEnvironment::environmentMode() const { return parts_.roles.environmentMode(); }

KUtils::Color SceneEnvironment::previewEnvironmentRadiance() const {
  const KUtils::Color preview{gpu::shaders::kPreviewSky, gpu::shaders::kPreviewSky, gpu::shaders::kPreviewSky};
  const Property* colour = option("env_color");
  const Property* intensity = option("env_intensity");
  // The sky shows through its baked texture; until it has one the preview
  // sky stands in.
  if (!colour || !intensity || environmentMode() == kSkyEnvironment) return preview;
  // The file's colour is scaled by the intensity here because the preview receives a finished
  // radiance; the texture gets the intensity separately, as its scale word.
  KUtils::Color c = colour->value().asColor();
  c *= intensity->value().asFloat();
  return c;
}

void SceneEnvironment::addEnvironmentConstants(std::span<uint32_t> render) const {
  const size_t at = gpu::shaders::kEnvironmentRadianceWord;
  // The mapping word stands for the whole group in this test, so the radiance, scale and rotation
  // words must lie below it. A span that is too short gets no cloud block either.
  if (render.size() <= gpu::shaders::kEnvironmentMappingWord) return;
  const KUtils::Color c = previewEnvironmentRadiance();
  // The constants are an array of 32-bit words, so floats are stored by their bits and not
  // converted: 1.0f becomes 0x3F800000, not 1.
  render[at] = std::bit_cast<uint32_t>(c.r);
  render[at + 1] = std::bit_cast<uint32_t>(c.g);
  render[at + 2] = std::bit_cast<uint32_t>(c.b);
  // How the environment's texture (the core's word) is read.
  const Property* intensity = option("env_intensity");
  const Property* rotation = option("env_tex_rotation");
  const Property* flip = option("env_tex_flip_hor");
  // The mapping is a set of flags gathered from independent sources. An option that does not exist
  // leaves its flag off, just as one that is false does.
  uint32_t mapping = parts_.settings.upDirectionFlag ? gpu::shaders::kEnvironmentYUp : 0;
  if (environmentMode() == kSkyEnvironment) mapping |= gpu::shaders::kEnvironmentSkyMap;
  if (flip && flip->value().asBool()) mapping |= gpu::shaders::kEnvironmentFlip;
  if (const Property* clamp = option("env_clamp_tex_to_one"); clamp && clamp->value().asBool())
    mapping |= gpu::shaders::kEnvironmentClampToOne;
  // Missing options fall back to neutral values, a scale of 1 and a turn of 0, so the texture is
  // read unchanged. In the sky mode the intensity is still written here, although the radiance
  // above ignores it.
  const float scale = intensity ? intensity->value().asFloat() : 1.0f;
  render[gpu::shaders::kEnvironmentTextureScaleWord] = std::bit_cast<uint32_t>(scale);
  const float turn = rotation ? rotation->value().asFloat() : 0.0f;
  render[gpu::shaders::kEnvironmentRotationWord] = std::bit_cast<uint32_t>(turn);
  render[gpu::shaders::kEnvironmentMappingWord] = mapping;
  addCloudConstants(render);
}

void SceneEnvironment::addCloudConstants(std::span<uint32_t> render) const {
  // The packer counts in bytes and the shaders in 32-bit words. This ties the two layouts
  // together, so that moving or resizing the block on one side alone fails to compile.
  static_assert(kCloudBlockOffset == gpu::shaders::kCloudFirstWord * 4 &&
                kCloudBlockSize == gpu::shaders::kCloudWordCount * 4);
  // The block is written whole or not at all.
  if (render.size() < gpu::shaders::kCloudFirstWord + gpu::shaders::kCloudWordCount) return;
  // A missing option yields 0, and that 0 replaces whatever default CloudOptions gives the field.
  const auto number = [&](const char* name) {
    const Property* p = option(name);
    return p ? p->value().asFloat() : 0.0f;
  };
  const auto flag = [&](const char* name) {
    const Property* p = option(name);
    return p && p->value().asBool() ? 1 : 0;
  };
  CloudOptions o;
  o.envUseTexture = environmentMode();
  // Each row pairs an option's name with the member it fills, so a further float option needs just
  // one more row here. The flags below work the same way, through int32_t members.
  static constexpr std::pair<const char*, float CloudOptions::*> kNumbers[] = {
      {"wind_angle", &CloudOptions::windAngle},
      {"wind_magnitude", &CloudOptions::windMagnitude},
      {"env_cloud_density", &CloudOptions::cloudDensity},
      {"env_cloud_variety", &CloudOptions::cloudVariety},
      {"env_cloud_cirrus_amount", &CloudOptions::cloudCirrusAmount},
      {"env_cloud_offset_x", &CloudOptions::cloudOffsetX},
      {"env_cloud_offset_y", &CloudOptions::cloudOffsetY},
      {"env_cloud_phase_x", &CloudOptions::cloudPhaseX},
      {"env_cloud_phase_y", &CloudOptions::cloudPhaseY},
      {"env_cloud_start", &CloudOptions::cloudStart},
      {"env_cloud_range", &CloudOptions::cloudRange},
  };
  for (const auto& [name, field] : kNumbers) o.*field = number(name);
  static constexpr std::pair<const char*, int32_t CloudOptions::*> kFlags[] = {
      {"env_cloud_enable", &CloudOptions::cloudEnable},
      {"env_cloud_shadow_enable", &CloudOptions::cloudShadowEnable},
      {"env_cloud_improved_shading", &CloudOptions::cloudImprovedShading},
  };
  for (const auto& [name, field] : kFlags) o.*field = flag(name);
  // Held as an integer option but packed as a float, so it fits neither table. Unlike the entries
  // of the tables, it keeps the default of CloudOptions when the option is missing.
  if (const Property* contrails = option("env_cloud_num_contrails"))
    o.cloudNumContrails = static_cast<float>(contrails->value().asInt());
  // Starts zeroed, so bytes that the packer does not write reach the shaders as 0.
  std::array<uint8_t, kCloudBlockSize> block{};
  parts_.constants.fillCloudConstants(block, o);
  // The offset counts words, as the span's elements are 32-bit, while the size is in bytes.
  std::memcpy(render.data() + gpu::shaders::kCloudFirstWord, block.data(), block.size());
}

}  // namespace kldx

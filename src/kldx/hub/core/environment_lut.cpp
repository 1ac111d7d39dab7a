// The render core's environment texture, its importance map and the colour
// look-up table of post-processing, as their options ask.
#include <algorithm>
#include <string>

#include "gpu/lights/environment_lookup.h"
#include "gpu/path/scene_kernels.h"
#include "kldx/tables/color_lut.h"
#include "tirsel_core.h"
#include "kldx/render_log.h"

namespace kldx {
namespace {

// Words of the render constants.
constexpr size_t kEnvironmentTextureWord = gpu::shaders::kEnvironmentTextureWord;
constexpr size_t kImportanceMapWord = gpu::shaders::kEnvironmentImportanceMapWord;
constexpr size_t kImportanceMapWidthWord = gpu::shaders::kEnvironmentImportanceWidthWord;
constexpr size_t kImportanceMapHeightWord = gpu::shaders::kEnvironmentImportanceHeightWord;
// Words of the frame constants.
constexpr size_t kLutIs3DWord = 17;
constexpr size_t kLutSizeWord = 18;
constexpr size_t kLutDomainMinWord = 20;
constexpr size_t kLutScaleWord = 24;

constexpr uint32_t kMaxImportanceMapSize = 2048;

constexpr int32_t kSolidColor = 0;
constexpr int32_t kTexture = 1;
constexpr int32_t kSky = 2;

std::string textOf(const Property& property) {
  const char* text = property.value().asString().ptr();
  return text ? text : "";
}

void setText(Property& property, const char* text) { property.setValue(Variant(KUtils::CharString(text))); }

}  // namespace

void TirselCore::setEnvironmentError(const char* text) {
  setText(*renderOptions->properties().find("env_image_path_error"), text);
}

void TirselCore::releaseImportanceMap() {
  if (environmentImportanceMap >= 0 && services_.textures) services_.textures->release(environmentImportanceMap);
  environmentImportanceMap = -1;
  setConstantInt(frameConstants.render, kImportanceMapWord, -1);
  setConstantInt(frameConstants.render, kImportanceMapWidthWord, 0);
  setConstantInt(frameConstants.render, kImportanceMapHeightWord, 0);
}

void TirselCore::releaseEnvironment() {
  if (environmentTexture >= 0 && services_.textures) services_.textures->release(environmentTexture);
  environmentTexture = -1;
  setConstantInt(frameConstants.render, kEnvironmentTextureWord, -1);
  releaseImportanceMap();
}

void TirselCore::updateEnvironment() {
  const PropertyList& options = renderOptions->properties();
  const int32_t mode = options.find("env_use_texture")->value().asInt();
  if (!environmentChanged) {
    if (mode == kSky && scene) setConstantInt(frameConstants.render, kEnvironmentTextureWord, scene->skyTextureIndex());
    return;
  }
  environmentChanged = false;
  const std::string path = textOf(*options.find("env_image_path"));
  if (mode != kTexture || path.empty()) {
    releaseEnvironment();
    setEnvironmentError("");
  }
  if (mode == kSky) {
    setConstantInt(frameConstants.render, kEnvironmentTextureWord, scene ? scene->skyTextureIndex() : -1);
    return;
  }
  if (scene) scene->releaseSkyTexture();
  if (mode == kSolidColor) return;

  // The scene's own environment bitmap wins over the option's image.
  int32_t chosen = scene ? scene->environmentTextureIndex() : -1;
  bool fromScene = chosen >= 0;
  if (!fromScene) {
    if (path.empty()) {
      setConstantInt(frameConstants.render, kEnvironmentTextureWord, environmentTexture);
      return;
    }
    chosen = loadTextureWithColorSpace(path.c_str(), isLowRangeImage(path),
                                       options.find("env_rgb_color_space")->value().asInt());
    // A failed load is reported whether or not a texture was shown before;
    // a good one clears an earlier error.
    setEnvironmentError(chosen < 0 ? "Error loading env. image !" : "");
  }
  if (chosen != environmentTexture) {
    if (fromScene && services_.textures) services_.textures->retain(chosen);
    if (environmentTexture >= 0 && services_.textures) services_.textures->release(environmentTexture);
    environmentTexture = chosen;
    importanceMapDirty = true;
  } else if (!fromScene && chosen >= 0 && services_.textures) {
    // The load handed out one more reference to the texture already held.
    services_.textures->release(chosen);
  }
  if (environmentTexture >= 0 && environmentImportanceMap < 0) importanceMapDirty = true;
  if (importanceMapDirty) releaseImportanceMap();
  setConstantInt(frameConstants.render, kEnvironmentTextureWord, environmentTexture);
}

void TirselCore::updateEnvironmentImportanceMap() {
  if (!importanceMapDirty) return;
  importanceMapDirty = false;
  const PropertyList& options = renderOptions->properties();
  const bool wanted = options.find("env_use_texture")->value().asInt() == kTexture && environmentTexture >= 0 &&
                      options.find("env_use_importance_sampling")->value().asBool();
  if (!wanted) {
    if (environmentImportanceMap >= 0) releaseImportanceMap();
    return;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  const bool known = services_.textures && services_.textures->size(environmentTexture, width, height);
  uint32_t n = 0;
  if (known && width != 0 && height != 0 && scene) {
    scene->ensureDescriptorHeap();
    n = std::min(std::max(width, height), kMaxImportanceMapSize);
    const int32_t built = scene->createImportanceMap(environmentTexture, n);
    if (environmentImportanceMap >= 0) services_.textures->release(environmentImportanceMap);
    environmentImportanceMap = built;
    services_.textures->markChanged();
  } else {
    releaseImportanceMap();
  }
  if (environmentImportanceMap < 0) {
    logError("Building environment importance map failed !");
    return;
  }
  setConstantInt(frameConstants.render, kImportanceMapWord, environmentImportanceMap);
  setConstantInt(frameConstants.render, kImportanceMapWidthWord, static_cast<int32_t>(n));
  setConstantInt(frameConstants.render, kImportanceMapHeightWord, static_cast<int32_t>(n));
}

void TirselCore::updateLUT() {
  PropertyList& options = postProcessOptions->properties();
  const char* pathText = options.find("lut_path")->value().asString().ptr();
  const std::optional<std::string> path = pathText ? std::optional<std::string>(pathText) : std::nullopt;
  const int32_t colorSpace = options.find("lut_colorspace")->value().asInt();
  if (!scene) return;
  if (path == loadedLutPath && colorSpace == loadedLutColorSpace) return;
  waitAllDevicesIdle();
  loadedLutPath = path;
  loadedLutColorSpace = colorSpace;
  Property& error = *options.find("lut_path_error");
  const auto disable = [&](const char* text) {
    setText(error, text);
    setConstantInt(frameConstants.frame, kLutSizeWord, 0);
    scene->clearLUT();
    if (postProcess) postProcess->setLookUpTable(ColorLUT{});
  };
  if (!path || path->empty()) {
    disable("");
    return;
  }
  ColorLUT lut;
  if (!lut.load(path->c_str(), colorSpace)) {
    disable("Error loading LUT !");
    return;
  }
  setText(error, "");
  setConstantInt(frameConstants.frame, kLutIs3DWord, lut.is3D() ? 1 : 0);
  setConstantInt(frameConstants.frame, kLutSizeWord, lut.size());
  for (size_t i = 0; i < 3; ++i) {
    setConstantFloat(frameConstants.frame, kLutDomainMinWord + i, lut.domainMin()[i]);
    setConstantFloat(frameConstants.frame, kLutScaleWord + i, lut.scale()[i]);
  }
  setConstantFloat(frameConstants.frame, kLutDomainMinWord + 3, 1.0f);
  setConstantFloat(frameConstants.frame, kLutScaleWord + 3, 1.0f);
  scene->uploadLUT(lut);
  if (postProcess) postProcess->setLookUpTable(lut);
}

}  // namespace kldx

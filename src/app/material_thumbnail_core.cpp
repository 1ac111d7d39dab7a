/*
 * Renders images of single materials on a thumbnail scene with a core of its own. The factory
 * makes the core, loads the scene and collects the nodes that will carry the material; each render
 * then restarts accumulation, puts the material on those nodes, runs the requested frames, reads
 * the image back and takes the material off again. The core, its resolution and the node list
 * carry over from one render to the next.
 */
#include "app/material_thumbnail_core.h"

#include <QCoreApplication>

#include <span>
#include <utility>

#include "kldx/hub/tirsel_core.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/materials/material_records.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_rendering.h"
#include "props/kldx_variant.h"

namespace {

// Every reason of a restart: the material, and with it the light cache.
constexpr uint32_t kThumbnailRestartReasons = 0xffffffffu;

}  // namespace

QString MaterialThumbnailCore::defaultScenePath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/material_thumbnail_scenes/sphere.klscene");
}

MaterialThumbnailCore::MaterialThumbnailCore(std::unique_ptr<kldx::TirselCore> made) : core(std::move(made)) {}

MaterialThumbnailCore::~MaterialThumbnailCore() = default;

std::unique_ptr<MaterialThumbnailCore> MaterialThumbnailCore::create(kldx::TirselHub& hub, QSize size,
                                                                     const QString& scenePath) {
  std::unique_ptr<kldx::CoreRendering> made = hub.createCore(size.width(), size.height(), true);
  auto* core = dynamic_cast<kldx::TirselCore*>(made.get());
  if (core == nullptr) return nullptr;
  // Both pointers name the same core, so the first owner lets go before the second takes over;
  // otherwise it would be deleted twice. When the cast fails, the first owner still destroys it.
  made.release();
  std::unique_ptr<MaterialThumbnailCore> thumbnails(
      new MaterialThumbnailCore(std::unique_ptr<kldx::TirselCore>(core)));
  thumbnails->size = size;
  const QByteArray path = scenePath.toUtf8();
  if (!thumbnails->core->loadScene(path.constData(), -1, {})) {
    kldx::logError("Failed to load klscene for rendering material thumbnails: %s", path.constData());
    return nullptr;
  }
  if (auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(thumbnails->core->scene.get())) {
    for (const int32_t node : adapter->edits().instanceNodes()) {
      if (node >= 0) thumbnails->targetNodes.push_back(node);
    }
  }
  // A scene without targets is still usable: renders go ahead, but the material appears on no
  // node.
  if (thumbnails->targetNodes.empty())
    kldx::logWarning("The material thumbnail scene %s has no node with __thumbnail_target=1", path.constData());
  return thumbnails;
}

kldx::Scene* MaterialThumbnailCore::scene() const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core->scene.get());
  return adapter != nullptr ? &adapter->scene() : nullptr;
}

void MaterialThumbnailCore::setTargetsMaterial(int32_t materialId) {
  kldx::Scene* target = scene();
  if (target == nullptr) return;
  for (const int32_t node : targetNodes) target->setObjectMaterial(node, materialId);
}

QImage MaterialThumbnailCore::render(int32_t materialId, const ThumbnailRequestSettings& request) {
  if (request.size.isEmpty()) return {};
  // The stored size follows only a successful change, so a failed one is tried again at the next
  // request. The image below takes the core's output size, not the requested one.
  if (request.size != size && core->setResolution(request.size.width(), request.size.height())) size = request.size;
  core->resetAccumulation(kThumbnailRestartReasons, true, true);
  setTargetsMaterial(materialId);
  kldx::Property* skip = core->postProcessOptions->properties().find("skip_denoising");
  skipDenoiseSequence.clear();
  for (int frame = 0; frame < request.samples; ++frame) {
    // With 4 samples and denoising for the last frame alone, the sequence is true, true, true,
    // false; without that setting it is false throughout.
    const bool skipThis = request.denoiseOnlyLastFrame && frame != request.samples - 1;
    skipDenoiseSequence.push_back(skipThis);
    if (skip != nullptr && skip->value().asBool() != skipThis) skip->setValue(kldx::Variant(skipThis));
    core->renderFrame(0, {}, {});
  }
  QImage image;
  if (core->samplesAccumulated >= 2 && core->outputsReady()) {
    image = QImage(core->outputWidth, core->outputHeight, QImage::Format_RGBX8888);
    // Four bytes per pixel leave no padding at the row ends, so the span is exactly width × height
    // × 4 bytes.
    const std::span<uint8_t> pixels(image.bits(), static_cast<size_t>(image.sizeInBytes()));
    if (!core->readFinalImage(pixels, false, false)) image = QImage();
  }
  // Runs whether or not an image was read, so the targets do not keep this material between
  // renders.
  setTargetsMaterial(kldx::kMaterialNoneId);
  if (skip != nullptr && skip->value().asBool()) skip->setValue(kldx::Variant(false));
  return image;
}

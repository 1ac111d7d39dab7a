/*
 * Renders pictures of materials on one long-lived core. A load fills the list of target nodes;
 * each render then puts a material on those nodes, accumulates samples, reads the pixels back and
 * takes the material off again. The target list, the size and the options persist between calls,
 * so a scene has to be loaded before a picture can show a material: with no targets the assignment
 * loop does nothing. The preview, visibility and assignment steps reach the scene through one cast
 * to its adapter and skip their scene work when that gives null.
 */
#include "app/editing/materials/material_thumbnail_core.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <span>
#include <utility>

#include "kldx/config/config_load.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/lights/light_ex.h"
#include "kldx/material_records/material_records.h"
#include "kldx/options/post_process_options.h"
#include "kldx/options/renderer_options.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "props/kldx_variant.h"
#include "app/shell_text.h"

namespace {

// Every reason of a restart: the material, and with it the light cache.
constexpr uint32_t kThumbnailRestartReasons = 0xffffffffu;

}  // namespace

QString MaterialThumbnailCore::defaultScenePath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/material_thumbnail_scenes/sphere.klscene");
}

MaterialThumbnailCore::MaterialThumbnailCore(std::unique_ptr<kldx::TirselCore> made) : core(std::move(made)) {}

MaterialThumbnailCore::~MaterialThumbnailCore() = default;

std::unique_ptr<MaterialThumbnailCore> MaterialThumbnailCore::create(kldx::TirselHub& hub, QSize size) {
  std::unique_ptr<kldx::CoreRendering> made = hub.createCore(size.width(), size.height(), true);
  auto* core = dynamic_cast<kldx::TirselCore*>(made.get());
  // The cast gives null both for no core and for a core of another type; in the second case `made`
  // still owns it and destroys it on return.
  if (core == nullptr) return nullptr;
  // Ownership is given up only after the cast succeeded, because the new wrapper below takes the
  // same pointer and two owners would delete it twice.
  made.release();
  std::unique_ptr<MaterialThumbnailCore> thumbnails(
      new MaterialThumbnailCore(std::unique_ptr<kldx::TirselCore>(core)));
  // Remembered so that render can tell whether a request needs a change of resolution.
  thumbnails->size = size;
  return thumbnails;
}

std::unique_ptr<MaterialThumbnailCore> MaterialThumbnailCore::create(kldx::TirselHub& hub, QSize size,
                                                                     const QString& scenePath) {
  std::unique_ptr<MaterialThumbnailCore> thumbnails = create(hub, size);
  // When the load fails, the new core is destroyed here together with its wrapper.
  if (!thumbnails || !thumbnails->load(scenePath)) return nullptr;
  return thumbnails;
}

bool MaterialThumbnailCore::load(const QString& scenePath) {
  // Cleared before anything can fail, so a failed load leaves no node ids of the previous scene
  // behind.
  targetNodes.clear();
  core->renderOptions->resetToDefaults();
  core->postProcessOptions->resetToDefaults();
  const QByteArray path = scenePath.toUtf8();
  if (!core->loadScene(path.constData(), -1, {})) {
    kldx::logError("Failed to load klscene for rendering material thumbnails: %s", path.constData());
    return false;
  }
  if (auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core->scene.get())) {
    for (const int32_t node : adapter->edits().instanceNodes()) {
      if (node >= 0) targetNodes.push_back(node);
    }
  }
  // Only a warning: the load still succeeds, but later renders have no node to put the material
  // on.
  if (targetNodes.empty())
    kldx::logWarning("The material thumbnail scene %s has no node with __thumbnail_target=1", path.constData());
  // Only the options of the companion file apply: its scene, cameras and
  // edits belong to another program state.
  const QFileInfo file(scenePath);
  // Only the last suffix is replaced: "ball.v2.klscene" looks for "ball.v2.pellorn" in the same
  // folder.
  const QByteArray companion = (file.path() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral(".pellorn"))
                                   .toUtf8();
  std::unique_ptr<kldx::ConfigLoad> loader = kldx::createConfigLoader();
  // A companion that cannot be read is logged and does not fail the load; the options then stay as
  // the reset and the scene load left them.
  if (const KUtils::ErrorCode error = loader->loadFile(companion.constData()))
    kldx::logError("Error loading Pellorn file %s: %s", companion.constData(), error.toString().ptr());
  else
    loader->loadOptions(core->renderOptions->properties(), core->postProcessOptions->properties(), false);
  if (!targetNodes.empty()) showPreviewMesh(targetNodes.front());
  return true;
}

// The result borrows pointers to the core's option lists and to the scene's light records, so it
// must not be used after those are gone.
ThumbnailPreviewScene MaterialThumbnailCore::preview() const {
  ThumbnailPreviewScene offered;
  offered.rendererOptions = &core->renderOptions->properties();
  offered.postProcessOptions = &core->postProcessOptions->properties();
  kldx::Scene* shown = scene();
  // Without a scene the option lists are still offered, with no meshes, cameras or lights.
  if (shown == nullptr) return offered;
  const auto nodeName = [shown](int32_t node) { return qStringOf(shown->tree.getName(node)); };
  for (const int32_t node : targetNodes) offered.meshes.push_back({node, nodeName(node)});
  for (kldx::CameraEx* camera : kldx::listedCameras(*shown)) {
    QString name = nodeName(camera->id());
    if (name.isEmpty()) name = qStringOf(camera->name);
    // The scene's own camera, which the load made the render camera.
    if (name.isEmpty() && camera->id() == shown->originalCameraId) name = QStringLiteral("Main");
    offered.cameras.push_back({camera->id(), name});
  }
  if (kldx::SceneLightSet* lights = shown->ownLights()) {
    const kldx::LightEx* sun = lights->table().sunLight();
    for (int index = 0; index < lights->table().count(); ++index) {
      kldx::LightEx* light = lights->table().lightAt(index);
      // Empty slots, released lights and lights without a node are left out, so positions in the
      // result can differ from the table's indices.
      if (light == nullptr || light->released || light->id() < 0) continue;
      ThumbnailPreviewLight entry;
      entry.light.id = light->id();
      entry.light.name = nodeName(light->id());
      if (entry.light.name.isEmpty()) entry.light.name = qStringOf(light->name);
      entry.light.type = light->type ? light->type->value().asInt() : 0;
      entry.light.disc = light->is_disc && light->is_disc->value().asBool();
      // Compared by address; as `light` is not null here, a scene without a sun marks none.
      entry.light.sun = light == sun;
      entry.record = light;
      offered.lights.push_back(std::move(entry));
    }
  }
  return offered;
}

void MaterialThumbnailCore::showPreviewMesh(int32_t node) {
  kldx::Scene* shown = scene();
  if (shown == nullptr) return;
  kldx::ObjectIdTable hidden;
  kldx::ObjectIdTable visible;
  // With targets 4, 7 and 9 and node 7, 7 becomes visible and 4 and 9 hidden. A node that is no
  // target matches nothing, so every target is hidden.
  for (const int32_t target : targetNodes) (target == node ? visible : hidden).append(target);
  if (hidden.count() > 0) shown->objectEdits.setObjectsVisible(&hidden, 0);
  if (visible.count() > 0) shown->objectEdits.setObjectsVisible(&visible, 1);
  core->resetAccumulation(kThumbnailRestartReasons, true, true);
}

void MaterialThumbnailCore::setPreviewCamera(int32_t node) {
  if (node >= 0) core->setActiveCamera(node);
}

// Looked up on each call rather than kept, so the result follows whatever scene the core holds
// now.
kldx::Scene* MaterialThumbnailCore::scene() const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core->scene.get());
  return adapter != nullptr ? &adapter->scene() : nullptr;
}

void MaterialThumbnailCore::setTargetsMaterial(int32_t materialId) {
  kldx::Scene* target = scene();
  if (target == nullptr) return;
  for (const int32_t node : targetNodes) target->objectEdits.setObjectMaterial(node, materialId);
}

QImage MaterialThumbnailCore::render(int32_t materialId, const ThumbnailRequestSettings& request) {
  if (request.size.isEmpty()) return {};
  // The size is recorded only when the core accepts the change, so a refused one is tried again
  // with the next request.
  if (request.size != size && core->setResolution(request.size.width(), request.size.height())) size = request.size;
  // Samples of the previous picture must go first, or they would mix into this one.
  core->resetAccumulation(kThumbnailRestartReasons, true, true);
  setTargetsMaterial(materialId);
  kldx::Property* skip = core->postProcessOptions->properties().find("skip_denoising");
  skipDenoiseSequence.clear();
  for (int frame = 0; frame < request.samples; ++frame) {
    // With 4 samples and only the last denoised, the sequence is true, true, true, false; without
    // that request every entry is false.
    const bool skipThis = request.denoiseOnlyLastFrame && frame != request.samples - 1;
    skipDenoiseSequence.push_back(skipThis);
    // Written only when the value differs: in the example above, starting from false, it is set at
    // the first and last frames only. Without the property the sequence is still recorded.
    if (skip != nullptr && skip->value().asBool() != skipThis) skip->setValue(kldx::Variant(skipThis));
    core->renderFrame(0, {}, {});
  }
  QImage image;
  if (core->samplesAccumulated >= 2 && core->outputsReady()) {
    // Sized from the core's real output, not from the request, because the readback below fills
    // exactly this buffer.
    image = QImage(core->outputWidth, core->outputHeight, QImage::Format_RGBX8888);
    const std::span<uint8_t> pixels(image.bits(), static_cast<size_t>(image.sizeInBytes()));
    if (!core->readFinalImage(pixels, false, false)) image = QImage();
  }
  setTargetsMaterial(kldx::kMaterialNoneId);
  // With zero samples the loop never touches the option, so it may still be on here; either way it
  // is off afterwards.
  if (skip != nullptr && skip->value().asBool()) skip->setValue(kldx::Variant(false));
  return image;
}

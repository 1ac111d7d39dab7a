// Placing an interchange file in the scene: the import on the asset's first
// use, then per placement one instance and tree node per node entry and the
// camera objects of its camera entries.
#include <assimp/DefaultLogger.hpp>
#include <assimp/Logger.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "assets/assimp_import.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/nodes/framing_sphere.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/scene_edit_role.h"
#include "kldx/render_log.h"
#include "kutils/strings/printable_text.h"
#include "props/kldx_property.h"

namespace kldx {

namespace {

// Assimp's messages in the renderer log; only errors unless verbose.
class AssimpToTirselLogger final : public Assimp::Logger {
 public:
  explicit AssimpToTirselLogger(bool verbose) : verbose_(verbose) {}
  bool attachStream(Assimp::LogStream*, unsigned int) override { return false; }
  bool detachStream(Assimp::LogStream*, unsigned int) override { return false; }

 protected:
  void OnDebug(const char* message) override {
    if (verbose_) logDev("Asset Import: %s", KUtils::printableText(message).c_str());
  }
  void OnVerboseDebug(const char* message) override {
    if (verbose_) logDev("Asset Import: %s", KUtils::printableText(message).c_str());
  }
  void OnInfo(const char* message) override {
    if (verbose_) logInfo("Asset Import: %s", KUtils::printableText(message).c_str());
  }
  void OnWarn(const char* message) override {
    if (verbose_) logWarning("Asset Import: %s", KUtils::printableText(message).c_str());
  }
  void OnError(const char* message) override { logError("Asset Import: %s", KUtils::printableText(message).c_str()); }

 private:
  bool verbose_;
};

// Assimp's default logger is process-wide: one import at a time.
std::mutex& importLock() {
  static std::mutex lock;
  return lock;
}

void setFloat(Property* property, float value) {
  if (property) setFloatValue(property, value);
}

void setInt(Property* property, int32_t value) {
  if (property) property->setValue(Variant(value));
}

float floatOf(const Property* property, float fallback) {
  return property ? property->value().asFloat() : fallback;
}

// Looks from `position` along `d` (of unit length), upright about the
// camera's up axis.
void lookFrom(CameraEx& camera, const KUtils::Vector& position, const KUtils::Vector& d) {
  const KUtils::Vector side = KUtils::cross(d, camera.getUpAxis());
  const KUtils::Vector r = side / KUtils::length(side);
  const KUtils::Vector v = KUtils::cross(r, d);
  // Columns right, up, back.
  camera.setTransform({{r, v, -d}, position}, true);
}

// Where the default view stands, in scene units: 5 m above the origin and
// 5 m in front of it (+z with Y up, -y with Z up: the same place once Y up
// is turned into Z up, and the front view of Y-up programs), so that a file
// in centimetres is seen from as far as one in metres.
KUtils::Vector defaultViewPosition(const CameraEx& camera, float metresPerUnit) {
  const float units = 5.0f / (metresPerUnit > 0.0f ? metresPerUnit : 1.0f);
  return camera.upAxisZ == 1 ? KUtils::Vector{0, -units, units} : KUtils::Vector{0, units, units};
}

// The view every imported camera without a transform takes: from the
// default position towards the origin.
void takeDefaultView(CameraEx& camera, float metresPerUnit) {
  const KUtils::Vector position = defaultViewPosition(camera, metresPerUnit);
  lookFrom(camera, position, -position / KUtils::length(position));
}

// Lens settings of an imported camera with its field of view.
void finishImportedCamera(CameraEx& camera, float fov, float metresPerUnit) {
  setFloat(camera.props.fov, fov);
  setInt(camera.props.lensMode, 1);
  setInt(camera.props.exposureMode, 0);
  camera.syncFovAndFocalLength();
  const float f = floatOf(camera.props.focal_length, 5.0f) * 0.001f / metresPerUnit;
  const float d = floatOf(camera.props.focusDist, 10.0f);
  if (d != f) setFloat(camera.props.apertureDist, f * d / (d - f));
}

constexpr float kDefaultFov = 1.3089969f;  // 75 degrees

}  // namespace

KUtils::ErrorCode loadAssImpAsset(Scene& scene, const char* path, Scene::LoadContext& context) {
  Scene::LoadedAsset& asset = *context.asset;
  // Said once per file, with its import.
  std::string leftOut;
  if (++asset.useCount == 1) {
    const std::lock_guard<std::mutex> lock(importLock());
    Assimp::DefaultLogger::set(new AssimpToTirselLogger(false));
    KUtils::ErrorCode error;
    {
      AssImpHelper helper(scene, context);
      error = helper.importScene(path);
      leftOut = helper.leftOut();
    }
    // Deletes our logger.
    Assimp::DefaultLogger::set(nullptr);
    if (error) {
      // A later load of the path imports again.
      asset.nodeEntries.clear();
      asset.cameraEntries.clear();
      asset.useCount = 0;
      return error;
    }
  }
  std::vector<MovableUID> ids(asset.nodeEntries.size(), -1);
  for (size_t i = 0; i < asset.nodeEntries.size(); ++i) {
    const Scene::LoadedAsset::NodeEntry& entry = asset.nodeEntries[i];
    if (entry.camera) continue;
    const MovableUID parent = entry.parent >= 0 ? ids[static_cast<size_t>(entry.parent)] : -1;
    KUtils::CharString name = entry.name;
    if (i == 0) {
      name = context.name.length() > 0
                 ? context.name
                 : scene.tree.buildUniqueName(parent, entry.name.ptr() ? entry.name.ptr() : "", TransformTree::kPlacementSuffix, -1, false);
    }
    int32_t instance = -1;
    if (entry.geometry && scene.loadStructures) {
      instance = scene.loadStructures->addInstance(entry.geometry, &entry.transform, packMaterialId(entry.materialId),
                                             nullptr, nullptr);
      const auto [lo, hi] = entry.geometry->computeBounds();
      BoundingBox local;
      local.min = lo;
      local.max = hi;
      // A far stray triangle does not move the framing of the rest.
      BoundingBox placed;
      placed.extendByBox(local, entry.transform);
      extendFramed(context.bounds, placed);
      asset.bounds.extendByBox(local, entry.transform);
    }
    ids[i] = scene.tree.addNode(entry.transform, entry.pivot, name, name, parent, asset.yUp, instance, 1);
  }
  if (!context.isOpen() && !ids.empty()) context.rootNode = ids[0];
  createImportedCameras(scene, context, context.isOpen());
  if (leftOut.empty()) {
    scene.sceneConversion.reportLoadProgress(context, 1, 1, "%s loaded successfully.", path);
  } else {
    scene.sceneConversion.reportLoadProgress(context, 1, 1, "%s loaded successfully; not taken: %s.", path,
                                             leftOut.c_str());
  }
  return {};
}

void createImportedCameras(Scene& scene, Scene::LoadContext& context, bool mainScene) {
  const Scene::LoadedAsset& asset = *context.asset;
  const float s = scene.metresPerUnit;
  const int32_t zUp = scene.renderCam->upAxisZ;
  SceneEditRole edits(scene);
  const MovableUID requestedBefore = scene.originalCameraId;
  // `settings` gives the camera its exposure, white balance and clipping
  // (its lens is reset below); `fromSceneCamera` says they came from one of
  // the scene's cameras rather than the render camera.
  const auto make = [&](const char* name, const CameraEx* settings, bool fromSceneCamera) -> CameraEx* {
    CameraEx* camera = scene.createCamera(name);
    if (context.rootNode >= 0) scene.tree.linkToParent(context.rootNode, camera->id(), 0);
    if (settings) camera->copyFrom(*settings);
    camera->sceneFlag = fromSceneCamera;
    camera->metersScale = s;
    static_cast<CameraEditing&>(*camera).markChanged();
    camera->upAxisZ = zUp;
    camera->resetProperties();
    setFloat(camera->props.zoom_factor, 1.0f);
    return camera;
  };
  MovableUID firstOwn = -1;
  if (mainScene) {
    CameraEx* original = make("Original Camera", scene.renderCam.get(), false);
    finishImportedCamera(*original, kDefaultFov, s);
    frameOriginalView(*original, asset.cameraEntries.empty() ? context.bounds : BoundingBox(), s);
  }
  for (const Scene::LoadedAsset::CameraEntry& entry : asset.cameraEntries) {
    const Scene::LoadedAsset::NodeEntry& node = asset.nodeEntries[static_cast<size_t>(entry.nodeEntry)];
    // The scene's current camera as its camera list gives it, asked anew for
    // every entry (so a file's second camera may start from its first).
    const CameraEx* current = edits.lastCamera();
    CameraEx* camera = make(node.name.ptr(), current, current != nullptr);
    if (firstOwn < 0) firstOwn = camera->id();
    if (entry.hasTransform) {
      camera->setTransform(entry.transform, true);
    } else {
      takeDefaultView(*camera, s);
    }
    finishImportedCamera(*camera, entry.hasTransform && entry.horizontalFov > 1e-6f ? entry.horizontalFov : kDefaultFov,
                         s);
  }
  // An opened file is seen through its own first camera when it has one.
  // Otherwise a camera this placement named "Original Camera" (the opened
  // file's framing view, or a merged file's camera of that name) is
  // requested as the scene's camera; a merge without one keeps the camera
  // the user looks through.
  if (mainScene && firstOwn >= 0) {
    scene.setActiveCamera(firstOwn);
  } else if (scene.originalCameraId != requestedBefore && scene.originalCameraId != scene.activeCameraId) {
    scene.setActiveCamera(scene.originalCameraId);
  }
  scene.syncRenderCamera();
  scene.renderCam->changed = true;
}

void frameOriginalView(CameraEx& camera, const BoundingBox& bounds, float metresPerUnit) {
  const KUtils::Vector position = defaultViewPosition(camera, metresPerUnit);
  const KUtils::Vector d = -position / KUtils::length(position);
  if (!framable(bounds)) {
    lookFrom(camera, position, d);
    return;
  }
  // The sphere about the bounds fits the narrower angle of a wide picture
  // (16:9) whose horizontal angle is the camera's.
  const float fov = std::clamp(floatOf(camera.props.fov, kDefaultFov), 0.1f, 2.4f);
  const double vertical = 2.0 * std::atan(std::tan(fov * 0.5) * (9.0 / 16.0));
  const FramingSphere sphere = framingSphere(bounds);
  lookFrom(camera, sphere.centre - d * static_cast<float>(sphere.radius / std::sin(vertical * 0.5)), d);
}

}  // namespace kldx

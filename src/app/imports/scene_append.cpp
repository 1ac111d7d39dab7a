/*
 * Loads scene files and library assets through the SceneAppending interface and keeps the list of
 * appended scenes that a configuration saves. appendScene and appendAsset each load first and
 * return false on failure before anything is recorded. Both then go through registerAppendedScene,
 * which records the append, places and selects its root and, for a user's append, adds an undo
 * step. That step later moves the record out of the list and back in.
 */
#include "app/imports/scene_append.h"

#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>

#include "kldx/render_log.h"
#include "app/shell_text.h"

namespace {

// The comparison is exact: all twelve numbers at zero mean "no placement", and one nonzero number
// makes it a real one.
bool isAllZero(const KUtils::Transform& transform) {
  return transform == KUtils::Transform{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}};
}

}  // namespace

// The bits combine freely: lights and geometry give 8 | 2 = 10, all four parts give 15.
int32_t appendPartsMask(bool lights, bool materials, bool geometry, bool cameras) {
  return (lights ? AppendLights : 0) | (materials ? AppendMaterials : 0) | (geometry ? AppendGeometry : 0) |
         (cameras ? AppendCameras : 0);
}

// Example with Y up, an identity matrix and the position (10, 0, 0): a box from (-1, 2, -3) to (3,
// 6, 1) has its bottom centre at (1, 2, -1), so the offset becomes (9, -2, 1) and brings that
// point to (10, 0, 0). An asset skips this and keeps the placement's offset as given.
std::optional<KUtils::Transform> appendedRootTransform(const KUtils::Transform& placement, const AppendLoadInfo& info,
                                                       bool asset, bool zUp, const KUtils::Vector& rootPivot,
                                                       const KUtils::Matrix& rootMatrix) {
  if (isAllZero(placement)) return std::nullopt;
  KUtils::Transform placed = placement;
  // A position without a matrix is a valid placement; used as it is, the zero matrix would
  // collapse the object to a point.
  if (placed.m == KUtils::Matrix{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}) placed.m = KUtils::Matrix::identity();
  if (!asset) {
    const KUtils::Vector centre = (info.boundsMin + info.boundsMax) * 0.5f;
    KUtils::Vector& t = placed.offset;
    t.x -= centre.x;
    if (zUp) {
      t.y -= centre.y;
      t.z -= info.boundsMin.z;
    } else {
      t.z -= centre.z;
      t.y -= info.boundsMin.y;
    }
    // With an identity matrix the two terms cancel and the offset stays as it is.
    const KUtils::Vector pivot = rootMatrix * rootPivot;
    t -= pivot - placed.m * pivot;
  }
  return placed;
}

QString ambrelAssetKey(const QString& id, uint32_t revision) {
  return QStringLiteral("%1:%2").arg(id).arg(revision);
}

bool SceneAppend::appendAsset(const AmbrelImportUserParameters& parameters, const AmbrelPackageImport& package,
                              const KUtils::Transform& placement, bool userAction, bool deferFinish,
                              AppendedSceneEntry* entry, AppendLoadInfo& info) {
  uint32_t revision = parameters.revision;
  // Revision 0 means the caller named none, so it is read from the package key: "ab12:3" gives 3.
  // A key without exactly two parts, or with a second part that is no number, leaves it at 0.
  if (revision == 0) {
    const QStringList parts = qStringOf(package.key).split(QLatin1Char(':'));
    if (parts.size() == 2) revision = parts[1].toUInt();
  }
  // A restored entry decides its own mapping and loop flag; the parameters and the import switch
  // serve new appends.
  const bool triplanar = entry ? entry->triplanar : parameters.triplanarMapping;
  AssetAppendRequest request;
  request.key = ambrelAssetKey(parameters.id, revision);
  request.name = qStringOf(package.name);
  if (triplanar) request.name += QStringLiteral(" [Triplanar]");
  request.material = package.category == AmbrelMaterial;
  request.environment = package.category == AmbrelHdri;
  request.sceneText = package.sceneXml;
  request.searchPaths = package.searchPaths;
  request.options.deferFinish = deferFinish;
  if (entry) request.options.configFile = qStringOf(entry->configFile);
  request.options.loopAnimation = entry ? entry->loopAnimation : scene.importWithLoopedAnimation();
  if (!scene.appendAssetToScene(request, info)) {
    const QString failedKey = (triplanar ? parameters.id + QLatin1Char('T') : parameters.id) +
                              QLatin1Char(':') + QString::number(revision);
    kldx::logError("Failed to append Ambrel asset \"%s\" (%s) !", request.name.toUtf8().constData(),
                   failedKey.toUtf8().constData());
    return false;
  }
  // The recorded key carries no "T" for a triplanar import; the flag beside it does that job, and
  // forgetAssets puts the two together. The mask is recorded as 0, as an asset request has no
  // choice of parts.
  const AssetRecord asset{request.key, triplanar};
  registerAppendedScene(request.name, request.options, info, 0, placement, userAction, entry, &asset);
  return true;
}

bool SceneAppend::appendScene(const QString& fileName, const KUtils::Transform& placement, bool userAction,
                              bool deferFinish, AppendedSceneEntry* entry) {
  // Taken before the load, since the new cameras are found by comparing object ids before and
  // after it.
  const std::vector<std::pair<int32_t, QString>> camerasBefore = scene.sceneCameras();
  // A restored entry with a mask of 0 falls back to the current import switches.
  const int32_t mask = entry && entry->partsFlags != 0 ? entry->partsFlags : scene.importPartsMask();
  AppendLoadOptions options;
  options.deferFinish = deferFinish;
  if (entry) options.configFile = qStringOf(entry->configFile);
  options.loopAnimation = entry ? entry->loopAnimation : scene.importWithLoopedAnimation();
  AppendLoadInfo info;
  if (!scene.appendToScene(fileName, mask, options, info)) {
    kldx::logError("Failed to append scene \"%s\" !", fileName.toUtf8().constData());
    return false;
  }
  // The cameras the file brought, in the scene's order.
  std::vector<std::pair<int32_t, QString>> brought;
  for (const auto& [camera, name] : scene.sceneCameras()) {
    const bool known = std::any_of(camerasBefore.begin(), camerasBefore.end(),
                                   [camera = camera](const auto& before) { return before.first == camera; });
    if (!known) brought.emplace_back(camera, name);
  }
  std::vector<int32_t> broughtIds;
  for (const auto& camera : brought) broughtIds.push_back(camera.first);
  registerAppendedScene(fileName, options, info, mask, placement, userAction, entry, nullptr, broughtIds);
  // They get slots.
  for (const auto& [camera, name] : brought) scene.addAppendedCameraSlot(name, camera);
  scene.finishCameraSlots(fileName);
  return true;
}

// A user's append gets a new record. A restored one has its root and scene index written into the
// caller's `entry`, since ids from an earlier session do not hold for this load, and `appended` is
// left alone.
void SceneAppend::registerAppendedScene(const QString& fileName, const AppendLoadOptions& options,
                                        const AppendLoadInfo& info, int32_t mask, const KUtils::Transform& placement,
                                        bool userAction, AppendedSceneEntry* entry, const AssetRecord* asset,
                                        const std::vector<int32_t>& cameras) {
  if (userAction) {
    AppendedSceneEntry& added = appended.emplace_back();
    // For an asset `fileName` is the display name, so the key is stored instead; the undo step
    // below still gets the display name.
    added.fileName = charStringOf(asset ? asset->key : fileName);
    added.isAmbrelAsset = asset != nullptr;
    added.triplanar = asset && asset->triplanar;
    added.transform = placement;
    added.rootId = info.rootId;
    added.loopAnimation = options.loopAnimation;
    added.partsFlags = mask;
    added.sceneIndex = info.sceneIndex;
  } else if (entry) {
    entry->rootId = info.rootId;
    entry->sceneIndex = info.sceneIndex;
  }
  // Without a root there is nothing to place, select or undo, but the record made above stays.
  if (info.rootId >= 0) {
    scene.refreshObjectTree(info.rootId, asset != nullptr, true);
    if (const std::optional<KUtils::Transform> placed =
            appendedRootTransform(placement, info, asset != nullptr, scene.upAxisIsZ(), scene.objectPivot(info.rootId),
                                  scene.objectMatrix(info.rootId)))
      scene.transformObject(info.rootId, *placed);
    scene.selectObject(info.rootId);
    if (userAction) recordAppendStep({info.rootId, cameras, fileName});
  }
  if (userAction) scene.rebuildScenePanels();
  scene.restartFrameClock();
}

// The callback holds `this`, so this object must outlive the undo steps it recorded. The waiting
// record is shared because std::function may copy the callback, and the copies have to see one
// state.
void SceneAppend::recordAppendStep(const AppendedParts& parts) {
  // An undone append is not saved: its record waits here for a redo.
  auto waiting = std::make_shared<std::optional<AppendedSceneEntry>>();
  scene.recordAppend(parts, [this, root = parts.root, waiting](bool inEffect) {
    if (inEffect) {
      if (*waiting) appended.push_back(std::move(**waiting));
      // A moved-from optional still holds a value, so without the reset a further call would
      // append an emptied record.
      waiting->reset();
      return;
    }
    const auto found = std::find_if(appended.begin(), appended.end(),
                                    [root](const AppendedSceneEntry& entry) { return entry.rootId == root; });
    // The record can be gone already, through clear or forgetAssets. Nothing is set aside then,
    // and a redo adds nothing.
    if (found == appended.end()) return;
    *waiting = std::move(*found);
    appended.erase(found);
  });
}

// The revision is cut off before the comparison, so all revisions of an asset go together:
// "ab12:3" is looked up as "ab12", or as "ab12T" when triplanar. This drops records and leaves the
// scene's objects alone.
void SceneAppend::forgetAssets(const std::set<QString>& keys) {
  std::erase_if(appended, [&keys](const AppendedSceneEntry& entry) {
    if (!entry.isAmbrelAsset) return false;
    // Recorded as "<id>:<revision>".
    QString key = qStringOf(entry.fileName).section(QLatin1Char(':'), 0, 0);
    if (entry.triplanar) key += QLatin1Char('T');
    return keys.count(key) != 0;
  });
}

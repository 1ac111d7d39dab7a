#pragma once
// Appending a scene file to the open scene: the render core loads the file
// into the scene with a mask of the parts to take, the new root is stood
// where the user placed it, recorded among the appended scenes (which
// configuration files save and restore), selected, and the new cameras get
// camera slots. GUI thread only.

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/imports/appended_scene_entry.h"
#include "app/imports/asset_library_client.h"
#include "kldx/materials/records/material_records.h"
#include "kutils/maths/vector.h"

// Parts of a scene an append takes.
enum AppendPart : int32_t { AppendCameras = 1, AppendGeometry = 2, AppendMaterials = 4, AppendLights = 8 };
int32_t appendPartsMask(bool lights, bool materials, bool geometry, bool cameras);

// How the render core loads an appended file.
struct AppendLoadOptions {
  bool deferFinish = false;
  QString configFile;
  bool loopAnimation = false;
};

// What the render core reports of an appended file.
struct AppendLoadInfo {
  int32_t sceneIndex = -1;
  int32_t rootId = -1;  // -1: no root was made
  KUtils::Vector boundsMin;
  KUtils::Vector boundsMax;
  // A material asset's material; none by default (a BRDF material's id is
  // negative).
  int32_t materialId = kldx::kMaterialNoneId;
};

// What a user's append added, which its undo takes out of the scene's
// panels: the new root, the scene cameras the file brought and the file,
// whose name their camera group takes.
struct AppendedParts {
  int32_t root = -1;
  std::vector<int32_t> cameras;
  QString fileName;
};

// An asset-library package's delivered scene text, loaded into the scene.
struct AssetAppendRequest {
  QString key;   // "<id>:<revision>"
  QString name;  // the asset's name, " [Triplanar]" added for that mapping
  bool material = false;
  bool environment = false;
  KUtils::CharString sceneText;
  KUtils::CharString searchPaths;
  AppendLoadOptions options;
};

// The key an asset is recorded under: "<id>:<revision>".
QString ambrelAssetKey(const QString& id, uint32_t revision);

// Where an appended root goes for `placement`: none for an all-zero
// placement (the root stays where its file puts it). A zero matrix is the
// identity. A scene file's bounding box stands with its bottom centre on
// the placement's position (Z up with `zUp`, else Y); the correction for
// the root's pivot (its own matrix times its pivot) keeps the pivot where
// the placement's matrix turns it.
std::optional<KUtils::Transform> appendedRootTransform(const KUtils::Transform& placement, const AppendLoadInfo& info,
                                                       bool asset, bool zUp, const KUtils::Vector& rootPivot,
                                                       const KUtils::Matrix& rootMatrix);

// What appending asks of the application and its scene.
class SceneAppending {
 public:
  // False when the file cannot be loaded.
  virtual bool appendToScene(const QString& path, int32_t partsMask, const AppendLoadOptions& options,
                             AppendLoadInfo& info) = 0;
  // False when the asset cannot be loaded (the reason is logged).
  virtual bool appendAssetToScene(const AssetAppendRequest& request, AppendLoadInfo& info) = 0;
  // The scene's cameras in the scene's order: object id and node name.
  virtual std::vector<std::pair<int32_t, QString>> sceneCameras() const = 0;
  virtual bool upAxisIsZ() const = 0;
  virtual KUtils::Vector objectPivot(int32_t object) const = 0;
  virtual KUtils::Matrix objectMatrix(int32_t object) const = 0;
  virtual void transformObject(int32_t object, const KUtils::Transform& transform) = 0;
  // Selects the object, recording no step.
  virtual void selectObject(int32_t object) = 0;
  // Records the user's append of `parts` as one undo step: its undo hides
  // the appended objects, takes them and the cameras' slots out of the
  // scene's panels and calls `inEffect(false)`; its redo brings them back
  // and calls `inEffect(true)`.
  virtual void recordAppend(const AppendedParts& parts, std::function<void(bool inEffect)> inEffect) = 0;
  virtual void refreshObjectTree(int32_t object, bool markFirst, bool markChanged) = 0;
  virtual void addAppendedCameraSlot(const QString& name, int32_t camera) = 0;
  // After a file's cameras got their slots: the animation range and the
  // grouping of the file's camera slots under its base name.
  virtual void finishCameraSlots(const QString& fileName) = 0;
  // The lights panels and the material browser.
  virtual void rebuildScenePanels() = 0;
  virtual void restartFrameClock() = 0;
  // The switches of File > Import's parts and animation loop.
  virtual int32_t importPartsMask() const = 0;
  virtual bool importWithLoopedAnimation() const = 0;

 protected:
  ~SceneAppending() = default;
};

class SceneAppend {
 public:
  explicit SceneAppend(SceneAppending& scene) : scene(scene) {}

  // Appends `fileName` at `placement`. `userAction`: started by the user or
  // a task, and recorded; otherwise restored from a configuration file into
  // `entry`, whose mask, configuration and loop flag it uses. False when
  // the file could not be loaded.
  bool appendScene(const QString& fileName, const KUtils::Transform& placement, bool userAction, bool deferFinish,
                   AppendedSceneEntry* entry);

  // Appends an asset-library package the client delivered, at
  // `placement` (all zero: where its scene text puts it), as `appendScene`
  // does; `info` gets what the render core reported. False when the
  // package could not be loaded.
  bool appendAsset(const AmbrelImportUserParameters& parameters, const AmbrelPackageImport& package,
                   const KUtils::Transform& placement, bool userAction, bool deferFinish, AppendedSceneEntry* entry,
                   AppendLoadInfo& info);
  // The newest recorded append is stood at `transform` when saved.
  void setNewestTransform(const KUtils::Transform& transform) {
    if (!appended.empty()) appended.back().transform = transform;
  }

  const std::vector<AppendedSceneEntry>& appendedScenes() const { return appended; }
  // Entries a configuration restored, kept for the next save.
  void addRestored(std::vector<AppendedSceneEntry> entries) {
    appended.insert(appended.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  // The scene closed.
  void clear() { appended.clear(); }
  // The asset-library assets whose cache key (the package id, "T" added
  // for a triplanar import) is one of `keys` are no longer recorded.
  void forgetAssets(const std::set<QString>& keys);

 private:
  // The user's append of `parts` as one undo step.
  void recordAppendStep(const AppendedParts& parts);
  // `asset`: the recorded name is the asset key, the triplanar flag its
  // mapping.
  struct AssetRecord {
    QString key;
    bool triplanar = false;
  };
  void registerAppendedScene(const QString& fileName, const AppendLoadOptions& options, const AppendLoadInfo& info,
                             int32_t mask, const KUtils::Transform& placement, bool userAction,
                             AppendedSceneEntry* entry, const AssetRecord* asset = nullptr,
                             const std::vector<int32_t>& cameras = {});

  SceneAppending& scene;
  std::vector<AppendedSceneEntry> appended;
};

/*
 * Stands in for the scene during appends, so that a test can steer each result and then read what
 * was done with it. A load records its request first, then either fails or hands out the prepared
 * result, and a file load also adds the file's cameras to the scene's list. The follow-up calls,
 * such as selecting, recording the step and refreshing the tree, write text lines into one shared
 * list, which keeps their relative order. Loads and transforms are kept in containers of their own
 * and leave no line there.
 */
#pragma once
// A scene double for appends.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/imports/scene_append.h"

// A scene whose appends make a root (or none) and cameras, recording what
// the append does with them; an asset's material gets `assetMaterial`.
class RecordingAppendScene final : public SceneAppending {
 public:
  // The mask and options are stored before the failure check, so a failed load is visible too.
  // Failure comes from the switch or from "broken" anywhere in the path, and leaves both info and
  // the camera list untouched. On success the file's cameras follow those already in the scene, so
  // the list differs before and after the load.
  bool appendToScene(const QString& path, int32_t partsMask, const AppendLoadOptions& options,
                     AppendLoadInfo& info) override {
    masks.push_back(partsMask);
    loads.push_back(options);
    if (!appendSucceeds || path.contains("broken")) return false;
    info = result;
    for (const auto& camera : camerasOfFile) cameras.push_back(camera);
    return true;
  }
  bool appendAssetToScene(const AssetAppendRequest& request, AppendLoadInfo& info) override {
    assets.push_back(request);
    if (!appendSucceeds) return false;
    info = result;
    // Overrides the material id of the prepared result, so a request that is not for a material
    // reports none, whatever the result holds.
    info.materialId = request.material ? assetMaterial : kldx::kMaterialNoneId;
    return true;
  }
  std::vector<std::pair<int32_t, QString>> sceneCameras() const override { return cameras; }
  bool upAxisIsZ() const override { return zUp; }
  KUtils::Vector objectPivot(int32_t) const override { return pivot; }
  KUtils::Matrix objectMatrix(int32_t) const override { return KUtils::Matrix::identity(); }
  void transformObject(int32_t object, const KUtils::Transform& transform) override { placed[object] = transform; }
  void selectObject(int32_t object) override { steps.push_back("select " + std::to_string(object)); }
  // Root 3 with cameras 5 and 6 gives "step 3 camera 5 camera 6". The callback is stored without
  // being run, so a test can call it with true or false later; a second append replaces it.
  void recordAppend(const AppendedParts& parts, std::function<void(bool)> inEffect) override {
    std::string step = "step " + std::to_string(parts.root);
    for (int32_t camera : parts.cameras) step += " camera " + std::to_string(camera);
    steps.push_back(step);
    recorded = std::move(inEffect);
  }
  void refreshObjectTree(int32_t object, bool markFirst, bool markChanged) override {
    // Object 3 with both marks gives "tree 3 first changed"; with neither it gives "tree 3".
    steps.push_back("tree " + std::to_string(object) + (markFirst ? " first" : "") + (markChanged ? " changed" : ""));
  }
  void addAppendedCameraSlot(const QString& name, int32_t camera) override {
    steps.push_back("slot " + name.toStdString() + " " + std::to_string(camera));
  }
  void finishCameraSlots(const QString& fileName) override { steps.push_back("group " + fileName.toStdString()); }
  void rebuildScenePanels() override { steps.push_back("panels"); }
  void restartFrameClock() override { steps.push_back("clock"); }
  int32_t importPartsMask() const override { return parts; }
  bool importWithLoopedAnimation() const override { return loop; }

  bool appendSucceeds = true;
  AppendLoadInfo result{3, 40, {-1, 2, 0}, {3, 4, 2}};
  std::vector<std::pair<int32_t, QString>> cameras{{1, "Original Camera"}};
  std::vector<std::pair<int32_t, QString>> camerasOfFile;
  bool zUp = false;
  KUtils::Vector pivot;
  int32_t parts = 15;
  bool loop = true;
  std::vector<int32_t> masks;
  std::vector<AppendLoadOptions> loads;
  std::vector<AssetAppendRequest> assets;
  int32_t assetMaterial = 21;  // a material asset's material
  // Keyed by object, so a second transform of the same object replaces the first.
  std::map<int32_t, KUtils::Transform> placed;
  std::vector<std::string> steps;
  // The last append step's switch of its record.
  std::function<void(bool)> recorded;
};

#pragma once
// A small world for the configuration sections: saved cameras found by name,
// scene objects with full names (some created in the program), the timeline
// services and a render queue.

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kldx/config/config_animation.h"
#include "kldx/config/config_materials.h"
#include "kldx/config/config_render_tasks.h"

namespace kldx::config_test {

class FakeConfigWorld final : public TimelineServices, public RenderTaskServices, public SceneObjectDirectory,
                              public RenderQueueing {
 public:
  std::map<std::string, std::shared_ptr<SavedCameraRecord>> cameras;
  std::map<int32_t, std::string> objectNames;  // id -> full name
  std::set<int32_t> newObjects;
  std::set<int32_t> deletedObjects;  // keep their names but are not found by them
  std::vector<std::pair<int32_t, int32_t>> resolutions;  // every resolution change, in order
  std::vector<std::shared_ptr<QueuedRenderTask>> queue;

  std::shared_ptr<SavedCameraRecord> addCamera(const char* name) {
    auto camera = std::make_shared<SavedCameraRecord>();
    camera->name = name;
    cameras[name] = camera;
    return camera;
  }

  std::shared_ptr<const SavedCameraRecord> findCameraByName(const KUtils::CharString& name) const override {
    const auto found = cameras.find(name.length() > 0 ? name.ptr() : "");
    return found != cameras.end() ? found->second : nullptr;
  }
  void onTimelineResolutionChange(int32_t width, int32_t height, bool fromConfig) override {
    if (fromConfig) resolutions.emplace_back(width, height);
  }
  // Collapses blanks, the way the frame list's own parser prints it.
  QString normalizeFrameRangeText(const QString& text) const override { return text.simplified(); }

  bool isNewObject(int32_t objectId) const override { return newObjects.count(objectId) > 0; }
  // The last part of the full name.
  KUtils::CharString name(int32_t objectId) const override {
    const std::string full = fullName(objectId).length() > 0 ? fullName(objectId).ptr() : "";
    return full.substr(full.find_last_of('/') + 1).c_str();
  }
  KUtils::CharString fullName(int32_t objectId) const override {
    const auto found = objectNames.find(objectId);
    return found != objectNames.end() ? found->second.c_str() : "";
  }
  std::optional<int32_t> findByFullName(const KUtils::CharString& name) const override {
    if (name.length() == 0) return std::nullopt;
    for (const auto& [id, fullName] : objectNames) {
      if (!fullName.empty() && fullName == name.ptr() && deletedObjects.count(id) == 0) return id;
    }
    return std::nullopt;
  }

  std::vector<std::shared_ptr<QueuedRenderTask>> renderTasks() const override { return queue; }
  void addRenderTask(std::shared_ptr<QueuedRenderTask> task) override { queue.push_back(std::move(task)); }
};

// The scene's materials and loaded assets. The sections only hand material
// handles on and compare them, so a handle is an address in a buffer of the
// catalog's own, never dereferenced.
class FakeMaterialCatalog final : public SceneMaterialCatalog {
 public:
  std::vector<Entry> materials;              // handle i describes materials[i]
  std::map<int32_t, std::string> assetPaths;  // loaded scene assets but the main scene
  int32_t mainScene = 1;

  Material* add(int32_t index, int32_t source, const char* name, const char* internalName = "") {
    materials.push_back({index, source, name, internalName});
    return handle(materials.size() - 1);
  }
  Material* handle(size_t position) const {
    return reinterpret_cast<Material*>(const_cast<std::byte*>(&m_handles.at(position)));
  }

  Entry entry(const Material& material) const override {
    return materials.at(static_cast<size_t>(reinterpret_cast<const std::byte*>(&material) - m_handles.data()));
  }
  bool isMainSceneAsset(int32_t assetId) const override { return assetId == mainScene; }
  KUtils::CharString assetFilePath(int32_t assetId) const override {
    const auto found = assetPaths.find(assetId);
    return found != assetPaths.end() ? found->second.c_str() : "";
  }
  int32_t findLoadedAsset(const KUtils::CharString& path) const override {
    for (const auto& [id, assetPath] : assetPaths) {
      if (path.length() > 0 && assetPath == path.ptr()) return id;
    }
    return -1;
  }
  Material* findMaterialByName(int32_t sourceSceneId, const KUtils::CharString& name) const override {
    for (size_t i = 0; i < materials.size(); ++i) {
      if (name.length() > 0 && materials[i].sourceSceneId == sourceSceneId && materials[i].name == name) {
        return handle(i);
      }
    }
    return nullptr;
  }
  Material* findMaterialById(int32_t id) const override {
    for (size_t i = 0; i < materials.size(); ++i) {
      if (materials[i].index == id) return handle(i);
    }
    return nullptr;
  }

 private:
  std::array<std::byte, 64> m_handles{};
};

}  // namespace kldx::config_test

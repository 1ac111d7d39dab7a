#pragma once
// The distributed renderer both live links feed: it applies a host's change
// buffers to the live-link renderer scene and records what changed (new,
// deleted and changed plug-ins, camera, environment and current frame), so
// that the real-time scene can update itself once per frame.
//
// Change buffers, activation and the readers all take `lock()`; the readers
// (the real-time scene's per-frame update, the idle tick) hold it while they
// read the state below.

#include <kelo/plugin_renderer.h>
#include <kelo/scene.h>

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kldx/livelink/change_buffer.h"
#include "kldx/livelink/collected_changes.h"
#include "kldx/livelink/plugin_node_map.h"
#include "kutils/strings/charstring.h"
#include "kutils/system/locks.h"

namespace kldx {

using PluginIdSet = std::unordered_set<uint64_t>;
inline constexpr uint64_t kNoPlugin = ~uint64_t{0};
inline constexpr int32_t kNoFrame = INT32_MIN;

class TirselKeloDistributedRenderer : public KUtils::KeloDistributedRenderer,
                                      public KUtils::DistributedRendererSetActiveInterface {
 public:
  explicit TirselKeloDistributedRenderer(KUtils::KeloScene& scene);
  ~TirselKeloDistributedRenderer() override;

  PluginInterface* getInterface(uint64_t id) const override;

  KUtils::KeloSequenceData* getSequenceData(const void* params, size_t size) override;
  KUtils::KeloFrameData* getFrameData(const void* params, size_t size) override;
  KUtils::KeloImageData* getImageData() override;
  int sequenceParamsSize(void* buffer) override;
  int frameParamsSize(void* buffer) override;
  void applyPreRenderSceneChanges(const void* buffer, size_t size, int flag) override;
  void applyPreRenderSceneChanges(std::span<const uint8_t> bytes) {
    applyPreRenderSceneChanges(bytes.data(), bytes.size(), 0);
  }

  void activate() override;
  void deactivate() override;

  // Empties the renderer scene, the node map, the selection and the hover.
  void resetScene();
  // A host session started since the changes were last taken, and its
  // scene has arrived completely.
  bool hasNewSessionScene() const;
  // Whether the real-time scene has changes to take this frame.
  bool hasChangesToTake() const;
  void updateCurrentFrame();
  void collectChanges(CollectedChanges& changes);
  void changesConsumed();

  KUtils::CriticalSection& lock() { return lock_; }
  KUtils::KeloScene& keloScene() const { return scene_; }
  PluginNodeMap& nodeMap() { return nodeMap_; }

  // Recorded state; read and written under the lock.
  bool active = false;
  bool sceneReceived = false;
  int32_t activations = 0;
  int32_t consumedActivations = 0;
  bool changeComplete = false;
  uint64_t endIndex = 0;
  uint64_t processedIndex = 0;
  PluginIdSet newPlugins;
  PluginIdSet deletedPlugins;
  PluginIdSet changedPlugins;
  bool cameraChanged = false;
  bool environmentChanged = false;
  bool frameChanged = false;
  KUtils::CharString appendedFile;
  PluginIdSet selection;
  uint64_t hoveredPlugin = kNoPlugin;
  std::unordered_map<std::string, uint64_t> pendingNames;
  std::vector<uint64_t> cameraTypes;
  std::vector<uint64_t> environmentTypes;
  PluginIdSet cameraPlugins;
  PluginIdSet environmentPlugins;
  uint64_t currentFrameType = 0;
  uint64_t currentFramePlugin = kNoPlugin;
  int32_t currentFrame = kNoFrame;

  bool isCameraType(uint64_t typeId) const;
  bool isEnvironmentType(uint64_t typeId) const;
  // At most one "SettingsOutput" plug-in counts among the camera plug-ins:
  // before `plugin` of that type is added, an earlier one leaves.
  void keepOneSettingsOutput(Plugin* plugin);

 private:
  void resetState();
  void apply(const Change& change);
  void pluginDeleted(uint64_t id);
  void newPlugin(uint64_t id, uint64_t typeId, std::string_view name);
  void paramChanged(uint64_t id, std::span<const uint8_t> data);
  void pluginReplaced(uint64_t id, std::span<const uint8_t> data);
  void appendFile(std::string_view path);
  void remapPluginId(uint64_t oldId, uint64_t newId);

  KUtils::KeloSequenceData sequenceData_;
  KUtils::KeloFrameData frameData_;
  KUtils::KeloScene& scene_;
  mutable KUtils::CriticalSection lock_{KUtils::kCriticalSectionSpin};
  PluginNodeMap nodeMap_;
};

}  // namespace kldx

#pragma once
// What the real-time scene must create, update and delete after a run of
// live-link changes, grouped by the kind of object it made of each plug-in.
// Filled by the distributed renderer's collectChanges; owned by the scene.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

class Plugin;

namespace kldx {

struct CollectedChanges {
  struct Ids {
    int32_t firstId;
    int32_t secondId;
    Plugin* plugin;
    bool operator==(const Ids&) const = default;
  };
  struct Id {
    int32_t firstId;
    Plugin* plugin;
    bool operator==(const Id&) const = default;
  };
  // Packs a deleted light or instance: second id in the high half.
  static int64_t packIds(int32_t firstId, int32_t secondId) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(secondId)) << 32) |
                                static_cast<uint32_t>(firstId));
  }

  bool cameraChanged = false;
  std::map<std::string, std::vector<Plugin*>> cameraPlugins;
  bool environmentChanged = false;
  std::map<std::string, std::vector<Plugin*>> environmentPlugins;
  bool frameChanged = false;
  std::vector<Plugin*> lights;
  std::vector<Ids> changedLights;
  std::vector<int64_t> deletedLights;
  std::vector<Plugin*> nodes;
  std::vector<Ids> changedInstances;
  std::vector<int64_t> deletedInstances;
  std::vector<Plugin*> instancers;
  std::vector<Plugin*> includedScenes;
  std::vector<Id> changedGroups;
  std::vector<int32_t> deletedGroups;
  std::vector<Id> changedGeometry;
  std::unordered_set<int32_t> deletedGeometry;
  std::vector<Id> changedMaterials;
  std::vector<int32_t> deletedMaterials;
  std::vector<Id> changedShadingTextures;
  std::vector<Id> changedBitmaps;
};

}  // namespace kldx

#pragma once
// What a conversion fed by a live link made of the host's plug-ins: lights,
// node instances and their meshes, materials and bitmaps. The records go to
// the distributed renderer's plug-in map, where the host's later changes of
// a plug-in find the object to update or delete instead of making another.
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kldx/params/plugin_conversion_context.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/records/scene_load_records.h"
#include "kldx/scene/records/scene_roles.h"

class Plugin;

namespace kldx {

class TransformTree;

// Where the records go, through whichever side holds the distributed
// renderer's lock as its caller needs.
class LiveLinkRecords {
 public:
  // What a conversion made of a node plug-in: its top-level instance (-1:
  // none) and its tree node.
  virtual void recordConvertedNode(const Plugin* node, int32_t instance, int32_t objectId) = 0;
  // The plug-in became the object `firstId` (with `secondId`) of a plug-in
  // map kind: a light (index, node), a mesh, a material, a bitmap slot.
  virtual void recordConverted(uint64_t pluginId, int32_t kind, int32_t firstId, int32_t secondId) = 0;
  // The mesh or bitmap slot `firstId` of `kind` is gone.
  virtual void forgetConverted(int32_t kind, int32_t firstId) = 0;
  // A change of the plug-in `referenced` is a change of `referrer` too.
  virtual void recordDependency(uint64_t referrer, uint64_t referenced) = 0;
  // What the instancer plug-in placed under its instancer id `id`: the
  // top-level instances (picking finds the instancer through them) and the
  // plug-ins it placed, whose changes are changes of the instancer. A
  // second record replaces the first.
  virtual void recordInstancer(uint64_t pluginId, int32_t id, const std::vector<int32_t>& instances,
                               const std::vector<uint64_t>& placed) = 0;

 protected:
  ~LiveLinkRecords() = default;
};

// The records the converters make while a live-link load or batch runs (the
// lights, the material and texture managers), and the texture slots those
// managers let go of later, perhaps on another thread. They are kept in
// order until the scene hands them on, so a slot taken again after its
// release ends up recorded.
class PendingLiveLinkRecords final : public PluginNodeRecording {
 public:
  void recordTextureNode(const KUtils::KeloPlugin& plugin, int32_t slot) override;
  void forgetTextureNode(int32_t slot) override;
  void recordMaterialNode(const KUtils::KeloPlugin& plugin, int32_t id) override;
  void record(const Plugin& plugin, int32_t kind, int32_t firstId, int32_t secondId);
  void recordDependency(uint64_t referrer, uint64_t referenced);
  void recordInstancer(uint64_t pluginId, int32_t id, std::vector<int32_t> instances, std::vector<uint64_t> placed);

  // Hands every record on in order and forgets it; the instancers last.
  void flush(LiveLinkRecords& records);

 private:
  enum class Step { kRecord, kForget, kDepend };
  struct Entry {
    uint64_t pluginId;
    int32_t kind;
    int32_t firstId;
    int32_t secondId;
    Step step;
    // The plug-in a dependency is on.
    uint64_t referenced = 0;
  };
  struct InstancerEntry {
    uint64_t pluginId;
    int32_t id;
    std::vector<int32_t> instances;
    std::vector<uint64_t> placed;
  };

  std::mutex lock_;
  std::vector<Entry> entries_;
  std::vector<InstancerEntry> instancers_;
};

// The plug-ins `plugin` links, directly or through others, each once.
std::vector<uint64_t> linkedPlugins(const RendererPlugin& plugin);

// The load or batch converts the scene's live-link asset.
bool isLiveLinkConversion(const SceneLoadRecords& records, const LoadContext& context);

// The mesh behind a geometry plug-in: instancers lead to their sources,
// other wrappers to their mesh. A chain that does not end (or ends in no
// mesh) gives null.
const RendererPlugin* baseMeshOf(const RendererPlugin* plugin);

// Records each converted node plug-in with its instance and tree node, and
// the mesh it names with the structure its instance draws.
void recordConvertedNodes(const TransformTree& tree, const SceneRoles& roles,
                          const std::unordered_map<Plugin*, int32_t>& nodes, LiveLinkRecords& records);
// Records the geometry a node plug-in names with the structure of
// `instance`: the outermost plug-in (a displaced mesh, say), whose changes
// and those of every plug-in it wraps reach the structure.
void recordNodeMesh(const SceneRoles& roles, const Plugin* node, int32_t instance, LiveLinkRecords& records);

}  // namespace kldx

#pragma once
// Instancers of a parsed scene into copies in the real-time scene: the
// per-instance lists of `Instancer` and `Instancer2` plug-ins and the
// source, transform and material lists of `GeomInstancer` plug-ins. Each
// copy goes to the converter of its kind: lights to the light loader,
// nested instancers to their expansion, scene files to the included-scene
// loader and everything else to the node conversion.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kldx/accel/tlas_instance.h"
#include "node_conversion.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/lights/light_loading.h"
#include "kldx/convert/geometry/load_context.h"
#include "kutils/storage/shared_array.h"

namespace kldx {

class TLASWrapper;

// The scene's light loader for lights an instancer places.
class InstancedLights {
 public:
  virtual void loadLight(RendererPlugin& light, const LightLoadOverride& placement, LoadContext& context) = 0;

 protected:
  ~InstancedLights() = default;
};

// The loader of the scene files a `GeomRayserverInstancer` places.
class InstancedScenes {
 public:
  virtual void loadGeomRayserverInstancer(RendererPlugin* instancer, const KUtils::Transform& transform,
                                          MovableUID parent, const KUtils::CharString& name,
                                          LoadContext& context) = 0;

 protected:
  ~InstancedScenes() = default;
};

// Per-face visibility lists of instances, registered with the top level
// once per plug-in of an expansion.
class VisibilityListCache {
 public:
  // Null: no list is registered and every handle is -1.
  explicit VisibilityListCache(TLASWrapper* topLevel) : topLevel_(topLevel) {}
  // The handle of `plugin`'s `visibility_list`; -1 for null or no list.
  int64_t getHandle(const RendererPlugin* plugin);

 private:
  TLASWrapper* topLevel_;
  std::unordered_map<const RendererPlugin*, int64_t> handles_;
};

// Reads a plug-in list that may carry per-instance indices: a single
// plug-in (or the first element of a plain list), or two nested lists,
// the plug-ins then one index per instance. Null plug-ins are left out.
void readIndexedPluginListParam(KUtils::KeloPluginParameter* param, double time, std::vector<RendererPlugin*>& plugins,
                                KUtils::SharedArray<int>& indices);

struct InstancerExpansionServices {
  TransformTree& tree;
  // Places the non-instancer copies; its instancer flags mark a running
  // expansion.
  NodeConversion& nodes;
  // Null: instances get no per-face visibility lists.
  TLASWrapper* topLevel = nullptr;
  // Null: placed lights are dropped.
  InstancedLights* lights = nullptr;
  // Null: placed scene files are dropped.
  InstancedScenes* scenes = nullptr;
  bool hierarchyMode = true;
  // The statistics text of progress messages; may be empty.
  std::function<std::string()> statisticsText;
};

// Marks a running expansion in the node conversion's instancer flags word
// and restores the previous word when it ends; the conversion's items hear
// of the expansion of `holder`.
class InstancerScope {
 public:
  InstancerScope(NodeConversion& nodes, uint32_t mode, const RendererPlugin* holder);
  // The same on a scene's word, outside any node conversion; `items` may
  // be null.
  InstancerScope(uint32_t& flags, InstancerItems* items, uint32_t mode, const RendererPlugin* holder);
  InstancerScope(const InstancerScope&) = delete;
  InstancerScope& operator=(const InstancerScope&) = delete;
  ~InstancerScope();

 private:
  NodeConversion* nodes_ = nullptr;
  uint32_t* flags_ = nullptr;
  uint32_t previous_;
  InstancerItemsScope items_;
};

class InstancerExpansion final : public NodeInstancers {
 public:
  InstancerExpansion(const InstancerExpansionServices& services, LoadContext& context);

  // The node step's `Node` holding instancer geometry, at its transform.
  void expand(RendererPlugin* node, RendererPlugin* geometry, const KUtils::Transform& transform,
              LoadContext& context) override;

  // The instancer step: every `Instancer` plug-in, with progress.
  void loadInstancers(const KeloPluginMap& plugins);
  // One `Instancer` or `Instancer2`; `base` (may be null) is applied to
  // every instance. `index` of `count` positions its progress.
  void loadInstancer(RendererPlugin* instancer, const KUtils::Transform* base, int32_t index, int32_t count);
  // One `GeomInstancer`; `holder` is the `Node` it is the geometry of (may
  // be null), `parent` (may be null) is applied to every instance and
  // `defaultMaterial` serves sources that are no `Node` when there is
  // no `holder`. `outer` (may be null) is the keyed placement of the copy
  // of an instancer above that this one is, `parent` read from it at the
  // load's time.
  void loadGeomInstancer(RendererPlugin* holder, RendererPlugin* instancer, const KUtils::Transform* parent,
                         RendererPlugin* defaultMaterial, const KeyedPlacement* outer = nullptr);
  // Places one source plug-in; `visibilityList` is a face visibility
  // handle or -1. `keyed` (may be null) is the keyed placement `transform`
  // was read from, which a copy of an object follows at every key.
  void instancePlugin(RendererPlugin* source, const KUtils::CharString& name, const KUtils::Transform& transform,
                      MovableUID parent, const InstanceAttributes* attributes, RendererPlugin* material,
                      int64_t visibilityList, const KeyedPlacement* keyed = nullptr);

 private:
  // Marks an instancer as being expanded for the lifetime of the guard;
  // `entered` is false when it already was (it places itself).
  class ChainGuard {
   public:
    ChainGuard(InstancerExpansion& expansion, const RendererPlugin* instancer);
    ChainGuard(const ChainGuard&) = delete;
    ChainGuard& operator=(const ChainGuard&) = delete;
    ~ChainGuard();
    bool entered() const { return entered_; }

   private:
    InstancerExpansion& expansion_;
    bool entered_;
  };

  void reportInstancerProgress(int32_t done, int32_t instances, int32_t index, int32_t count);
  MovableUID addInstancerNode(const RendererPlugin* instancer);

  // Counts a copy about to be placed; false once the expansion's budget of
  // copies is spent (nested instancers multiply what a small file places).
  bool takeCopy();
  bool budgetSpent() const { return placed_ > kMaxPlacedCopies; }

  // The copies one expansion places at most, every nesting level counted.
  static constexpr size_t kMaxPlacedCopies = size_t{1} << 20;

  const InstancerExpansionServices& services_;
  LoadContext& context_;
  // The instancers being expanded, outermost first.
  std::vector<const RendererPlugin*> chain_;
  size_t placed_ = 0;
};

}  // namespace kldx

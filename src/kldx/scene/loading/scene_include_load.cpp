// Included scenes: the scene files that `KeloScene` and
// `GeomRayserverInstancer` plug-ins place, parsed once per file and
// converted into this scene under roots of their own.
#include <algorithm>
#include <string>
#include <utility>

#include "kldx/convert/nodes/instancer_expansion.h"
#include "kldx/convert/nodes/node_conversion.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "scene_geometry_loading.h"
#include "kldx/scene/loading/scene_live_instancers.h"
#include "kutils/files/path_text.h"
#include "kutils/system/precise_timer.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/loading/scene_geometry_loading.h"

namespace kldx {

namespace {

// Marks a file as being converted for as long as its includes run; a file
// already marked is refused, which ends include cycles.
class IncludeChainLink {
 public:
  // Compares normalized paths, so two spellings that normalize alike count as one file. The chain
  // refers to the caller's vector, which must outlive the link.
  IncludeChainLink(std::vector<std::string>& chain, const LoadContext& including, const std::string& path)
      : chain_(chain) {
    const std::string file = normalized(path.c_str());
    const std::string includer = normalized(including.asset ? including.asset->path.ptr() : nullptr);
    // A file that includes itself is not in the chain yet, since the chain holds only the files
    // above the includer; hence the separate comparison with the includer.
    if (file == includer || std::find(chain_.begin(), chain_.end(), file) != chain_.end()) {
      logWarning("Scene '%s' includes itself, skipping it!", path.c_str());
      return;
    }
    // The includer goes in, not the file. When A includes B the chain becomes [A]; if B then
    // includes A, A is found and refused.
    chain_.push_back(includer);
    entered_ = true;
  }
  ~IncludeChainLink() {
    // A refused link pushed nothing, so popping here would drop an outer include's entry. Links
    // nest by scope, so the last entry is this link's own.
    if (entered_) chain_.pop_back();
  }
  // A copy would pop the same entry a second time.
  IncludeChainLink(const IncludeChainLink&) = delete;
  IncludeChainLink& operator=(const IncludeChainLink&) = delete;

  bool entered() const { return entered_; }

 private:
  static std::string normalized(const char* path) {
    const KUtils::CharString text = KUtils::normalizePath(KUtils::toNativePath(path).c_str());
    // A std::string cannot be built from a null pointer, so a text without a buffer becomes an
    // empty string.
    return text.ptr() ? text.ptr() : "";
  }

  std::vector<std::string>& chain_;
  bool entered_ = false;
};

}  // namespace

std::optional<double> SceneConversion::includedFrame(const LoadContext& including) const {
  // A live link's include stands at the host's frame, as the live link's
  // own plug-ins do; otherwise at the including load's time.
  return isLiveSessionLoad(scene_.records, including) ? scene_.liveHost.liveHostFrame() : including.includedAtFrame;
}

void SceneConversion::parseIncludedScene(LoadContext& child, const std::string& path, LoadContext& including,
                                         const KUtils::Transform& transform) {
  IncludeBudget& budget = includeBudget;
  // The chain has one entry for each include now being parsed, so its size is the current depth.
  // It is tested before this include adds its own entry, so exactly kMaxDepth levels can nest.
  if (includeChain.size() >= IncludeBudget::kMaxDepth || budget.conversions >= IncludeBudget::kMaxConversions) {
    // The exchange sets the flag and returns its former value, so one budget logs this warning
    // once however many includes it turns away.
    if (!std::exchange(budget.warned, true)) {
      logWarning("Scene '%s' is not included: a scene load takes at most %zu included scenes, %zu levels deep.",
                 path.c_str(), IncludeBudget::kMaxConversions, IncludeBudget::kMaxDepth);
    }
    return;
  }
  // Must stay a named local: its entry has to remain in the chain until parseKLScene returns, or
  // nested includes would not see the cycle.
  const IncludeChainLink link(includeChain, including, path);
  if (!link.entered()) return;
  // Counted after the cycle check and before the parse: a refused cycle costs nothing, a failed
  // parse still uses up one conversion.
  ++budget.conversions;
  child.progress = including.progress;
  child.progressUserData = including.progressUserData;
  // The error stays local, so one failed include does not stop the including load or the includes
  // after it.
  KUtils::ErrorCode error;
  // A failed parse has reported itself.
  parseKLScene(error, child, path.c_str(), true, &including, &transform);
}

void SceneConversion::loadIncludedScenes(const KeloPluginMap& plugins, LoadContext& context) {
  const KUtils::PreciseTimer timer;
  KeloPluginMap::PluginTable includes;
  plugins.getAll(includes, "KeloScene");
  logDev("KeloScene plugins found: %d", static_cast<int>(includes.count()));
  for (RendererPlugin* plugin : includes) {
    // What an included scene places is its plug-in's, as an instancer's;
    // in a live link's load the plug-in takes an instancer id of its own.
    const InstancerScope scope(scene_.records.instancerFlags, scene_.liveInstancers.get(),
                               NodeConversion::kScenePlacing, plugin);
    loadIncludedScene(*plugin, context);
  }
  logDev("KeloScenes loaded in %.2f seconds.",
         static_cast<double>(timer.elapsed(KUtils::PreciseTimer::kMilliseconds)) / 1000.0);
}

void SceneConversion::loadIncludedScene(RendererPlugin& plugin, LoadContext& context) {
  if (readIntNamed(&plugin, "disable") != 0) return;
  // Nodes bring their materials with them. With add_nodes 0 and add_lights 1 the mask is kLights
  // alone; with both 0 the file is not even looked up.
  const int32_t mask = (readIntNamed(&plugin, "add_nodes") != 0 ? LoadContext::kGeometry | LoadContext::kMaterials : 0) |
                       (readIntNamed(&plugin, "add_lights") != 0 ? LoadContext::kLights : 0);
  if (mask == 0) return;
  const std::string path = resolveScenePath(context, readStringParamByName(&plugin, "filepath", 0, 0.0).ptr());
  const KUtils::Transform transform = readTransformParam(&plugin, findParamIndex(&plugin, "transform"), nullptr, 0, 0.0);
  LoadContext child(mask);
  // Set before the parse, because includes inside the child take their includer's path and path
  // resolver from this asset.
  child.setAsset(scene_.assets.getLoadedAsset(path.c_str()), KUtils::CharString(pluginName(&plugin)));
  child.scaleToParent = false;
  child.axisConversionMode = readIntNamed(&plugin, "flip_axis");
  AnimTimeRemap& overrides = child.animation.overrides;
  overrides.enabled = readIntNamed(&plugin, "anim_override") != 0;
  overrides.speed = readFloatNamed(&plugin, "anim_speed");
  overrides.mode = readIntNamed(&plugin, "anim_type");
  overrides.offset = readFloatNamed(&plugin, "anim_offset");
  overrides.start = readIntNamed(&plugin, "anim_start");
  overrides.length = readIntNamed(&plugin, "anim_length");
  // Outside a live session the value is handed down unchanged, so nested includes stand at the
  // same time as the outermost one.
  child.includedAtFrame = includedFrame(context);
  parseIncludedScene(child, path, context, transform);
  // Told to the live instancers before the return below, so live-link and expanded includes are
  // reported too.
  scene_.liveInstancers->itemMade(&plugin, -1, child.rootNode);
  const bool liveLinkLoad = context.asset && context.asset->liveLinkHost;
  // An include an instancer's expansion places is one of its copies.
  const bool expanding = (scene_.records.instancerFlags & NodeConversion::kInstancerExpanding) != 0;
  // pluginNodes keeps one node per plug-in, so the copies of an expansion would overwrite each
  // other's entry.
  if (child.rootNode < 0 || liveLinkLoad || expanding) return;
  context.pluginNodes[&plugin] = child.rootNode;
  if (scene_.settings.hierarchyMode && child.rootNode < scene_.tree.nodeCount()) {
    scene_.tree.addFlags(child.rootNode, TransformTree::kIncludedSceneRoot);
  }
}

// Takes its transform, parent and name from the caller instead of the plug-in's parameters. Lights
// of the file are left out by the mask, and no animation override is read.
void SceneConversion::loadGeomRayserverInstancer(RendererPlugin* instancer, const KUtils::Transform& transform,
                                                 MovableUID parent, const KUtils::CharString& name,
                                                 LoadContext& context) {
  if (!instancer) return;
  const std::string path = resolveScenePath(context, readStringParamByName(instancer, "file", 0, 0.0).ptr());
  const int32_t root = context.rootNode;
  // The parent stands in as the including load's root while the file is parsed; -1 keeps the
  // load's own root.
  if (parent != -1) context.rootNode = parent;
  LoadContext child(LoadContext::kGeometry | LoadContext::kMaterials);
  child.setAsset(scene_.assets.getLoadedAsset(path.c_str()), name);
  child.scaleToParent = false;
  child.axisConversionMode = readIntNamed(instancer, "flip_axis");
  child.includedAtFrame = includedFrame(context);
  parseIncludedScene(child, path, context, transform);
  scene_.liveInstancers->itemMade(instancer, -1, child.rootNode);
  // Every path past the swap must reach this line, or later nodes of the including load would see
  // the wrong root.
  context.rootNode = root;
}

}  // namespace kldx

#pragma once
// The renderer scene the live links write into, and the program's exported
// interface for editing it from code loaded into the process: plug-ins made,
// changed and deleted here reach the real-time scene as live-link changes,
// and selection and hover reach the viewport as highlights.
//
// No operation takes a lock: callers hold the live-link host lock, or call
// while no change buffer is being applied.

#include <kelo/memory.h>
#include <kelo/scene.h>

#include <cstdint>
#include <memory>

#include "kldx/livelink/highlighting.h"

class PluginManager;
class Plugin;

namespace KUtils {
class KeloPluginParameter;
}

namespace kldx {

class TirselKeloDistributedRenderer;

class KELO_API LiveLinkKeloScene {
 public:
  // A scene over a local plug-in manager of `manager`.
  explicit LiveLinkKeloScene(PluginManager& manager);
  ~LiveLinkKeloScene();
  LiveLinkKeloScene(const LiveLinkKeloScene&) = delete;
  LiveLinkKeloScene& operator=(const LiveLinkKeloScene&) = delete;

  KUtils::KeloScene& getKeloScene() { return *keloScene_; }
  void setDistRend(TirselKeloDistributedRenderer& renderer) { renderer_ = &renderer; }
  // Selection and hover reach the viewport only once both are set.
  void setTLASWrapperAndGizmoManager(InstanceHighlighting* instances, ObjectHighlighting* objects);

  // A new plug-in of the named type; null when none was made.
  Plugin* newPlugin(const char* name, const char* typeName);
  void setParameter(Plugin* plugin, KUtils::KeloPluginParameter* parameter);
  void deletePlugin(Plugin* plugin);
  void changeSelectionState(Plugin* plugin, bool selected);
  void setHovered(Plugin* plugin);
  void clearScene();

 private:
  // Every edit ends as a change buffer would: the real-time scene takes it
  // with its next live-link update.
  void endEdit();
  void syncSelectionAndHover(uint64_t id);

  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager_;
  std::unique_ptr<KUtils::KeloScene> keloScene_;
  TirselKeloDistributedRenderer* renderer_ = nullptr;
  InstanceHighlighting* instances_ = nullptr;
  ObjectHighlighting* objects_ = nullptr;
};

}  // namespace kldx

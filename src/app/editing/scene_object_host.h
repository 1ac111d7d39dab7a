#pragma once
// The object edit and material commands' host over the render core's GPU
// scene: the selection, the object tree, names, deletion, the manipulator
// and the materials' names come from the scene; what follows in the window
// goes to the hooks the application gives.

#include <functional>

#include "app/editing/object_editing_host.h"

namespace kldx {
class Scene;
}

class SceneObjectHost final : public ObjectEditingHost {
 public:
  // The window's side; an empty hook does nothing (console mode asks
  // nothing, and no scene-states panel is shown).
  struct WindowHooks {
    std::function<void(int32_t id)> forgetSceneStateObject;
    std::function<void()> refreshAfterVisibilityChange;
    std::function<void()> warnDuplicateMaterialName;
  };

  SceneObjectHost(kldx::Scene& scene, WindowHooks hooks);

  std::vector<int32_t> selectedObjects() const override;
  int32_t parentOf(int32_t id) const override;
  std::vector<int32_t> childrenOf(int32_t id) const override;
  std::vector<int32_t> topLevelObjects() const override;
  KUtils::CharString objectName(int32_t id) const override;
  KUtils::CharString fullName(int32_t id) const override;
  ObjectOutlineFacts outlineFacts(int32_t id) const override;
  void forgetSceneStateObject(int32_t id) override;
  // The deleted objects that came from the scene file: objects made in the
  // program leave no deletion for the configuration file to record.
  std::vector<int32_t> deleteObject(int32_t id, bool withChildren) override;
  int currentTool() const override;
  void recomputeManipulator() override;
  void refreshAfterVisibilityChange() override;
  bool hasDuplicateName(const kldx::Material* material) const override;
  // The material's scene name, else its plug-in's name.
  KUtils::CharString materialName(const kldx::Material* material) const override;
  void warnDuplicateMaterialName() override;

 private:
  kldx::Scene& scene;
  WindowHooks hooks;
};

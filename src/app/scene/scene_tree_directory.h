#pragma once
// The scene's objects as configuration files name them: by the transform
// tree's names, the program's own objects by their link to the scene
// graph's new-objects node.

#include <cstdint>
#include <optional>

#include "kldx/config/config_object_refs.h"

namespace kldx {
class Scene;
}

class SceneTreeDirectory final : public kldx::SceneObjectDirectory {
 public:
  explicit SceneTreeDirectory(kldx::Scene& scene) : scene_(scene) {}

  bool isNewObject(int32_t objectId) const override;
  // The object's node has connections leaving its clone-source slot: a
  // clone.
  bool hasOutgoingConnections(int32_t objectId) const;
  KUtils::CharString name(int32_t objectId) const override;
  KUtils::CharString fullName(int32_t objectId) const override;
  // An empty full name names no object.
  std::optional<int32_t> findByFullName(const KUtils::CharString& fullName) const override;

 private:
  kldx::Scene& scene_;
};

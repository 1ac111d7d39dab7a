#pragma once
// The scene's lights as the live link 2 settings listener asks about them:
// whether a property owner is a light object of the scene's light table,
// under which object id, whether it is a sun, and where a sun shines from.
#include "kldx/livelink/link2/live_link2_settings_listener.h"

namespace kldx {

class LightEx;
class Scene;

class SceneLightLookup final : public LightLookup {
 public:
  // Null: a scene without lights of its own.
  explicit SceneLightLookup(const Scene* scene) : scene_(scene) {}

  std::optional<Light> light(const PropertyOwner& owner) const override;
  bool sunTransform(const PropertyOwner& owner, float (&transform)[12]) const override;

 private:
  const LightEx* lightOf(const PropertyOwner& owner) const;

  const Scene* scene_;
};

}  // namespace kldx

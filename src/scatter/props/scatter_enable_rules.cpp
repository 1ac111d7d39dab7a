/*
 * Switches properties on or off according to the values of others beside them, through change
 * handlers stored on the property descriptions. Each rule works out the full state of its
 * dependents from current values rather than toggling them, so running it again does no harm.
 * Rules that read their inputs by key can serve several triggers, while those that read the
 * trigger's own value belong on that one switch. attachScatterEnableRules does the wiring and
 * needs the descriptions to be declared first.
 */
#include "scatter/props/scatter_enable_rules.h"

#include <initializer_list>

#include "kldx/objects/property_callbacks.h"
#include "scatter/config/user_config_data.h"

namespace kldx {

namespace {

constexpr int32_t kRandom = static_cast<int32_t>(Harnel::Scatter::SurfaceMode::Random);
constexpr int32_t kUv = static_cast<int32_t>(Harnel::Scatter::SurfaceMode::Uv);

// A missing sibling reads as 0, which updateLookAtEnables takes as off.
int32_t siblingInt(const Property& property, const char* key) {
  const Property* sibling = siblingProperty(property, key);
  return sibling ? sibling->value().asInt() : 0;
}

void enableAll(const Property& trigger, std::initializer_list<const char*> keys, bool enabled) {
  for (const char* key : keys) showSibling(trigger, key, enabled);
}

}  // namespace

// All three inputs are read by key, so the result is the same whichever of them changed. In Uv
// mode with the lock on, the ".u" fields are on and the ".v" fields off; in a mode that is neither
// Random nor Uv, everything here is off.
void updateSurfaceScatteringEnables(Property& trigger) {
  const int32_t mode = siblingInt(trigger, "surfaceScattering.mode");
  const bool density = siblingBool(trigger, "surfaceScattering.randomScattering.useDensity");
  const bool lock = siblingBool(trigger, "surfaceScattering.uvScattering.uvLock");
  const bool random = mode == kRandom;
  const bool uv = mode == kUv;
  showSibling(trigger, "surfaceScattering.randomScattering.instanceCount", random);
  showSibling(trigger, "surfaceScattering.randomScattering.useDensity", random);
  // Needs both: density left on from earlier must not bring the edge size back in another mode.
  showSibling(trigger, "surfaceScattering.randomScattering.edgeSize", random && density);
  enableAll(trigger,
            {"surfaceScattering.uvScattering.pattern", "surfaceScattering.uvScattering.mapChannel",
             "surfaceScattering.uvScattering.planarMapping", "surfaceScattering.uvScattering.spacing.u"},
            uv);
  showSibling(trigger, "surfaceScattering.uvScattering.spacing.v", uv && !lock);
  showSibling(trigger, "surfaceScattering.uvScattering.jitter.u", uv);
  showSibling(trigger, "surfaceScattering.uvScattering.jitter.v", uv && !lock);
  showSibling(trigger, "surfaceScattering.uvScattering.offset.u", uv);
  showSibling(trigger, "surfaceScattering.uvScattering.offset.v", uv && !lock);
  // Depends on the mode alone and not on the lock, or a lock once set could not be released.
  showSibling(trigger, "surfaceScattering.uvScattering.uvLock", uv);
}

// Reads the trigger itself as the switch, so it fits only the "enabled" property of this group.
void updateSlopeLimitationEnables(Property& trigger) {
  enableAll(trigger,
            {"surfaceScattering.slopeLimitation.upMode", "surfaceScattering.slopeLimitation.upToNormalAngleFrom",
             "surfaceScattering.slopeLimitation.upToNormalAngleTo"},
            trigger.value().asBool());
}

void updateAltitudeLimitationEnables(Property& trigger) {
  enableAll(trigger,
            {"surfaceScattering.altitudeLimitation.limitMode", "surfaceScattering.altitudeLimitation.from",
             "surfaceScattering.altitudeLimitation.to"},
            trigger.value().asBool());
}

// With look-at off, all seven properties are off. With it on, the first four are on and the last
// three also need a nonzero look_at_use_external.
void updateLookAtEnables(Property& trigger) {
  const bool lookAt = siblingBool(trigger, "transforms.rotation.lookAt.enabled");
  const bool external = siblingInt(trigger, "look_at_use_external") != 0;
  enableAll(trigger,
            {"transforms.rotation.lookAt.falloffDistance", "transforms.rotation.lookAt.horizontal",
             "look_at_models_orientation_axis", "look_at_models_orientation_axis_invert"},
            lookAt);
  enableAll(trigger, {"look_at_external_p1", "look_at_external_p2", "msg_look_at_use_external"}, lookAt && external);
}

// Inverted: uniform on switches the y and z fields off. The x fields are not touched, so they stay
// usable in both states.
void updateUniformScaleEnables(Property& trigger) {
  enableAll(trigger,
            {"transforms.scale.from.y", "transforms.scale.to.y", "transforms.scale.from.z", "transforms.scale.to.z",
             "transforms.scale.stepAxes.y", "transforms.scale.stepAxes.z"},
            !trigger.value().asBool());
}

void attachScatterEnableRules(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group) {
  // Assigning replaces a handler already on the description, so each key carries one rule; nothing
  // is run at this point.
  auto attach = [&](const char* key, PropertyDesc::ChangeHandler rule) { manager.findDescription(group, key)->onChanged = rule; };
  attach("common.collisionDetection.avoidCollisions", [](Property& trigger) {
    showSibling(trigger, "common.collisionDetection.strictness", trigger.value().asBool());
  });
  for (const char* key : {"surfaceScattering.mode", "surfaceScattering.randomScattering.useDensity",
                          "surfaceScattering.uvScattering.uvLock"})
    attach(key, updateSurfaceScatteringEnables);
  attach("surfaceScattering.slopeLimitation.enabled", updateSlopeLimitationEnables);
  attach("surfaceScattering.altitudeLimitation.enabled", updateAltitudeLimitationEnables);
  // Unlike the surface edge size, this one follows its density switch alone, with no mode to
  // check.
  attach("volumeRandomScattering.useDensity", [](Property& trigger) {
    showSibling(trigger, "volumeRandomScattering.edgeSize", trigger.value().asBool());
  });
  for (const char* key : {"transforms.rotation.lookAt.enabled", "look_at_use_external"}) attach(key, updateLookAtEnables);
  attach("transforms.scale.uniform", updateUniformScaleEnables);
}

}  // namespace kldx

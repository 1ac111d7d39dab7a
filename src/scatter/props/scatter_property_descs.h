#pragma once
// The property vocabulary of the scatter object kind, declared once in the
// registry's group "Scatter": the configuration properties made from the
// settings tree, the viewer's own properties, the enable rules and the
// plug-in parameter bindings.
#include <array>
#include <cstddef>

#include "kutils/containers/string_pool.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx {

// The scatter object's property-slot record: the viewer properties, each
// at its numbered slot.
struct ScatterPropertySlots {
  Property* version = nullptr;                            // 0
  Property* enabled = nullptr;                            // 1
  Property* areaNear = nullptr;                           // 2
  Property* areaFar = nullptr;                            // 3
  Property* areaScale = nullptr;                          // 4
  Property* areaDensity = nullptr;                        // 5
  Property* areaProjection = nullptr;                     // 6
  Property* includeChildrenOfModels = nullptr;            // 7
  Property* rotationPreserve = nullptr;                   // 8
  Property* scalePreserve = nullptr;                      // 9
  Property* targetsTangentMode = nullptr;                 // 10
  Property* edgeTrimmingEnabled = nullptr;                // 11
  Property* lookAtModelsOrientationAxis = nullptr;        // 12
  Property* lookAtModelsOrientationAxisInvert = nullptr;  // 13
  Property* lookAtUseExternal = nullptr;                  // 14
  Property* lookAtExternalP1 = nullptr;                   // 15
  Property* lookAtExternalP2 = nullptr;                   // 16
  Property* msgLookAtUseExternal = nullptr;               // 17
};

inline constexpr const char* kScatterGroupName = "Scatter";

// The scene-link slots of a scatter object, in order.
inline constexpr std::array<const char*, 5> kScatterLinkSlots = {"targets", "models", "area_inc", "area_exc",
                                                                 "look_at"};

// Declares the group's properties unless it has them; returns the group.
KUtils::PooledStringRef createMorvoScatterPropertyDescs(PropertyDescriptionsManager& manager);

}  // namespace kldx

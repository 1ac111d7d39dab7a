#pragma once
// What a sub-state holds: the values of its kind as the store keeps them,
// for the live scene and for every named sub-state.

#include <cstdint>
#include <map>

#include "app/editing/materials/table_of_modified_material_assignment.h"
#include "kutils/maths/vector.h"
#include "props/kldx_property.h"
#include "props/kldx_variant.h"
#include "scene_states/sub_state_type.h"

// Property values; written into the scene in map order (by property identity).
using SubStateValues = std::map<kldx::Property*, kldx::Variant>;

// Placement and visibility of scene objects by object id. The three maps
// always travel together.
struct ObjectSubStateContents {
  std::map<int32_t, KUtils::Transform> transforms;
  std::map<int32_t, bool> visibility;  // true: visible
  std::map<int32_t, KUtils::Vector> pivots;

  bool empty() const { return transforms.empty() && visibility.empty() && pivots.empty(); }
};

// The contents of one sub-state of any kind; only the members of its kind
// are used: `values` for lights, post-processing and environment, `objects`
// for objects, and for materials the assignments and, as `values`, the
// material render options.
struct SubStateContents {
  SubStateValues values;
  ObjectSubStateContents objects;
  TableOfModifiedMaterialAssignment assignments;
};

// What a store request hands over: each pointer is null or points at
// contents that the store copies.
struct SubStateData {
  const SubStateValues* lightValues = nullptr;
  const SubStateValues* environmentValues = nullptr;
  const std::map<int32_t, KUtils::Transform>* objectTransforms = nullptr;
  const std::map<int32_t, bool>* objectVisibility = nullptr;
  const std::map<int32_t, KUtils::Vector>* objectPivots = nullptr;
  const SubStateValues* postValues = nullptr;
  const TableOfModifiedMaterialAssignment* materialAssignments = nullptr;
  const SubStateValues* materialRenderOptions = nullptr;
};

// Points the members of `kind` at `contents`.
SubStateData subStateData(SubStateType kind, const SubStateContents& contents);

#pragma once
// A small scene of placed objects for the scene-state tests: each object has
// a place, a visibility and a camera mark, and every mark the store leaves
// is kept in order.
#include <array>
#include <bit>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scene_states/scene_state_scene.h"

inline KUtils::Transform offsetAlongX(float x) {
  return std::bit_cast<KUtils::Transform>(std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0});
}

inline float xOf(const KUtils::Transform& t) { return std::bit_cast<std::array<float, 12>>(t)[9]; }

// Objects by id with a place, a visibility and a camera mark.
class StatesTestScene final : public SceneStateScene {
 public:
  struct Object {
    ObjectPlacement placement{offsetAlongX(0), {}};
    bool visible = true;
    bool camera = false;
  };

  std::optional<ObjectPlacement> objectPlacement(int32_t id) const override {
    const auto found = objects.find(id);
    if (found == objects.end()) return std::nullopt;
    return found->second.placement;
  }
  void setObjectTransform(int32_t id, const KUtils::Transform& transform) override {
    objects[id].placement.transform = transform;
  }
  void setObjectPivot(int32_t id, const KUtils::Vector& pivot) override { objects[id].placement.pivot = pivot; }
  void setObjectVisible(int32_t id, bool visible) override { objects[id].visible = visible; }
  bool isCamera(int32_t id) const override { return objects.contains(id) && objects.at(id).camera; }
  void collectMaterialAssignments(TableOfModifiedMaterialAssignment& table) override { table = assignments; }
  void applyMaterialAssignments(const TableOfModifiedMaterialAssignment& table) override { assignments = table; }
  void transformApplied(int32_t id) override { marks.push_back("transform " + std::to_string(id)); }
  void pivotApplied(int32_t id) override { marks.push_back("pivot " + std::to_string(id)); }
  void visibilityApplied(int32_t id, bool visible) override {
    marks.push_back("visible " + std::to_string(id) + (visible ? " on" : " off"));
  }
  bool isDefaultSun(const kldx::PropertyOwner& owner) const override { return &owner == defaultSun; }

  std::map<int32_t, Object> objects;
  TableOfModifiedMaterialAssignment assignments;
  std::vector<std::string> marks;
  const kldx::PropertyOwner* defaultSun = nullptr;
};

#pragma once
// The values the undo fakes and their tests are written in: a clock, short
// names of the sub-state kinds, transforms, id tables, material handles,
// declared float properties of every kind, and the scene record.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "anim/camera_transition.h"
#include "app/editing/app_editing.h"
#include "graph/kldx_graph.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_states_manager.h"
#include "undo/undo_clock.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace undo_test {

class FakeClock final : public UndoClock {
 public:
  int64_t microseconds() const override { return now; }
  void setMs(int64_t ms) { now = ms * 1000; }
  void advanceMs(int64_t ms) { now += ms * 1000; }

  int64_t now = 0;
};

inline kldx::Variant floatValue(float f) {
  kldx::Variant v;
  v.setFloat(f);
  return v;
}

// The sub-state kinds under short names.
inline constexpr SubStateType kLights = SubStateType::Lights;
inline constexpr SubStateType kObjects = SubStateType::Objects;
inline constexpr SubStateType kMaterials = SubStateType::Materials;
inline constexpr SubStateType kEnvironment = SubStateType::Environment;

// The identity matrix with an offset along x.
inline KUtils::Transform translation(float x) {
  return std::bit_cast<KUtils::Transform>(std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0});
}

inline float offsetX(const KUtils::Transform& t) { return std::bit_cast<std::array<float, 12>>(t)[9]; }

inline kldx::ObjectIdTable ids(std::initializer_list<int32_t> list) {
  kldx::ObjectIdTable table;
  for (int32_t id : list) table.append(id);
  return table;
}

// A distinct material handle; the fakes never look behind it.
inline kldx::Material* material(uintptr_t n) { return reinterpret_cast<kldx::Material*>(n * alignof(std::max_align_t)); }

inline std::vector<int32_t> toVector(const kldx::ObjectIdTable& table) { return {table.begin(), table.end()}; }

inline SubStateValues values(std::initializer_list<std::pair<kldx::Property* const, float>> list) {
  SubStateValues result;
  for (const auto& [property, value] : list) result.emplace(property, floatValue(value));
  return result;
}

// Declared float properties of every sub-state kind, on one owner. A
// property's kind is its description's state categories minus one (0: none).
class TestProperties {
 public:
  TestProperties() {
    context_.group = registry_.newGroup("UndoTest");
    declare("light_intensity", "Intensity", SubStateType::Lights)->setModeTexts(2, "Luminance", " lm", nullptr);
    declare("light_size", "Size", SubStateType::Lights);
    declare("env_rotation", "Rotation", SubStateType::Environment);
    declare("post_exposure", "Exposure", SubStateType::PostProcessing);
    declare("mtl_gloss", "Gloss", SubStateType::Materials);
    declare("misc", "Misc", SubStateType::None);
    declare("debug_view", "Debug View", SubStateType::Lights)->flags = kldx::PropertyDesc::Transient;
    owner_.setGroup(context_.group);
    registry_.createProperties(context_.group, owner_.properties(), nullptr);
  }

  kldx::Property& operator[](const char* key) { return *owner_.properties().find(key); }

  static SubStateType kindOf(const kldx::Property& property) {
    const uint32_t categories = property.desc().stateCategories;
    return categories == 0 ? SubStateType::None : static_cast<SubStateType>(categories - 1);
  }

 private:
  kldx::PropertyDesc* declare(const char* key, const char* label, SubStateType kind) {
    context_.stateCategories = kind == SubStateType::None ? 0 : static_cast<uint32_t>(kind) + 1;
    return registry_.newProperty(context_, -1, key, floatValue(0.0f), label);
  }

  kldx::PropertyDescriptionsManager registry_;
  kldx::PropertyDescriptionsManager::NewPropertyContext context_;
  kldx::PropertyOwner owner_;
};

// What the scene holds besides property values.
struct FakeWorld {
  struct Object {
    KUtils::Transform transform{};
    KUtils::Vector pivot{};
    bool visible = true;
  };

  std::map<int32_t, Object> objects;
  TableOfModifiedMaterialAssignment assignments;  // the assignments in effect
};

}  // namespace undo_test

#pragma once
// Lights with real property lists for the light panels, and what the
// application does with the link layer's edits: undo steps on a scene
// stack against a fake scene-state model.

#include <map>
#include <memory>

#include "gui/property_links/property_ui_links_manager.h"
#include "kldx/lights/tests/light_test_host.h"
#include "tests/undo_fakes.h"
#include "undo/undo_stack.h"

namespace gui_test {

class FakeLightRecords final : public PropertyEditRecording {
 public:
  // A light of `type` under object id `id`.
  kldx::LightPropertyOwner& add(int32_t id, int type, float intensity = 1.0f) {
    auto light = std::make_unique<kldx::LightPropertyOwner>(kldx_test::lightScene(), id, host);
    light->type->setValue(kldx::Variant(static_cast<int32_t>(type)));
    light->intensity->setValue(undo_test::floatValue(intensity));
    kldx::LightPropertyOwner& made = *light;
    lights[id] = std::move(light);
    return made;
  }
  kldx::LightPropertyOwner* find(int32_t id) {
    const auto found = lights.find(id);
    return found != lights.end() ? found->second.get() : nullptr;
  }
  void remove(int32_t id) { lights.erase(id); }

  SceneStatesModel* propertyEditStates() override { return &model; }
  void addUndoAction(std::unique_ptr<Action> action) override {
    if (Action* top = undo.top(); top != nullptr && top->merge(*action) == Action::kMerged) return;
    undo.push(std::move(action));
  }
  void pushPropertyUndoAction(std::unique_ptr<Action> action) override { undo.push(std::move(action)); }
  double propertyMetersScale() const override { return metersScale; }
  bool acceptPropertyValue(const kldx::Property& property, const kldx::Variant& value) override {
    return !refuse || !refuse(property, value);
  }

  undo_test::FakeWorld world;
  undo_test::FakeModel model{world};
  UndoStack undo{50};
  double metersScale = 1.0;
  std::function<bool(const kldx::Property&, const kldx::Variant&)> refuse;
  kldx_test::LightHost host;
  // Declared before the lights: their going tells it.
  PropertyUILinksManager links{this};
  std::map<int32_t, std::unique_ptr<kldx::LightPropertyOwner>> lights;
};

}  // namespace gui_test

#pragma once
// A fake of the transform tree's edits and the pivot moves' scene queries
// over the undo tests' fake world.

#include <map>
#include <set>

#include "app/editing/placement/pivot_placement.h"
#include "undo_fakes.h"

namespace object_editing_test {

// The transform tree's edits over the fake world. Pivot deltas in local
// space run along the object's axes, world ones through its inverse matrix.
class PivotTestScene final : public PivotEditingScene {
 public:
  PivotTestScene(undo_test::FakeWorld& world, undo_test::FakeApp& app, const std::set<int32_t>& selection)
      : world(world), app(app), selection(selection) {}

  // World deltas apply after the object's transform, local ones before it.
  void applyTransformation(const KUtils::Transform& delta, bool localSpace) override {
    for (int32_t id : selection) {
      KUtils::Transform& t = world.objects.at(id).transform;
      t = localSpace ? KUtils::Transform{t.m * delta.m, t.m * delta.offset + t.offset}
                     : KUtils::Transform{delta.m * t.m, delta.m * t.offset + delta.offset};
    }
  }

  bool leftHanded() const override { return false; }
  PivotBox objectBounds(int32_t id, bool worldSpace) const override {
    const auto box = bounds.find(id);
    if (box == bounds.end()) return {};
    if (!worldSpace) return box->second;
    const KUtils::Vector offset = world.objects.at(id).transform.offset;
    return {box->second.minimum + offset, box->second.maximum + offset};
  }
  void addPivotTranslation(int32_t id, const KUtils::Vector& delta, bool localSpace) override {
    undo_test::FakeWorld::Object& object = world.objects.at(id);
    KUtils::Matrix inverse = object.transform.m;
    inverse.makeInverse();
    const KUtils::Vector along = localSpace ? KUtils::Vector{delta.x / KUtils::length(object.transform.m.c0),
                                             delta.y / KUtils::length(object.transform.m.c1),
                                             delta.z / KUtils::length(object.transform.m.c2)}
                                    : inverse * delta;
    object.pivot += along;
  }
  void updateManipulator() override { ++manipulatorUpdates; }
  void storeMoveSnapshot(int32_t id) override {
    app.snapshot = {{id, {world.objects.at(id).transform, world.objects.at(id).pivot}}};
  }
  void storeSelectionSnapshot() override {
    app.snapshot.clear();
    for (int32_t id : selection) app.snapshot[id] = {world.objects.at(id).transform, world.objects.at(id).pivot};
  }
  void refreshTransformReadout() override { ++readoutRefreshes; }

  undo_test::FakeWorld& world;
  undo_test::FakeApp& app;
  const std::set<int32_t>& selection;
  std::map<int32_t, PivotBox> bounds;  // local; objects without one have no instance
  int manipulatorUpdates = 0;
  int readoutRefreshes = 0;
};

}  // namespace object_editing_test

#pragma once
// The program's store of sub-state contents: it records the user's edits of
// lights, environment, post-processing and material options, object
// placements and visibility into the live contents (seeding the stored
// sub-states that lack an entry with the value before the first edit), and
// writes stored or live contents back into the scene. Scene access goes
// through SceneStateScene while a scene is open; without one object
// contents are recorded but nothing is written. GUI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "props/kldx_property.h"
#include "scene_states/sub_states_manager.h"

class SceneStateScene;

// The pivot as contents hold it: the object's own pivot offset turned by
// the 3x3 matrix of its transform (no offset added).
KUtils::Vector heldPivot(const ObjectPlacement& placement);

class ProgramSubStates final : public SubStatesManager, public kldx::PropertyObserver {
 public:
  // `refresh`: the scene-state views, after a modified bit changed.
  explicit ProgramSubStates(std::function<void()> refresh);
  ~ProgramSubStates();
  ProgramSubStates(const ProgramSubStates&) = delete;
  ProgramSubStates& operator=(const ProgramSubStates&) = delete;

  // The open scene; null while none is open.
  void setScene(SceneStateScene* scene) { scene_ = scene; }

  // SubStatesManager
  SubStateType kindOfProperty(const kldx::Property& property) const override;
  void recordPropertyChange(kldx::Property& property, const kldx::Variant& replaced) override;
  void applyObjectTransforms(const ObjectPlacementMap& from, const ObjectPlacementMap& to) override;
  void applyLiveContents(SubStateType kind) override;
  void mergeAndApply(SubStateType kind, const SubStateContents& contents) override;
  void blendSubStates(const QString& from, const QString& to, float factor, SubStateType kind) override;

  // Copies the kind's live contents under `name` (for materials the user's
  // assignments of the moment) and clears the kind's modified bit.
  void captureSubState(const QString& name, SubStateType kind);
  // Writes the stored contents of `name` into the scene unless it is the
  // sub-state applied last and the kind holds no edits since.
  void applySubState(const QString& name, SubStateType kind);
  void deleteSubState(const QString& name, SubStateType kind);
  void renameSubState(const QString& previous, const QString& name, SubStateType kind);
  // Replaces the material assignments stored under `name`; with `createNew`
  // a table is made for the name first. "CURRENT" never takes a table.
  void setMaterialAssignments(const QString& name, const TableOfModifiedMaterialAssignment& table, bool createNew);
  // A visibility the user toggled.
  void recordVisibilityChange(int32_t id, bool wasVisible, bool isVisible);
  // A deleted object leaves every live and stored content.
  void forgetObject(int32_t id);
  // Sets or clears the kind's modified bit; a change refreshes the views.
  void setModified(SubStateType kind, bool modified);
  // Empties every kind's stored and live contents and flag word.
  void clear();

  // PropertyObserver: an owner that goes takes its properties out of every
  // content, so that none is written through a freed property.
  void onPropertyOwnerDestroyed(kldx::PropertyList& list) override;

 private:
  // Writes the object contents into the scene and makes them the live ones.
  void applyObjectContents(const ObjectSubStateContents& contents);
  // Sets every property of `values` that differs from the live values and
  // makes them the live ones; equal contents set nothing.
  void applyValues(SubStateType kind, const SubStateValues& values);
  void observe(kldx::Property& property, SubStateType kind);
  // Contents hold a pivot turned by the object's 3x3 matrix; the scene gets
  // it back as the object's own offset through the inverse of the matrix it
  // has now.
  void setScenePivot(int32_t id, const KUtils::Vector& held);
  // The blends between two stored sub-states of a value kind (lights,
  // post-processing, environment) and of objects; names not stored leave
  // the scene alone.
  void blendPropertyContents(const QString& from, const QString& to, float factor, SubStateType kind);
  void blendObjectContents(const QString& from, const QString& to, float factor);

  std::function<void()> refresh_;
  SceneStateScene* scene_ = nullptr;
  // Objects some content mentions: a deletion of any other costs two look-ups.
  std::set<int32_t> touchedObjects_;
  std::set<int32_t> materialObjects_;
  std::map<const kldx::Property*, SubStateType> recordedProperties_;
  std::set<kldx::PropertyOwner*> observedOwners_;
};

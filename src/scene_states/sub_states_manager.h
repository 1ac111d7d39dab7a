#pragma once
// The store of sub-state contents as the undo actions use it: per kind the
// live contents (the values as they are in the scene now), the contents of
// every stored sub-state by name, and a flag word.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include <QString>

#include "app/editing/placement/object_placement.h"
#include "scene_states/sub_state_type.h"
#include "undo/sub_state_contents.h"

class SubStatesManager {
 public:
  // Bits of a kind's flag word.
  static constexpr uint32_t Modified = 1;     // the live contents hold edits the current sub-state does not
  static constexpr uint32_t NoneCurrent = 2;  // the kind's current sub-state is "NONE"

  struct LiveContents {
    // Lights, post-processing, environment, and the material render options;
    // the store keeps no live material assignments.
    std::array<SubStateValues, kSubStateTypeCount> values;
    ObjectSubStateContents objects;
  };

  struct StoredContents {
    // By kind, as in LiveContents.
    std::array<std::map<QString, SubStateValues>, kSubStateTypeCount> values;
    std::map<QString, ObjectSubStateContents> objects;
    std::map<QString, std::shared_ptr<const TableOfModifiedMaterialAssignment>> assignments;
  };

  std::array<uint32_t, kSubStateTypeCount> kindFlags{};
  LiveContents liveContents;
  StoredContents storedContents;
  std::array<QString, kSubStateTypeCount> lastApplied;  // the sub-state each kind applied last

  // The kind the property belongs to, SubStateType::None for none.
  virtual SubStateType kindOfProperty(const kldx::Property& property) const = 0;
  // Stores the property's current value in the live contents of its kind
  // (and `replaced` for stored sub-states of the kind that lack it).
  virtual void recordPropertyChange(kldx::Property& property, const kldx::Variant& replaced) = 0;
  // Moves the objects of `to` to its transforms and pivots and records them in
  // the live objects contents (and `from` for stored sub-states that lack an
  // object).
  virtual void applyObjectTransforms(const ObjectPlacementMap& from, const ObjectPlacementMap& to) = 0;
  // Writes the kind's live contents into the scene.
  virtual void applyLiveContents(SubStateType kind) = 0;
  // Writes `contents` into the scene and into the kind's live contents and
  // marks the kind modified; empty contents do nothing.
  virtual void mergeAndApply(SubStateType kind, const SubStateContents& contents) = 0;
  // Sets the scene between the kind's sub-states `from` and `to` at
  // `factor` (0 `from`, 1 `to`, applied whole at both ends); the kind is
  // marked modified while between them.
  virtual void blendSubStates(const QString& from, const QString& to, float factor, SubStateType kind) = 0;

  // The live entries whose key is missing from `stored` or whose value
  // differs from the stored one; the object maps each on their own.
  static SubStateValues modifiedEntries(const SubStateValues& stored, const SubStateValues& live);
  static ObjectSubStateContents modifiedEntries(const ObjectSubStateContents& stored,
                                                const ObjectSubStateContents& live);

  // The kind's live contents (for materials the render options only), and
  // their replacement.
  SubStateContents live(SubStateType kind) const;
  void setLive(SubStateType kind, const SubStateContents& contents);
  // The contents stored under `name`; empty where nothing is stored.
  SubStateContents stored(SubStateType kind, const QString& name) const;

 protected:
  ~SubStatesManager() = default;
};

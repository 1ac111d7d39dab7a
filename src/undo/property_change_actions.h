#pragma once
// Undo actions of property edits: a scene setting (a Qt property of the
// application's SceneProps), and the declared properties of renderer objects
// and options edited by one user operation. Like edits that follow within the
// merge window become one undo step, so that dragging a slider or typing into
// a field yields a single entry.

#include <cstdint>

#include <QByteArray>
#include <QVariant>

#include "kutils/storage/table.h"
#include "props/kldx_property.h"
#include "props/kldx_variant.h"
#include "scene_states/sub_state_type.h"
#include "undo/action.h"
#include "undo/undo_clock.h"

class SceneStatesModel;
class SubStatesManager;
class TirselPropsBase;

// One change of a scene setting, set by name through the meta-object.
class ScenePropChangeAction final : public Action {
 public:
  // Keeps the property's current value as the value to undo to.
  ScenePropChangeAction(TirselPropsBase& target, const QByteArray& propertyName, const QVariant& newValue,
                        const UndoClock& clock = UndoClock::monotonic());

  // 0 when the value was set, 1 when the target refused it (a key it does not
  // declare, or a value that does not convert).
  int32_t redo() override;
  int32_t undo() override;
  // Absorbs a following change of the same key made within the merge window
  // of this action's last change.
  int32_t merge(const Action& following) override;
  // Absorbs a following change of the same key however long after, for the
  // changes of one held edit (a drag of a field); false for any other.
  bool extend(const Action& following);
  // "Change '<label of the key>'".
  const char* name() const override;

 private:
  int32_t write(const QVariant& value);

  QByteArray propertyName_;
  QVariant newValue_;
  QVariant oldValue_;
  TirselPropsBase& target_;
  int64_t time_;  // ms of the undo clock at the last change
  QByteArray displayName_;
};

// The edits of one user operation on declared properties, with what they did
// to the modified markers of the sub-state store.
class CorePropsChangeAction final : public Action {
 public:
  struct Change {
    kldx::Property* property = nullptr;  // outlives the undo history of its scene
    bool wasModified = false;            // the property's Modified flag before the edit
    bool kindWasModified = false;        // the modified marker of its kind before the edit
    SubStateType kind = SubStateType::None;
    kldx::Variant oldValue;
    kldx::Variant newValue;
  };

  explicit CorePropsChangeAction(SceneStatesModel& model, const UndoClock& clock = UndoClock::monotonic());

  // Records one edit; `kind` is the store's kindOfProperty. Marks the kind
  // modified and, unless the property is Transient, the property Modified.
  // A null property records nothing.
  void addChange(kldx::Property* property, const kldx::Variant& oldValue, const kldx::Variant& newValue,
                 SubStateType kind);
  // Names the action after the first change: "Change '<label>'", with
  // " and <n> more" for further changes. Without changes the name stays.
  void updateName();

  // During a continuous edit the pending action merges every step,
  // whatever the time and the properties.
  void setUnionMerge(bool unionMerge) { unionMerge_ = unionMerge; }

  const KUtils::Table<Change>& changes() const { return changes_; }

  int32_t redo() override;
  // Restores the values, the properties' Modified flags and the kinds'
  // modified markers of before the first recorded edit, reverting the edits
  // in reverse order.
  int32_t undo() override;
  int32_t merge(const Action& following) override;
  const char* name() const override;

 private:
  bool sameProperties(const CorePropsChangeAction& other) const;
  void takeNewValues(const CorePropsChangeAction& other);

  SubStatesManager& store_;
  SceneStatesModel& model_;
  KUtils::Table<Change> changes_;
  bool unionMerge_ = false;
  int64_t time_;
  QByteArray displayName_;
};

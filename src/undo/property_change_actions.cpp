/*
 * Records property edits as undo steps that hold an old and a new value, and folds an edit that
 * follows into the pending step. Scene settings are written by key through Qt's meta-object; the
 * other action keeps a list of records, with the flags found before each edit. For a property
 * already recorded, a merge replaces only the new value, so undo still leads back to the start.
 * Adding a change does not build the name, so updateName has to follow the additions.
 */
#include "undo/property_change_actions.h"

#include <map>

#include <QMetaObject>
#include <QMetaProperty>
#include <QString>

#include "props/kldx_property_desc.h"
#include "props/tirsel_props_base.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_states_manager.h"
#include "undo/state_flags.h"

namespace {

QByteArray changeName(const QString& label) { return QStringLiteral("Change '%1'").arg(label).toUtf8(); }

void setModifiedFlag(kldx::Property& property, bool modified) {
  const uint32_t flags = property.flags();
  property.setFlags(modified ? flags | kldx::Property::Modified : flags & ~kldx::Property::Modified);
}

}  // namespace

// The old value is read here, so the action has to be built before the new value reaches the
// target; built later, undo would restore the new value.
ScenePropChangeAction::ScenePropChangeAction(TirselPropsBase& target, const QByteArray& propertyName,
                                             const QVariant& newValue, const UndoClock& clock)
    : propertyName_(propertyName),
      newValue_(newValue),
      oldValue_(target.property(propertyName.constData())),
      target_(target),
      time_(clock.milliseconds()),
      displayName_(changeName(target.labelForKey(propertyName.constData()))) {}

int32_t ScenePropChangeAction::write(const QVariant& value) {
  // Only declared keys are written: QObject::setProperty would turn an
  // unknown key into a dynamic property of the settings object.
  const QMetaObject* meta = target_.metaObject();
  const int index = meta->indexOfProperty(propertyName_.constData());
  if (index < 0) return 1;
  return meta->property(index).write(&target_, value) ? 0 : 1;
}

int32_t ScenePropChangeAction::redo() { return write(newValue_); }

int32_t ScenePropChangeAction::undo() { return write(oldValue_); }

int32_t ScenePropChangeAction::merge(const Action& following) {
  const auto* next = dynamic_cast<const ScenePropChangeAction*>(&following);
  if (!next || !withinMergeWindow(time_, next->time_)) return kNotMerged;
  return extend(following) ? kMerged : kNotMerged;
}

// The old value stays: 1 to 2 followed by 2 to 3 becomes one step from 1 to 3. Taking over the
// time moves the merge window along, so a chain of quick edits may last longer than one window.
bool ScenePropChangeAction::extend(const Action& following) {
  const auto* next = dynamic_cast<const ScenePropChangeAction*>(&following);
  if (!next || next->propertyName_ != propertyName_) return false;
  newValue_ = next->newValue_;
  time_ = next->time_;
  return true;
}

const char* ScenePropChangeAction::name() const { return displayName_.constData(); }

CorePropsChangeAction::CorePropsChangeAction(SceneStatesModel& model, const UndoClock& clock)
    : store_(model.subStatesManager()), model_(model), time_(clock.milliseconds()) {}

void CorePropsChangeAction::addChange(kldx::Property* property, const kldx::Variant& oldValue,
                                      const kldx::Variant& newValue, SubStateType kind) {
  if (!property) return;
  Change change;
  change.property = property;
  change.wasModified = (property->flags() & kldx::Property::Modified) != 0;
  change.kind = kind;
  change.oldValue = oldValue;
  change.newValue = newValue;
  if (kind != SubStateType::None) {
    // Read before it is set: of two edits of one kind, the first may record false while the second
    // records true, which undo has to reconcile.
    change.kindWasModified = isKindModified(model_, kind);
    setKindModified(model_, kind, true);
  }
  changes_.append(std::move(change));
  if (!(property->desc().flags & kldx::PropertyDesc::Transient)) setModifiedFlag(*property, true);
}

void CorePropsChangeAction::updateName() {
  if (changes_.count() == 0) return;
  const Change& first = changes_[0];
  const KUtils::CharString& label = first.property->desc().labelForMode(first.property->displayMode());
  displayName_ = changeName(QString::fromUtf8(label.ptr()));
  // Three records give "and 2 more". Records are counted, so a property recorded twice counts
  // twice.
  if (changes_.count() > 1) displayName_ += QStringLiteral(" and %1 more").arg(changes_.count() - 1).toUtf8();
}

int32_t CorePropsChangeAction::redo() {
  for (Change& change : changes_) {
    change.property->setValue(change.newValue);
    setModifiedFlag(*change.property, true);
    store_.recordPropertyChange(*change.property, change.oldValue);
  }
  return 0;
}

int32_t CorePropsChangeAction::undo() {
  // A kind's marker returns to set only when it was set before every edit of
  // the kind that this action recorded. The edits are reverted last first, so
  // that a property edited twice ends at the value before its first edit.
  std::map<SubStateType, bool> restore;
  // With records 1 to 2 and 2 to 3, index 1 sets 2 and index 0 then sets 1. The first record also
  // holds the flag from before both edits, so it is the one that clears Modified.
  for (int32_t i = changes_.count(); i-- > 0;) {
    Change& change = changes_[i];
    const auto [it, inserted] = restore.try_emplace(change.kind, change.kindWasModified);
    // Two records of a kind holding false and then true combine to false, so the marker ends
    // cleared; it stays set only if both hold true.
    if (!inserted) it->second = it->second && change.kindWasModified;
    change.property->setValue(change.oldValue);
    if (!change.wasModified) setModifiedFlag(*change.property, false);
    store_.recordPropertyChange(*change.property, change.newValue);
  }
  // The combined marker is known only after the last record is visited, hence the separate pass.
  for (const auto& [kind, modified] : restore) {
    if (kind != SubStateType::None) setKindModified(model_, kind, modified);
  }
  model_.refreshUi();
  return 0;
}

bool CorePropsChangeAction::sameProperties(const CorePropsChangeAction& other) const {
  if (other.changes_.count() != changes_.count()) return false;
  // Compared by position: A, B against B, A counts as different, because takeNewValues pairs the
  // records by index.
  for (int32_t i = 0; i < changes_.count(); ++i) {
    if (changes_[i].property != other.changes_[i].property) return false;
  }
  return true;
}

void CorePropsChangeAction::takeNewValues(const CorePropsChangeAction& other) {
  for (int32_t i = 0; i < changes_.count(); ++i) changes_[i].newValue = other.changes_[i].newValue;
  time_ = other.time_;
}

int32_t CorePropsChangeAction::merge(const Action& following) {
  const auto* next = dynamic_cast<const CorePropsChangeAction*>(&following);
  if (!next) return kNotMerged;
  if (sameProperties(*next) && (unionMerge_ || withinMergeWindow(time_, next->time_))) {
    takeNewValues(*next);
    return kMerged;
  }
  if (!unionMerge_) return kNotMerged;
  // Union: the first record of a property keeps its old value and markers.
  for (const Change& change : next->changes_) {
    // Record A 1 to 2, followed by A 2 to 3 and B 5 to 6, becomes A 1 to 3 and B 5 to 6.
    Change* mine = nullptr;
    for (Change& candidate : changes_) {
      if (candidate.property == change.property) {
        mine = &candidate;
        break;
      }
    }
    if (!mine) {
      changes_.append(change);
      mine = &changes_[changes_.count() - 1];
    }
    mine->newValue = change.newValue;
  }
  updateName();
  time_ = next->time_;
  return kMerged;
}

// Points into displayName_, so the text holds only until updateName replaces it or the action goes
// away.
const char* CorePropsChangeAction::name() const { return displayName_.constData(); }

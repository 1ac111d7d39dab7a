/*
 * Turns property change notifications into a single undo action. The bracket observes its owners
 * while it lives and passes each notification to the recorder, which keeps the old value from the
 * changing call and adds it with the new one on the matching changed call. When the bracket is
 * destroyed it stops observing, finishes the recorder and pushes the action if it holds a change.
 */
#include "gui/property_links/property_edit_bracket.h"

#include "props/kldx_property_desc.h"
#include "scene_states/scene_states_model.h"
#include "scene_states/sub_states_manager.h"
#include "undo/property_change_actions.h"

namespace {

bool editable(const kldx::Property& property) {
  return (property.desc().flags & kldx::PropertyDesc::ReadOnly) == 0;
}

}  // namespace

// Defined here because deleting the pending action needs its complete type, which the header only
// declares.
PropertyChangeRecorder::~PropertyChangeRecorder() = default;

void PropertyChangeRecorder::begin(SceneStatesModel* model_) {
  model = model_;
  // Without a model there is no pending action, and both change handlers then return at once.
  pendingAction = model ? std::make_unique<CorePropsChangeAction>(*model) : nullptr;
  property = nullptr;
}

// Holds one property at a time: a second call before the matching afterChange replaces the first
// property and its old value.
void PropertyChangeRecorder::beforeChange(kldx::Property& changing) {
  if (!pendingAction || !editable(changing)) return;
  property = &changing;
  oldValue = changing.value();
}

void PropertyChangeRecorder::afterChange(kldx::Property& changed, bool excluded, const PresetOptionEdited& presetEdited) {
  // The stored old value belongs to the property of the last beforeChange, so a change of another
  // property has nothing to be paired with and is passed over.
  if (!pendingAction || !editable(changed) || excluded || property != &changed) return;
  SubStatesManager& states = model->subStatesManager();
  pendingAction->addChange(&changed, oldValue, changed.value(), states.kindOfProperty(changed));
  states.recordPropertyChange(changed, oldValue);
  if (presetEdited) presetEdited(changed);
  // A further afterChange without a new beforeChange would otherwise record the same old value
  // again.
  property = nullptr;
}

std::unique_ptr<CorePropsChangeAction> PropertyChangeRecorder::finish() {
  // The action is moved out first, so pending() is false afterwards whichever way the function
  // returns.
  std::unique_ptr<CorePropsChangeAction> action = std::move(pendingAction);
  property = nullptr;
  oldValue = kldx::Variant();
  if (!action || action->changes().count() == 0) return nullptr;
  // Named last, when all its changes are in.
  action->updateName();
  return action;
}

// An inactive bracket or a null owner becomes an empty owner list, which the other constructor
// treats as inactive.
PropertyUndoAndStatesRAII::PropertyUndoAndStatesRAII(PropertyEditRecording* app_, kldx::PropertyOwner* owner_,
                                                     bool active_)
    : PropertyUndoAndStatesRAII(app_, active_ && owner_ != nullptr ? std::vector{owner_} : std::vector<kldx::PropertyOwner*>{}) {}

PropertyUndoAndStatesRAII::PropertyUndoAndStatesRAII(PropertyEditRecording* app_, std::vector<kldx::PropertyOwner*> owners_)
    : app(app_), owners(std::move(owners_)), active(app_ != nullptr && !owners.empty()) {
  if (!active) return;
  for (kldx::PropertyOwner* owner : owners) owner->addObserver(this);
  recorder.begin(app->propertyEditStates());
}

PropertyUndoAndStatesRAII::~PropertyUndoAndStatesRAII() {
  if (!active) return;
  // Observing ends before the action is pushed, so changes that follow from the push do not reach
  // an object being destroyed.
  for (kldx::PropertyOwner* owner : owners) owner->removeObserver(this);
  if (std::unique_ptr<CorePropsChangeAction> action = recorder.finish()) {
    app->pushPropertyUndoAction(std::move(action));
    if (SceneStatesModel* model = app->propertyEditStates()) model->refreshUi();
  }
}

void PropertyUndoAndStatesRAII::onPropertyChanging(kldx::Property& property) { recorder.beforeChange(property); }

void PropertyUndoAndStatesRAII::onPropertyChanged(kldx::Property& property) {
  recorder.afterChange(property, false, presetEdited);
}

#pragma once
// How GUI edits of renderer-object properties become undo steps and reach
// the scene-state bookkeeping: the application's role behind the link
// layer, the recorder the link layer and the edit bracket share, and the
// bracket that turns any edit a panel makes in code into one undo step.

#include <functional>
#include <memory>
#include <vector>

#include "props/kldx_property.h"
#include "props/kldx_variant.h"

class Action;
class CorePropsChangeAction;
class SceneStatesModel;

// What the link layer needs of the application.
class PropertyEditRecording {
 public:
  // The scene-state model edits are recorded against; null without a
  // scene, when edits make no undo step.
  virtual SceneStatesModel* propertyEditStates() = 0;
  // Records an applied edit on the scene history, merged into the step on
  // top when that takes it.
  virtual void addUndoAction(std::unique_ptr<Action> action) = 0;
  // Records an applied edit as a step of its own.
  virtual void pushPropertyUndoAction(std::unique_ptr<Action> action) = 0;
  // The loaded scene's metres per scene unit (for length rows).
  virtual double propertyMetersScale() const = 0;
  // False refuses a value offered by a widget (the application says why).
  virtual bool acceptPropertyValue(const kldx::Property& /*property*/, const kldx::Variant& /*value*/) { return true; }

 protected:
  PropertyEditRecording() = default;
  PropertyEditRecording(const PropertyEditRecording&) = default;
  PropertyEditRecording& operator=(const PropertyEditRecording&) = default;
  ~PropertyEditRecording() = default;
};

// Fills one pending undo action from the before- and after-change
// notifications of properties.
class PropertyChangeRecorder {
 public:
  PropertyChangeRecorder() = default;
  PropertyChangeRecorder(const PropertyChangeRecorder&) = delete;
  PropertyChangeRecorder& operator=(const PropertyChangeRecorder&) = delete;
  ~PropertyChangeRecorder();

  // Called after a recorded change of an option, so that the quality
  // presets can turn "Custom"; null where no presets are kept.
  using PresetOptionEdited = std::function<void(const kldx::Property&)>;

  void beforeChange(kldx::Property& property);
  void afterChange(kldx::Property& property, bool excluded, const PresetOptionEdited& presetEdited);

  // A new action on `model`; none without a model.
  void begin(SceneStatesModel* model);
  // The pending action when it recorded a change, named; null otherwise
  // (an empty action is deleted).
  std::unique_ptr<CorePropsChangeAction> finish();
  bool pending() const { return pendingAction != nullptr; }

 private:
  std::unique_ptr<CorePropsChangeAction> pendingAction;
  SceneStatesModel* model = nullptr;
  kldx::Property* property = nullptr;
  kldx::Variant oldValue;
};

// Records every change of one owner's properties while it lives and pushes
// them as one undo step (never merged) when it ends.
class PropertyUndoAndStatesRAII final : public kldx::PropertyObserver {
 public:
  PropertyUndoAndStatesRAII(PropertyEditRecording* app, kldx::PropertyOwner* owner, bool active = true);
  // One step over the edits of several owners (a command over many lights).
  PropertyUndoAndStatesRAII(PropertyEditRecording* app, std::vector<kldx::PropertyOwner*> owners);
  ~PropertyUndoAndStatesRAII();
  PropertyUndoAndStatesRAII(const PropertyUndoAndStatesRAII&) = delete;
  PropertyUndoAndStatesRAII& operator=(const PropertyUndoAndStatesRAII&) = delete;

  void onPropertyChanging(kldx::Property& property) override;
  void onPropertyChanged(kldx::Property& property) override;

  PropertyChangeRecorder::PresetOptionEdited presetEdited;

 private:
  PropertyEditRecording* app;
  std::vector<kldx::PropertyOwner*> owners;
  bool active;
  PropertyChangeRecorder recorder;
};

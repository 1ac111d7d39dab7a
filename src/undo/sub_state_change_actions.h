#pragma once
// Undo actions that switch a kind to another sub-state and that rename a
// sub-state.

#include <cstdint>
#include <memory>

#include <QString>

#include "scene_states/sub_state_type.h"
#include "undo/action.h"
#include "undo/sub_state_contents.h"

class SceneStatesModel;
class AppEditing;

class SubStateChangeAction final : public Action {
 public:
  // Captures the kind's live contents, unsaved edits included, so that undo
  // can write them back.
  SubStateChangeAction(AppEditing& app, SubStateType kind, const QString& previousName, const QString& newName);

  // The action a live-link request asks for: `kind` is a number from the
  // remote side, the previous name the kind's current one. Null for a number
  // that names no kind.
  static std::unique_ptr<SubStateChangeAction> fromRequest(AppEditing& app, int64_t kind, const QString& name);

  // Applies the new sub-state and marks the scene state as changed by hand.
  int32_t redo() override;
  // Applies the previous sub-state, writes the captured contents back and
  // restores both markers.
  int32_t undo() override;
  const char* name() const override;

 private:
  AppEditing& app_;
  SubStateContents captured_;
  bool savedModified_ = false;
  bool savedChanged_ = false;
  SubStateType kind_;
  QString previousName_;
  QString newName_;
  SceneStatesModel& model_;
};

class SubStateRenameAction final : public Action {
 public:
  SubStateRenameAction(SubStateType kind, const QString& previousName, const QString& newName,
                       SceneStatesModel& model);

  int32_t redo() override;
  int32_t undo() override;
  const char* name() const override;

 private:
  SubStateType kind_;
  QString previousName_;
  QString newName_;
  SceneStatesModel& model_;
};

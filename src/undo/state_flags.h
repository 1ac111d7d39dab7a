#pragma once
// The modified markers that the undo actions save and restore: bit 0 of a
// kind's flag word in the sub-state store and bit 0 of the scene-state model's
// flags. Every change of a bit's value refreshes the scene-state UI at once,
// so the panel's markers follow.

#include "scene_states/scene_states_model.h"
#include "scene_states/sub_state_type.h"

// The live contents of `kind` hold edits that its current sub-state does not.
bool isKindModified(SceneStatesModel& model, SubStateType kind);
void setKindModified(SceneStatesModel& model, SubStateType kind, bool modified);

// The sub-states were switched by hand since the scene state was applied.
bool isChangedByHand(const SceneStatesModel& model);
void setChangedByHand(SceneStatesModel& model, bool changed);

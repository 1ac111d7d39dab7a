/*
 * Reads and writes single bits of the flag words kept in the store and the model; both setters
 * share one helper that changes the word by reference.
 */
#include "undo/state_flags.h"

#include "scene_states/sub_states_manager.h"

namespace {

// Sets or clears `bit` of `word`; refreshes the UI when the value changed.
void setBit(SceneStatesModel& model, uint32_t& word, uint32_t bit, bool on) {
  const uint32_t updated = on ? (word | bit) : (word & ~bit);
  // An unchanged word causes no refresh: clearing the bit of value 1 in 3 gives 2 and refreshes,
  // clearing it again does not.
  if (updated == word) return;
  word = updated;
  model.refreshUi();
}

}  // namespace

bool isKindModified(SceneStatesModel& model, SubStateType kind) {
  return (model.subStatesManager().kindFlags[kindIndex(kind)] & SubStatesManager::Modified) != 0;
}

void setKindModified(SceneStatesModel& model, SubStateType kind, bool modified) {
  setBit(model, model.subStatesManager().kindFlags[kindIndex(kind)], SubStatesManager::Modified, modified);
}

bool isChangedByHand(const SceneStatesModel& model) { return (model.flags & SceneStatesModel::ChangedByHand) != 0; }

void setChangedByHand(SceneStatesModel& model, bool changed) {
  setBit(model, model.flags, SceneStatesModel::ChangedByHand, changed);
}

/*
 * Maps a sub-state kind to its name within a scene state, and answers questions about names by
 * reading the list through the model's own virtual methods.
 */
#include "scene_states/scene_states_model.h"

#include <cassert>

namespace {

// One template serves both the const and the mutable `of`.
template <class Names>
auto& nameOf(Names& names, SubStateType kind) {
  switch (kind) {
    case SubStateType::Lights:
      return names.lights;
    case SubStateType::Objects:
      return names.objects;
    case SubStateType::Materials:
      return names.materials;
    case SubStateType::PostProcessing:
      return names.postProcessing;
    case SubStateType::Environment:
      return names.environment;
    case SubStateType::None:
      break;
  }
  // Reached for None; where asserts are disabled, the environment name is returned.
  assert(!"a scene state names sub-states of the five kinds only");
  return names.environment;
}

}  // namespace

QString& SubStateNames::of(SubStateType kind) { return nameOf(*this, kind); }

const QString& SubStateNames::of(SubStateType kind) const { return nameOf(*this, kind); }

// With "A" and "A 1" taken, base "A" gives "A 2"; a free base comes back unchanged.
QString SceneStatesModel::uniqueSceneStateName(const QString& base) const {
  const QStringList taken = sceneStateNames();
  QString candidate = base;
  for (int counter = 1; taken.contains(candidate); ++counter) candidate = QStringLiteral("%1 %2").arg(base).arg(counter);
  return candidate;
}

// False for an index outside the list and for the reserved names, even when just one scene state
// uses them.
bool SceneStatesModel::isSubStateExclusive(int index, SubStateType kind) const {
  const int count = static_cast<int>(sceneStates.size());
  if (index < 0 || index >= count) return false;
  const QString name = subStateNames(index).of(kind);
  if (name == kOriginalSceneName || name == kNoSubStateName || name == kSavedSceneName) return false;
  for (int other = 0; other < count; ++other)
    if (other != index && subStateNames(other).of(kind) == name) return false;
  return true;
}

#include "scene_states/scene_states_model.h"

#include <cassert>

namespace {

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
  assert(!"a scene state names sub-states of the five kinds only");
  return names.environment;
}

}  // namespace

QString& SubStateNames::of(SubStateType kind) { return nameOf(*this, kind); }

const QString& SubStateNames::of(SubStateType kind) const { return nameOf(*this, kind); }

#pragma once
// The loaded scene as a configuration save reads it: its node graph, its
// objects by name, their properties, lights and materials, and the
// placements the change collection stores. The renderer makes one for its
// scene at each save; it is dropped before the scene changes.

#include "app/editing/object_states.h"
#include "kldx/config/config_lights.h"
#include "kldx/config/config_materials.h"
#include "kldx/config/config_object_changes.h"
#include "kldx/config/config_object_refs.h"
#include "kldx/config/config_scene_states.h"

namespace kldx {
class Graph;
}

class ConfigSaveScene : public kldx::SceneObjectDirectory,
                        public kldx::ScenePropertyObjects,
                        public kldx::SceneLightAccess,
                        public kldx::SceneMaterialCatalog,
                        public kldx::SubStatePropertyOwners,
                        public ObjectTransformReadout {
 public:
  virtual ~ConfigSaveScene() = default;

  virtual kldx::Graph& graph() = 0;
};

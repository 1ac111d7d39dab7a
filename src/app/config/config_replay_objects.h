#pragma once
// The objects a configuration says were made in the program, made again in
// the loaded scene, and linked back under their parents once the scene
// graph's connections are read.

#include <memory>

#include "kldx/config/config_new_objects.h"
#include "kldx/config/config_scene_graph.h"

namespace kldx {
class Scene;
class SceneEditRole;
class ScenePropertyObjects;
}  // namespace kldx

class ReplayedObjectMaking : public kldx::SceneObjectCreation, public kldx::SceneGraphRelinking {
 public:
  virtual ~ReplayedObjectMaking() = default;
  // The object's parent (the top when the tree keeps no hierarchy) was made
  // in the program.
  virtual bool parentMadeInProgram(int32_t id) const = 0;
};

// Over the GPU scene: objects made as the program's commands make them,
// their properties those `properties` lists.
std::unique_ptr<ReplayedObjectMaking> makeCoreReplayedObjects(kldx::Scene& scene, kldx::SceneEditRole& edits,
                                                              const kldx::ScenePropertyObjects& properties);

#pragma once
// The user-made connections of the scene's node graph between scene objects
// ("scene_graph"): hierarchy, clone and object-reference links. An object
// made in the program is written as -1 and found again by its node id; any
// other by its full name.

#include <rapidjson/document.h>

#include <cstdint>
#include <span>

#include "kldx/config/config_object_refs.h"
#include "kldx/config/json_helpers.h"

namespace kldx {

class Graph;

// What the scene does once the graph's connections are back.
class SceneGraphRelinking {
 public:
  // Relinks the transform tree from the parent connections of the objects
  // this load created, and rebuilds the light groups when the scene has them.
  virtual void relinkCreatedObjects(std::span<const int32_t> created) = 0;

 protected:
  ~SceneGraphRelinking() = default;
};

// Adds "scene_graph" (always) with the connections between scene objects.
void addSceneGraphSection(rapidjson::Value& doc, Graph& graph, const SceneObjectDirectory& objects,
                          JsonAllocator& allocator);

// Adds the connections of "scene_graph", when present, to the graph, then
// relinks the created objects (also after a graph error, which is logged).
void loadSceneGraphSection(const rapidjson::Value& doc, Graph& graph, SceneGraphRelinking& scene,
                           std::span<const int32_t> created, const SceneObjectDirectory& objects,
                           const ObjectRefFinder& finder);

}  // namespace kldx

#pragma once
// Replaying the object changes a configuration file records onto the loaded
// scene: moved objects, moved pivots and shown or hidden objects, each
// marked in the object-state table so that the next save writes it again.

#include <cstdint>

#include "kutils/vector.h"

class ObjectStateTable;

namespace kldx {
class ConfigLoad;
class SceneObjectDirectory;
}  // namespace kldx

// What the replay asks of the scene.
class SceneChangeReplaying {
 public:
  virtual ~SceneChangeReplaying() = default;
  // Names and finds the scene's objects for the configuration's references.
  virtual const kldx::SceneObjectDirectory& objects() const = 0;
  // The object's recorded transform: its world transform, or the local one
  // of an object made in the program; its children follow.
  virtual void replaceTransform(int32_t id, const KUtils::Transform& transform) = 0;
  // The pivot offset of the object's node.
  virtual void setPivot(int32_t id, const KUtils::Vector& pivot) = 0;
  virtual void setVisible(int32_t id, bool visible) = 0;
};

struct SceneChangeCounts {
  int transforms = 0;
  int pivots = 0;
  int visibility = 0;
};

// Applies the configuration's transform, pivot and visibility changes that
// name objects of the scene, and logs how many there were.
SceneChangeCounts replaySceneChanges(kldx::ConfigLoad& reader, SceneChangeReplaying& scene, ObjectStateTable& states);

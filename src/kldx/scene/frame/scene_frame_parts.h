#pragma once
// What the scene's frame machinery (the constant records, descriptor heaps,
// ray dispatches and structure refits) reads and writes of the scene: its
// records, the services the hub lends it, its health, and the render
// camera, main top level, lights and moving-instance tracker, which the
// scene makes and replaces (hence the references to its owning pointers).
#include <memory>

namespace kldx {

class CameraEx;
class MovingInstanceTracker;
class SceneHealth;
class SceneLights;
class SceneTopLevel;
struct SceneDevices;
struct SceneFileSettings;
struct SceneFrameState;
struct SceneHubData;
struct SceneRoles;
struct SceneTimeline;

struct SceneFrameParts {
  SceneHubData& hub;
  SceneDevices& devices;
  SceneFrameState& frameState;
  SceneTimeline& timeline;
  const SceneFileSettings& settings;
  const SceneRoles& roles;
  SceneHealth& health;
  const std::unique_ptr<CameraEx>& renderCamera;
  const std::unique_ptr<SceneTopLevel>& topLevel;
  const std::unique_ptr<SceneLights>& lights;
  const std::unique_ptr<MovingInstanceTracker>& movingInstances;
};

}  // namespace kldx

#pragma once
// What each object kind's part of the scene reads: the scene's objects, the
// hub's services, the devices and the structure loads place instances in.

namespace kldx {

class ObjectScene;
class TLASWrapper;
struct SceneDevices;
struct SceneHubData;

struct ObjectKindContext {
  ObjectScene& objects;
  SceneHubData& hub;
  SceneDevices& devices;
  // The scene's own pointer: null until the structure is made, and it may
  // be made again.
  TLASWrapper* const& loadStructures;
};

}  // namespace kldx

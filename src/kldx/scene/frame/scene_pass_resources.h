#pragma once
// The views and buffers of a GPU scene that one device's compute passes of a
// frame use, as the render workers take them.
#include <cstddef>

#include "kldx/hub/frame_records.h"

namespace kldx {

struct SceneDevices;

// Device `device`'s heaps, texture feedback, light-cache buffers (with the
// peer's view of the other device's receive list when there are two) and
// light presampling buffer with the presampling kit's sizes; empty for a
// device the scene has no heap for.
DevicePassResources scenePassResources(const SceneDevices& devices, size_t device);

}  // namespace kldx

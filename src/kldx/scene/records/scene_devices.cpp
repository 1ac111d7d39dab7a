/*
 * Blocks the caller on each scene device's direct queue, one after another.
 */
#include "kldx/scene/records/scene_devices.h"

#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/render_device.h"

namespace kldx {

void SceneDevices::waitIdleAllDevices() {
  for (RenderDevice* device : devices) device->directWrapper->waitIdle();
}

}  // namespace kldx

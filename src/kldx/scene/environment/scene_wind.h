#pragma once
// Vegetation swaying in the wind: the structures kept for wind animation,
// displaced on every device by the devices' wind passes and refitted, and
// the devices' wind time. Scene owns one (`Scene::wind`).

#include <cstdint>
#include <memory>

namespace kldx {

class CameraEx;
class SceneStructureRefit;
struct SceneDevices;
struct SceneFileSettings;
struct SceneFrameState;
struct SceneHubData;
struct SceneRoles;

class SceneWind {
 public:
  // What the wind passes read and where their structures go: the devices
  // and the noise texture's manager, the top level and the renderer options
  // of `roles`, the scene's scale and up axis (of the render camera, which
  // may be made after the wind); the swayed structures are marked animated
  // in `frame` and refitted through `refit`.
  struct Parts {
    SceneDevices& devices;
    const SceneHubData& hub;
    const SceneRoles& roles;
    const SceneFileSettings& settings;
    const std::unique_ptr<CameraEx>& renderCamera;
    SceneFrameState& frame;
    SceneStructureRefit& refit;
  };
  explicit SceneWind(const Parts& parts) : parts_(parts) {}
  SceneWind(const SceneWind&) = delete;
  SceneWind& operator=(const SceneWind&) = delete;

  // Sways the structures kept for wind animation by `seconds` with the
  // wind noise texture `windTexture` on every device and refits them; false
  // for slot -1 or when there are none.
  bool animateWind(int32_t windTexture, float seconds);
  // Every device's wind as `seconds` after its start: offsets and total
  // time from zero, advanced by `seconds` at once.
  void setWindTime(float seconds);

 private:
  Parts parts_;
};

}  // namespace kldx

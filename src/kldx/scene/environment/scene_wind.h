#pragma once
// Vegetation swaying in the wind: the structures kept for wind animation,
// displaced on every device by the devices' wind passes and refitted, and
// the devices' wind time. Scene owns one (`Scene::wind`).

#include <cstdint>

namespace kldx {

class Scene;

class SceneWind {
 public:
  explicit SceneWind(Scene& scene) : scene_(scene) {}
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
  Scene& scene_;
};

}  // namespace kldx

// The render core's wind: its noise texture and the time its sway stands
// at.
#include "tirsel_core.h"
#include "kldx/render_log.h"

namespace kldx {

bool TirselCore::setWindNoiseTexture(std::span<const uint8_t> encoded, const char* format) {
  if (!services_.textures || encoded.empty()) return false;
  const int32_t noise =
      services_.textures->loadFromMemory(encoded.data(), static_cast<int64_t>(encoded.size()), format);
  if (noise < 0) {
    logError("The wind's noise texture could not be read; vegetation sways without gusts.");
    return false;
  }
  if (windTexture >= 0) services_.textures->release(windTexture);
  windTexture = noise;
  return true;
}

void TirselCore::setWindTime(float seconds) {
  if (scene) scene->setWindTime(seconds);
}

}  // namespace kldx

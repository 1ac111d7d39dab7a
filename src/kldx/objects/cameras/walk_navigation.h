#pragma once
// The scene's walk-navigation values, as a new scene sets them. The walk
// navigation reads them; navigationChanged tells it that the collisions
// switch, the avatar height or the height tolerance changed.

#include <cstdint>

namespace kldx {

struct WalkNavigation {
  uint8_t collisionsOn = 0;
  float moveSpeed = 2.0f;
  float avatarHeight = 1.8f;
  float stepHeightRatio = 0.3f;
  float heightTolerance = 0.1f;
  float gravity = 9.81f;
  uint8_t navigationChanged = 0;
};

}  // namespace kldx

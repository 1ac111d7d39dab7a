/*
 * Carries the outcome of one pick, starting as a miss: noHit true, both ids -1, node null.
 */
#pragma once
#include <cstdint>

#include "kutils/maths/vector.h"

namespace kldx {

class LiveLinkPickNode;

// What lies under a pixel.
struct PickResult {
  KUtils::Vector hitPosition;
  KUtils::Vector direction;
  KUtils::Vector normal;
  float depth = 0.0f;
  bool noHit = true;
  int32_t objectId = -1;
  int32_t secondObjectId = -1;
  LiveLinkPickNode* node = nullptr;
};

}  // namespace kldx

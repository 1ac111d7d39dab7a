#pragma once
// What the application's live-link signal reports of the live-link host.
#include <cstdint>

namespace kldx {

struct LiveLinkInfo {
  int32_t state = 0;
  int32_t link1Port = 0;
  uint32_t link2Port = 0;
  bool hostConnected = false;
};

}  // namespace kldx

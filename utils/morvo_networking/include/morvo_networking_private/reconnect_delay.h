#pragma once
// How long an HTTP client waits before it tries a refused connection again.

#include <algorithm>
#include <cstdint>

namespace Morvo::Networking {

// Connection attempts before a refusal is reported.
constexpr int32_t kReconnectAttempts = 3;

// The wait before connection attempt `attempt` (2 or 3): 30 ms, then 430 ms.
// A time-out (ms, 0 = none) too short for that back-off cuts the wait to a
// sixth of it, so that the attempts still fit in.
constexpr int64_t reconnectDelayMs(int32_t attempt, int64_t timeoutMs) {
  const int64_t delay = static_cast<int64_t>(attempt) * 400 - 770;
  if (timeoutMs != 0 && timeoutMs / 3 < 2 * delay) return std::max<int64_t>(timeoutMs / 6, 10);
  return delay;
}

}  // namespace Morvo::Networking

/*
 * Blocks the calling thread; zero, negative and NaN durations return at once.
 */
#include "kldx/precise_sleep.h"

#include <chrono>
#include <thread>

namespace kldx {

void preciseSleep(double seconds) {
  if (seconds > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace kldx

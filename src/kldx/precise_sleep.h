#pragma once
// Short waits of the renderer's polling loops.

namespace kldx {

// Sleeps for about `seconds` (never less).
void preciseSleep(double seconds);

}  // namespace kldx

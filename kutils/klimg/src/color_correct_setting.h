#pragma once
// The process-wide switch of the colour-corrected writers.

namespace klimg {

// False only when KELO_KFB_COLOR_CORRECT_RGB_TOO reads as the integer 0
// ("%i": decimal, octal or hex); unset or unreadable means true. Read once
// per process.
bool correctRgbToo();

}  // namespace klimg

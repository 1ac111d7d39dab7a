#pragma once
// The keyframes of a recorded walkthrough camera and the trimming of the
// still start and end of a recording.

#include <array>
#include <vector>

// One recorded frame: the view transform (three rows of four), the roll,
// the effective focal length, the orthographic width and the milliseconds
// since the recording began.
using WalkthroughKeyframe = std::array<float, 16>;

inline constexpr size_t kWalkthroughTimeIndex = 15;

// Keeps one keyframe of the run of equal keyframes that ends the recording
// and of the run that starts it, and moves the times so that the first
// kept keyframe is at 0. Keyframes are equal when their view transforms
// and focal lengths are; fewer than two keyframes stay as they are.
void trimWalkthroughKeyframes(std::vector<WalkthroughKeyframe>& keyframes);

#pragma once
// The keyframes of camera slots and recorded walkthroughs, and the trimming
// of the still start and end of a recording.

#include <array>
#include <cstddef>
#include <vector>

// One camera view: the view transform (three rows of four, as the
// transform lies in memory), the roll in degrees, the effective focal length
// in millimetres, the orthographic width and the milliseconds since the
// first keyframe.
using CameraKeyframe = std::array<float, 16>;

inline constexpr std::size_t kCameraKeyframeOrthoWidth = 14;
inline constexpr std::size_t kCameraKeyframeTime = 15;

// Keeps one keyframe of the run of equal keyframes that ends the recording
// and of the run that starts it, and moves the times so that the first
// kept keyframe is at 0. Keyframes are equal when their view transforms
// and focal lengths are; fewer than two keyframes stay as they are.
void trimWalkthroughKeyframes(std::vector<CameraKeyframe>& keyframes);

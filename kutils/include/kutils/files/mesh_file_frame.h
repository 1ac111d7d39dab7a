#pragma once
// The frame of an animated mesh file (or any looped frame sequence) shown at a
// given time, for the four playback types of mesh-file geometry.

#include <cstdint>

namespace KUtils {

// Playback types.
enum MeshFilePlayback : int32_t {
  kPlaybackLoop = 0,
  kPlaybackOnce = 1,
  kPlaybackPingPong = 2,
  kPlaybackStill = 3,
};

// Maps `time` (in frames) to a frame of a sequence of `length` frames that
// starts at `start`, shifted by `offset` frames and played at `speed`; any
// type other than once, ping-pong and still loops. All arithmetic is in
// double precision; callers round the result down to a frame number.
// `speedOut`, when given, receives the playback rate at that frame: `speed`,
// its negation on the way back of a ping-pong, 0 when still. A loop shorter
// than one frame or a ping-pong shorter than two has nothing to cycle through
// and gives the start frame.
double computeMeshFileFrame(double time, int32_t type, int32_t start, int32_t length, double offset, double speed,
                            double* speedOut = nullptr);

}  // namespace KUtils

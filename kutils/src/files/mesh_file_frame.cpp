/*
 * Maps a playback time to a frame of a sequence, according to its playback type, and reports
 * through speedOut, which may be null, the speed and direction in effect there.
 */
#include "kutils/files/mesh_file_frame.h"

#include <algorithm>
#include <cmath>

namespace KUtils {

double computeMeshFileFrame(double time, int32_t type, int32_t start, int32_t length, double offset, double speed,
                            double* speedOut) {
  if (speedOut) *speedOut = speed;
  const double first = start;
  const double frames = length;
  const double u = std::fma(speed, time - first, offset);
  switch (type) {
    case kPlaybackOnce:
      return first + (u > frames - 1 ? frames - 1 : std::max(u, 0.0));
    case kPlaybackPingPong: {
      // A single frame would make the period 0, and fmod would give NaN.
      if (length < 2) return first;
      // The end frames are shown once per round: 5 frames have a period of 8, so r = 6 is folded
      // back to 2 and the speed changes sign.
      const double period = 2 * frames - 2;
      double r = std::fmod(u, period);
      if (r < 0) r += period;
      if (r >= frames) {
        r = period - r;
        if (speedOut) *speedOut = -speed;
      }
      // Unlike the other types, the start frame is scaled by the speed.
      return std::fma(speed, first, r);
    }
    case kPlaybackStill:
      if (speedOut) *speedOut = 0;
      return std::min(std::max(first + offset, 0.0), frames - 1);
    default: {
      if (length < 1) return first;
      double r = std::fmod(u, frames);
      // fmod keeps the sign of u: with 10 frames, u = -3 becomes 7.
      if (r < 0) r += frames;
      return r + first;
    }
  }
}

}  // namespace KUtils

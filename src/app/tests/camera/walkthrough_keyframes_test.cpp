// Trimming the still start and end of a recorded walkthrough.
#include <gtest/gtest.h>

#include "app/navigation/walkthrough_keyframes.h"

namespace {

// A keyframe at position x with focal length `focal`, recorded at `ms`.
CameraKeyframe walkthroughFrame(float x, float ms, float focal = 35.0f) {
  // The first twelve values are a 3 by 4 matrix row by row, an unturned camera with x at the end
  // of the first row, index 3, where walkthroughPath reads it back. Roll, focal length, width and
  // time follow.
  CameraKeyframe frame{1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0, 0.0f, focal, 1.0f, ms};
  return frame;
}

// The x positions and times of `frames`.
std::vector<std::pair<float, float>> walkthroughPath(const std::vector<CameraKeyframe>& frames) {
  std::vector<std::pair<float, float>> path;
  for (const CameraKeyframe& f : frames) path.emplace_back(f[3], f[kCameraKeyframeTime]);
  return path;
}

}  // namespace

TEST(WalkthroughKeyframes, StillRunsAtBothEndsKeepOneFrameEachAndTimeStartsAtZero) {
  std::vector<CameraKeyframe> frames;
  float ms = 0;
  // `ms` goes up before each frame is built, so the leading run is timed 10 to 400, the moving
  // frames 410 and 420, the closing run 430 to 670.
  for (int i = 0; i < 40; ++i) frames.push_back(walkthroughFrame(0, ms += 10));
  frames.push_back(walkthroughFrame(1, ms += 10));
  frames.push_back(walkthroughFrame(2, ms += 10));
  for (int i = 0; i < 25; ++i) frames.push_back(walkthroughFrame(3, ms += 10));
  trimWalkthroughKeyframes(frames);
  // The leading run keeps its last frame (400) and the closing run its first (430); less 400, the
  // times are 0, 10, 20 and 30.
  const std::vector<std::pair<float, float>> expected = {{0, 0}, {1, 10}, {2, 20}, {3, 30}};
  EXPECT_EQ(walkthroughPath(frames), expected);
}

TEST(WalkthroughKeyframes, TrimmingCases) {
  struct TrimCase {
    const char* what;
    std::vector<CameraKeyframe> frames;
    std::vector<std::pair<float, float>> kept;
  };
  // Times shift only when the kept path starts later than the recording: the lens case loses just
  // its last frame and stays at 5 and 6.
  const std::vector<TrimCase> cases = {
      {"one frame", {walkthroughFrame(0, 5)}, {{0, 5}}},
      {"all still: the first frame", {walkthroughFrame(0, 5), walkthroughFrame(0, 6), walkthroughFrame(0, 7)},
       {{0, 5}}},
      {"moving throughout: unchanged", {walkthroughFrame(0, 5), walkthroughFrame(1, 6)}, {{0, 5}, {1, 6}}},
      {"a lens change is a change",
       {walkthroughFrame(0, 5), walkthroughFrame(0, 6, 50.0f), walkthroughFrame(0, 7, 50.0f)},
       {{0, 5}, {0, 6}}},
      {"a roll or width change alone is no change",
       {walkthroughFrame(0, 5), [] {
          // Frames 5 and 6 thus form the leading run; 6 is kept, and times 6 and 7 become 0 and 1.
          CameraKeyframe f = walkthroughFrame(0, 6);
          f[12] = 30.0f;
          f[14] = 9.0f;
          return f;
        }(),
        walkthroughFrame(1, 7)},
       {{0, 0}, {1, 1}}},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CameraKeyframe> frames = c.frames;
    trimWalkthroughKeyframes(frames);
    EXPECT_EQ(walkthroughPath(frames), c.kept);
  }
}

#pragma once
// What tests see of the video encoder: the pictures submitted to it and a
// switch that holds finished outputs back, as a busy encoder would.

#include <cstdint>
#include <vector>

namespace vendor::testing {

struct SubmittedPicture {
  const void* inputBuffer = nullptr;
  uint32_t frameIdx = 0;
  uint64_t inputTimeStamp = 0;
  uint64_t inputDuration = 0;
  uint32_t encodePicFlags = 0;
};

// Every picture submitted since the last take, end-of-stream ones included.
std::vector<SubmittedPicture> takeSubmittedPictures();

// While held, the encoder finishes no picture: outputs stay pending and
// their completion events unsignalled. Releasing lets them all through.
void holdEncoderOutputs(bool hold);

}  // namespace vendor::testing

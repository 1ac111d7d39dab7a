#pragma once
// The header record every image reader fills.

#include <cstdint>

struct IMGINFO {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;  // all channels of one pixel together
  int32_t channels = 0;
  int32_t bytesPerPixel = 0;
  int32_t dataWindow[4] = {0, 0, 0, 0};     // x, y, width, height (EXR only)
  int32_t displayWindow[4] = {0, 0, 0, 0};  // x, y, width, height (EXR only)
  int32_t bgrOrder = 1;                     // 1: 8-bit components stored blue first
  int32_t sampleKind = 0;                   // see ImgSampleKind
};
static_assert(sizeof(IMGINFO) == 60);

enum ImgSampleKind : int32_t { kSampleKindUnsigned = 0, kSampleKindSigned = 1, kSampleKindFloat = 2 };

// Every field 0, bgrOrder included.
inline void clearImgInfo(IMGINFO& info) {
  info = IMGINFO{};
  info.bgrOrder = 0;
}

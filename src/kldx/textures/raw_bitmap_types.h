#pragma once
// The pixel layouts a RawBitmapBuffer plug-in may declare.
#include <cstdint>

#include "kutils/strings/charstring.h"

namespace kldx {

struct RawPixelType {
  int32_t code;
  uint32_t channels;
  uint32_t bytesPerChannel;
  bool srgbEncoded;
};

// Null for a code no layout has.
const RawPixelType* findRawPixelType(int32_t code);
// The refusal of a pixel type or size; empty when both serve.
KUtils::CharString checkRawBitmapHeader(int32_t pixelsType, int32_t width, int32_t height);

}  // namespace kldx

#pragma once
// Radiance RGBE (.hdr) reading and writing.

#include <cstdint>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"
#include "kutils/pixels/region_data.h"

struct RGBEHeaderInfo {
  int32_t valid = 0;  // 1 program type, 2 gamma, 4 exposure
  char programType[16] = {};
  float gamma = 1.0f;
  float exposure = 1.0f;
};

KUtils::ErrorCode LoadHDRFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadHDRHeader(const char* fileName, IMGINFO* info);
KUtils::ErrorCode SaveHDRFile_pb(KUtils::ErrorCode& out, const KUtils::CharString& fileName,
                                 KUtils::PixelBufferInterface* source, int32_t colorChannel, int32_t alphaChannel,
                                 int32_t saveFlags);
// Four bytes R, G, B, E per pixel of three floats; 0, or -1 when a write fails.
int writeRGBEPixels(FILE* file, const float* rgb, int count);

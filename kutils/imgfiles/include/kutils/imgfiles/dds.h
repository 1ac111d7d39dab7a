#pragma once
// DDS reader: the top level of the first surface, block-compressed (DXT1 to
// DXT5), masked 8 to 32-bit pixels, or 16-bit and float RGBA.

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"

KUtils::ErrorCode LoadDDSFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadDDSHeader(const char* fileName, IMGINFO* info);

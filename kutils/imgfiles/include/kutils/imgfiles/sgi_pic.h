#pragma once
// SGI and Softimage PIC readers.

#include <cstdint>
#include <cstdio>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"

KUtils::ErrorCode LoadSGIFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadSGIHeader(const char* fileName, IMGINFO* info);
KUtils::ErrorCode LoadPICFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadPICHeader(const char* fileName, IMGINFO* info);

// Mixed run-length encoding of one channel group (the bytes at `shifts`) of
// `count` packed pixels; false when a write fails.
bool encodePICMixedRLE(FILE* file, const uint32_t* pixels, int count, const int* shifts, int shiftCount);

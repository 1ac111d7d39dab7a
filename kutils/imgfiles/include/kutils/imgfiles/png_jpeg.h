#pragma once
// PNG and JPEG readers, from files and from blocks of memory.

#include <cstddef>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"

KUtils::ErrorCode LoadPNGFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadPNGHeader(const char* fileName, IMGINFO* info);
KUtils::ErrorCode LoadPNGArray(const void* data, size_t size, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadPNGArrayHeader(const void* data, size_t size, IMGINFO* info);

KUtils::ErrorCode LoadJPGFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadJPGHeader(const char* fileName, IMGINFO* info);
KUtils::ErrorCode LoadJPGArray(const void* data, size_t size, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadJPGArrayHeader(const void* data, size_t size, IMGINFO* info);

// Writes width x height 8-bit RGBA pixels, rows width x 4 bytes apart, top
// row first; blue first when info.bgrOrder is 1.
KUtils::ErrorCode SavePNGFile(const char* fileName, const IMGINFO* info, const void* pixels);

/*
 * Each format has a reader that fills an image buffer and an IMGINFO, and a header variant that
 * takes no buffer and so has nowhere to put pixels.
 */
#pragma once
// BMP (files and memory) and TGA readers.

#include <cstddef>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"

KUtils::ErrorCode LoadBMPFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadBMPHeader(const char* fileName, IMGINFO* info);
KUtils::ErrorCode LoadBMPArray(const void* data, size_t size, ImgBuffer* buffer, IMGINFO* info);
// Takes the file's bytes, with their count.
KUtils::ErrorCode LoadBMPArrayHeader(const void* data, size_t size, IMGINFO* info);

KUtils::ErrorCode LoadTGAFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadTGAHeader(const char* fileName, IMGINFO* info);

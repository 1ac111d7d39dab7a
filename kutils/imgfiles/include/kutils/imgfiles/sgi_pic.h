#pragma once
// SGI and Softimage PIC readers.

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/error_code.h"
#include "kutils/imgfiles/img_info.h"

KUtils::ErrorCode LoadSGIFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadSGIHeader(const char* fileName, IMGINFO* info);
KUtils::ErrorCode LoadPICFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info);
KUtils::ErrorCode LoadPICHeader(const char* fileName, IMGINFO* info);

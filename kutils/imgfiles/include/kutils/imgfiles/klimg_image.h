#pragma once
// A klimg file read whole as an image: its level-0 colour (and alpha) tags
// are inflated on the threaded reader's workers and handed to the buffer as
// 4 floats a pixel. A file whose tags do not cover the image is refused.

#include <cstdint>

#include "kutils/bitmaps/img_buffer.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/img_info.h"

class RIFile;

namespace KUtils {

class ThreadManager;

// The channel-list positions of the colour and alpha channels of an open
// file whose info tags are read (-1 where there is none); without a list
// the tags carry the channel ids themselves.
void findKLImgChannels(RIFile& file, int32_t& colour, int32_t& alpha);

// Size and layout (4 float channels); `threads` null reads on threads of
// the reader's own.
ErrorCode LoadKLImgHeader(const char* fileName, IMGINFO* info);
ErrorCode LoadKLImgFile(const char* fileName, ImgBuffer* buffer, IMGINFO* info, ThreadManager* threads = nullptr);

}  // namespace KUtils

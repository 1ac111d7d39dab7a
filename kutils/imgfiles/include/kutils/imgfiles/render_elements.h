#pragma once
// Render elements saved one file per channel, named from the output name,
// the channel and the frame.

#include <cstdint>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/pixels/region_data.h"

namespace KUtils {

// Writes the element file name of `channel` into `out`; true when its
// folder must be made. Element folders take the sanitised channel name, so
// a channel name never moves the file out of the output folder.
bool buildElementFileName(const CharString& fileName, const ChannelInfo& channel, char separator, bool addFrame, int frame,
                          int frameDigits, char* out, int outSize, bool elementFolders, bool colorAsRgba);

// Saves every channel that is not an alpha or hidden channel as a file of
// its own; the first failing channel's error is returned after all were tried.
ErrorCode saveRenderElements(ErrorCode& out, const CharString& fileName, PixelBufferInterface* source, int fileType,
                             int frame, char separator, int frameDigits, bool elementFolders, int saveFlags,
                             bool colorAsRgba, float pixelAspect = 1.0f);

}  // namespace KUtils

#pragma once
// Every channel of a render in one file: klimg, or a multi-layer OpenEXR.

#include "kutils/charstring.h"
#include "kutils/error_code.h"
#include "kutils/imgfiles/image_writer.h"

namespace KUtils {

// Picks the file kind by extension ("klimg" or "exr"; others: image error 5)
// and puts the frame number into the name with save flag 0x4.
ErrorCode SaveMultiChannelFile(ErrorCode& out, const CharString& fileName, const ImageWriterOptions& options, int frame,
                               int frameDigits, int saveFlags);
ErrorCode SaveKLIMGFile(ErrorCode& out, const char* path, const ImageWriterOptions& options, int writeColorCorrections);
ErrorCode SaveEXRFile(ErrorCode& out, const char* path, const ImageWriterOptions& options, int saveFlags);

}  // namespace KUtils

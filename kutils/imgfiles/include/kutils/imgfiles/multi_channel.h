#pragma once
// Every channel of a render in one file: klimg, or a multi-layer OpenEXR,
// with the camera, scene and renderer information of the options.

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/image_writer.h"
#include "kutils/klimg/kelo_info_map.h"

namespace KUtils {

// What the writer's host adds to a multi-channel file: renderer information
// and the frame-buffer colour corrections and layer description.
struct MultiChannelExtras {
  const KeloInfoMap* rendererInfo = nullptr;
  FrameBufferLayersInterface* layers = nullptr;
};

// Picks the file kind by extension ("klimg" or "exr"; others: image error 5)
// and puts the frame number into the name with save flag 0x4.
ErrorCode SaveMultiChannelFile(ErrorCode& out, const CharString& fileName, const ImageWriterOptions& options, int frame,
                               int frameDigits, const MultiChannelExtras& extras, int saveFlags);
ErrorCode SaveKLIMGFile(ErrorCode& out, const char* path, const ImageWriterOptions& options,
                        const MultiChannelExtras& extras, int writeColorCorrections);
ErrorCode SaveEXRFile(ErrorCode& out, const char* path, const ImageWriterOptions& options, const MultiChannelExtras& extras,
                      int saveFlags);

}  // namespace KUtils

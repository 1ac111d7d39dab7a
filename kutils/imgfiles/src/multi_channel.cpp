/*
 * Writes a render's channels and descriptive tags to one klimg or EXR file. SaveMultiChannelFile
 * chooses the format from the name's extension and may put a frame number into the name. The saver
 * for that format builds its file object and passes it to writeMultiChannel, which runs one fixed
 * sequence of tags and stops at the first step whose failure counts. The result is both stored in
 * the caller's error object and returned.
 */
#include "kutils/imgfiles/multi_channel.h"

#include <strings.h>

#include <cstdint>
#include <vector>

#include "kutils/strings/cstring.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/klimg/exr_file.h"
#include "kutils/klimg/ri_file.h"
#include "kutils/files/path_text.h"
#include "kutils/streams/pmem_stream.h"

namespace KUtils {

namespace {

// The host's frame-buffer colour corrections as one tag; failures leave it out.
void writeFrameBufferCorrections(RIFile& file, FrameBufferLayersInterface& layers) {
  PMemStream stream(1024);
  ErrorCode failed;
  // The upper limit is there because Read takes a 32-bit length. An empty stream writes no tag.
  if (stream.Open() || layers.writeColorCorrections(failed, stream) || stream.GetSize() <= 0 ||
      stream.GetSize() > INT32_MAX)
    return;
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  int32_t read = 0;
  // Writing left the stream at its end, so it is rewound first. The tag gets the count actually
  // read, not the count asked for.
  if (!stream.Seek(0) && !stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()), read))
    (void)file.WTColorCorrectionsKFB2(bytes.data(), read);
}

// The tags both kinds write, in file order (`file` is an RIFileMT unless
// `exr` is given). A klimg file takes the pixels
// before the renderer information; an EXR file takes them last, as its
// header must be complete first. Each failed step names itself; a failed
// close is reported too, as it loses the file's index.
ErrorCode writeMultiChannel(RIFileBase& file, ExrFile* exr, const char* where, const char* path,
                            const ImageWriterOptions& o, const MultiChannelExtras& extras, int saveFlags,
                            bool writeCorrections) {
  if (writeCorrections) (void)file.setColorCorrections(1, o.colorCorrectionCount, o.colorCorrections);
  // A render whose region data has flag 0x2 marks its resolution so.
  const int32_t resolutionFlag = o.regionData && (o.regionData->flags & 0x2) ? 1 : 0;
  // The cast relies on the caller's pairing: a null `exr` must come with an RIFileMT, here and
  // again where the pixels are written.
  if (exr)
    exr->setUpscaled(resolutionFlag);
  else
    static_cast<RIFile&>(file).resolutionFlag = resolutionFlag;
  if (file.Create(path, nullptr)) return ErrorCode(where, -3, "Error creating image file \"%s\".", path);
  if (file.WriteHeader(o.rawBitsPerChannel)) return ErrorCode(where, -3, "Error writing header.");
  // Zero leaves the compression the ExrFile already has.
  if (exr && o.exrCompression) exr->setCompression(o.exrCompression);
  if (file.WTResolution(o.imageWidth, o.imageHeight, o.pixelAspect)) return ErrorCode(where, -3, "Error writing resolution.");
  const RenderRegionInfo region{o.region.wholeImage, o.region.x, o.region.y, o.region.width, o.region.height};
  if (file.WTRenderRegion(region)) return ErrorCode(where, -3, "Error writing render region info.");
  // Mode 2 needs both a whole-image region and no ClipToRegion flag; a partial region gives 0
  // whatever the flags say.
  if (exr) exr->setRegionMode(o.region.wholeImage && !(saveFlags & SaveFlag::ClipToRegion) ? 2 : 0);
  if (file.WTTileInfo(o.tileWidth, o.tileHeight, o.tileParam)) return ErrorCode(where, -3, "Error writing tile info.");
  // A filled channel list takes precedence and the region data's channels are the fallback. With
  // neither, the step is skipped and is no error.
  const bool listed = o.channelList.count() > 0;
  if ((listed && file.WTChannelInfo(&o.channelList)) || (!listed && o.regionData && file.WTChannelInfo(o.regionData)))
    return ErrorCode(where, -4, "Error writing channel list.");
  if (file.WTCameraInfo(o.rawCameraInfo.camera)) return ErrorCode(where, -5, "Error writing camera information.");
  if (file.WTSceneInfo(o.sceneInfo)) return ErrorCode(where, -3, "Error writing scene info.");
  const char* extra = o.exrExtraAttributes.ptr();
  if (extra && *extra && file.WTExtraAttributes(extra)) return ErrorCode(where, -3, "Error writing extra attributes.");
  if (exr && file.WTAttributeList(&o.exrRIAttributes)) return ErrorCode(where, -3, "Error writing RI extra attributes.");
  // The host's layer description goes into the EXR header; a failure to
  // make it skips it.
  if (exr && extras.layers) {
    ErrorCode failed;
    CharString json;
    // Text that cannot be made, or is null, is passed over, but a failure to write existing text
    // ends the save.
    if (!extras.layers->getLayersText(failed, json) && json.ptr() && exr->WTKFB2LayersInfo(json.ptr()))
      return ErrorCode(where, -3, "Error writing KFB2 layers info");
  }
  // A klimg file's channels are compressed on worker threads.
  auto pixels = [&]() -> bool {
    // True means failure here. Without region data nothing is written and the save goes on, giving
    // a file with tags but no pixels.
    if (!o.regionData) return false;
    const uint32_t flags = writeCorrections ? 1u : 0u;
    return exr ? static_cast<bool>(file.WTRegion(o.regionData, -1, flags, 0, nullptr))
               : static_cast<bool>(static_cast<RIFileMT&>(file).WTRegionMT(o.regionData, -1, flags, 0, nullptr));
  };
  if (!exr && pixels()) return ErrorCode(where, -4, "Error writing render region to raw image file.");
  // Placed after the pixels and before the renderer information; an EXR file gets no such tag.
  if (!exr && extras.layers) writeFrameBufferCorrections(static_cast<RIFile&>(file), *extras.layers);
  if (extras.rendererInfo && file.WTKeloInfo(*extras.rendererInfo)) {
    (void)file.Close();
    // The file has just been closed by hand, and the result of that close is dropped so that this
    // error is the one reported.
    return ErrorCode(where, -6, "Error writing Kelo information.");
  }
  if (exr && pixels()) return ErrorCode(where, -4, "Error writing render region to raw image file.");
  if (file.Close()) return ErrorCode(where, -3, "Error closing image file \"%s\".", path);
  return {};
}

}  // namespace

ErrorCode SaveKLIMGFile(ErrorCode& out, const char* path, const ImageWriterOptions& options,
                        const MultiChannelExtras& extras, int writeColorCorrections) {
  RIFileMT file(nullptr, 0);
  // Zero can stand for the save flags because the shared writer looks at them only for EXR. The
  // null pointer is what selects the klimg path.
  return out = writeMultiChannel(file, nullptr, "SaveKLIMGFile", path, options, extras, 0, writeColorCorrections != 0);
}

ErrorCode SaveEXRFile(ErrorCode& out, const char* path, const ImageWriterOptions& options, const MultiChannelExtras& extras,
                      int saveFlags) {
  ExrFile file(options.exrFileKind);
  // The same object goes in twice: as the base for the common tags, and as an ExrFile for the
  // setters only that class offers.
  return out = writeMultiChannel(file, &file, "SaveEXRFile", path, options, extras, saveFlags,
                                 (saveFlags & SaveFlag::ColorCorrections) != 0);
}

ErrorCode SaveMultiChannelFile(ErrorCode& out, const CharString& fileName, const ImageWriterOptions& options, int frame,
                               int frameDigits, const MultiChannelExtras& extras, int saveFlags) {
  char extension[64] = {};
  // Fills `extension` as well as checking the type, and the comparisons below depend on that text.
  if (findImageFileType(fileName.ptr(), extension, sizeof extension) < 0) return out = imageErrorToErrorCode(kImgErrUnsupported);
  char name[512];
  // Copied first so that `name` is complete when no frame number is wanted. The substitution
  // starts again from the original name.
  strCopy(name, fileName.ptr(), sizeof name);
  if (saveFlags & SaveFlag::FrameNumber) substituteHashFrameNumber(fileName.ptr(), frameDigits, frame, name, sizeof name, true);
  // Case is ignored, so "KLIMG" and "klimg" both match.
  if (strcasecmp(extension, "klimg") == 0)
    return SaveKLIMGFile(out, name, options, extras, saveFlags & SaveFlag::ColorCorrections);
  if (strcasecmp(extension, "exr") == 0) return SaveEXRFile(out, name, options, extras, saveFlags);
  // Reached by types the dispatcher knows but that are neither klimg nor EXR.
  return out = imageErrorToErrorCode(kImgErrUnsupported);
}

}  // namespace KUtils

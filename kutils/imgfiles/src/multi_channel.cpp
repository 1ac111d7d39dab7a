#include "kutils/imgfiles/multi_channel.h"

#include <strings.h>

#include "kutils/cstring.h"
#include "kutils/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/klimg/exr_file.h"
#include "kutils/klimg/ri_file.h"
#include "kutils/path_text.h"

namespace KUtils {

namespace {

// The tags both kinds write, in file order. A klimg file takes the pixels
// before the renderer information; an EXR file takes them last, as its
// header must be complete first. Each failed step names itself; a failed
// close is reported too, as it loses the file's index.
ErrorCode writeMultiChannel(RIFileBase& file, ExrFile* exr, const char* where, const char* path,
                            const ImageWriterOptions& o, const KeloInfoMap* rendererInfo, int saveFlags,
                            bool writeCorrections) {
  if (writeCorrections) (void)file.setColorCorrections(1, o.colorCorrectionCount, o.colorCorrections);
  if (file.Create(path, nullptr)) return ErrorCode(where, -3, "Error creating image file \"%s\".", path);
  if (file.WriteHeader(o.rawBitsPerChannel)) return ErrorCode(where, -3, "Error writing header.");
  if (exr && o.exrCompression) exr->setCompression(o.exrCompression);
  if (file.WTResolution(o.imageWidth, o.imageHeight, o.pixelAspect)) return ErrorCode(where, -3, "Error writing resolution.");
  const RenderRegionInfo region{o.region.wholeImage, o.region.x, o.region.y, o.region.width, o.region.height};
  if (file.WTRenderRegion(region)) return ErrorCode(where, -3, "Error writing render region info.");
  if (exr) exr->setRegionMode(o.region.wholeImage && !(saveFlags & SaveFlag::ClipToRegion) ? 2 : 0);
  if (file.WTTileInfo(o.tileWidth, o.tileHeight, o.tileParam)) return ErrorCode(where, -3, "Error writing tile info.");
  const bool listed = o.channelList.count() > 0;
  if ((listed && file.WTChannelInfo(&o.channelList)) || (!listed && o.regionData && file.WTChannelInfo(o.regionData)))
    return ErrorCode(where, -4, "Error writing channel list.");
  if (file.WTCameraInfo(o.rawCameraInfo.camera)) return ErrorCode(where, -5, "Error writing camera information.");
  if (file.WTSceneInfo(o.sceneInfo)) return ErrorCode(where, -3, "Error writing scene info.");
  const char* extra = o.exrExtraAttributes.ptr();
  if (extra && *extra && file.WTExtraAttributes(extra)) return ErrorCode(where, -3, "Error writing extra attributes.");
  if (exr && file.WTAttributeList(&o.exrRIAttributes)) return ErrorCode(where, -3, "Error writing RI extra attributes.");
  auto pixels = [&] {
    return o.regionData && file.WTRegion(o.regionData, -1, writeCorrections ? 1u : 0u, 0, nullptr);
  };
  if (!exr && pixels()) return ErrorCode(where, -4, "Error writing render region to raw image file.");
  if (rendererInfo && file.WTKeloInfo(*rendererInfo)) {
    (void)file.Close();
    return ErrorCode(where, -6, "Error writing Kelo information.");
  }
  if (exr && pixels()) return ErrorCode(where, -4, "Error writing render region to raw image file.");
  if (file.Close()) return ErrorCode(where, -3, "Error closing image file \"%s\".", path);
  return {};
}

}  // namespace

ErrorCode SaveKLIMGFile(ErrorCode& out, const char* path, const ImageWriterOptions& options,
                        const KeloInfoMap* rendererInfo, int writeColorCorrections) {
  RIFile file;
  return out = writeMultiChannel(file, nullptr, "SaveKLIMGFile", path, options, rendererInfo, 0, writeColorCorrections != 0);
}

ErrorCode SaveEXRFile(ErrorCode& out, const char* path, const ImageWriterOptions& options, const KeloInfoMap* rendererInfo,
                      int saveFlags) {
  ExrFile file(options.exrFileKind);
  return out = writeMultiChannel(file, &file, "SaveEXRFile", path, options, rendererInfo, saveFlags,
                                 (saveFlags & SaveFlag::ColorCorrections) != 0);
}

ErrorCode SaveMultiChannelFile(ErrorCode& out, const CharString& fileName, const ImageWriterOptions& options, int frame,
                               int frameDigits, const KeloInfoMap* rendererInfo, int saveFlags) {
  char extension[64] = {};
  if (findImageFileType(fileName.ptr(), extension, sizeof extension) < 0) return out = imageErrorToErrorCode(kImgErrUnsupported);
  char name[512];
  strCopy(name, fileName.ptr(), sizeof name);
  if (saveFlags & SaveFlag::FrameNumber) substituteHashFrameNumber(fileName.ptr(), frameDigits, frame, name, sizeof name, true);
  if (strcasecmp(extension, "klimg") == 0)
    return SaveKLIMGFile(out, name, options, rendererInfo, saveFlags & SaveFlag::ColorCorrections);
  if (strcasecmp(extension, "exr") == 0) return SaveEXRFile(out, name, options, rendererInfo, saveFlags);
  return out = imageErrorToErrorCode(kImgErrUnsupported);
}

}  // namespace KUtils

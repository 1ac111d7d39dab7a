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

// The tags both kinds write, in file order; pixels come before the extra
// attributes in a klimg file and last in an EXR file, whose header must be
// complete first. A failed close is reported: it loses the file's index.
ErrorCode writeMultiChannel(RIFileBase& file, const char* where, const char* path, const ImageWriterOptions& o,
                            bool pixelsLast, uint32_t corrections) {
  if (file.Create(path, nullptr)) return ErrorCode(where, -3, "Error creating image file \"%s\".", path);
  if (file.WriteHeader(o.rawBitsPerChannel)) return ErrorCode(where, -3, "Error writing header.");
  if (file.WTResolution(o.imageWidth, o.imageHeight, o.pixelAspect)) return ErrorCode(where, -3, "Error writing resolution.");
  const RenderRegionInfo region{o.region.wholeImage, o.region.x, o.region.y, o.region.width, o.region.height};
  if (file.WTRenderRegion(region)) return ErrorCode(where, -3, "Error writing render region info.");
  if (file.WTTileInfo(o.tileWidth, o.tileHeight, o.tileParam)) return ErrorCode(where, -3, "Error writing tile info.");
  if (o.regionData && file.WTChannelInfo(o.regionData)) return ErrorCode(where, -4, "Error writing channel list.");
  auto pixels = [&] {
    return o.regionData && file.WTRegion(o.regionData, -1, corrections, 0, nullptr);
  };
  if (!pixelsLast && pixels()) return ErrorCode(where, -4, "Error writing render region to raw image file.");
  const char* extra = o.exrExtraAttributes.ptr();
  if (extra && *extra && file.WTExtraAttributes(extra)) return ErrorCode(where, -3, "Error writing extra attributes.");
  if (pixelsLast && pixels()) return ErrorCode(where, -4, "Error writing render region to raw image file.");
  if (file.Close()) return ErrorCode(where, -3, "Error closing image file \"%s\".", path);
  return {};
}

}  // namespace

ErrorCode SaveKLIMGFile(ErrorCode& out, const char* path, const ImageWriterOptions& options, int writeColorCorrections) {
  RIFile file;
  return out = writeMultiChannel(file, "SaveKLIMGFile", path, options, false, writeColorCorrections ? 1u : 0u);
}

ErrorCode SaveEXRFile(ErrorCode& out, const char* path, const ImageWriterOptions& options, int saveFlags) {
  ExrFile file(options.exrFileKind);
  return out = writeMultiChannel(file, "SaveEXRFile", path, options, true, (saveFlags & SaveFlag::ColorCorrections) ? 1u : 0u);
}

ErrorCode SaveMultiChannelFile(ErrorCode& out, const CharString& fileName, const ImageWriterOptions& options, int frame,
                               int frameDigits, int saveFlags) {
  char extension[64] = {};
  if (findImageFileType(fileName.ptr(), extension, sizeof extension) < 0) return out = imageErrorToErrorCode(kImgErrUnsupported);
  char name[512];
  strCopy(name, fileName.ptr(), sizeof name);
  if (saveFlags & SaveFlag::FrameNumber) substituteHashFrameNumber(fileName.ptr(), frameDigits, frame, name, sizeof name, true);
  if (strcasecmp(extension, "klimg") == 0) return SaveKLIMGFile(out, name, options, saveFlags & SaveFlag::ColorCorrections);
  if (strcasecmp(extension, "exr") == 0) return SaveEXRFile(out, name, options, saveFlags);
  return out = imageErrorToErrorCode(kImgErrUnsupported);
}

}  // namespace KUtils

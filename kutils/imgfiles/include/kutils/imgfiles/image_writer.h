#pragma once
// The single-layer image writers: a writer is a pull callback that a pixel
// source fills line by line; each format's save function opens its file,
// writes the header, lets the source pull the lines into its writer and
// closes the file. SaveImageFile picks the format by extension or type.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/klimg/kelo_info_map.h"
#include "kutils/klimg/ri_attribute.h"
#include "kutils/klimg/ri_file.h"
#include "kutils/pixels/pixel_delivery.h"
#include "kutils/streams/pstream.h"
#include "kutils/pixels/region_data.h"
#include "kutils/storage/shared_array.h"

namespace KUtils {

// Save flags.
namespace SaveFlag {
inline constexpr int32_t SkipAlphaElements = 0x2;
inline constexpr int32_t FrameNumber = 0x4;
inline constexpr int32_t NoAlphaLookup = 0x8;
inline constexpr int32_t SkipType126 = 0x20;
inline constexpr int32_t IntegerChannels = 0x40;
inline constexpr int32_t ClipToAlpha = 0x400;
inline constexpr int32_t ClipToRegion = 0x800;
inline constexpr int32_t MultiLayerExr = 0x100;
inline constexpr int32_t ColorCorrections = 0x200;
inline constexpr int32_t ChannelFlag40 = 0x1000;
inline constexpr int32_t PullFlag10 = 0x2000;
inline constexpr int32_t NoFrameInElements = 0x4000;
}  // namespace SaveFlag

// A camera stored with an image; `present` 0 leaves it out of the
// single-layer EXR header.
struct WriterCameraInfo {
  uint8_t present = 0;
  CameraInfo camera{};
};

// The per-format settings the writers read.
struct ImageWriterOptions {
  ImageWriterOptions();
  ImageWriterOptions(const ImageWriterOptions&) = delete;
  ImageWriterOptions& operator=(const ImageWriterOptions&) = delete;

  int32_t pngCompressionLevel = 5;
  int32_t pngBitsPerChannel = 8;
  int32_t sgiBitsPerChannel = 8;
  int32_t tgaImageType = 2;
  int32_t jpegQuality = 85;
  int32_t tiffBitsPerChannel = 8;
  int32_t tiffInterleaved = 0;
  int32_t exrCompression = 0;      // OpenEXR compression + 1; others: ZIP
  int32_t exrBitsPerChannel = 32;  // 32: float channels, else half
  CharString exrExtraAttributes;   // name=value;... typed header attributes
  RIAttributeList exrRIAttributes;  // typed attributes of the multi-channel EXR
  WriterCameraInfo cameraInfo;      // camera of the single-layer EXR
  KeloInfoMap rendererInfo;         // renderer information of saved images
  int32_t exrOffsetX = 0, exrOffsetY = 0;
  struct Region {
    int32_t wholeImage = -1;  // nonzero: the whole image
    int32_t x = 0, y = 0, width = 0, height = 0;
  } region;
  // What the multi-channel files store.
  int32_t exrFileKind = 0;  // 1: tiled, else scan lines
  int32_t rawBitsPerChannel = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  float pixelAspect = 0.0f;
  int32_t tileWidth = 0, tileHeight = 0, tileParam = 0;
  RegionChannelList channelList;  // channels described (else those of regionData)
  WriterCameraInfo rawCameraInfo;  // camera of the multi-channel files
  SceneInfo sceneInfo;
  const KLRegionData* regionData = nullptr;  // the render whose channels are stored
  char fileNameSeparator = '.';   // between a file name and an element name
  int32_t frameDigits = 4;        // digits of frame numbers in file names
  bool elementFolders = false;    // each element in a folder of its own
  bool colorAsRgba = false;       // the colour channel named "rgba" in names
  int32_t writeColorCorrections = 1;
  // Frame-buffer colour corrections handed to the multi-channel files.
  int32_t colorCorrectionCount = 0;
  ColCor* const* colorCorrections = nullptr;
};

// Found on the pixel source's owner; gives the writers the options record.
class ImageWriterOptionsInterface : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2021101401;
  explicit ImageWriterOptionsInterface(PluginBase* owner) : owner_(owner) {}
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  PluginBase* getOwner() const override { return owner_; }
  const char* getInterfaceName() const override { return "EXT_IMAGE_WRITER_OPTIONS"; }

  ImageWriterOptions options;

 private:
  PluginBase* owner_;
};

// Offered by a host on the image writer (nothing here adds it): the
// frame-buffer colour corrections and the description of the frame-buffer
// layers, stored with multi-layer and EXR images.
class FrameBufferLayersInterface : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2021011201;
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  virtual ErrorCode writeColorCorrections(ErrorCode& out, PStream& stream) = 0;
  virtual ErrorCode getLayersText(ErrorCode& out, CharString& json) = 0;
};

// Offered by a host on the image writer (nothing here adds it): an EXIF
// block, which PNG files store as their eXIf chunk.
class ExifDataInterface : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2024061802;
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  virtual void getExifData(SharedArray<char>& data) = 0;
};

// The options of the source's owner, or the defaults when it offers none.
const ImageWriterOptions& writerOptionsOf(const PixelBufferInterface& source);

class ImageWriteCb : public GetChannelPixelsCb {
 public:
  // The whole image of width x height; flags 0x48, or 0x58 with save flag 0x2000.
  ImageWriteCb(int32_t colorChannel, int32_t alphaChannel, int32_t width, int32_t height, PixelFormat pixelFormat,
               int32_t bgrOrder, int32_t colorCorrectionMode, int32_t bytesPerPixel, int32_t saveFlags);
  ~ImageWriteCb() override;

  int32_t getDeliveryFlags() override { return flags; }
  // Line buffers from the renderer core's allocator; code 4 when one fails.
  void allocateBuffers(ErrorCode& error, int32_t width, int32_t count) override;
  void freeBuffers() override;
  int32_t getBufferSize() override { return lineBytes; }
  void* getRowBuffer(int32_t index) override;
  void* getAlphaBuffer(int32_t) override { return nullptr; }
  // The bytes allocated for a line of `bytes`.
  virtual int32_t getBufferAllocSize(int32_t bytes) { return bytes; }

  int32_t bufferCount() const { return static_cast<int32_t>(buffers_.size()); }

  int32_t bytesPerPixel;
  int32_t lineBytes = 0;
  int32_t flags;

 private:
  std::vector<void*> buffers_;
};

// Reports a failed line through the running pull's error interface (code 7,
// the first error wins); outside a pull it does nothing.
void reportWriteError(ImageWriteCb* writer, const char* where, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// True once the running pull holds an error.
bool pullHasError(ImageWriteCb& writer);

// Closes a saved file; a failure (the last buffered bytes not written)
// becomes the save's error when it has none yet.
ErrorCode closeSavedFile(FILE* file, const char* where, ErrorCode& out);

class CryptomatteChannelLookup;

// Writes one channel of `source` as a single-layer image. `fileType` is a
// row of imageFileTypes(), or -1 for the file name's extension. An EXR file
// takes the pixel aspect, and with a cryptomatte lookup and the channel's
// name only the attributes of its own cryptomatte layer.
ErrorCode SaveImageFile(ErrorCode& out, const CharString& fileName, PixelBufferInterface* source, int32_t colorChannel,
                        int32_t alphaChannel, int32_t fileType, int32_t saveFlags, float pixelAspect = 1.0f,
                        const CryptomatteChannelLookup* cryptomatteLookup = nullptr, const char* channelName = nullptr);

}  // namespace KUtils

KUtils::ErrorCode SavePNGFile_pb(KUtils::ErrorCode& out, const KUtils::CharString& fileName,
                                 KUtils::PixelBufferInterface* source, int32_t colorChannel, int32_t alphaChannel,
                                 int32_t saveFlags);
KUtils::ErrorCode SaveJPGFile_pb(KUtils::ErrorCode& out, const KUtils::CharString& fileName,
                                 KUtils::PixelBufferInterface* source, int32_t colorChannel, int32_t alphaChannel,
                                 int32_t saveFlags);
KUtils::ErrorCode SaveBMPFile_pb(KUtils::ErrorCode& out, const KUtils::CharString& fileName,
                                 KUtils::PixelBufferInterface* source, int32_t colorChannel, int32_t alphaChannel,
                                 int32_t saveFlags);
KUtils::ErrorCode SaveTGAFile_pb(KUtils::ErrorCode& out, const KUtils::CharString& fileName,
                                 KUtils::PixelBufferInterface* source, int32_t colorChannel, int32_t alphaChannel,
                                 int32_t saveFlags);
KUtils::ErrorCode SaveTIFFile_pb(KUtils::ErrorCode& out, const KUtils::CharString& fileName,
                                 KUtils::PixelBufferInterface* source, int32_t colorChannel, int32_t alphaChannel,
                                 int32_t saveFlags);
KUtils::ErrorCode SaveSGIFile_pb(KUtils::ErrorCode& out, const KUtils::CharString& fileName,
                                 KUtils::PixelBufferInterface* source, int32_t colorChannel, int32_t alphaChannel,
                                 int32_t saveFlags);
KUtils::ErrorCode SavePICFile_pb(KUtils::ErrorCode& out, const KUtils::CharString& fileName,
                                 KUtils::PixelBufferInterface* source, int32_t colorChannel, int32_t alphaChannel,
                                 int32_t saveFlags);
// One channel (colour with optional alpha, or an integer channel) as a
// scan-line OpenEXR file.
KUtils::ErrorCode SaveEXRFile_pb(KUtils::ErrorCode& out, const KUtils::CharString& fileName,
                                 KUtils::PixelBufferInterface* source, int32_t colorChannel, int32_t alphaChannel,
                                 int32_t saveFlags, float pixelAspect = 1.0f,
                                 const KUtils::CryptomatteChannelLookup* cryptomatteLookup = nullptr,
                                 const char* channelName = nullptr);
// Run-length encodes one line of `count` pixels of `pixelBytes` bytes.
KUtils::ErrorCode encodeTGARow(FILE* file, const uint8_t* pixels, int pixelBytes, int count);

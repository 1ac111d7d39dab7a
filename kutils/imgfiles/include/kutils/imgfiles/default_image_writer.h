/*
 * Collects the settings of every output format in one record and offers the calls that save an
 * image or work out its file name. The settings interfaces are thin views: their inline setters
 * assign fields of the ImageWriterOptions inside options_, and their getters read the same fields
 * back. Naming options such as the separator and the frame digits live there too, so they must be
 * set before writeImage or getOutputFileName is called. Format writers that see only a pixel
 * source find a record through the source's owner. The inline accessors take no lock, so changing
 * settings while another thread saves needs outside ordering.
 */
#pragma once
// The object through which renders are saved: it keeps the options of every
// format and picks, per file name and flags, the multi-channel file or one
// single-layer file per render element.

#include <cstdint>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/image_writer.h"
#include "kutils/imgfiles/writer_settings.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/pixels/region_data.h"

namespace KUtils {

class ImageWriterInterface : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 2005120902;
  uint64_t getInterfaceID() const override { return kInterfaceID; }
  const char* getInterfaceName() const override { return "EXT_IMAGE_WRITER_INTERFACE"; }

  // saveFlags combines SaveFlag bits: MultiLayerExr (0x100) with ColorCorrections (0x200) is
  // passed as 0x300.
  virtual ErrorCode writeImage(ErrorCode& out, const CharString& fileName, int fileType, PixelBufferInterface* source,
                               int saveFlags, int frame) = 0;
  // The colour channel's file name under the current naming; true when its
  // folder must be made.
  virtual bool getOutputFileName(const CharString& fileName, int fileType, int saveFlags, int frame, char* buffer,
                                 int bufferSize) = 0;
  // Bounds the index of getFileType: with the 11 rows of kImageFileTypeCount, valid indexes run
  // from 0 to 10.
  virtual int getFileTypeCount() = 0;
  // False for an index outside the table; the record is then untouched.
  virtual bool getFileType(int index, ImageFileTypeRow* record) = 0;
};

// The writer's settings interfaces all set or read its one options record.
class DefaultImageWriter : public PluginBase,
                           public ImageWriterInterface,
                           public ExrSettingsInterface2,
                           public FileNameFormatInterface,
                           public PngSettingsInterface,
                           public JpegSettingsInterface,
                           public TiffSettingsInterface,
                           public SgiSettingsInterface,
                           public RawImageSettingsInterface,
                           public TgaSettingsInterface,
                           public ColorCorrectionSettingsInterface,
                           public KeloInfoInterface {
 public:
  // Passing this here is possible because base classes are built before members, and options_ only
  // stores the pointer as its owner without calling through it.
  DefaultImageWriter() : options_(this) {}

  // The writer has many interface bases, each a subobject that can have its own address. A result
  // must therefore come from a conversion to the matching base, and callers must use the returned
  // pointer as it is, not cast the writer's address.
  PluginInterface* getInterface(uint64_t id) const override;
  // This one override answers for the interface bases, so each leads back to the same writer. The
  // cast is needed because the method is const while the owner it returns is not.
  PluginBase* getOwner() const override { return const_cast<DefaultImageWriter*>(this); }

  ErrorCode writeImage(ErrorCode& out, const CharString& fileName, int fileType, PixelBufferInterface* source,
                       int saveFlags, int frame) override;
  bool getOutputFileName(const CharString& fileName, int fileType, int saveFlags, int frame, char* buffer,
                         int bufferSize) override;
  int getFileTypeCount() override { return kImageFileTypeCount; }
  bool getFileType(int index, ImageFileTypeRow* record) override;

  // ExrSettingsInterface and ExrSettingsInterface2
  void setExrCompression(int32_t v) override { o().exrCompression = v; }
  void setExrBitsPerChannel(int32_t v) override { o().exrBitsPerChannel = v; }
  void setExrExtraAttributes(const CharString& v) override { o().exrExtraAttributes = CharString(v.ptr()); }
  // Separate from setRawCameraInfo: this camera goes to single-layer EXR files, the raw one to
  // multi-channel files, and setting one leaves the other as it was. The present byte is assigned
  // along with the camera, so a record with present 0 drops the camera from the single-layer
  // header.
  void setCameraInfo(const WriterCameraInfo& v) override { o().cameraInfo = v; }
  int32_t getExrCompression() const override { return o().exrCompression; }
  int32_t getExrBitsPerChannel() const override { return o().exrBitsPerChannel; }
  CharString getExrExtraAttributes() const override { return o().exrExtraAttributes; }
  WriterCameraInfo getCameraInfo() const override { return o().cameraInfo; }
  void setExrOffset(int32_t x, int32_t y) override { o().exrOffsetX = x, o().exrOffsetY = y; }
  void getExrOffset(int32_t& x, int32_t& y) const override { x = o().exrOffsetX, y = o().exrOffsetY; }
  void setExrFileKind(int32_t v) override { o().exrFileKind = v; }
  int32_t getExrFileKind() const override { return o().exrFileKind; }
  void setExrRIAttributes(const RIAttributeList& v) override;
  // Ownership of the returned list passes to the caller, unlike getChannelList, which points into
  // the options record.
  std::unique_ptr<RIAttributeList> getExrRIAttributes() const override;
  // FileNameFormatInterface
  void setFileNameSeparator(char v) override { o().fileNameSeparator = v; }
  void setFrameDigits(int32_t v) override { o().frameDigits = v; }
  void setElementFolders(bool v) override { o().elementFolders = v; }
  void setColorAsRgba(bool v) override { o().colorAsRgba = v; }
  // PngSettingsInterface, JpegSettingsInterface, TiffSettingsInterface, SgiSettingsInterface
  void setPngCompressionLevel(int32_t v) override { o().pngCompressionLevel = v; }
  void setPngBitsPerChannel(int32_t v) override { o().pngBitsPerChannel = v; }
  int32_t getPngCompressionLevel() const override { return o().pngCompressionLevel; }
  int32_t getPngBitsPerChannel() const override { return o().pngBitsPerChannel; }
  // Stored as given, with no clamping here; before the first call the getter answers the record's
  // default, 85.
  void setJpegQuality(int32_t v) override { o().jpegQuality = v; }
  int32_t getJpegQuality() const override { return o().jpegQuality; }
  void setTiffBitsPerChannel(int32_t v) override { o().tiffBitsPerChannel = v; }
  int32_t getTiffBitsPerChannel() const override { return o().tiffBitsPerChannel; }
  void setTiffInterleaved(int32_t v) override { o().tiffInterleaved = v; }
  int32_t getTiffInterleaved() const override { return o().tiffInterleaved; }
  void setSgiBitsPerChannel(int32_t v) override { o().sgiBitsPerChannel = v; }
  int32_t getSgiBitsPerChannel() const override { return o().sgiBitsPerChannel; }
  // RawImageSettingsInterface
  void setRawBitsPerChannel(int32_t v) override { o().rawBitsPerChannel = v; }
  void setImageWidth(int32_t v) override { o().imageWidth = v; }
  void setImageHeight(int32_t v) override { o().imageHeight = v; }
  void setPixelAspect(float v) override { o().pixelAspect = v; }
  // A partial region needs wholeImage set to 0, because any nonzero value, including the default
  // -1, selects the whole image. For example, wholeImage 0, x 16, y 8, width 64, height 32
  // describes a 64 x 32 rectangle at (16, 8).
  void setRegion(const Region& v) override { o().region = v; }
  void setTileWidth(int32_t v) override { o().tileWidth = v; }
  void setTileHeight(int32_t v) override { o().tileHeight = v; }
  void setTileParam(int32_t v) override { o().tileParam = v; }
  // Null stores an empty list instead of keeping the previous one, which makes the channels of
  // regionData the ones described again.
  void setChannelList(const RegionChannelList* v) override { o().channelList = v ? *v : RegionChannelList(); }
  void setRawCameraInfo(const WriterCameraInfo& v) override { o().rawCameraInfo = v; }
  // Only the pointer is kept, so the render data must outlive its use by a save, or be replaced
  // first. Null detaches it.
  void setRegionData(const KLRegionData* v) override { o().regionData = v; }
  int32_t getRawBitsPerChannel() const override { return o().rawBitsPerChannel; }
  int32_t getImageWidth() const override { return o().imageWidth; }
  int32_t getImageHeight() const override { return o().imageHeight; }
  float getPixelAspect() const override { return o().pixelAspect; }
  // Points into the live record: later setRegion calls show through it, and it is valid only as
  // long as the writer exists.
  const Region* getRegion() const override { return &o().region; }
  int32_t getTileWidth() const override { return o().tileWidth; }
  int32_t getTileHeight() const override { return o().tileHeight; }
  int32_t getTileParam() const override { return o().tileParam; }
  const RegionChannelList* getChannelList() const override { return &o().channelList; }
  const WriterCameraInfo* getRawCameraInfo() const override { return &o().rawCameraInfo; }
  const KLRegionData* getRegionData() const override { return o().regionData; }
  void setSceneInfo(const SceneInfo& v) override { o().sceneInfo = v; }
  const SceneInfo* getSceneInfo() const override { return &o().sceneInfo; }
  // Neither the array nor the corrections are copied. Both must stay alive while a save may read
  // them, and count must not exceed the array's length; 0 with null restores the initial state.
  void setColorCorrections(int32_t count, ColCor* const* corrections) override {
    o().colorCorrectionCount = count, o().colorCorrections = corrections;
  }
  int32_t getColorCorrectionCount() const override { return o().colorCorrectionCount; }
  ColCor* const* getColorCorrections() const override { return o().colorCorrections; }
  // TgaSettingsInterface, ColorCorrectionSettingsInterface, KeloInfoInterface
  void setTgaImageType(int32_t v) override { o().tgaImageType = v; }
  void setWriteColorCorrections(int32_t v) override { o().writeColorCorrections = v; }
  void setRendererInfo(const KeloInfoMap& v) override { o().rendererInfo = v; }
  KeloInfoMap getRendererInfo() const override { return o().rendererInfo; }

  // Direct access to the same record that the setters change, for fields to be read or set without
  // going through an interface.
  ImageWriterOptions& options() { return options_.options; }

 private:
  ImageWriterOptions& o() { return options_.options; }
  // The const overload lets the getters read the record without being able to change it.
  const ImageWriterOptions& o() const { return options_.options; }

  // Held by value, so the record lives exactly as long as the writer. Its options cannot be
  // copied, which makes the writer uncopyable too; a copy would otherwise carry an owner pointer
  // to the first writer.
  ImageWriterOptionsInterface options_;
};

// A new writer's interface, or null when it cannot be made.
ImageWriterInterface* newDefaultImageWriter();
// Destroys the writer that owns `writer`; null does nothing.
void deleteImageWriter(ImageWriterInterface* writer);

}  // namespace KUtils
